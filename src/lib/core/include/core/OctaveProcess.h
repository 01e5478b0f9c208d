#pragma once

#include "core/ProcessTimeLimits.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace morva {

// Runs a predictor's Octave script with octave-cli, taken from $OCTAVE_ROOT/bin, else from an Octave folder
// beside the application, else from the search path. Scripts are given relative to octaveScriptDirectoryPath().
class OctaveProcess : public QProcess
{
public:
    OctaveProcess();
    ~OctaveProcess() override;

    void setMatlabCompatibleMode(bool on) { m_matlabCompatibleMode = on; }
    bool matlabCompatibleMode() const { return m_matlabCompatibleMode; }
    void setPersist(bool on) { m_persist = on; }
    bool persist() const { return m_persist; }

    // Throws std::runtime_error when the script does not exist; the previous path stays.
    void setScriptPath(const QString& path);
    const QString& scriptPath() const { return m_scriptPath; }
    void setScriptArguments(const QStringList& arguments) { m_scriptArguments = arguments; }
    const QStringList& scriptArguments() const { return m_scriptArguments; }

    // A script may run for ten minutes by default.
    void setTimeLimits(const ProcessTimeLimits& limits) { m_timeLimits = limits; }
    const ProcessTimeLimits& timeLimits() const { return m_timeLimits; }

    // Starts without waiting; follow QProcess's signals. While a child still runs, nothing starts and the
    // running child is left alone: the new command line waits for the next start.
    void startScript();
    // Runs and waits: true on success, false when the script did not end in time (it is then killed);
    // throws std::runtime_error when it could not start or ended abnormally.
    bool executeScript();
    bool isLastExecutionSuccessful() const;
    // HTML description of the last run's failure with its output (consumes the output).
    QString errorMessage();

    bool canBeStarted();
    QString version(); // first line of "octave-cli --version"

private:
    void prepareScriptRun();
    void startUnlessRunning();
    bool waitForEnd();
    bool waitForStart();

    ProcessTimeLimits m_timeLimits{30000, 600000};
    // The command line of the next start, kept apart from QProcess's, which cannot change while it runs.
    QString m_nextWorkingDirectory;
    QStringList m_nextArguments;

    bool m_matlabCompatibleMode = false;
    bool m_persist = false;
    QString m_scriptPath;
    QStringList m_scriptArguments;
};

} // namespace morva
