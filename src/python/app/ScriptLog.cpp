/*
 * Writes script messages to the application's log category and passes script notifications on to
 * the shared context. The logging functions differ only in the level and marker they hand to one
 * local helper, which drops the message if the category has that level disabled. The notification
 * functions raise the matching signal on the single context instance, and the folder query
 * forwards to the core function.
 */
#include "ScriptLog.h"

#include "context/Context.h"
#include "core/Log.h"
#include "core/Paths.h"

#include <QDebug>
#include <QMessageLogger>
#include <QString>

namespace morva {
namespace scriptfunctions {

namespace {

using Marker = QTextStream& (*)(QTextStream&);

// The category test comes first, so that a disabled level does not even restart the stopwatch.
void log(QtMsgType level, Marker marker, const std::string& text)
{
    const QLoggingCategory& category = morvaApp();
    if (!category.isEnabled(level))
        return;
    // No file, line or function is given, so the message carries no source position, only the
    // category name.
    const QMessageLogger logger(nullptr, 0, nullptr, category.categoryName());
    QDebug stream = level == QtDebugMsg     ? logger.debug()
                    : level == QtInfoMsg    ? logger.info()
                    : level == QtWarningMsg ? logger.warning()
                                            : logger.critical();
    // By default QDebug would put quotes around a QString and spaces between items. The finished
    // message goes out when the stream is destroyed on return.
    stream.noquote().nospace();
    if (marker)
        stream << marker;
    stream << QString::fromStdString(text);
}

} // namespace

void logDebug(const std::string& text)
{
    log(QtDebugMsg, nullptr, text);
}
void logInfo(const std::string& text)
{
    log(QtInfoMsg, &INFO, text);
}
void logWarning(const std::string& text)
{
    log(QtWarningMsg, nullptr, text);
}
void logError(const std::string& text)
{
    log(QtCriticalMsg, nullptr, text);
}
void logSuccess(const std::string& text)
{
    // Success shares the info level, so turning info off silences it too.
    log(QtInfoMsg, &SUCCESS, text);
}
void logStart(const std::string& text)
{
    log(QtInfoMsg, &START, text);
}
void logDone(const std::string& text)
{
    log(QtInfoMsg, &DONE, text);
}
// The text is an exception's message, not markup: "std::list<unsigned int>" must show as it is.
void logCritical(const char* text)
{
    QString escaped = QString::fromUtf8(text);
    // The ampersand must go first: "a<b" becomes "a&lt;b", whereas a later pass would turn that
    // into "a&amp;lt;b".
    escaped.replace('&', QLatin1String("&amp;"));
    escaped.replace('<', QLatin1String("&lt;")).replace('>', QLatin1String("&gt;"));
    log(QtCriticalMsg, nullptr, escaped.toStdString());
}

std::string tempDirectoryPath(const std::string& name)
{
    // The qualification is needed, since the one-argument function here hides the outer one.
    return morva::tempDirectoryPath(name, false);
}

void modelUpdated()
{
    emit Context::instance().modelUpdated();
}
void metadataChanged()
{
    emit Context::instance().metadataChanged();
}
void targetChanged()
{
    emit Context::instance().targetChanged();
}
void historyListChanged()
{
    emit Context::instance().historyListChanged();
}

} // namespace scriptfunctions
} // namespace morva
