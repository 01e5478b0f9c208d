#include "core/XMLValidationProcess.h"

#include "core/ChildProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace morva {

namespace {

// The report's first whole lines within the limits, then "... N more lines" for the rest.
QByteArray boundedReport(const QByteArray& raw)
{
    int end = 0;
    for (int lines = 0; lines < XMLValidationProcess::reportShownLines; ++lines) {
        const int next = raw.indexOf('\n', end);
        const int lineEnd = next < 0 ? raw.size() : next + 1;
        if (lineEnd == end || lineEnd > XMLValidationProcess::reportShownBytes)
            break;
        end = lineEnd;
    }
    if (end == 0) // a first line longer than the whole budget: its start
        end = std::min(raw.size(), XMLValidationProcess::reportShownBytes);
    if (end >= raw.size())
        return raw;
    const QByteArray rest = raw.mid(end);
    const int more = rest.count('\n') + (rest.endsWith('\n') ? 0 : 1);
    QByteArray out = raw.left(end);
    if (!out.endsWith('\n'))
        out += '\n';
    return out + "... " + QByteArray::number(more) + " more lines";
}

} // namespace

XMLValidationProcess::XMLValidationProcess()
{
    setProcessChannelMode(QProcess::MergedChannels);
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/xmllint");
    setProgram(QFileInfo(beside).isFile() ? beside : validationProgram());
}

XMLValidationProcess::~XMLValidationProcess()
{
    stopChild(*this);
}

void XMLValidationProcess::setInput(const QString& xmlFile, const QString& dtdName)
{
    setArguments({QStringLiteral("--noout"), QStringLiteral("--huge"), QStringLiteral("--dtdvalid"),
                  QCoreApplication::applicationDirPath() + QLatin1Char('/') + dtdName, xmlFile});
}

void XMLValidationProcess::startCheck()
{
    m_started = false;
    m_reportTaken = false;
    m_report.clear();
    m_reportRead = 0;
    start(QIODevice::ReadWrite);
}

// Waits for the check's end within the time limit, reading its report meanwhile; false when it
// overran the time or wrote more than the report's read limit.
bool XMLValidationProcess::waitForEnd()
{
    const QDeadlineTimer deadline(m_timeLimits.finish);
    while (state() != QProcess::NotRunning) {
        if (bytesAvailable() > reportReadLimit || deadline.hasExpired())
            return false;
        // False while still running: the time is up, or the child closed its output and runs on.
        if (!waitForReadyRead(int(deadline.remainingTime())) && state() != QProcess::NotRunning &&
            !waitForFinished(int(deadline.remainingTime())))
            return false;
    }
    return true;
}

void XMLValidationProcess::takeReport()
{
    m_report = isOpen() ? boundedReport(readAll()) : QByteArray(); // a child that never started wrote nothing
    m_reportRead = 0;
    m_reportTaken = true;
}

qint64 XMLValidationProcess::readData(char* data, qint64 maxSize)
{
    if (!m_reportTaken)
        return QProcess::readData(data, maxSize);
    const qint64 n = std::min(maxSize, qint64(m_report.size()) - m_reportRead);
    if (n <= 0)
        return QProcess::readData(data, maxSize);
    std::memcpy(data, m_report.constData() + m_reportRead, size_t(n));
    m_reportRead += n;
    return n;
}

bool XMLValidationProcess::canBeStarted()
{
    if (state() == QProcess::NotRunning) {
        startCheck();
        m_resultPending = true;
    }
    m_started = waitForStarted(m_timeLimits.start);
    if (m_started)
        return true;
    stopChild(*this);
    m_resultPending = false;
    return false;
}

bool XMLValidationProcess::isValid()
{
    // A check started by canBeStarted may already have ended (events processed in between): read its result.
    if (state() == QProcess::NotRunning && !m_resultPending)
        startCheck();
    m_resultPending = false;
    if (state() != QProcess::NotRunning) {
        m_started = m_started || waitForStarted(m_timeLimits.start);
        if (!m_started || !waitForEnd()) {
            stopChild(*this);
            takeReport();
            return false;
        }
    }
    takeReport();
    return m_started && exitStatus() == QProcess::NormalExit && exitCode() == 0;
}

} // namespace morva
