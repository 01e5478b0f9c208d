#include "core/XMLValidationProcess.h"

#include "core/ChildProcess.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace morva {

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
    start(QIODevice::ReadWrite);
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
        if (!m_started || !waitForFinished(m_timeLimits.finish)) {
            stopChild(*this);
            return false;
        }
    }
    return m_started && exitStatus() == QProcess::NormalExit && exitCode() == 0;
}

} // namespace morva
