/*
 * Runs Python scripts inside the test program through the embedded interpreter and checks what a
 * script sees, what is logged and what state the host is left in. The fixture records log messages
 * in a global list and notes the working directory, since a run switches to the script's folder
 * and has to switch back. Main registers a helper module, starts the interpreter, runs the tests
 * and stops it again, so the tests share one interpreter. Python.h comes ahead of the Qt headers
 * because it uses the name "slots", which Qt defines as a macro.
 */
#include <Python.h>

#include "core/Log.h"
#include "core/LoggingParameter.h"
#include "core/PythonInterpreter.h"
#include "core/PythonScript.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

using morva::LoggingParameter;
using morva::PythonScript;

namespace {

struct Record
{
    QtMsgType type;
    QString message;
};
std::vector<Record> g_records;

// Messages arrive as HTML and are stored as plain text, so the tests can compare exact strings
// without markup.
void recordingHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    g_records.push_back({type, morva::logHtmlToPlainText(message)});
}

// Returns the path so that a file can be created and used in one expression. The QFile closes on
// return, so the content is written before a script is run from it.
QString writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(content);
    return path;
}

// A file that cannot be opened reads as an empty string, so a script that wrote nothing shows up
// as a failed comparison.
QString readFile(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

// sys.argv as the runner left it, read through the C interface.
QStringList pythonArgv()
{
    // The calling thread may not hold the interpreter lock, so the Python calls stay between
    // Ensure and Release. The list and its items are borrowed references and must not be released
    // here.
    const PyGILState_STATE gil = PyGILState_Ensure();
    QStringList result;
    PyObject* argv = PySys_GetObject("argv");
    for (Py_ssize_t i = 0; argv && i < PyList_Size(argv); ++i)
        result << QString::fromUtf8(PyUnicode_AsUTF8(PyList_GetItem(argv, i)));
    PyGILState_Release(gil);
    return result;
}

class Runner : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Other handlers are removed too, and the list is emptied, because the tests check exact
        // record counts.
        LoggingParameter::instance().clearMessageHandler();
        LoggingParameter::instance().addMessageHandler(&recordingHandler);
        g_records.clear();
        m_cwd = QDir::currentPath();
        // Resolved, because os.getcwd() in the script returns a path without symbolic links and
        // the two are compared as text.
        m_folder = QDir(m_dir.path()).canonicalPath() + "/scripts";
    }
    void TearDown() override { LoggingParameter::instance().clearMessageHandler(); }

    QTemporaryDir m_dir;
    QString m_folder;
    QString m_cwd;
};

// Records what the script sees, and the argument vector the wrapper that runs it was given.
const QByteArray kRecordScript =
    "import os, sys\n"
    "wrapper_argv = sys._getframe(1).f_locals['wrapper_argv']\n"
    "with open('seen.txt', 'w') as out:\n"
    "    out.write(os.getcwd() + '\\n' + '|'.join(sys.argv) + '\\n' + __name__ + '\\n' + '|'.join(wrapper_argv))\n";

// A script may run another one on its own thread (the application's modules do so through the core):
// this built-in module gives test scripts that path.
PyObject* runNested(PyObject*, PyObject* args)
{
    const char* path = nullptr;
    // A failed parse has already set the Python exception; returning null passes it on to the
    // script.
    if (!PyArg_ParseTuple(args, "s", &path))
        return nullptr;
    // Runs while the outer script is still executing on this thread, and hands it the result code
    // as a Python integer.
    return PyLong_FromLong(morva::runPythonScript(QString::fromUtf8(path), {"inner-arg"}));
}

// The all-null entry ends the table. Both tables have static storage because Python keeps pointers
// to them after the module is created.
PyMethodDef g_nestedMethods[] = {{"run", runNested, METH_VARARGS, nullptr}, {nullptr, nullptr, 0, nullptr}};
PyModuleDef g_nestedModule = {
    PyModuleDef_HEAD_INIT, "_nested_runner", nullptr, -1, g_nestedMethods, nullptr, nullptr, nullptr, nullptr};

PyObject* initNestedModule()
{
    return PyModule_Create(&g_nestedModule);
}

} // namespace

TEST(ScriptDescription, LeadingCommentLines)
{
    QTemporaryDir dir;
    const struct
    {
        const char* name;
        QByteArray content;
        QString expected;
    } cases[] = {
        {"two comment lines", "# Title\n#   more text\nimport sys\n# not part\n", " Title\n   more text\n"},
        {"code first", "import sys\n# late comment\n", ""},
        {"shebang kept", "#!/usr/bin/python3\n# Title\n\n# after blank\n", "!/usr/bin/python3\n Title\n"},
        {"indented comment", "   # indented  \n", " indented\n"},
        {"only comments without final line end", "#a\n#b", "a\nb\n"},
    };
    for (const auto& c : cases) {
        // The cases fix these rules: the description stops at the first line that is not a
        // comment, a blank one included; indentation, the "#" and trailing blanks are dropped, but
        // spaces after the "#" stay. Thus "   # indented  " becomes " indented". A line feed
        // follows each kept line, even if the file's last line has none.
        PythonScript script;
        script.setPath(writeFile(dir.filePath(c.name), c.content));
        EXPECT_EQ(script.description(), c.expected) << c.name;
    }
    PythonScript missing;
    missing.setPath(dir.filePath("missing.py"));
    // A missing file gives an empty description and no error.
    EXPECT_EQ(missing.description(), "");
}

TEST(ScriptPath, UrlAndArguments)
{
    PythonScript script;
    // Arguments set before setPath survive it, whereas setPathUrl below clears them.
    script.setArgs({"a"});
    script.setPath("/x/y.py");
    EXPECT_EQ(script.args(), QStringList({"a"}));
    EXPECT_EQ(script.pathUrl(), QUrl::fromLocalFile("/x/y.py"));
    script.setPathUrl(QUrl::fromLocalFile("/z/w.py"));
    EXPECT_EQ(script.path(), "/z/w.py");
    EXPECT_TRUE(script.args().isEmpty());
    // Filled again so that the call without arguments has something to clear.
    script.setArgs({"b"});
    script.setArgs();
    EXPECT_TRUE(script.args().isEmpty());
}

TEST_F(Runner, ArgvWorkingDirectoryAndLog)
{
    const QString path = writeFile(m_folder + "/record.py", kRecordScript);
    PythonScript script;
    const QStringList argvBefore = pythonArgv();
    ASSERT_TRUE(script.run(path, {"first arg", "b"}));
    EXPECT_TRUE(script.success());
    EXPECT_EQ(QDir::currentPath(), m_cwd);
    const QString wrapper = QCoreApplication::applicationDirPath() + "/../share/python/traceback_to_morva.py";
    // The relative name "seen.txt" lands in the script's folder, which proves the directory
    // switch. Its lines are the directory, sys.argv, the module name and the wrapper's own vector,
    // which starts with the wrapper's path and then repeats the script path and arguments.
    EXPECT_EQ(readFile(m_folder + "/seen.txt"),
              m_folder + "\n" + path + "|first arg|b\n__main__\n" + wrapper + "|" + path + "|first arg|b");
    // The interpreter outlives the run, so sys.argv has to be put back for whatever runs next.
    EXPECT_EQ(pythonArgv(), argvBefore);

    ASSERT_EQ(g_records.size(), 2u);
    EXPECT_EQ(g_records[0].type, QtInfoMsg);
    EXPECT_EQ(g_records[0].message, "[START]   running script at " + path + " - arguments (2): (first arg, b)");
    // The expected time relies on this small script finishing almost at once.
    EXPECT_EQ(g_records[1].message, "[DONE]    timing: 00:00 ");

    ASSERT_TRUE(script.run(path, {}));
    EXPECT_EQ(readFile(m_folder + "/seen.txt"), m_folder + "\n" + path + "\n__main__\n" + wrapper + "|" + path);
}

TEST_F(Runner, ErrorIsLoggedAndWorkingDirectoryRestored)
{
    const QString path = writeFile(m_folder + "/fail.py", "raise ValueError('broken on purpose')\n");
    PythonScript script;
    script.setPath(path);
    EXPECT_FALSE(script.run());
    EXPECT_FALSE(script.success());
    EXPECT_EQ(QDir::currentPath(), m_cwd);
    // The error sits between the start record and a closing one; the assertion also guards the
    // indexing below.
    ASSERT_EQ(g_records.size(), 3u);
    EXPECT_EQ(g_records[1].type, QtCriticalMsg);
    EXPECT_EQ(g_records[1].message, "[ERROR]   PythonScript: error in script: " + path);
}

TEST_F(Runner, MissingFileIsNotRun)
{
    PythonScript script;
    script.setPath(m_folder + "/missing.py");
    EXPECT_FALSE(script.run());
    EXPECT_EQ(QDir::currentPath(), m_cwd);
    // The file is checked before the start is logged, so the error is the only record.
    ASSERT_EQ(g_records.size(), 1u);
    EXPECT_EQ(g_records[0].type, QtCriticalMsg);
    EXPECT_EQ(g_records[0].message, "[ERROR]   PythonScript: file not found: " + m_folder + "/missing.py");
}

// SystemExit ends the script, never the host; its code decides the result.
TEST_F(Runner, SystemExitEndsOnlyTheScript)
{
    // The result is 0 or 1 and not the script's own code: sys.exit(3) gives 1, as does a text
    // argument. KeyboardInterrupt, like SystemExit, does not derive from Exception, so catching
    // Exception alone would miss it.
    const struct
    {
        const char* body;
        int expected;
    } cases[] = {
        {"import sys\nsys.exit()\n", 0},          {"import sys\nsys.exit(0)\n", 0}, {"import sys\nsys.exit(3)\n", 1},
        {"import sys\nsys.exit('stopped')\n", 1}, {"raise KeyboardInterrupt\n", 1},
    };
    for (const auto& c : cases) {
        const QString path = writeFile(m_folder + "/exit.py", c.body);
        EXPECT_EQ(morva::runPythonScript(path, {}), c.expected) << c.body;
        EXPECT_EQ(QDir::currentPath(), m_cwd);
    }
}

TEST_F(Runner, RelativePathAndMainModuleState)
{
    // Both scripts run in the same main module, so the 41 left by the first is there for the
    // second, where 41 + 1 == 42 holds.
    writeFile(m_folder + "/define.py", "shared_value = 41\n");
    writeFile(m_folder + "/use.py", "assert shared_value + 1 == 42\n");
    // Relative script paths start from the current directory, so the second run finds its file
    // only if the first one restored that directory.
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    EXPECT_EQ(morva::runPythonScript("scripts/define.py", {}), 0);
    EXPECT_EQ(morva::runPythonScript("scripts/use.py", {}), 0);
    EXPECT_EQ(QDir::currentPath(), QDir(m_dir.path()).canonicalPath());
    QDir::setCurrent(m_cwd);
}

// After a nested run the outer script still sees its own arguments and file name.
TEST_F(Runner, NestedRunLeavesTheOuterScriptItsState)
{
    // The inner script lives in a folder of its own, so the nested run really changes the
    // directory and the outer script's final assertion has something to detect. A failed assertion
    // in either script ends as a non-zero result.
    const QString inner =
        writeFile(m_folder + "/inner/inner.py", "import sys\nassert sys.argv[1:] == ['inner-arg'], sys.argv\n");
    const QString outer = writeFile(m_folder + "/outer.py", "import os, sys, _nested_runner\n"
                                                            "argv, name, cwd = list(sys.argv), __file__, os.getcwd()\n"
                                                            "assert _nested_runner.run(sys.argv[1]) == 0\n"
                                                            "assert sys.argv == argv, sys.argv\n"
                                                            "assert __file__ == name\n"
                                                            "assert os.getcwd() == cwd\n");
    EXPECT_EQ(morva::runPythonScript(outer, {inner}), 0);
    EXPECT_EQ(QDir::currentPath(), m_cwd);
}

TEST_F(Runner, RunsFromPoolThreads)
{
    // The sleep releases the interpreter lock, which gives other threads a chance to run in the
    // middle of the script. Mixed-up arguments or directories would then show as wrong, repeated
    // or missing lines in count.txt.
    const QString path = writeFile(m_folder + "/count.py", "import sys, time\n"
                                                           "time.sleep(0.01)\n"
                                                           "with open('count.txt', 'a') as out:\n"
                                                           "    out.write(sys.argv[1] + '\\n')\n");
    std::atomic<int> failures{0};
    QThreadPool pool;
    // path and i are copied because a task may run after its loop step has ended. failures is
    // taken by reference, which holds because waitForDone returns only once the tasks are
    // finished.
    for (int i = 0; i < 4; ++i)
        pool.start([&failures, path, i] {
            PythonScript script;
            if (!script.run(path, {QString::number(i)}))
                ++failures;
        });
    pool.waitForDone();
    EXPECT_EQ(failures.load(), 0);
    QStringList lines = readFile(m_folder + "/count.txt").split('\n', Qt::SkipEmptyParts);
    // The threads may finish in any order, so the lines are sorted before comparing.
    lines.sort();
    EXPECT_EQ(lines, QStringList({"0", "1", "2", "3"}));
    EXPECT_EQ(QDir::currentPath(), m_cwd);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    morva::LoggingParameter::instance();
    // Built-in modules can be added only before the interpreter starts, so this has to precede
    // startPythonInterpreter.
    PyImport_AppendInittab("_nested_runner", &initNestedModule);
    morva::startPythonInterpreter();
    ::testing::InitGoogleTest(&argc, argv);
    // The result is kept so that the interpreter can be stopped after the last test and before the
    // application object is destroyed.
    const int result = RUN_ALL_TESTS();
    morva::stopPythonInterpreter();
    return result;
}
