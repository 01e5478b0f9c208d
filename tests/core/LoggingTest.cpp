/*
 * Drives the logging through Qt's own macros, categories and streams, and checks which messages
 * pass the filters, how they are composed and where the handlers send them. LoggingParameter is
 * one instance for the whole process, so the fixture resets its handlers and level around each of
 * its tests, with a recording handler collecting what gets through. Messages are HTML fragments,
 * so expected texts are mostly compared after conversion to plain text. Tests that need untouched
 * state, or that end the process, run their body in a child process and are judged by its exit and
 * its stderr.
 */
#include "core/Log.h"
#include "core/LoggingParameter.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using morva::LoggingParameter;
using morva::operator<<;

namespace {

// Owns its strings, because the context given to a handler holds bare pointers.
struct Record
{
    QtMsgType type;
    QString category;
    QString message;
};
// Global because a message handler is a plain function, with no argument through which to pass a
// destination.
std::vector<Record> g_records;

// Takes no lock, so the concurrent test at the end depends on handlers being called one at a time.
void recordingHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    g_records.push_back({type, QString::fromLatin1(context.category), message});
}

// Only tests declared with TEST_F get this reset; the plain TEST cases must set up what they need
// themselves.
class Logging : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto& parameter = LoggingParameter::instance();
        // A handler added twice is called twice, so any left over must go before the recorder is
        // added.
        parameter.clearMessageHandler();
        parameter.addMessageHandler(&recordingHandler);
        parameter.setVerboseLevel(LoggingParameter::LEVEL_0);
        g_records.clear();
    }
    // Leaves no handler and the lowest level, so the recorder does not stay installed for a test
    // outside the fixture.
    void TearDown() override
    {
        LoggingParameter::instance().clearMessageHandler();
        LoggingParameter::instance().setVerboseLevel(LoggingParameter::LEVEL_0);
    }
};

// Applies the manipulator to the bare stream before the text, which gives the markup exactly as
// written, without rendering.
QString html(QTextStream& (*manipulator)(QTextStream&), const QString& text)
{
    QString out;
    QTextStream s(&out);
    manipulator(s) << text;
    s.flush();
    return out;
}

// Plain text as the console shows it, for a message of the given type and category.
QString consoleLine(QtMsgType type, const char* category, const QString& message)
{
    QMessageLogContext context(nullptr, 0, nullptr, category);
    return morva::logHtmlToPlainText(morva::composeLogMessage(type, context, message));
}

} // namespace

// Which types pass for a freshly created category of each kind, at each verbose level.
TEST_F(Logging, FilterTableForNewCategories)
{
    struct Case
    {
        int level;
        const char* category;
        bool debug, info, warning, critical;
    };
    // Below level 2, categories other than morva.app pass only critical messages. At level 2 they
    // gain info and warning, but debug stays with morva.app, qml and default. The names qmlx and
    // morva.application show that a whole name is matched, not its beginning.
    const Case cases[] = {
        {0, "morva.app", false, true, true, true}, {0, "qml", false, false, false, true},
        {0, "default", false, false, false, true}, {0, "qt.network", false, false, false, true},
        {0, "qmlx", false, false, false, true},    {1, "morva.app", true, true, true, true},
        {1, "qml", false, false, false, true},     {1, "default", false, false, false, true},
        {1, "other", false, false, false, true},   {2, "morva.app", true, true, true, true},
        {2, "qml", true, true, true, true},        {2, "default", true, true, true, true},
        {2, "qmlx", false, true, true, true},      {2, "morva.application", false, true, true, true},
    };
    for (const Case& c : cases) {
        // The level comes before the category, which is filtered as it is constructed. The
        // category dies with each round, so no row inherits switches from the one before.
        LoggingParameter::instance().setVerboseLevel(static_cast<LoggingParameter::VerboseLevel>(c.level));
        QLoggingCategory category(c.category);
        SCOPED_TRACE(QString("level %1, category %2").arg(c.level).arg(c.category).toStdString());
        EXPECT_EQ(category.isDebugEnabled(), c.debug);
        EXPECT_EQ(category.isInfoEnabled(), c.info);
        EXPECT_EQ(category.isWarningEnabled(), c.warning);
        EXPECT_EQ(category.isCriticalEnabled(), c.critical);
    }
}

// A filter switches only the types it names, so existing categories keep what the previous level turned off.
TEST_F(Logging, RaisingTheLevelKeepsOtherTypesOfExistingCategories)
{
    // Must be created while level 0 holds, so that its info and warning are already off when the
    // level rises.
    QLoggingCategory qml("qml");
    const QLoggingCategory& app = morvaApp();
    EXPECT_FALSE(app.isDebugEnabled());
    LoggingParameter::instance().setVerboseLevel(LoggingParameter::LEVEL_2);
    EXPECT_TRUE(app.isDebugEnabled());
    EXPECT_TRUE(qml.isDebugEnabled());
    EXPECT_TRUE(QLoggingCategory::defaultCategory()->isDebugEnabled());
    EXPECT_FALSE(QLoggingCategory::defaultCategory()->isInfoEnabled());
    EXPECT_FALSE(QLoggingCategory::defaultCategory()->isWarningEnabled());
    // A qml category created at level 2 would have warnings on, as the table above shows; this
    // older one keeps them off.
    EXPECT_FALSE(qml.isWarningEnabled());

    // An unknown level is stored and changes no filter.
    LoggingParameter::instance().setVerboseLevel(static_cast<LoggingParameter::VerboseLevel>(7));
    // 7 lies outside the named levels, yet is returned as given, and debug stays on from level 2.
    EXPECT_EQ(LoggingParameter::instance().verboseLevel(), 7);
    EXPECT_TRUE(app.isDebugEnabled());
}

TEST_F(Logging, DispatchAtLevelZero)
{
    qCDebug(morvaApp) << "dropped";
    qCInfo(morvaApp) << "info";
    qWarning() << "default warning dropped";
    QLoggingCategory other("some.library");
    qCCritical(other) << "critical";
    // Two of the four messages get through: debug is off for morva.app at this level, and so are
    // warnings of the default category. A wrong count stops the test before the records are
    // indexed.
    ASSERT_EQ(g_records.size(), 2u);
    EXPECT_EQ(g_records[0].type, QtInfoMsg);
    EXPECT_EQ(g_records[0].category, "morva.app");
    EXPECT_EQ(g_records[1].type, QtCriticalMsg);
    EXPECT_EQ(g_records[1].category, "some.library");
}

TEST_F(Logging, HandlerAddedTwiceReceivesTwiceUntilRemovedOnce)
{
    auto& parameter = LoggingParameter::instance();
    // The second registration, as the fixture has already made the first: one message gives two
    // records.
    parameter.addMessageHandler(&recordingHandler);
    qCInfo(morvaApp) << "twice";
    EXPECT_EQ(g_records.size(), 2u);
    // Takes away one registration only, so the next message adds a single record, 2 + 1 = 3.
    parameter.removeMessageHandler(&recordingHandler);
    qCInfo(morvaApp) << "once";
    EXPECT_EQ(g_records.size(), 3u);
    parameter.clearMessageHandler();
    qCInfo(morvaApp) << "nowhere";
    EXPECT_EQ(g_records.size(), 3u);
}

TEST(Timing, Formatting)
{
    // Milliseconds are cut off, not rounded: 61500 is 61 seconds, shown as 01:01. Hours appear
    // only when they are not zero, and whole days drop out: 90061000 is 25 h 1 min 1 s, shown as
    // 01:01:01, and exactly 24 h gives 00:00.
    const std::pair<unsigned int, const char*> cases[] = {
        {0, "timing: 00:00"},        {999, "timing: 00:00"},         {61500, "timing: 01:01"},
        {3599999, "timing: 59:59"},  {3600000, "timing: 01:00:00"},  {3725000, "timing: 01:02:05"},
        {86400000, "timing: 00:00"}, {90061000, "timing: 01:01:01"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(morva::TIMING(c.first), QString(c.second)) << c.first;
}

TEST(Manipulators, HtmlAndPlainRendering)
{
    struct Case
    {
        QTextStream& (*manipulator)(QTextStream&);
        const char* colour;
        const char* plain;
    };
    // In plain text each label is padded to ten columns, so that messages line up: [INFO] takes
    // four blanks, [SUCCESS] one.
    const Case cases[] = {
        {morva::DEBUGMSG, "purple", "[DEBUG]   x"},   {morva::INFO, "blue", "[INFO]    x"},
        {morva::START, "green", "[START]   x"},       {morva::SUCCESS, "green", "[SUCCESS] x"},
        {morva::WARNING, "orangered", "[WARNING] x"}, {morva::ERRORMSG, "red", "[ERROR]   x"},
        {morva::FAILEDMSG, "red", "[FAILED]  x"},
    };
    for (const Case& c : cases) {
        const QString text = html(c.manipulator, "x");
        EXPECT_TRUE(text.startsWith(QString("<font face=\"monospace\" color=\"%1\">[").arg(c.colour)))
            << text.toStdString();
        EXPECT_EQ(morva::logHtmlToPlainText(text), QString(c.plain));
    }
    // Two of the three padding blanks are non-breaking ones inside the font element, since
    // ordinary white space would collapse; the last is a plain blank after it.
    EXPECT_EQ(html(morva::DEBUGMSG, "x"), "<font face=\"monospace\" color=\"purple\">[DEBUG]&nbsp;&nbsp;</font> x");
    EXPECT_EQ(html(morva::endl, "x"), "<br/>x");
}

TEST(Manipulators, DoneReportsTimeSinceStart)
{
    // In a fresh process, where no START ran before.
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    // The line goes to stderr because that is the stream a death test matches. With no start time
    // to count from, DONE must report zero.
    EXPECT_EXIT(
        {
            const QString line = morva::logHtmlToPlainText(html(morva::DONE, "end"));
            std::fprintf(stderr, "%s\n", qPrintable(line));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^\\[DONE\\]    timing: 00:00 end\n$");
    QString out;
    QTextStream s(&out);
    // START and DONE follow each other within a second, so the time is 00:00. Neither breaks the
    // line, which is why "a" runs straight into the next label.
    s << morva::START << "a" << morva::DONE << "b";
    s.flush();
    EXPECT_EQ(morva::logHtmlToPlainText(out), "[START]   a[DONE]    timing: 00:00 b");
}

TEST(Manipulators, WorkInQtDebugStreamsAndStdString)
{
    QString out;
    // The QDebug object is a temporary and has written everything to out by the end of the
    // statement. Its noquote and nospace keep quotes and extra blanks out. The bytes c3 a9 are one
    // letter in UTF-8 and must come out as such.
    QDebug(&out).noquote().nospace() << morva::WARNING << std::string("caf\xc3\xa9") << morva::endl << 3;
    EXPECT_EQ(morva::logHtmlToPlainText(out), QString::fromUtf8("[WARNING] caf\xc3\xa9\n3"));
}

TEST_F(Logging, ComposedLinesByTypeAndLevel)
{
    // Composition is called directly and does not ask the filters, so a debug line appears even at
    // level 0.
    EXPECT_EQ(consoleLine(QtDebugMsg, "morva.app", "m"), "[DEBUG]   m");
    EXPECT_EQ(consoleLine(QtInfoMsg, "morva.app", "m"), "m");
    EXPECT_EQ(consoleLine(QtWarningMsg, "morva.app", "m"), "[WARNING] m");
    EXPECT_EQ(consoleLine(QtCriticalMsg, "morva.app", "m"), "[ERROR]   m");
    // A label already in the message is not recognised, so both are shown.
    EXPECT_EQ(consoleLine(QtCriticalMsg, "morva.app", html(morva::ERRORMSG, "m")), "[ERROR]   [ERROR]   m");
    // White space collapses in the rendering; only <br/> breaks the line.
    EXPECT_EQ(consoleLine(QtInfoMsg, "morva.app", "two\nwords"), "two words");
    EXPECT_EQ(consoleLine(QtInfoMsg, "morva.app", "two<br/>lines"), "two\nlines");
    // From here the category is put in front in brackets; info still gets no label of its own.
    LoggingParameter::instance().setVerboseLevel(LoggingParameter::LEVEL_2);
    EXPECT_EQ(consoleLine(QtDebugMsg, "morva.app", "m"), "[morva.app] [DEBUG]   m");
    EXPECT_EQ(consoleLine(QtInfoMsg, "qml", "m"), "[qml] m");
}

TEST_F(Logging, ConsoleHandlerSplitsStreams)
{
    auto& parameter = LoggingParameter::instance();
    // Added next to the recorder, which goes on receiving the same messages.
    parameter.addMessageHandler(&morva::consoleMessageHandler);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Without nospace, QDebug would put blanks between the streamed pieces.
    qCInfo(morvaApp).noquote().nospace() << morva::START << "Save project: "
                                         << "p.mpj";
    qCWarning(morvaApp) << "careful";
    qCCritical(morvaApp) << "broken";
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // Warnings go to stdout with the ordinary messages; only the critical one is expected on
    // stderr.
    EXPECT_EQ(out, "[START]   Save project: p.mpj\n[WARNING] careful\n");
    EXPECT_EQ(err, "[ERROR]   broken\n");
}

TEST_F(Logging, LogFileAppendsPlainTextLines)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("run.log");
    auto& parameter = LoggingParameter::instance();
    // The fixture does not reset the path, so the test must restore it. This is done before the
    // first ASSERT, which could leave the function early with the path still in a temporary
    // folder.
    const QString previous = parameter.logFilePath();
    parameter.setLogFilePath(path);
    parameter.addMessageHandler(&morva::logFileMessageHandler);
    qCInfo(morvaApp).noquote() << QString::fromUtf8("f\xc3\xbc"
                                                    "r");
    qCWarning(morvaApp).noquote() << "a<br/>b";
    parameter.setLogFilePath(previous);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The break in the second message becomes a real line end, so two messages fill three lines.
    // The file is read as UTF-8.
    EXPECT_EQ(QString::fromUtf8(file.readAll()), QString::fromUtf8("f\xc3\xbcr\n[WARNING] a\nb\n"));
}

// Runs in a child process so that the once-only report starts fresh.
TEST(LogFile, UnwritableFileIsReportedOnce)
{
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    // Three messages are lost, but the pattern is anchored at both ends and has room for one
    // report, so a second would fail the match.
    EXPECT_EXIT(
        {
            auto& parameter = LoggingParameter::instance();
            parameter.clearMessageHandler();
            parameter.setLogFilePath("/nonexistent-folder/run.log");
            parameter.addMessageHandler(&morva::logFileMessageHandler);
            for (int i = 0; i < 3; ++i)
                qCInfo(morvaApp) << "lost";
            std::fprintf(stderr, "end\n");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^Cannot write to log file /nonexistent-folder/run.log\nend\n$");
}

// In a fresh process with its own home folder: the log folder appears with the first line written to it.
TEST(LoggingParameterDefaults, LogFolderIsMadeByTheFirstLine)
{
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    // HOME is changed before LoggingParameter is first used in this body, so that the default path
    // falls in the new folder. Exit code 2 marks a home folder that could not be made. Both
    // answers are taken before the folder is removed and printed afterwards.
    EXPECT_EXIT(
        {
            char home[] = "/tmp/morva-home-XXXXXX";
            if (!::mkdtemp(home))
                std::exit(2);
            qputenv("HOME", home);
            auto& parameter = LoggingParameter::instance();
            const bool absentAtStart = !QDir(QString(home) + "/.morva").exists();
            parameter.clearMessageHandler();
            parameter.addMessageHandler(&morva::logFileMessageHandler);
            qCInfo(morvaApp) << "first";
            const bool written = QFile::exists(parameter.logFilePath());
            QDir(home).removeRecursively();
            std::fprintf(stderr, "absent at start %d, written %d\n", absentAtStart, written);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "absent at start 1, written 1\n$");
}

TEST(LoggingParameterDefaults, LogFileNamedAfterStartInHomeFolder)
{
    // Expects the default path, and so relies on earlier tests in the same process having put it
    // back.
    const QString path = LoggingParameter::instance().logFilePath();
    const QString folder = QDir::homePath() + "/.morva/";
    ASSERT_TRUE(path.startsWith(folder)) << path.toStdString();
    // Four digits, then five pairs, joined by underscores; the anchors allow no subfolder or other
    // suffix.
    const QRegularExpression name("^\\d{4}_\\d\\d_\\d\\d_\\d\\d_\\d\\d_\\d\\d\\.log$");
    EXPECT_TRUE(name.match(path.mid(folder.size())).hasMatch()) << path.toStdString();
}

namespace {
// The two markers differ only in their letter, which shows in the output who was called, and in
// which order.
void stderrMarkerA(QtMsgType, const QMessageLogContext&, const QString& m)
{
    std::fprintf(stderr, "A:%s\n", qPrintable(m));
}
void stderrMarkerB(QtMsgType, const QMessageLogContext&, const QString& m)
{
    std::fprintf(stderr, "B:%s\n", qPrintable(m));
}
} // namespace

TEST(LogFatal, ReachesEveryHandlerThenAborts)
{
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    // The pattern wants A directly before B, so handlers run in the order they were added, and
    // both are served before the process dies.
    EXPECT_DEATH(
        {
            auto& parameter = LoggingParameter::instance();
            parameter.clearMessageHandler();
            parameter.addMessageHandler(&stderrMarkerA);
            parameter.addMessageHandler(&stderrMarkerB);
            qFatal("the end");
        },
        "A:the end\nB:the end");
}

TEST_F(Logging, ConcurrentLoggingKeepsEveryMessage)
{
    std::vector<std::thread> threads;
    // Four threads with 200 messages each make the 800 expected below; a lost record would lower
    // the count.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 200; ++i)
                qCInfo(morvaApp) << i;
        });
    // All threads must have ended before the records are counted, as the vector is read without a
    // lock.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(g_records.size(), 800u);
}
