#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

class QMessageLogContext;

namespace morva {

// Process-wide logging settings and the list of message handlers that the dispatcher calls.
// The first call of instance() installs the dispatcher as Qt's message handler.
class LoggingParameter
{
public:
    // A fixed underlying type: any stored value casts back to the enum.
    enum VerboseLevel : int { LEVEL_0 = 0, LEVEL_1 = 1, LEVEL_2 = 2 };

    static LoggingParameter& instance();

    VerboseLevel verboseLevel() const;
    // Levels 0, 1 and 2 install their category filter; any other value is only stored.
    void setVerboseLevel(VerboseLevel level);

    // Under ~/.morva by default; the folder is made when the first line is written there.
    QString logFilePath() const;
    void setLogFilePath(const QString& path);

    void addMessageHandler(QtMessageHandler handler);
    void removeMessageHandler(QtMessageHandler handler); // first occurrence only
    void clearMessageHandler();

    LoggingParameter(const LoggingParameter&) = delete;
    LoggingParameter& operator=(const LoggingParameter&) = delete;

private:
    LoggingParameter();
    static void dispatch(QtMsgType type, const QMessageLogContext& context, const QString& message);
    friend void logFileMessageHandler(QtMsgType, const QMessageLogContext&, const QString&);

    QString m_logFilePath; // guarded by the dispatcher's lock, like the handler list
    QList<QtMessageHandler> m_handlers;
};

// Handlers a host may register. They must not log themselves (the dispatcher's lock is not re-entrant).
void consoleMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);
void logFileMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

// The message as the handlers show it: category label at level 2, type tag, message (HTML).
QString composeLogMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);
// Plain-text rendering of a composed HTML message (as written to the console and the file).
QString logHtmlToPlainText(const QString& html);

} // namespace morva
