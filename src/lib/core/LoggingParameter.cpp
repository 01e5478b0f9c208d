/*
 * Takes over Qt's message output and passes each message to a list of registered handlers, with
 * one for the console and one for a file provided here. The first call to instance() installs
 * dispatch, the level-0 category filter and a log path named after the current time. From then on
 * dispatch runs the handlers in the order they were added, under one mutex that also guards the
 * list and the path. Both handlers build the line as HTML with composeLogMessage and then reduce
 * it to plain text.
 */
#include "core/LoggingParameter.h"

#include "core/Log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QTextDocument>
#include <QTextStream>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace morva {

namespace {

// Guards the handler list; held while the handlers run, so their shared objects need no lock of their own.
QMutex& dispatcherMutex()
{
    // This mutex is not recursive: a handler that calls addMessageHandler, logFilePath or another
    // locking method of LoggingParameter would block for good.
    static QMutex mutex;
    return mutex;
}

// Atomic because setVerboseLevel writes it without the mutex while composeLogMessage may be
// reading it.
std::atomic<int> g_verboseLevel{0};

QString defaultLogFolder()
{
    return QDir::homePath() + QStringLiteral("/.morva");
}

bool isMorvaCategory(const char* name)
{
    return qstrcmp(name, "morva.app") == 0;
}
bool isQtFrontCategory(const char* name)
{
    return qstrcmp(name, "qml") == 0 || qstrcmp(name, "default") == 0;
}

void setQuiet(QLoggingCategory* category)
{
    category->setEnabled(QtDebugMsg, false);
    category->setEnabled(QtInfoMsg, false);
    category->setEnabled(QtWarningMsg, false);
}

// Each filter switches only the types it names; the others keep their state.
void level0Filter(QLoggingCategory* category)
{
    if (isMorvaCategory(category->categoryName()))
        category->setEnabled(QtDebugMsg, false);
    else
        setQuiet(category);
}

void level1Filter(QLoggingCategory* category)
{
    if (isMorvaCategory(category->categoryName()))
        category->setEnabled(QtDebugMsg, true);
    else
        setQuiet(category);
}

// Decides debug output alone: on for morva.app, qml and default, off for the rest.
void level2Filter(QLoggingCategory* category)
{
    const char* name = category->categoryName();
    category->setEnabled(QtDebugMsg, isMorvaCategory(name) || isQtFrontCategory(name));
}

// Rendering objects shared by the console and file handlers (used under the dispatcher's lock).
QString renderPlain(const QString& html)
{
    // Never deleted, so a message logged while static objects are being destroyed can still be
    // rendered.
    static QTextDocument* document = new QTextDocument;
    document->setHtml(html);
    return document->toPlainText();
}

} // namespace

LoggingParameter& LoggingParameter::instance()
{
    static LoggingParameter parameter;
    return parameter;
}

LoggingParameter::LoggingParameter()
{
    // Creates the mutex before this singleton is complete. Static objects are destroyed in reverse
    // order, so the mutex outlives the handler list it guards.
    dispatcherMutex();
    qInstallMessageHandler(&LoggingParameter::dispatch);
    g_verboseLevel.store(LEVEL_0);
    // Qt makes the default category on first use; make it now so that the level-0 filter reaches it.
    QLoggingCategory::defaultCategory();
    // Qt applies the filter at once to the categories that exist and later to each new one.
    QLoggingCategory::installFilter(&level0Filter);
    m_logFilePath = defaultLogFolder() + QLatin1Char('/') +
                    QDateTime::currentDateTime().toString(QStringLiteral("yyyy_MM_dd_hh_mm_ss")) +
                    QStringLiteral(".log");
}

LoggingParameter::VerboseLevel LoggingParameter::verboseLevel() const
{
    return static_cast<VerboseLevel>(g_verboseLevel.load());
}

void LoggingParameter::setVerboseLevel(VerboseLevel level)
{
    g_verboseLevel.store(level);
    switch (level) {
    case LEVEL_0:
        QLoggingCategory::installFilter(&level0Filter);
        break;
    case LEVEL_1:
        QLoggingCategory::installFilter(&level1Filter);
        break;
    case LEVEL_2:
        QLoggingCategory::installFilter(&level2Filter);
        break;
    }
}

QString LoggingParameter::logFilePath() const
{
    QMutexLocker lock(&dispatcherMutex());
    return m_logFilePath;
}

void LoggingParameter::setLogFilePath(const QString& path)
{
    QMutexLocker lock(&dispatcherMutex());
    // Takes effect with the next message, as the log file is opened anew for each one.
    m_logFilePath = path;
}

void LoggingParameter::addMessageHandler(QtMessageHandler handler)
{
    QMutexLocker lock(&dispatcherMutex());
    m_handlers.append(handler);
}

void LoggingParameter::removeMessageHandler(QtMessageHandler handler)
{
    QMutexLocker lock(&dispatcherMutex());
    // Drops one occurrence: a handler that was added twice still runs once per message.
    m_handlers.removeOne(handler);
}

void LoggingParameter::clearMessageHandler()
{
    QMutexLocker lock(&dispatcherMutex());
    m_handlers.clear();
}

void LoggingParameter::dispatch(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        QMutexLocker lock(&dispatcherMutex());
        for (QtMessageHandler handler : qAsConst(instance().m_handlers))
            handler(type, context, message);
    }
    // Reached after the handlers have run and the lock is released, so a fatal message is written
    // out before the process aborts.
    if (type == QtFatalMsg) {
        QCoreApplication::exit(-1);
        std::abort();
    }
}

QString composeLogMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    QString html;
    QTextStream s(&html);
    if (g_verboseLevel.load() == LoggingParameter::LEVEL_2) {
        const char* category = context.category ? context.category : "default";
        s << "<font face=\"monospace\" color=\"dimgrey\">[" << category << "]&nbsp;</font>";
    }
    switch (type) {
    case QtDebugMsg:
        DEBUGMSG(s) << message;
        break;
    case QtWarningMsg:
        WARNING(s) << message;
        break;
    case QtCriticalMsg:
    case QtFatalMsg:
        ERRORMSG(s) << message;
        break;
    case QtInfoMsg:
        s << message;
        break;
    }
    s.flush();
    return html;
}

// Uses a document of its own, so unlike renderPlain it does not depend on the dispatcher's lock.
QString logHtmlToPlainText(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

void consoleMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // The streams are shared by all calls and rely on the dispatcher's lock, so this handler is to
    // be run through dispatch.
    static QTextStream out(stdout);
    static QTextStream err(stderr);
    QTextStream& stream = (type == QtCriticalMsg || type == QtFatalMsg) ? err : out;
    stream << renderPlain(composeLogMessage(type, context, message)) << '\n';
    stream.flush();
}

void logFileMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // One failure is reported per process, even if the path changes later. It goes straight to
    // stderr, because a Qt message from here would lead back into the logging.
    static bool failureReported = false;
    // Called by the dispatcher, which holds the lock that guards the path.
    const QString path = LoggingParameter::instance().m_logFilePath;
    QFile file(path);
    // Unbuffered, and closed after each line, so what was logged is already in the file if the
    // process aborts next.
    const QIODevice::OpenMode mode = QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered;
    // The default folder is made only when a line is written there, so a host that logs nowhere leaves no
    // trace; a folder the host chose must exist.
    const QString folder = QFileInfo(path).absolutePath();
    // With the default path and no folder yet, the first open fails, mkpath makes the folder and
    // the second open succeeds. With a missing folder elsewhere, the message is dropped for this
    // handler.
    if (!file.open(mode) && !(folder == defaultLogFolder() && QDir().mkpath(folder) && file.open(mode))) {
        if (!failureReported) {
            failureReported = true;
            std::fprintf(stderr, "Cannot write to log file %s\n", path.toLocal8Bit().constData());
            std::fflush(stderr);
        }
        return;
    }
    file.write(renderPlain(composeLogMessage(type, context, message)).toUtf8());
    file.write("\n");
    file.close();
}

} // namespace morva
