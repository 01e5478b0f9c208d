// Scripts run by the embedded interpreter of a GoogleTest host: _test's failure reports land in the
// current test, and _app's tests pass with the context reachable (not in batch mode).
#include "core/Init.h"
#include "core/PythonScript.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// The temporary stream closes at the end of its statement, so the script is fully on disk before
// the path is returned. The file lasts as long as dir does.
QString writeScript(const QTemporaryDir& dir, const std::string& text)
{
    const QString path = dir.filePath(QStringLiteral("script.py"));
    std::ofstream(path.toStdString()) << text;
    return path;
}

// Runs the script with failures intercepted into `results`; returns the script's status.
int runIntercepted(const std::string& text, testing::TestPartResultArray& results)
{
    // Must outlive the run, as its destructor removes the folder with the script.
    QTemporaryDir dir;
    // Catches only failures raised on this thread, where the script runs. Normal reporting returns
    // when this object goes, so the callers' own checks count as usual.
    testing::ScopedFakeTestPartResultReporter reporter(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    return morva::runPythonScript(writeScript(dir, text), {});
}

TEST(TestModule, ReportsANonFatalFailureAtTheScriptsFileAndLine)
{
    testing::TestPartResultArray results;
    const int status = runIntercepted("import _test\n_test._add_failure_at(b'walk.py', 12, 'knee went the wrong way')\n"
                                      "_test._add_failure_at('empty.py', 0, '')\nprint('the script goes on')\n",
                                      results);
    // Reporting a failure raises nothing in Python, so the script runs to its end.
    EXPECT_EQ(status, 0);
    // Must be fatal: GetTestPartResult aborts the process on an index out of range.
    ASSERT_EQ(results.size(), 2);
    const testing::TestPartResult& first = results.GetTestPartResult(0);
    EXPECT_EQ(first.type(), testing::TestPartResult::kNonFatalFailure);
    EXPECT_STREQ(first.file_name(), "walk.py");
    EXPECT_EQ(first.line_number(), 12);
    // GoogleTest puts "Failed" in front; with an empty message that word stands alone, without a
    // line break.
    EXPECT_EQ(std::string(first.message()), "Failed\nknee went the wrong way");
    EXPECT_STREQ(results.GetTestPartResult(1).file_name(), "empty.py");
    EXPECT_EQ(results.GetTestPartResult(1).line_number(), 0);
    EXPECT_EQ(std::string(results.GetTestPartResult(1).message()), "Failed");
}

// Each bad call must raise the listed exception with the listed text. A call that raises nothing,
// or something else, ends the script with an exception, which shows in the status.
TEST(TestModule, RefusedArgumentsRaiseAndReportNothing)
{
    testing::TestPartResultArray results;
    // -1 and 2**32 lie just outside a 32-bit unsigned int, and 1.5 is refused instead of being cut
    // to 1.
    const int status = runIntercepted(R"(import _test
cases = [
    (('f.py', -1, 'm'), OverflowError, "argument 2 of type 'unsigned int'"),
    (('f.py', 2**32, 'm'), OverflowError, "argument 2 of type 'unsigned int'"),
    (('f.py', 1.5, 'm'), TypeError, "argument 2 of type 'unsigned int'"),
    (('f.py', 1, None), TypeError, "argument 3 of type 'std::string'"),
    ((None, 1, 'm'), ValueError, "invalid null reference in method '_add_failure_at', argument 1"),
    ((3, 1, 'm'), TypeError, "argument 1 of type 'std::string const &'"),
]
for args, error, text in cases:
    try:
        _test._add_failure_at(*args)
    except error as e:
        assert text in str(e), (args, str(e))
    else:
        raise AssertionError('no error for %r' % (args,))
)",
                                      results);
    EXPECT_EQ(status, 0);
    // The arguments are checked before anything is reported, so no half-made failure is left
    // behind.
    EXPECT_EQ(results.size(), 0);
}

// ctest runs each case in a process of its own, so each case sees its own import order: whichever
// module starts first publishes the shared type table, the others join it.
void expectSharedTypeTable(const std::string& imports)
{
    testing::TestPartResultArray results;
    // The given imports run first and fix the order; the later import lines only bind modules
    // already loaded. Using the iterator and then reporting a failure shows that both _app and
    // _test still work with the shared table.
    const int status = runIntercepted(imports + R"(
import sys
import _app, app, _test
assert 'swig_runtime_data4' in sys.modules
it = app.Listui([3]).iterator()
assert it.value() == 3
_test._add_failure_at('order.py', 7, 'reported')
)",
                                      results);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(results.size(), 1);
    EXPECT_STREQ(results.GetTestPartResult(0).file_name(), "order.py");
}

TEST(SharedTypeTable, TestModuleFirst)
{
    expectSharedTypeTable("import _test\nimport _app\n");
}

TEST(SharedTypeTable, AppModuleFirst)
{
    // Puts a third module between the two, so _test joins a table that is already in use.
    expectSharedTypeTable("import _app\nimport _FieldWarp\nimport _test\n");
}

TEST(AppModule, ObjectAndFunctionTestsPassEmbedded)
{
    // The script's own failures reach this test only through its exit status.
    EXPECT_EQ(morva::runPythonScript(QStringLiteral(MORVA_APP_TEST_SCRIPT), {}), 0);
}

} // namespace

int main(int argc, char** argv)
{
    // Lives until main returns, so it is still there for the tests and for cleanup.
    QGuiApplication app(argc, argv);
    morva::init();
    morva::sofaInit();
    ::testing::InitGoogleTest(&argc, argv);
    // Kept in a variable because cleanup has to run after the tests and before the exit code is
    // returned.
    const int result = RUN_ALL_TESTS();
    morva::cleanup();
    return result;
}
