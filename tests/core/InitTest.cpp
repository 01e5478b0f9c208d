// Start-up and shutdown of the core, in a program of its own: init and cleanup run once per process.
#include <Python.h>

#include "core/Init.h"
#include "core/Log.h"
#include "core/LoggingParameter.h"
#include "core/Paths.h"
#include "core/PythonInterpreter.h"

#include "sofa/component/initComponents.h"
#include "sofa/helper/Utils.h"
#include "sofa/helper/system/FileRepository.h"
#include "sofa/simulation/graph/DAGSimulation.h"
#include "sofa/simulation/graph/init.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Nothing empties this list, so a message from an early stage can still be looked up after
// cleanup.
std::vector<QString> g_messages;

// Keeps the text alone and drops type and category, so a later lookup can only go by wording.
void recordingHandler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_messages.push_back(message);
}

// Compares whole messages: an expected text must match to the last character, not merely appear in
// one.
bool logged(const QString& text)
{
    for (const QString& m : g_messages)
        if (m == text)
            return true;
    return false;
}

// Evaluates a Python expression on this thread and returns its str().
QString pythonEval(const char* expression)
{
    // Works on the main thread and on threads Python has not seen before. There is no early return
    // below, so the matching release is always reached.
    const PyGILState_STATE gil = PyGILState_Ensure();
    QString text;
    PyObject* globals = PyDict_New();
    // The built-ins are a borrowed reference and the dictionary takes its own, so nothing is
    // released for them.
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    PyObject* result = PyRun_String(expression, Py_eval_input, globals, globals);
    // When the expression raises, result is null; the error is printed and the caller gets an
    // empty string, which fails its comparison.
    if (PyObject* str = result ? PyObject_Str(result) : nullptr) {
        text = QString::fromUtf8(PyUnicode_AsUTF8(str));
        Py_DECREF(str);
    } else {
        PyErr_Print();
    }
    // result may be null here, hence the X variant. Both releases must come before the GIL is
    // given up.
    Py_XDECREF(result);
    Py_DECREF(globals);
    PyGILState_Release(gil);
    return text;
}

} // namespace

TEST(Startup, InitThenCleanup)
{
    // No Octave there: the probe must warn and init go on.
    qputenv("OCTAVE_ROOT", "/nonexistent");
    // A framework prefix other than the build tree, whose bin/ is the application folder: the plugin
    // search order is then visible.
    qputenv("SOFA_ROOT", "/nonexistent-sofa-prefix");
    // Handler and level are in place before init, so that what it logs reaches g_messages.
    auto& logging = morva::LoggingParameter::instance();
    logging.addMessageHandler(&recordingHandler);
    logging.setVerboseLevel(morva::LoggingParameter::LEVEL_1);

    morva::init();

    // Kept for the end of the test, where cleanup must have removed this folder.
    const fs::path temp = morva::tempDirectoryPath("", false);
    EXPECT_TRUE(fs::is_directory(temp));
    EXPECT_TRUE(logged("Temporary directory: " + QString::fromStdString(temp.string())));
    EXPECT_TRUE(logged("Python initialised"));
    // The path comes from OCTAVE_ROOT with /bin/octave-cli added. The spelling is part of the
    // expected text, so it must change together with the message.
    EXPECT_TRUE(logged("Octave cannot be started, some functionnalities are disabled - octave command: "
                       "/nonexistent/bin/octave-cli"));

    // Being last on the path, this folder yields to modules of the same name found earlier.
    EXPECT_EQ(pythonEval("__import__('sys').path[-1]"), morva::pythonPackageFolderPath());
    EXPECT_TRUE(morva::pythonPackageFolderPath().endsWith(
        QString("/../lib/python%1.%2/site-packages").arg(PY_MAJOR_VERSION).arg(PY_MINOR_VERSION)));
    // Given a category alone, setlocale reports the locale without changing it. "C" keeps the
    // point as decimal separator.
    EXPECT_EQ(pythonEval("__import__('locale').setlocale(__import__('locale').LC_ALL)"), "C");
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");

    const std::string prefix = sofa::helper::Utils::getSofaPathPrefix();
    const std::string appDir = QCoreApplication::applicationDirPath().toStdString();
    const auto& plugins = sofa::helper::system::PluginRepository.getPaths();
    // Stops the test if SOFA_ROOT was not taken up, since the search order below could not be told
    // apart otherwise.
    ASSERT_EQ(prefix, "/nonexistent-sofa-prefix");
    ASSERT_GE(plugins.size(), 2u);
    // Plugins are looked for in the application folder first and under the prefix second; for data
    // the order is the reverse.
    EXPECT_EQ(plugins[0], appDir);
    EXPECT_EQ(plugins[1], prefix + "/bin");
    const auto& data = sofa::helper::system::DataRepository.getPaths();
    ASSERT_GE(data.size(), 2u);
    EXPECT_EQ(data[0], prefix + "/share/sofa");
    EXPECT_EQ(data[1], appDir);
    EXPECT_TRUE(logged("Sofa prefix: " + QString::fromStdString(prefix)));

    morva::sofaInit();
    EXPECT_TRUE(sofa::simulation::graph::isInitialized());
    EXPECT_TRUE(sofa::component::componentLibrariesInitialized());
    // The cast gives null both when no simulation is set and when it is of another type, so one
    // check covers both.
    EXPECT_NE(dynamic_cast<sofa::simulation::graph::DAGSimulation*>(sofa::simulation::getSimulation()), nullptr);

    // Pool threads may run Python once init has returned.
    QString fromThread;
    // If init returned with the main thread still holding the GIL, the evaluation would block and
    // join would never return. Joining also makes fromThread ready to read.
    std::thread([&fromThread] { fromThread = pythonEval("6 * 7"); }).join();
    EXPECT_EQ(fromThread, "42");

    const fs::path module = morva::tempDirectoryPath("consoleReturns", true);
    // The stream is a temporary closed at the end of the statement, so the file is complete on
    // disk before cleanup.
    std::ofstream(module / "result.csv") << "1,2\n";

    // pythonEval must not be called after this, as the interpreter is gone.
    morva::cleanup();
    EXPECT_FALSE(Py_IsInitialized());
    EXPECT_TRUE(sofa::simulation::graph::isCleanedUp());
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_TRUE(logged("Cleaning up Morva..."));
    logging.clearMessageHandler();
}

// The installation folder may hold any character: the same start-up runs from a copy of this program
// installed under a folder whose name has a quote in it.
TEST(Startup, InstallPathWithQuote)
{
    // The parent sets this variable for the child, which keeps the copy from installing and
    // starting a further copy.
    if (qEnvironmentVariableIsSet("MORVA_INIT_TEST_COPY"))
        GTEST_SKIP() << "already the copy";
    const QString build = QDir(QCoreApplication::applicationDirPath() + "/..").canonicalPath();
    const QString root = build + "/init-test/it's \"here\"";
    // Remains of an earlier run go first, because link and copy fail on a target that exists.
    QDir(root).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(root + "/bin"));
    ASSERT_TRUE(QFile::link(build + "/lib", root + "/lib"));
    ASSERT_TRUE(QFile::link(build + "/share", root + "/share"));
    ASSERT_TRUE(QFile::link(build + "/bin/ontobase.sqlite", root + "/bin/ontobase.sqlite"));
    const QString copy = root + "/bin/" + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // A real copy, not a link: the application folder is worked out from the resolved executable,
    // and a link would lead back to the build tree.
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), copy));

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("MORVA_INIT_TEST_COPY", "1");
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(copy, {"--gtest_filter=Startup.InitThenCleanup"});
    // Also false when the program could not be started. The folder then stays behind until the
    // next run removes it.
    ASSERT_TRUE(process.waitForFinished(120000));
    const QString output = QString::fromUtf8(process.readAll());
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
    // A filter that matches no test also exits with 0, so the count is checked as well.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    // Links are removed without being followed, so the lib and share of the build tree stay.
    QDir(build + "/init-test").removeRecursively();
}

int main(int argc, char** argv)
{
    // Must exist before the tests ask for the application folder.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
