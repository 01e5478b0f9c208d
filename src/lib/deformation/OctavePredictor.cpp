#include "deformation/OctavePredictor.h"

#include "core/ChildProcess.h"
#include "core/Workspace.h"
#include "core/OctaveProcess.h"
#include "core/Log.h"
#include "core/OctaveProcess.h"

#include <memory>
#include <stdexcept>

namespace morva {

OctavePredictor::OctavePredictor(QObject* parent) : QObject(parent)
{
    m_runLimit.setSingleShot(true);
    connect(&m_runLimit, &QTimer::timeout, this, &OctavePredictor::stopOverlongRun);
}

OctaveProcess& OctavePredictor::sharedProcess()
{
    return Workspace::instance().octaveProcess();
}

OctaveProcess* OctavePredictor::sharedProcess(const QString& who)
{
    try {
        return &sharedProcess();
    } catch (const std::exception& e) {
        qCCritical(morvaApp).noquote().nospace() << who << e.what();
        return nullptr;
    }
}

bool OctavePredictor::processIsFree(const OctaveProcess* process, const QString& who)
{
    if (!process) {
        qCCritical(morvaApp).noquote().nospace() << who << "no Octave process given";
        return false;
    }
    if (process->state() == QProcess::NotRunning)
        return true;
    qCCritical(morvaApp).noquote().nospace()
        << who << "the Octave process is already running a script; start again when it has finished.";
    return false;
}

bool OctavePredictor::setScriptPath(OctaveProcess& process, const QString& path, const QString& who)
{
    try {
        process.setScriptPath(path);
        return true;
    } catch (const std::exception& e) {
        qCCritical(morvaApp).noquote().nospace() << who << e.what();
        return false;
    }
}

OctavePredictor::Run OctavePredictor::runAndWait(OctaveProcess* process, const QString& who, const SetUp& setUp) const
{
    if (!processIsFree(process, who) || !setUp(*process))
        return Run::NotRun;
    try {
        if (process->executeScript())
            return Run::Succeeded;
        qCCritical(morvaApp).noquote().nospace() << who << "the script did not finish in time";
    } catch (const std::exception& e) {
        qCCritical(morvaApp).noquote().nospace() << who << failureText(QString::fromStdString(e.what()));
    }
    return Run::Failed;
}

void OctavePredictor::startOnSharedProcess(const QString& who, const SetUp& setUp)
{
    try {
        OctaveProcess& process = sharedProcess();
        if (!processIsFree(&process, who) || !setUp(process))
            return;
        connectOnce(process);
        m_overran = false;
        // Before the start, whose failure may be reported at once and must find the limit to stop. A
        // negative limit waits for good, as it does for a run that waits.
        if (process.timeLimits().finish >= 0)
            m_runLimit.start(process.timeLimits().finish);
        process.startScript();
    } catch (const std::exception& e) {
        qCCritical(morvaApp).noquote().nospace() << who << e.what();
    }
}

void OctavePredictor::runEnded(bool)
{
}

bool OctavePredictor::runEndedWell(bool ran, const QString& who) const
{
    OctaveProcess& process = sharedProcess();
    if (!ran) {
        qCCritical(morvaApp).noquote().nospace() << who << "Octave process cannot be started";
        return false;
    }
    if (m_overran) {
        qCCritical(morvaApp).noquote().nospace() << who << "the script did not finish in time";
        return false;
    }
    if (!process.isLastExecutionSuccessful()) {
        qCCritical(morvaApp).noquote().nospace() << who << failureText(process.errorMessage());
        return false;
    }
    qCInfo(morvaApp).noquote().nospace() << DONE;
    return true;
}

QString OctavePredictor::failureText(const QString& message) const
{
    return message;
}

// The predictors share one process: each end of a run must reach the object that started that run, and
// only it. The connection is dropped at the end, and with this object.
void OctavePredictor::connectOnce(OctaveProcess& process)
{
    struct Links
    {
        QMetaObject::Connection finished;
        QMetaObject::Connection failed;
        void drop()
        {
            QObject::disconnect(finished);
            QObject::disconnect(failed);
        }
    };
    auto links = std::make_shared<Links>();
    links->finished = connect(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
                              [this, links](int, QProcess::ExitStatus) {
                                  links->drop();
                                  m_runLimit.stop();
                                  runEnded(true);
                              });
    // A program that cannot start ends without `finished`.
    links->failed = connect(&process, &QProcess::errorOccurred, this, [this, links](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        links->drop();
        m_runLimit.stop();
        runEnded(false);
    });
}

// Its end reaches runEnded() through `finished`, which the stop emits.
void OctavePredictor::stopOverlongRun()
{
    m_overran = true;
    stopChild(sharedProcess());
}

} // namespace morva
