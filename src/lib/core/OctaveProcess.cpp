/*
 * Runs octave-cli as a child process, either for a script or for a version query. A run is first
 * described in m_nextArguments and m_nextWorkingDirectory, and startUnlessRunning() applies these
 * when the process is idle. The waits for start and end use the limits in m_timeLimits and call
 * stopChild() when they fail. setScriptPath() must come before a script run.
 */
#include "core/OctaveProcess.h"

#include "core/ChildProcess.h"
#include "core/Log.h"
#include "core/Paths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <stdexcept>

namespace morva {

namespace {

// OCTAVE_ROOT wins even if no program exists there, then comes a copy beside the application; the
// bare name is left to the system's search path.
QString octaveProgram(const QProcessEnvironment& environment)
{
    if (environment.contains(QStringLiteral("OCTAVE_ROOT")))
        return environment.value(QStringLiteral("OCTAVE_ROOT")) + QStringLiteral("/bin/octave-cli");
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/octave/bin/octave-cli");
    if (QFileInfo(beside).isFile())
        return beside;
    return QStringLiteral("octave-cli");
}

QString scriptFile(const QString& scriptPath)
{
    return octaveScriptDirectoryPath() + QLatin1Char('/') + scriptPath;
}

} // namespace

OctaveProcess::OctaveProcess()
{
    setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    setProgram(octaveProgram(environment));
    // Octave otherwise writes a history file at exit and may fail on it.
    environment.insert(QStringLiteral("OCTAVE_HISTFILE"), QStringLiteral("/dev/null"));
    setProcessEnvironment(environment);
}

OctaveProcess::~OctaveProcess()
{
    stopChild(*this);
}

void OctaveProcess::setScriptPath(const QString& path)
{
    // Checked before the assignment, so a refused path leaves the previous script in place.
    if (!QFileInfo(scriptFile(path)).isFile())
        throw std::runtime_error("Octave script not found: " + path.toStdString());
    m_scriptPath = path;
}

// With both flags set, script a/b.m and argument x, the arguments are --silent --traditional
// --persist b.m x. The bare file name suffices because the working directory becomes the script's
// folder.
void OctaveProcess::prepareScriptRun()
{
    const QFileInfo script(scriptFile(m_scriptPath));
    m_nextWorkingDirectory = script.absolutePath();
    QStringList arguments{QStringLiteral("--silent")};
    if (m_matlabCompatibleMode)
        arguments << QStringLiteral("--traditional");
    if (m_persist)
        arguments << QStringLiteral("--persist");
    arguments << script.fileName() << m_scriptArguments;
    m_nextArguments = arguments;
}

void OctaveProcess::startUnlessRunning()
{
    if (state() != QProcess::NotRunning)
        return;
    setWorkingDirectory(m_nextWorkingDirectory);
    setArguments(m_nextArguments);
    start(QIODevice::ReadWrite);
    // A persistent interpreter reads commands from its input; closed, it cannot wait on it forever.
    if (m_persist && arguments().contains(QStringLiteral("--persist")))
        closeWriteChannel();
}

bool OctaveProcess::waitForEnd()
{
    if (waitForFinished(m_timeLimits.finish))
        return true;
    stopChild(*this);
    return false;
}

bool OctaveProcess::waitForStart()
{
    if (waitForStarted(m_timeLimits.start))
        return true;
    stopChild(*this);
    return false;
}

void OctaveProcess::startScript()
{
    prepareScriptRun();
    qCDebug(morvaApp).noquote().nospace() << "Starting octave process with arguments: " << m_nextArguments;
    startUnlessRunning();
}

// Returns true after a normal exit with code 0 and false when waitForEnd() fails; a failed start
// or a bad exit throws. Building that exception consumes the output, so errorMessage() afterwards
// has none to show.
bool OctaveProcess::executeScript()
{
    startScript();
    if (!waitForStart())
        throw std::runtime_error("Octave process cannot be started");
    if (!waitForEnd())
        return false;
    if (isLastExecutionSuccessful())
        return true;
    // The channels are merged: standard output holds the errors too.
    const QString output = QString::fromUtf8(readAllStandardOutput());
    throw std::runtime_error(
        ("Octave script " + m_scriptPath + " finished abnormally\n" + output + "\n").toStdString());
}

bool OctaveProcess::isLastExecutionSuccessful() const
{
    // A crashed process has no meaningful exit code, so the kind of exit is tested first.
    return exitStatus() == QProcess::NormalExit && exitCode() == 0;
}

QString OctaveProcess::errorMessage()
{
    const QString output = QString::fromUtf8(readAllStandardOutput());
    return "Octave script " + m_scriptPath + " finished abnormally" + "<br/>" + output + "<br/>";
}

bool OctaveProcess::canBeStarted()
{
    // Overwrites the arguments of a prepared script run, which then needs prepareScriptRun()
    // again. The result says whether the program starts; its exit code is not looked at.
    m_nextArguments = QStringList{QStringLiteral("--version")};
    startUnlessRunning();
    if (!waitForStart())
        return false;
    waitForEnd();
    return true;
}

QString OctaveProcess::version()
{
    m_nextArguments = QStringList{QStringLiteral("--version")};
    startUnlessRunning();
    if (!waitForStart())
        throw std::runtime_error("Octave process cannot be started");
    waitForEnd();
    const QString output = QString::fromUtf8(readAllStandardOutput());
    // Text without a line feed is returned whole.
    const int lineEnd = output.indexOf(QLatin1Char('\n'));
    return lineEnd < 0 ? output : output.left(lineEnd);
}

} // namespace morva
