/*
 * Builds the HTML pieces of log lines: each tag manipulator writes a coloured monospace label to a
 * QTextStream and leaves the message to the caller. The labels are padded to nine characters with
 * non-breaking spaces, since HTML would collapse plain ones. START stores a clock reading in a
 * process-wide atomic, and DONE prints the time since then through TIMING.
 */
#include "core/Log.h"

#include <QTextStream>

#include <atomic>
#include <chrono>

Q_LOGGING_CATEGORY(morvaApp, "morva.app")

namespace morva {

namespace {

// One stopwatch for the whole process: nested or concurrent START/DONE pairs measure from the latest START.
// -1 means no START yet, which DONE reports as zero.
std::atomic<long long> g_startMs{-1};

long long nowMs()
{
    using namespace std::chrono;
    // The steady clock does not jump when the system time is changed.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QTextStream& tag(QTextStream& s, const char* colour, const char* label)
{
    s << "<font face=\"monospace\" color=\"" << colour << "\">" << label << "</font> ";
    return s;
}

QString twoDigits(unsigned int value)
{
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

} // namespace

QTextStream& DEBUGMSG(QTextStream& s)
{
    return tag(s, "purple", "[DEBUG]&nbsp;&nbsp;");
}
QTextStream& INFO(QTextStream& s)
{
    return tag(s, "blue", "[INFO]&nbsp;&nbsp;&nbsp;");
}
QTextStream& SUCCESS(QTextStream& s)
{
    return tag(s, "green", "[SUCCESS]");
}
QTextStream& WARNING(QTextStream& s)
{
    return tag(s, "orangered", "[WARNING]");
}
QTextStream& ERRORMSG(QTextStream& s)
{
    return tag(s, "red", "[ERROR]&nbsp;&nbsp;");
}
QTextStream& FAILEDMSG(QTextStream& s)
{
    return tag(s, "red", "[FAILED]&nbsp;");
}

QTextStream& START(QTextStream& s)
{
    g_startMs.store(nowMs());
    return tag(s, "green", "[START]&nbsp;&nbsp;");
}

QTextStream& DONE(QTextStream& s)
{
    tag(s, "green", "[DONE]&nbsp;&nbsp;&nbsp;");
    const long long start = g_startMs.load();
    const long long elapsed = start < 0 ? 0 : nowMs() - start;
    s << TIMING(static_cast<unsigned int>(elapsed)) << ' ';
    return s;
}

QTextStream& endl(QTextStream& s)
{
    // Writes an HTML break and, unlike Qt's own endl, does not flush.
    s << "<br/>";
    return s;
}

QString TIMING(unsigned int milliseconds)
{
    // Whole days are dropped, so 90000000 ms (25 hours) shows as 01:00:00. Hours appear only when
    // they are not zero: 3725000 ms gives 01:02:05 and 65000 ms gives 01:05.
    const unsigned int seconds = (milliseconds % 86400000u) / 1000u;
    const unsigned int hours = seconds / 3600u;
    const unsigned int minutes = (seconds / 60u) % 60u;
    QString text = twoDigits(minutes) + QLatin1Char(':') + twoDigits(seconds % 60u);
    if (hours > 0)
        text = twoDigits(hours) + QLatin1Char(':') + text;
    return QStringLiteral("timing: ") + text;
}

QDebug operator<<(QDebug debug, const std::string& text)
{
    debug << QString::fromUtf8(text.data(), static_cast<int>(text.size()));
    return debug;
}

} // namespace morva
