// The context as a headless host drives it: a QGuiApplication with a hidden window holding the 3D
// item, requests made through the context only, and the order of the change signals each step gives.
#include <Python.h>

#include "TestHelpers.h"

#include "context/Context.h"
#include "core/Init.h"
#include "core/Log.h"
#include "core/LoggingParameter.h"
#include "core/Project.h"
#include "core/PythonScript.h"

#include "display/QVTKFrameBufferObjectItem.h"
#include "display/VtkDisplayActor.h"

#include "korpo/FEModel.h"
#include "korpo/HumanBodyModel.h"
#include "korpo/TargetList.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>

#include <vtkGlyph3DMapper.h>
#include <vtkProperty.h>
#include <vtkSphereSource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using morva::Context;

namespace {

// ---------------------------------------------------------------- helpers

fs::path binDir()
{
    return fs::path(QCoreApplication::applicationDirPath().toStdString());
}

fs::path shareDir()
{
    return (binDir() / ".." / "share" / "project").lexically_normal();
}

struct TempDir
{
    fs::path path;
    TempDir()
    {
        path = fs::temp_directory_path() / ("morva-context-test-" + std::to_string(::getpid()));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    QUrl url(const std::string& name) const
    {
        return QUrl::fromLocalFile(QString::fromStdString((path / name).string()));
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

std::string copySample(const TempDir& dir)
{
    fs::copy_file(shareDir() / "sample.mmd", dir.path / "sample.mmd");
    fs::copy_file(shareDir() / "sample.mpj", dir.path / "sample.mpj");
    return dir / "sample.mpj";
}

// Records the context's change signals, in the order the GUI thread receives them.
class SignalRecorder
{
public:
    // The receiver lives on the GUI thread, so a signal emitted by a task on a pool thread is queued to
    // it, as it is for QML; without one the slot would run on the pool thread, racing the GUI thread.
    explicit SignalRecorder(Context& c)
    {
        auto record = [this](const char* name) { return [this, name] { names.push_back(name); }; };
        add(QObject::connect(&c, &Context::busyChanged, &receiver,
                             [this](bool b) { names.push_back(b ? "busy" : "notBusy"); }));
        add(QObject::connect(&c, &Context::projectFileChanged, &receiver, record("projectFile")));
        add(QObject::connect(&c, &Context::envChanged, &receiver, record("env")));
        add(QObject::connect(&c, &Context::modelChanged, &receiver, record("model")));
        add(QObject::connect(&c, &Context::modelUpdated, &receiver, record("updated")));
        add(QObject::connect(&c, &Context::metadataChanged, &receiver, record("metadata")));
        add(QObject::connect(&c, &Context::targetChanged, &receiver, record("target")));
        add(QObject::connect(&c, &Context::historyListChanged, &receiver, record("history")));
        add(QObject::connect(&c, &Context::visDataLoaded, &receiver, record("visData")));
        add(QObject::connect(&c, &Context::operationFinished, &receiver, record("finished")));
    }
    ~SignalRecorder()
    {
        for (const auto& c : connections)
            QObject::disconnect(c);
    }
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(names);
        return out;
    }
    std::vector<std::string> names;

private:
    void add(QMetaObject::Connection c) { connections.push_back(c); }
    QObject receiver;
    std::vector<QMetaObject::Connection> connections;
};

// A hidden window holding the 3D item, the context's view while it lives.
struct ViewWindow
{
    ViewWindow(Context& c, int width, int height) : context(c)
    {
        window.resize(width, height);
        window.setColor(Qt::black);
        auto* item = new morva::QVTKFrameBufferObjectItem(window.contentItem());
        item->setSize(QSizeF(width, height));
        c.display().setFrameBuffer(item);
    }
    ~ViewWindow() { context.display().setFrameBuffer(nullptr); }
    Context& context;
    QQuickWindow window;
};

// Processes events until the predicate holds (or 180 s pass: a loaded machine runs the tasks slowly).
bool waitUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 180000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

// Processes events until the context is idle and nothing has arrived for a while.
void settle(SignalRecorder& rec)
{
    std::size_t seen = std::size_t(-1);
    QElapsedTimer quiet;
    quiet.start();
    waitUntil([&] {
        if (rec.names.size() != seen) {
            seen = rec.names.size();
            quiet.restart();
        }
        return quiet.elapsed() > 300 && !Context::instance().isBusy();
    });
}

// Plain text of every log message while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        lines().clear();
        morva::LoggingParameter::instance().addMessageHandler(&handler);
    }
    ~LogCapture() { morva::LoggingParameter::instance().removeMessageHandler(&handler); }
    bool has(const std::string& text, QtMsgType type) const
    {
        std::lock_guard<std::mutex> lock(mutex());
        for (const auto& [t, line] : lines())
            if (t == type && line.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::size_t count(const std::string& text) const
    {
        std::lock_guard<std::mutex> lock(mutex());
        std::size_t n = 0;
        for (const auto& l : lines())
            n += l.second.find(text) != std::string::npos;
        return n;
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::pair<QtMsgType, std::string>>& lines()
    {
        static std::vector<std::pair<QtMsgType, std::string>> l;
        return l;
    }
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        std::lock_guard<std::mutex> lock(mutex());
        lines().push_back({type, message.toStdString()});
    }
};

std::vector<Eigen::Vector3d> coordinates(Context& c)
{
    std::vector<Eigen::Vector3d> out;
    for (const auto& n : c.project().model().fem().getNodes())
        out.push_back(n->get());
    return out;
}

using Names = std::vector<std::string>;

// ---------------------------------------------------------------- Python: the cancel flag for scripts

PyObject* cancelRequested(PyObject*, PyObject*)
{
    return PyBool_FromLong(Context::instance().busyTaskCancelRequested());
}

PyMethodDef testMethods[] = {{"cancelRequested", cancelRequested, METH_NOARGS, nullptr},
                             {nullptr, nullptr, 0, nullptr}};
PyModuleDef testModule = {
    PyModuleDef_HEAD_INIT, "_contexttest", nullptr, -1, testMethods, nullptr, nullptr, nullptr, nullptr};
PyObject* initTestModule()
{
    return PyModule_Create(&testModule);
}

} // namespace

// ---------------------------------------------------------------- the user's sequence

TEST(Context, UserSequenceThroughTheContext)
{
    Context& c = Context::instance();
    ViewWindow view(c, 800, 900);
    QQuickWindow& window = view.window;
    SignalRecorder rec(c);
    TempDir dir;
    const std::string project = copySample(dir);

    // Without a model the parts are only remembered.
    c.loadDataIntoDisplay(false, true, true, false);
    EXPECT_EQ(rec.take(), Names{"visData"});

    // The open task ends; its model change reloads the shown parts as a second task, whose end
    // finishes the operation (the first task's target and finished signals are skipped).
    c.openProject(QUrl::fromLocalFile(QString::fromStdString(project)));
    ASSERT_TRUE(waitUntil([&] { return !rec.names.empty() && rec.names.back() == "finished"; }));
    settle(rec);
    // The recorder, connected after the context's own reactions, hears modelChanged after what those
    // reactions do: the reload task starts (busy again), metadata and history are announced.
    EXPECT_EQ(rec.take(), (Names{"projectFile", "busy", "notBusy", "env", "busy", "metadata", "history", "model",
                                 "visData", "notBusy", "finished"}));
    ASSERT_TRUE(c.hasModel());
    EXPECT_EQ(c.projectFile().toLocalFile().toStdString(), project);
    EXPECT_EQ(c.modelLengthUnit(), "mm");
    EXPECT_DOUBLE_EQ(c.display().pointRadius, 10.0);
    EXPECT_DOUBLE_EQ(c.display().normalLength, 40.0);
    EXPECT_TRUE(c.display().HasActor(morva::full_mesh_landmark_points));
    EXPECT_TRUE(c.display().HasActor(morva::full_mesh_landmark_positions));
    const auto& entities = c.project().model().metadata().entities();
    ASSERT_FALSE(entities.empty());
    for (const auto& e : entities)
        EXPECT_TRUE(c.display().HasActor(e.first)) << e.first;
    EXPECT_EQ(c.createdActorNames().size(), entities.size() + 2);

    // Asked again with nothing changed: a task that builds nothing.
    c.loadDataIntoDisplay(false, true, true, false);
    settle(rec);
    EXPECT_EQ(rec.take(), (Names{"busy", "visData", "notBusy", "finished"}));
    EXPECT_EQ(c.createdActorNames().size(), entities.size() + 2);

    // The screenshot of the model as the view shows it: Qt Quick grabs only an exposed window, so
    // the window is shown now (on the test's own X server).
    window.show();
    waitUntil([&] { return window.isExposed(); });
    c.display().Refresh(true);
    c.display().SetCamera(0); // along x, z up: the standing body from the side
    QImage picture;
    waitUntil([&] {
        picture = window.grabWindow();
        return !picture.isNull();
    });
    const char* shot = std::getenv("CONTEXT_SCREENSHOT");
    if (shot) {
        fs::create_directories(fs::path(shot).parent_path());
        picture.save(shot);
    }
    int lit = 0;
    for (int y = 0; y < picture.height(); y += 8)
        for (int x = 0; x < picture.width(); x += 8)
            lit += qGray(picture.pixel(x, y)) > 40;
    EXPECT_GT(lit, 200) << "the model is drawn";

    // Targets: exported, cleared, imported again.
    const std::size_t targets = c.project().target().size();
    c.saveTarget(dir.url("targets"));
    settle(rec);
    EXPECT_EQ(rec.take(), (Names{"busy", "notBusy", "finished"}));
    EXPECT_TRUE(fs::exists(dir / "targets.mtt"));
    c.clearTarget();
    EXPECT_EQ(rec.take(), (Names{"target", "finished"}));
    EXPECT_FALSE(c.isTargetLoaded());
    c.loadTarget(dir.url("targets.mtt"));
    settle(rec);
    EXPECT_EQ(rec.take(), (Names{"busy", "notBusy", "target", "finished"}));
    EXPECT_EQ(c.project().target().size(), targets);

    // A new version, moved; switching back restores every coordinate and reloads the view.
    const auto baseline = coordinates(c);
    const QString first = c.currentModel();
    c.addNewHistory(QString("moved version"));
    EXPECT_EQ(rec.take(), Names{"history"});
    EXPECT_EQ(c.currentModel(), "moved_version");
    for (auto& n : c.project().model().fem().getNodes())
        n->get() += Eigen::Vector3d(0, 0, 100.25);
    c.setCurrentModel(first);
    settle(rec);
    EXPECT_EQ(rec.take(), (Names{"busy", "metadata", "history", "model", "visData", "notBusy", "finished"}));
    EXPECT_EQ(coordinates(c), baseline);
    EXPECT_EQ(c.getHistoryList(), (QStringList{first, "moved_version"}));

    // Landmarks (at once, no signal) and the model (a task without change signals).
    LogCapture log;
    c.exportLandmarks(dir.url("landmarks.txt"));
    EXPECT_TRUE(rec.take().empty());
    EXPECT_TRUE(fs::exists(dir / "landmarks.txt"));
    EXPECT_TRUE(log.has(" landmarks exported to " + (dir / "landmarks.txt"), QtInfoMsg));
    c.saveModel(dir.url("model.MMD"));
    settle(rec);
    EXPECT_EQ(rec.take(), (Names{"busy", "notBusy", "finished"}));
    EXPECT_TRUE(fs::exists(dir / "model.MMD.mmd"));
    EXPECT_TRUE(fs::exists(dir / "model.MMD.vtu"));

    // The native export, with the header naming the version.
    fs::create_directories(dir.path / "export");
    c.exportModel(dir.url("export"));
    settle(rec);
    EXPECT_EQ(rec.take(), (Names{"busy", "notBusy", "finished"}));
    bool header = false;
    for (const auto& entry : fs::directory_iterator(dir.path / "export")) {
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        header = header || text.str().find("Morva application version 1.1.0") != std::string::npos;
    }
    EXPECT_TRUE(header);

    // The project, elsewhere: the location is known before the write.
    fs::create_directories(dir.path / "elsewhere");
    c.saveProject(dir.url("elsewhere/copy"));
    EXPECT_EQ(c.projectFile().toLocalFile().toStdString(), dir / "elsewhere/copy.mpj");
    settle(rec);
    EXPECT_EQ(rec.take(), (Names{"projectFile", "busy", "notBusy", "finished"}));
    EXPECT_NO_THROW(morva::Project::validateXml(dir / "elsewhere/copy.mpj", "morva.dtd"));
    EXPECT_NO_THROW(morva::Project::validateXml(dir / "elsewhere/copy.mmd", "korpo.dtd"));
    morva::Project back(dir / "elsewhere/copy.mpj");
    EXPECT_EQ(back.target().size(), targets);
    EXPECT_EQ(back.model().fem().getNbNodes(), c.project().model().fem().getNbNodes());
    EXPECT_FALSE(log.has("", QtCriticalMsg));
    EXPECT_GT(c.memoryUsage(), 10u) << "the resident size in MiB, published every second";
    c.display().setFrameBuffer(nullptr);
}

// The full model's actor takes the context's name; deselecting the bones updates that actor.
TEST(Context, FullModelActorBoneDeselectionAndBlanking)
{
    Context& c = Context::instance();
    c.setObjectName("body");
    TempDir dir;
    SignalRecorder rec(c);
    LogCapture log;
    c.openProject(QUrl::fromLocalFile(QString::fromStdString(copySample(dir))));
    settle(rec);
    c.loadDataIntoDisplay(true, false, false, false);
    settle(rec);
    EXPECT_TRUE(c.display().HasActor("body"));
    EXPECT_FALSE(c.display().HasActor("full_model"));
    EXPECT_EQ(c.createdActorNames(), std::list<std::string>{"body"});
    c.DeselectBoneElements();
    EXPECT_FALSE(c.isSomethingSelected());
    EXPECT_TRUE(log.has("No element displayed", QtInfoMsg));

    // Blanking and unblanking reach the view as tasks.
    c.BlankSelectedElements();
    settle(rec);
    EXPECT_EQ(c.display().GetBlankLevel(), 1);
    c.Unblank(true);
    settle(rec);
    EXPECT_EQ(c.display().GetBlankLevel(), 0);
    EXPECT_FALSE(log.has("", QtCriticalMsg));
    c.setObjectName(QString());
}

// ---------------------------------------------------------------- tasks: cancel, deferral, sequential path

TEST(Context, CancelEndsTheScriptAndAGuiRequestRunsAfterOnce)
{
    Context& c = Context::instance();
    TempDir dir;
    {
        std::ofstream script(dir / "loop.py");
        script << "import time, _contexttest\n"
                  "open('started', 'w').close()\n"
                  "while not _contexttest.cancelRequested():\n"
                  "    time.sleep(0.01)\n"
                  "open('ended', 'w').close()\n";
    }
    SignalRecorder rec(c);
    morva::PythonScript script;
    script.setPath(QString::fromStdString(dir / "loop.py"));
    script.runAsynchronous();
    ASSERT_TRUE(waitUntil([&] { return fs::exists(dir / "started"); }));

    // From the GUI thread while the script runs: it waits for the task's end, then runs once.
    std::atomic<int> runs{0};
    std::atomic<bool> scriptEndedFirst{false};
    c.performAsynchronousOperation(
        [&] {
            scriptEndedFirst = fs::exists(dir / "ended");
            ++runs;
        },
        false, false, false, true, false);
    QThread::msleep(300);
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(c.isBusy());

    c.onCancelTaskButtonClicked();
    c.onCancelTaskButtonClicked(); // once is enough
    EXPECT_TRUE(c.busyTaskCancelRequested());
    ASSERT_TRUE(waitUntil([&] { return runs > 0 && !c.isBusy(); }));
    settle(rec);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(scriptEndedFirst);
    EXPECT_TRUE(script.success());
    EXPECT_EQ(rec.take(), (Names{"busy", "notBusy", "finished", "busy", "notBusy", "target", "finished"}));
    // The request stays until the front end acknowledges it.
    EXPECT_TRUE(c.busyTaskCancelRequested());
    // A script object that QML drops while its run goes on is not touched by the run's end.
    {
        auto* dropped = new morva::PythonScript;
        dropped->setPath(QString::fromStdString(dir / "loop.py"));
        dropped->runAsynchronous();
        delete dropped;
    }
    settle(rec);
    EXPECT_EQ(rec.take(), (Names{"busy", "notBusy", "finished"}));
    emit c.busyTaskCancelled();
    EXPECT_FALSE(c.busyTaskCancelRequested());
}

TEST(Context, RequestFromInsideTheTaskRunsInItSequentially)
{
    Context& c = Context::instance();
    SignalRecorder rec(c);
    LogCapture log;
    // The sequential path's messages are debug messages.
    morva::LoggingParameter::instance().setVerboseLevel(morva::LoggingParameter::LEVEL_2);
    std::atomic<QThread*> outer{nullptr}, inner{nullptr};
    std::atomic<bool> innerDoneBeforeReturn{false};
    c.performAsynchronousOperation(
        [&] {
            outer = QThread::currentThread();
            Context::instance().performAsynchronousOperation([&] { inner = QThread::currentThread(); }, false, false,
                                                             true, true, false);
            innerDoneBeforeReturn = inner.load() != nullptr;
        },
        false, false, false, false, false);
    ASSERT_TRUE(waitUntil([&] { return !rec.names.empty() && rec.names.back() == "finished"; }));
    settle(rec);
    EXPECT_TRUE(innerDoneBeforeReturn);
    EXPECT_EQ(inner.load(), outer.load());
    // The inner run's signals come from the pool thread (queued), before the outer task's end.
    EXPECT_EQ(rec.take(), (Names{"busy", "metadata", "target", "notBusy", "finished"}));
    EXPECT_EQ(log.count("operationWatcher already has a task, the new task will be now handled sequentially."), 1u);
    EXPECT_EQ(log.count("Sequential task done."), 1u);
}

// A script's change signal reaches the GUI thread while its task still runs: the reactions there
// (the display reload, an immediate operation) wait for the task's end instead of running beside it.
TEST(Context, ReactionsToATasksSignalsWaitForItsEnd)
{
    Context& c = Context::instance();
    TempDir dir;
    SignalRecorder rec(c);
    c.loadDataIntoDisplay(false, true, false, false);
    c.openProject(QUrl::fromLocalFile(QString::fromStdString(copySample(dir))));
    settle(rec);
    const std::size_t shown = c.createdActorNames().size();
    ASSERT_GT(shown, 0u);
    const std::size_t targets = c.project().target().size();
    ASSERT_GT(targets, 0u);
    rec.take();

    std::atomic<bool> release{false};
    std::atomic<std::size_t> namesAtEnd{0}, targetsAtEnd{0};
    c.performAsynchronousOperation(
        [&] {
            emit c.modelChanged(); // as a script does through the scripting module
            while (!release)
                QThread::msleep(5);
            namesAtEnd = c.createdActorNames().size();
            targetsAtEnd = c.project().target().size();
        },
        false, false, false, false, false);
    // The GUI thread gets modelChanged and, meanwhile, the user clears the targets.
    ASSERT_TRUE(waitUntil([&] { return std::find(rec.names.begin(), rec.names.end(), "model") != rec.names.end(); }));
    c.clearTarget();
    QThread::msleep(100);
    QCoreApplication::processEvents();
    release = true;
    ASSERT_TRUE(waitUntil([&] { return !c.isTargetLoaded() && !c.isBusy() && c.createdActorNames().size() == shown; }));
    settle(rec);
    EXPECT_EQ(namesAtEnd, shown) << "the display was not reloaded beside the task";
    EXPECT_EQ(targetsAtEnd, targets) << "the targets were not cleared beside the task";
    EXPECT_EQ(c.createdActorNames().size(), shown) << "reloaded once the task ended";
    const Names got = rec.take();
    EXPECT_EQ(std::count(got.begin(), got.end(), "visData"), 1);
}

// ---------------------------------------------------------------- failures: message and state afterwards

TEST(Context, FailuresAreLoggedAndLeaveTheirStatedState)
{
    Context& c = Context::instance();
    TempDir dir;
    const std::string project = copySample(dir);
    std::ofstream(dir / "bad.mpj") << "<?xml version=\"1.0\"?>\n<morva-project><nonsense/></morva-project>\n";
    std::ofstream(dir / "bad.mmr") << "not xml at all\n";
    std::ofstream(dir / "plainfile") << "x";
    const QString cwdBefore = QDir::currentPath();
    const QUrl projectBefore = c.projectFile();

    struct Case
    {
        const char* name;
        std::function<void()> request;
        std::string critical;        // part of the critical message
        std::function<void()> state; // checked afterwards
    };
    SignalRecorder rec(c);
    auto openSample = [&] {
        c.openProject(QUrl::fromLocalFile(QString::fromStdString(project)));
        settle(rec);
        ASSERT_TRUE(c.hasModel());
        rec.take();
    };
    const Case cases[] = {
        {"project invalid", [&] { c.openProject(dir.url("bad.mpj")); }, "bad.mpj is not valid",
         [&] {
             EXPECT_FALSE(c.hasModel());
             const Names got = rec.take();
             EXPECT_NE(std::find(got.begin(), got.end(), "env"), got.end());
             EXPECT_NE(std::find(got.begin(), got.end(), "model"), got.end());
         }},
        {"import fails", [&] { c.importModel(dir.url("bad.mmr")); }, "bad.mmr is not valid",
         [&] { EXPECT_FALSE(c.hasModel()) << "a failed import leaves no model"; }},
        {"model missing", [&] { c.loadModel(dir.url("none.mmd")); }, "none.mmd", [&] { EXPECT_TRUE(c.hasModel()); }},
        {"empty url", [&] { c.saveProject(QUrl()); }, "Save project: no file location given",
         [&] {
             EXPECT_FALSE(fs::exists(fs::path(cwdBefore.toStdString()) / ".mpj"));
             EXPECT_EQ(c.projectFile().toLocalFile().toStdString(), project);
         }},
        {"landmarks unwritable", [&] { c.exportLandmarks(dir.url("plainfile/l.txt")); }, "plainfile",
         [&] { EXPECT_TRUE(c.hasModel()); }},
        {"entity nodes unwritable", [&] { c.exportEntityNodes(dir.url("plainfile")); }, "Entity nodes not exported to",
         [&] { EXPECT_TRUE(c.hasModel()); }},
        {"metadata invalid", [&] { c.loadMetadata(dir.url("bad.mmr")); }, "bad.mmr is not valid",
         [&] {
             EXPECT_TRUE(c.hasModel());
             const Names got = rec.take();
             EXPECT_NE(std::find(got.begin(), got.end(), "finished"), got.end());
         }},
        {"project unsavable", [&] { c.saveProject(dir.url("plainfile/p")); }, "Failed to save project file: ",
         [&] {
             EXPECT_EQ(c.projectFile().toLocalFile().toStdString(), dir / "plainfile/p.mpj");
             EXPECT_TRUE(c.hasModel());
         }},
        {"targets missing", [&] { c.loadTarget(dir.url("none.mtt")); }, "none.mtt",
         [&] { EXPECT_EQ(c.project().target().size(), 6u); }},
        {"export unwritable", [&] { c.exportModel(dir.url("plainfile")); }, "plainfile",
         [&] { EXPECT_TRUE(c.hasModel()); }},
        {"empty url for a model", [&] { c.loadModel(QUrl()); }, "Load model: no file location given",
         [&] { EXPECT_TRUE(rec.take().empty()) << "nothing started"; }},
        {"unknown version", [&] { c.setCurrentModel("no such version"); }, "no such version",
         [&] { EXPECT_TRUE(rec.take().empty()) << "no modelChanged"; }},
        {"rename refused", [&] { c.renameCurrentModel(""); }, "",
         [&] { EXPECT_TRUE(rec.take().empty()) << "no historyListChanged"; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        openSample();
        LogCapture log;
        EXPECT_NO_THROW(k.request());
        settle(rec);
        EXPECT_TRUE(log.has(k.critical, QtCriticalMsg)) << "critical message holding \"" << k.critical << "\"";
        k.state();
        rec.take();
    }
    (void)projectBefore;
}

// ---------------------------------------------------------------- batch mode and the log panel

TEST(Context, BatchModeRefusesEveryAccess)
{
    for (const char* value : {"", "1", "no"}) {
        SCOPED_TRACE(std::string("MORVA_BATCH_MODE=") + value);
        qputenv("MORVA_BATCH_MODE", value);
        EXPECT_EQ(morva::test::thrownMessage([] { Context::instance(); }), "Context cannot be accessed in batch mode");
        morva::PythonScript script;
        EXPECT_EQ(morva::test::thrownMessage([&] { script.runAsynchronous(); }),
                  "Context cannot be accessed in batch mode");
        qunsetenv("MORVA_BATCH_MODE");
    }
    EXPECT_NO_THROW(Context::instance());
}

// Each generic metadata is shown with its points marked: a tenth of the landmark radius, in the
// metadata's own colour, as an overlay of the display that the context does not list as its own.
TEST(Context, GenericMetadataPointsAreMarkedInTheirColour)
{
    Context& c = Context::instance();
    ViewWindow view(c, 400, 400);
    SignalRecorder rec(c);
    TempDir dir;
    const std::string project = copySample(dir);
    c.loadDataIntoDisplay(false, false, false, true);
    c.openProject(QUrl::fromLocalFile(QString::fromStdString(project)));
    ASSERT_TRUE(waitUntil([&] { return !rec.names.empty() && rec.names.back() == "finished"; }));
    settle(rec);

    const auto& generic = c.project().model().metadata().genericmetadatas();
    ASSERT_EQ(generic.size(), 3u);
    EXPECT_TRUE(c.display().IsDisplayModeActive(morva::OVERLAYS));
    std::list<std::string> names;
    for (const auto& g : generic) {
        SCOPED_TRACE(g.first);
        names.push_back(g.first);
        auto& actors = *c.display().GetDisplayActors();
        const std::string marksName = g.first + "_pointHighlights_";
        ASSERT_TRUE(c.display().HasActor(g.first));
        ASSERT_TRUE(c.display().HasActor(marksName));
        morva::VtkDisplayActor* actor = actors[g.first];
        morva::VtkDisplayActor* marks = actors[marksName];
        EXPECT_EQ(actor->GetPointHighlights().Get(), marks);
        EXPECT_EQ(marks->GetDisplayMode(), unsigned(morva::OVERLAYS));
        for (int k = 0; k < 3; ++k)
            EXPECT_DOUBLE_EQ(marks->GetProperty()->GetColor()[k], actor->GetProperty()->GetColor()[k]) << k;
        auto* glyphs = vtkGlyph3DMapper::SafeDownCast(marks->GetMapper());
        ASSERT_NE(glyphs, nullptr);
        auto* sphere = vtkSphereSource::SafeDownCast(glyphs->GetInputAlgorithm(1, 0));
        ASSERT_NE(sphere, nullptr);
        EXPECT_DOUBLE_EQ(sphere->GetRadius(), c.display().pointRadius / c.display().pointRadiusDivisor);
    }
    EXPECT_EQ(c.createdActorNames(), names) << "the marks are not the context's actors";
}

// The version texts are fixed when the library is built: the configure date and the revision of
// the sources, a commit of their checkout (the checkout may have moved on since the build).
TEST(Context, VersionIsTheBuildsDateAndRevision)
{
    Context& c = Context::instance();
    const QDate date = QDate::fromString(c.versionDate(), "yyyy-MM-dd");
    ASSERT_TRUE(date.isValid()) << c.versionDate().toStdString();
    EXPECT_GT(date, QDate(2020, 1, 1));
    EXPECT_LE(date, QDateTime::currentDateTimeUtc().date());

    const QString hash = c.versionGitHash();
    ASSERT_TRUE(QRegularExpression("^[0-9a-f]{9}$").match(hash).hasMatch()) << hash.toStdString();
    const auto git = [](const QStringList& args) {
        QProcess p;
        p.start("git", QStringList{"-C", MORVA_SOURCE_DIR} + args);
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    if (git({"rev-parse", "--verify", "-q", "HEAD"}))
        EXPECT_TRUE(git({"cat-file", "-e", hash + "^{commit}"}))
            << hash.toStdString() << " is no commit of the sources";
    else
        EXPECT_EQ(hash, "000000000");
}

TEST(Context, LogPanelPieces)
{
    struct Case
    {
        const char* name;
        QString text;
        std::vector<int> sizes;
    };
    QString withComma(5000, 'a');
    withComma[2100] = ',';
    const Case cases[] = {
        {"no comma", QString(5000, 'a'), {2048, 2048, 904}},
        {"one comma", withComma, {2101, 2048, 851}},
        {"just short", QString(2047, 'a'), {2047}},
        {"exactly one piece long", QString(2048, 'a'), {2048}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const QStringList pieces = morva::logPanelPieces(k.text);
        std::vector<int> sizes;
        for (const QString& p : pieces)
            sizes.push_back(p.size());
        EXPECT_EQ(sizes, k.sizes);
        EXPECT_EQ(pieces.join(QString()), k.text);
    }
}

TEST(Context, LogPanelLinesReachTheGuiThreadQueued)
{
    Context& c = Context::instance();
    std::vector<std::pair<std::string, QThread*>> got;
    QObject::connect(&c, &Context::importantMessageReceived, [&] {
        got.push_back({"important", QThread::currentThread()});
    });
    QObject::connect(&c, &Context::newLogMessage, [&](const QString& m) {
        got.push_back({m.toStdString(), QThread::currentThread()});
        qCInfo(morvaApp()) << "a receiver may log"; // would deadlock if called under the dispatcher's lock
    });
    morva::LoggingParameter::instance().addMessageHandler(&morva::logPanelMessageHandler);
    QThread* worker = QThread::create([] { qCWarning(morvaApp()).noquote() << "from a worker"; });
    worker->start();
    worker->wait();
    delete worker;
    EXPECT_TRUE(got.empty()) << "nothing is emitted on the logging thread";
    waitUntil([&] { return got.size() >= 2; });
    morva::LoggingParameter::instance().removeMessageHandler(&morva::logPanelMessageHandler);
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0].first, "important");
    EXPECT_NE(got[1].first.find("from a worker"), std::string::npos);
    EXPECT_NE(got[1].first.find("<br/>"), std::string::npos);
    for (const auto& g : got)
        EXPECT_EQ(g.second, QCoreApplication::instance()->thread());
}

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    PyImport_AppendInittab("_contexttest", &initTestModule);
    morva::init();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    morva::cleanup();
    return result;
}
