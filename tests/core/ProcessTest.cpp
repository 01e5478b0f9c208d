/*
 * Runs the Octave and XML validation process wrappers against real child processes and checks
 * their command lines, results, error texts, time limits and captured output. Most Octave tests
 * start a shell script that echoes its directory and arguments and then runs the test's script
 * body with sh, so those bodies are shell code despite their .m names. The XML tests use xmllint
 * with a small DTD, or shell scripts in its place where a slow or talkative validator is needed.
 * Several tests use one process object twice, to show that nothing from an earlier run reaches the
 * next. Main creates the QCoreApplication first, because the fixtures build paths from its folder
 * and process id.
 */
#include "core/LoggingParameter.h"
#include "core/OctaveProcess.h"
#include "core/Paths.h"
#include "core/XMLValidationProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "TestHelpers.h"

#include <stdexcept>
#include <vector>

using morva::test::thrownMessage;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Creates missing parent folders before writing. The assertion leaves just this helper, so a
// caller carries on after a failed open, with the failure recorded.
void writeFile(const QString& path, const QByteArray& content, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

// Stands in for octave-cli: prints its working directory and arguments, then runs the "script" with sh.
const char* const kFakeOctave = R"SH(#!/bin/sh
if [ "$1" = "--version" ]; then printf 'GNU Octave, version 9.9.9\nCopyright (C) nobody\n'; exit 0; fi
echo "cwd=$(pwd)"
for a in "$@"; do echo "arg=$a"; done
while [ $# -gt 0 ]; do case "$1" in --*) shift;; *) break;; esac; done
script="$1"; shift
exec sh "$script" "$@"
)SH";

// Scripts live in a folder of this test inside the Octave script directory, fake Octave in OCTAVE_ROOT.
class Octave : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test programs that run at the same time from sharing a script
        // folder.
        m_scriptFolder = "core-test-" + QString::number(QCoreApplication::applicationPid());
        m_scriptRoot = morva::octaveScriptDirectoryPath() + "/" + m_scriptFolder;
        writeFile(m_octaveRoot.path() + "/bin/octave-cli", kFakeOctave, true);
        // Set before the tests construct their OctaveProcess, so that the fake program is the one
        // found.
        qputenv("OCTAVE_ROOT", m_octaveRoot.path().toUtf8());
    }
    void TearDown() override
    {
        qunsetenv("OCTAVE_ROOT");
        QDir(m_scriptRoot).removeRecursively();
    }
    // Adds a script and returns its path relative to the script directory.
    QString script(const QString& relative, const QByteArray& body)
    {
        writeFile(m_scriptRoot + "/" + relative, body);
        return m_scriptFolder + "/" + relative;
    }

    // Deletes itself with the fixture object, after TearDown has run.
    QTemporaryDir m_octaveRoot;
    QString m_scriptFolder;
    QString m_scriptRoot;
};

} // namespace

TEST_F(Octave, CommandLineAndWorkingDirectory)
{
    morva::OctaveProcess process;
    EXPECT_EQ(process.program(), m_octaveRoot.path() + "/bin/octave-cli");
    process.setScriptPath(script("anthropo/predict.m", "echo ran\n"));
    process.setScriptArguments({"a", "b"});
    process.setMatlabCompatibleMode(true);
    process.setPersist(true);
    ASSERT_TRUE(process.executeScript());
    EXPECT_TRUE(process.isLastExecutionSuccessful());
    EXPECT_EQ(process.arguments(), QStringList({"--silent", "--traditional", "--persist", "predict.m", "a", "b"}));
    // The child must run in the script's own folder, which is why the script appears as the bare
    // name "predict.m". canonicalPath resolves the ".." in the script root, since the shell prints
    // a resolved directory. The final "ran" comes from the script body, which the fake starts
    // after shifting away the leading "--" options.
    const QString expected = "cwd=" + QDir(m_scriptRoot + "/anthropo").canonicalPath() +
                             "\narg=--silent\narg=--traditional\narg=--persist\narg=predict.m\narg=a\narg=b\nran\n";
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()), expected);

    // Reusing the object shows that the command line is rebuilt for each start: the two options
    // and both script arguments disappear from it.
    process.setMatlabCompatibleMode(false);
    process.setPersist(false);
    process.setScriptArguments({});
    process.startScript();
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.arguments(), QStringList({"--silent", "predict.m"}));
}

TEST_F(Octave, MissingScriptKeepsPreviousPath)
{
    morva::OctaveProcess process;
    const QString good = script("good.m", "exit 0\n");
    process.setScriptPath(good);
    // The path is checked when it is set, so a bad one throws here and not at the start, and the
    // last good path stays in force.
    EXPECT_EQ(thrownMessage([&] { process.setScriptPath(m_scriptFolder + "/missing.m"); }),
              ("Octave script not found: " + m_scriptFolder + "/missing.m").toStdString());
    EXPECT_EQ(process.scriptPath(), good);
}

TEST_F(Octave, FailingScriptThrowsWithOutput)
{
    morva::OctaveProcess process;
    process.setScriptPath(script("fail.m", "echo partial result\nexit 1\n"));
    // A non-zero exit makes executeScript throw, and the message carries what the script printed
    // before it ended. A run that exceeds its time limit returns false instead.
    const std::string message = thrownMessage([&] { process.executeScript(); });
    EXPECT_THAT(message, StartsWith("Octave script " + process.scriptPath().toStdString() + " finished abnormally\n"));
    EXPECT_THAT(message, HasSubstr("partial result\n"));
    EXPECT_FALSE(process.isLastExecutionSuccessful());
}

TEST_F(Octave, AsynchronousRunReportsFailure)
{
    morva::OctaveProcess process;
    process.setScriptPath(script("fail.m", "echo oops\nexit 2\n"));
    // Unlike executeScript, an asynchronous run has no caller to throw to, so failure is read
    // afterwards through isLastExecutionSuccessful and errorMessage.
    process.startScript();
    process.startScript(); // still running: starts nothing
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_FALSE(process.isLastExecutionSuccessful());
    // This text separates its lines with "<br/>", where the exception from executeScript uses a
    // line feed.
    const QString message = process.errorMessage();
    EXPECT_TRUE(message.startsWith("Octave script " + process.scriptPath() + " finished abnormally<br/>"))
        << message.toStdString();
    EXPECT_TRUE(message.contains("oops")) << message.toStdString();
}

namespace {

// Global because the message handler is a plain function without an object to write to.
std::vector<QString> g_debugLines;
void recordDebug(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtDebugMsg)
        g_debugLines.push_back(message);
}

} // namespace

// A start while a child runs leaves that child alone and logs the command line it keeps for the next start.
TEST_F(Octave, StartWhileRunningKeepsTheNewCommandLineForTheNextStart)
{
    // The logging object is shared by the whole test program, so the level is saved here and put
    // back, and the handler removed, before the results are checked.
    auto& logging = morva::LoggingParameter::instance();
    const auto level = logging.verboseLevel();
    logging.setVerboseLevel(morva::LoggingParameter::LEVEL_1);
    logging.addMessageHandler(&recordDebug);
    g_debugLines.clear();

    morva::OctaveProcess process;
    // The shell's read blocks until input arrives or the channel closes, which keeps the child
    // running for as long as the test needs.
    process.setScriptPath(script("wait.m", "read line\n"));
    process.setScriptArguments({"first"});
    process.startScript();
    ASSERT_TRUE(process.waitForStarted(10000));
    process.setScriptArguments({"second"});
    process.startScript();
    // arguments() must go on describing the running child, although "second" has already been set
    // and a start requested.
    EXPECT_EQ(process.arguments(), QStringList({"--silent", "wait.m", "first"}));
    // End of input makes the blocked read return, so the child finishes by itself.
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(10000));

    logging.removeMessageHandler(&recordDebug);
    logging.setVerboseLevel(level);
    // One debug line per startScript call. The second belongs to the call that started nothing and
    // names "second", while the child's output below shows that it ran with "first".
    ASSERT_EQ(g_debugLines.size(), 2u);
    EXPECT_THAT(g_debugLines[1].toStdString(), HasSubstr("wait.m, second)"));
    EXPECT_THAT(QString::fromUtf8(process.readAllStandardOutput()).toStdString(), HasSubstr("arg=first\n"));
}

TEST_F(Octave, TimedOutRunIsKilledAndNextRunIsClean)
{
    morva::OctaveProcess process;
    // The script sleeps for 30 seconds against a limit of 300 ms. Its exec replaces the shell with
    // sleep, so killing the child leaves no grandchild holding the output pipe open.
    process.setTimeLimits({10000, 300});
    process.setScriptPath(script("slow.m", "echo slow-output\nexec sleep 30\n"));
    EXPECT_FALSE(process.executeScript());
    EXPECT_EQ(process.state(), QProcess::NotRunning);

    process.setTimeLimits({10000, 10000});
    process.setScriptPath(script("quick.m", "echo quick-output\n"));
    ASSERT_TRUE(process.executeScript());
    // The text printed before the kill must not turn up in the output of the following run.
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_TRUE(output.contains("quick-output"));
    EXPECT_FALSE(output.contains("slow-output"));
}

TEST_F(Octave, PersistentRunDoesNotWaitOnInput)
{
    morva::OctaveProcess process;
    process.setPersist(true);
    // cat ends only when its input does. The run can therefore succeed only if executeScript
    // closes the child's input; otherwise it would wait until the time limit.
    process.setScriptPath(script("reads.m", "cat\necho input-closed\n"));
    ASSERT_TRUE(process.executeScript());
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardOutput()).contains("input-closed"));
}

TEST_F(Octave, VersionIsFirstLine)
{
    morva::OctaveProcess process;
    EXPECT_TRUE(process.canBeStarted());
    // The fake prints two lines for "--version"; the result is the first one, without its line
    // feed.
    EXPECT_EQ(process.version(), "GNU Octave, version 9.9.9");
}

TEST_F(Octave, MissingProgram)
{
    // Replaces the fixture's value before the object is built. The program path is composed
    // without checking that it exists, so the absence shows up in canBeStarted and as exceptions
    // from version and executeScript.
    qputenv("OCTAVE_ROOT", "/nonexistent");
    morva::OctaveProcess process;
    EXPECT_EQ(process.program(), "/nonexistent/bin/octave-cli");
    EXPECT_FALSE(process.canBeStarted());
    EXPECT_THROW(process.version(), std::runtime_error);
    process.setScriptPath(script("any.m", "exit 0\n"));
    EXPECT_EQ(thrownMessage([&] { process.executeScript(); }), "Octave process cannot be started");
}

TEST_F(Octave, RealOctaveRunsAScript)
{
    // Without OCTAVE_ROOT the program is a bare name looked up on the PATH. The two skips cover a
    // bundled folder, which would be chosen first, and a machine without Octave.
    qunsetenv("OCTAVE_ROOT");
    morva::OctaveProcess process;
    if (QFileInfo(QCoreApplication::applicationDirPath() + "/octave/bin/octave-cli").isFile())
        GTEST_SKIP() << "an Octave folder beside the application takes precedence";
    if (QStandardPaths::findExecutable("octave-cli").isEmpty())
        GTEST_SKIP() << "octave-cli is not installed";
    EXPECT_EQ(process.program(), "octave-cli");
    ASSERT_TRUE(process.canBeStarted());
    EXPECT_TRUE(process.version().startsWith("GNU Octave")) << process.version().toStdString();
    // This body is real Octave code, not shell. The doubled backslash leaves "\n" for Octave's
    // printf to interpret, and 6 * 7 with the argument "fine" gives "42 fine".
    process.setScriptPath(script("smoke.m", "args = argv();\nprintf('%d %s\\n', 6 * 7, args{1});\n"));
    process.setScriptArguments({"fine"});
    ASSERT_TRUE(process.executeScript());
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).trimmed(), "42 fine");
}

namespace {

// The DTD has to be written beside the test program, because setInput takes a bare DTD name and
// the process looks for it in the application folder. It is removed in TearDown, while the
// documents go away with the temporary folder.
class XmlLint : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dtdName = "core-test-" + QString::number(QCoreApplication::applicationPid()) + ".dtd";
        writeFile(QCoreApplication::applicationDirPath() + "/" + m_dtdName,
                  "<!ELEMENT note (to, body)>\n<!ELEMENT to (#PCDATA)>\n<!ELEMENT body (#PCDATA)>\n");
        writeFile(m_dir.filePath("good.xml"), "<?xml version=\"1.0\"?>\n<note><to>a</to><body>b</body></note>\n");
        // Well-formed, but without the "to" element that the DTD requires before "body", so only
        // validation against the DTD can reject it.
        writeFile(m_dir.filePath("bad.xml"), "<?xml version=\"1.0\"?>\n<note><body>b</body></note>\n");
    }
    void TearDown() override { QFile::remove(QCoreApplication::applicationDirPath() + "/" + m_dtdName); }
    // False can mean either that the program cannot start or that the document was rejected; tests
    // that must tell these apart call the two methods themselves.
    bool validate(morva::XMLValidationProcess& process, const QString& file)
    {
        process.setInput(file, m_dtdName);
        return process.canBeStarted() && process.isValid();
    }

    QTemporaryDir m_dir;
    QString m_dtdName;
};

} // namespace

TEST_F(XmlLint, AcceptsAndRejects)
{
    morva::XMLValidationProcess process;
    EXPECT_EQ(process.validationProgram(), "xmllint");
    // Neither file has to exist here, as only the construction of the argument list is checked.
    process.setInput("model.mmd", "korpo.dtd");
    EXPECT_EQ(process.arguments(), QStringList({"--noout", "--huge", "--dtdvalid",
                                                QCoreApplication::applicationDirPath() + "/korpo.dtd", "model.mmd"}));

    EXPECT_TRUE(validate(process, m_dir.filePath("good.xml")));
    EXPECT_FALSE(validate(process, m_dir.filePath("bad.xml")));
    // xmllint writes its findings to standard error, yet the report is expected on the standard
    // output channel.
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardOutput()).contains("bad.xml")) << "report expected";
    EXPECT_FALSE(validate(process, m_dir.filePath("missing.xml")));
    // The same object accepts a good document after two rejections, so a failed check leaves no
    // lasting state.
    EXPECT_TRUE(validate(process, m_dir.filePath("good.xml")));
}

TEST_F(XmlLint, MissingProgramCannotStart)
{
    morva::XMLValidationProcess process;
    process.setInput(m_dir.filePath("good.xml"), m_dtdName);
    process.setProgram("/nonexistent/xmllint");
    EXPECT_FALSE(process.canBeStarted());
    // With no program to run, the answer is "not valid" and not an exception.
    EXPECT_FALSE(process.isValid());
}

// A check that overruns is killed: it counts as invalid and leaves nothing behind for the next check.
TEST_F(XmlLint, TimedOutCheckIsInvalidAndNextCheckIsClean)
{
    // Ignores its arguments and sleeps far beyond the 300 ms limit set below.
    writeFile(m_dir.filePath("slow-xmllint"), "#!/bin/sh\nexec sleep 30\n", true);
    morva::XMLValidationProcess process;
    process.setTimeLimits({30000, 300});
    const QString program = process.program();
    process.setProgram(m_dir.filePath("slow-xmllint"));
    EXPECT_FALSE(validate(process, m_dir.filePath("good.xml")));
    EXPECT_EQ(process.state(), QProcess::NotRunning);

    process.setTimeLimits({30000, 30000});
    process.setProgram(program);
    // A rejection followed by an acceptance shows that both answers come from new runs and not
    // from the killed one.
    EXPECT_FALSE(validate(process, m_dir.filePath("bad.xml")));
    EXPECT_TRUE(validate(process, m_dir.filePath("good.xml")));
}

// The report is bounded: its first lines, then "... N more lines" for the lines read beyond them.
TEST_F(XmlLint, ReportIsBounded)
{
    using P = morva::XMLValidationProcess;
    // Longer than the byte budget by 100, so even the first line has to be cut.
    const QByteArray longLine(P::reportShownBytes + 100, 'x');
    QByteArray lines, first100;
    for (int i = 0; i < 150; ++i) {
        lines += "fault " + QByteArray::number(i) + "\n";
        if (i == 99)
            first100 = lines;
    }
    struct Case
    {
        const char* name;
        QByteArray script; // the stand-in validator's body
        QByteArray report;
    };
    const Case cases[] = {
        {"short report whole", "printf 'a\\nb\\n'; exit 1", "a\nb\n"},
        {"last line without line feed", "printf 'a\\nb'; exit 1", "a\nb"},
        {"150 lines", "cat '" + m_dir.filePath("many").toUtf8() + "'; exit 1", first100 + "... 50 more lines"},
        {"one line beyond the byte budget", "cat '" + m_dir.filePath("long").toUtf8() + "'; exit 1",
         longLine.left(P::reportShownBytes) + "\n... 2 more lines"},
    };
    writeFile(m_dir.filePath("many"), lines);
    // Two lines, of which neither is shown whole: the first is cut at the byte budget and "end" is
    // dropped. The expected count is therefore 2, with the cut line included.
    writeFile(m_dir.filePath("long"), longLine + "\nend\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(m_dir.filePath("lint"), "#!/bin/sh\n" + c.script + "\n", true);
        morva::XMLValidationProcess process;
        process.setProgram(m_dir.filePath("lint"));
        EXPECT_FALSE(validate(process, m_dir.filePath("good.xml")));
        EXPECT_EQ(process.state(), QProcess::NotRunning);
        // The shortened report is still read through the usual QProcess call, after the child has
        // ended.
        const QByteArray report = process.readAllStandardOutput();
        EXPECT_EQ(report, c.report);
    }
}

// A validator that writes on and on is ended once it has written the read limit: invalid, with a
// bounded report.
TEST_F(XmlLint, EndlessReportEndsTheCheck)
{
    using P = morva::XMLValidationProcess;
    // yes repeats its line until it is killed or its pipe closes, so the check cannot end by
    // waiting for a normal exit.
    writeFile(m_dir.filePath("lint"), "#!/bin/sh\nexec yes 'validity error : element too long'\n", true);
    morva::XMLValidationProcess process;
    process.setProgram(m_dir.filePath("lint"));
    EXPECT_FALSE(validate(process, m_dir.filePath("good.xml")));
    EXPECT_EQ(process.state(), QProcess::NotRunning);
    const QByteArray report = process.readAllStandardOutput();
    // The 40 spare bytes hold the closing line: its leading line feed, "... " and " more lines"
    // take 16, which leaves 24 for the digits of the count.
    EXPECT_LE(report.size(), P::reportShownBytes + 40);
    const int lastLine = report.lastIndexOf('\n');
    ASSERT_GT(lastLine, 0);
    // The line feed before the closing line lies outside left(lastLine), so the shown lines
    // contain one line feed fewer than their number: 100 lines would give 99.
    EXPECT_EQ(report.left(lastLine).count('\n'), P::reportShownLines - 1);
    EXPECT_TRUE(report.mid(lastLine + 1).startsWith("... ")) << report.right(60).toStdString();
    EXPECT_TRUE(report.endsWith(" more lines")) << report.right(60).toStdString();
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    morva::LoggingParameter::instance();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
