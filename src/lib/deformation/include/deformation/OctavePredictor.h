#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace morva {

class OctaveProcess;

// What every Octave predictor does around its script: reach the context's shared process, refuse a run
// while the process is busy, start or execute the script the predictor set up, and report the run's end.
// A predictor keeps its script, its arguments and the reading of its results.
class OctavePredictor : public QObject
{
    Q_OBJECT
public:
    explicit OctavePredictor(QObject* parent = nullptr);

protected:
    // Names the script and its arguments on the process; false when nothing is to run (the set-up has
    // said why). A throw means the same and goes on to the caller.
    using SetUp = std::function<bool(OctaveProcess& process)>;

    enum class Run { NotRun, Failed, Succeeded };

    // The context's shared process; throws std::runtime_error where there is no context (batch mode).
    static OctaveProcess& sharedProcess();
    // The same, or null after a critical message "<who><the error>".
    static OctaveProcess* sharedProcess(const QString& who);

    // False, with a critical message after `who`, when there is no process or it runs a script: the
    // caller must not touch its script, arguments or output file then.
    static bool processIsFree(const OctaveProcess* process, const QString& who);

    // Names the script on the process; false, after a critical message "<who><why>", when it does not exist.
    static bool setScriptPath(OctaveProcess& process, const QString& path, const QString& who);

    // Sets up a run on `process` and waits for its end. A failed or overlong run is logged as critical
    // after `who`; NotRun when the process was refused or the set-up declined.
    Run runAndWait(OctaveProcess* process, const QString& who, const SetUp& setUp) const;

    // Sets up a run on the shared process and starts it without waiting; runEnded() hears its end. A
    // refusal and a throw of the set-up are logged as critical after `who`, and nothing starts. A run
    // still going at the process's finish limit is stopped, and ends as a failure.
    void startOnSharedProcess(const QString& who, const SetUp& setUp);

    // The end of a run started above: with true when it ran (successfully or not), with false when it
    // could not start. Predictors that start runs follow them here.
    virtual void runEnded(bool ran);
    // Logs the end of the last run on the shared process: DONE and true when it ended normally with exit
    // code 0, else a critical message after `who` (the process's error, or that it overran) and false.
    bool runEndedWell(bool ran, const QString& who) const;

    // The message of a failed run as logged; a predictor whose script writes its output elsewhere adds it.
    virtual QString failureText(const QString& message) const;

private:
    void connectOnce(OctaveProcess& process);
    void stopOverlongRun();

    // The finish limit of a run started without waiting, which nothing else would enforce: the shared
    // process, and the context with it, would otherwise stay busy for good.
    QTimer m_runLimit;
    bool m_overran = false;
};

} // namespace morva
