#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>

#include "core/OctaveProcess.h"
#include "core/Project.h"
#include "display/DisplayWorkspace.h"
#include "display/VtkDisplay.h"
#include "metadata/MetaEditor.h"
#include "metadata/MetaViewManager.h"

class QQuickItem;
class QQuickWindow;
class QThread;

namespace morva {

// The application state the front end sees from QML and scripts reach through the scripting
// module: the open project, the 3D view, the metadata viewer and editor, the shared Octave
// process, and the one background task at a time that long operations run as.
// The first instance() call must come from the GUI thread, after init().
class Context : public DisplayWorkspace
{
    Q_OBJECT
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY busyChanged)
    Q_PROPERTY(bool busyCancelVisible READ busyCancelVisible WRITE setBusyCancelVisible NOTIFY busyCancelVisibleChanged)
    Q_PROPERTY(bool busyTaskCancelRequested READ busyTaskCancelRequested NOTIFY busyTaskCancelRequestedChanged)
    Q_PROPERTY(QUrl projectFile READ projectFile NOTIFY projectFileChanged)
    Q_PROPERTY(bool hasModel READ hasModel NOTIFY modelChanged)
    Q_PROPERTY(QString modelLengthUnit READ modelLengthUnit NOTIFY modelChanged)
    Q_PROPERTY(QStringList historylist READ getHistory NOTIFY historyListChanged)
    Q_PROPERTY(QString currentModel READ currentModel NOTIFY historyListChanged)
    Q_PROPERTY(uint memoryUsage READ memoryUsage NOTIFY memoryUsageChanged)

public:
    // Throws std::runtime_error "Context cannot be accessed in batch mode" whenever the environment
    // variable MORVA_BATCH_MODE is set (also empty).
    static Context& instance();

    Project& project() override { return m_project; }
    VtkDisplay& display() override { return m_display; }
    MetaViewManager& metaManager() { return m_metaViewManager; }
    MetaEditor& metaEditor() { return m_metaEditor; }
    OctaveProcess& octaveProcess() override { return m_octaveProcess; }
    Q_INVOKABLE OctaveProcess* octaveProcessPtr() { return &m_octaveProcess; }

    QUrl projectFile() const { return m_projectFile; }
    bool hasModel() const;
    uint memoryUsage() const { return m_memoryUsage; }
    bool isBusy() const { return m_isBusy; }
    bool busyCancelVisible() const { return m_busyCancelVisible; }
    // Safe from any thread: scripts poll it from the task's thread.
    bool busyTaskCancelRequested() const { return m_busyTaskCancelRequested; }
    void setBusyCancelVisible(bool visible);

    QString modelLengthUnit() const;
    QStringList getHistory() const { return getHistoryList(); }
    QString currentModel() const;

    // Runs the task as the background task on the global thread pool and, once it has ended,
    // emits the flagged change signals, then operationFinished. From inside the running task
    // (its own thread) a request runs at once, sequentially; a request from any other thread
    // while a task runs waits until that task has ended and then runs as a task of its own,
    // in request order. The same holds for the reactions and immediate operations that change the
    // project or the view (display reload, history switch, clearing targets...): asked from another
    // thread while a task runs, they run on the GUI thread once it has ended.
    void performAsynchronousOperation(std::function<void()> task, bool model, bool updated, bool metadata, bool target,
                                      bool env) override;

    // --- operations not visible to QML
    void clearProject();
    void addenvModel(const std::string& name, const std::string& file, const std::string& format,
                     units::Length lengthUnit);
    void removeEnvModel(const std::string& name);
    void addNewHistory(const std::string& name);

    Q_INVOKABLE QString applicationDirPath();
    Q_INVOKABLE QString tempDirectoryPath(QString module, bool doCreate);
    Q_INVOKABLE QString tempDirectoryPath(QString module) { return tempDirectoryPath(module, false); }
    Q_INVOKABLE QString tempDirectoryPath() { return tempDirectoryPath(QString(), false); }
    Q_INVOKABLE QString shareDirPath();
    Q_INVOKABLE QString userHomeDirPath();
    Q_INVOKABLE QString versionDate();
    Q_INVOKABLE QString versionGitHash();
    Q_INVOKABLE uint verboseLevel();
    Q_INVOKABLE void setVerboseLevel(uint level);
    Q_INVOKABLE void setDefaultModuleParameter();
    Q_INVOKABLE QStringList getHistoryList() const;
    Q_INVOKABLE QString getValidHistoryName(QString historyName);
    Q_INVOKABLE void addNewHistory(QString historyName);
    Q_INVOKABLE void renameCurrentModel(QString proposal);

    Q_INVOKABLE void updateModelVTKRepresentation();
    Q_INVOKABLE void BlankSelectedElements();
    Q_INVOKABLE void Unblank(bool unblankAll);
    Q_INVOKABLE void ExportSelectedElements(QUrl exportFolder);
    Q_INVOKABLE void DeselectBoneElements();
    Q_INVOKABLE void ShowNormals(bool show);
    Q_INVOKABLE void loadDataIntoDisplay(bool loadFullMesh, bool loadEntities, bool loadLandmarks,
                                         bool loadGenericMetadatas, bool forceReload);
    Q_INVOKABLE void loadDataIntoDisplay(bool loadFullMesh, bool loadEntities, bool loadLandmarks,
                                         bool loadGenericMetadatas)
    {
        loadDataIntoDisplay(loadFullMesh, loadEntities, loadLandmarks, loadGenericMetadatas, false);
    }
    Q_INVOKABLE QQuickWindow* itemWindow(QQuickItem* item);

    // Names of the actors made for model parts, in the order added.
    const std::list<std::string>& createdActorNames() const { return m_createdActorNames; }

signals:
    void busyChanged(bool isBusy);
    void busyCancelVisibleChanged(bool busyCancelVisible);
    void busyTaskCancelRequestedChanged(bool busyTaskCancelRequested);
    void busyTaskCancelButtonClicked();
    void busyTaskCancelled();
    void projectFileChanged();
    void modelChanged();
    void modelUpdated();
    void targetChanged();
    void envChanged();
    void envRotated(QString name, double x, double y, double z);
    void envTranslated(QString name, double x, double y, double z);
    void envScaled(QString name, double x, double y, double z);
    void envVisibleChanged(QString name, bool isVisible);
    void envOpacityChanged(double currentOpacity);
    void operationFinished();
    void newLogMessage(QString message);
    void setLogNBSP(bool value);
    void importantMessageReceived();
    void memoryUsageChanged();
    void historyListChanged();
    void visDataLoaded();

public slots:
    void setBusy();
    void setNotBusy();
    void onCancelTaskButtonClicked();

    void newEmptyProject();
    void openProject(QUrl projectFile);
    void saveProject(QUrl projectFile);
    void importModel(QUrl modelRulesFile);
    void loadModel(QUrl modelFile);
    void saveModel(QUrl modelFile);
    void exportModel(QUrl modelDirectory);
    void setCurrentModel(QString historyname);
    void reloadFEMesh();
    void loadTarget(QUrl targetFile);
    void saveTarget(QUrl targetFile);
    void clearTarget();
    void exportLandmarks(QUrl filename);
    void exportEntityNodes(QUrl directory);
    void loadMetadata(QUrl metadataFile, bool anthropometry, bool entity, bool landmark, bool genericmetadata,
                      bool contact, bool joint, bool anatomicalJoint, bool controlpoint, bool KorpoParameter);
    void loadMetadata(QUrl f, bool a, bool e, bool l, bool g, bool c, bool j, bool aj, bool cp)
    {
        loadMetadata(f, a, e, l, g, c, j, aj, cp, true);
    }
    void loadMetadata(QUrl f, bool a, bool e, bool l, bool g, bool c, bool j, bool aj)
    {
        loadMetadata(f, a, e, l, g, c, j, aj, true);
    }
    void loadMetadata(QUrl f, bool a, bool e, bool l, bool g, bool c, bool j)
    {
        loadMetadata(f, a, e, l, g, c, j, true);
    }
    void loadMetadata(QUrl f, bool a, bool e, bool l, bool g, bool c) { loadMetadata(f, a, e, l, g, c, true); }
    void loadMetadata(QUrl f, bool a, bool e, bool l, bool g) { loadMetadata(f, a, e, l, g, true); }
    void loadMetadata(QUrl f, bool a, bool e, bool l) { loadMetadata(f, a, e, l, true); }
    void loadMetadata(QUrl f, bool a, bool e) { loadMetadata(f, a, e, true); }
    void loadMetadata(QUrl f, bool a) { loadMetadata(f, a, true); }
    void loadMetadata(QUrl f) { loadMetadata(f, true); }
    void saveMetadata(QUrl metadataFile, bool anthropometry, bool entity, bool landmark, bool genericmetadata,
                      bool contact, bool joint, bool controlpoint, bool KorpoParameter);
    void saveMetadata(QUrl f, bool a, bool e, bool l, bool g, bool c, bool j, bool cp)
    {
        saveMetadata(f, a, e, l, g, c, j, cp, true);
    }
    void saveMetadata(QUrl f, bool a, bool e, bool l, bool g, bool c, bool j)
    {
        saveMetadata(f, a, e, l, g, c, j, true);
    }
    void saveMetadata(QUrl f, bool a, bool e, bool l, bool g, bool c) { saveMetadata(f, a, e, l, g, c, true); }
    void saveMetadata(QUrl f, bool a, bool e, bool l, bool g) { saveMetadata(f, a, e, l, g, true); }
    void saveMetadata(QUrl f, bool a, bool e, bool l) { saveMetadata(f, a, e, l, true); }
    void saveMetadata(QUrl f, bool a, bool e) { saveMetadata(f, a, e, true); }
    void saveMetadata(QUrl f, bool a) { saveMetadata(f, a, true); }
    void saveMetadata(QUrl f) { saveMetadata(f, true); }

    void log(QString message);
    void logSuccess(QString message);
    void logInfo(QString message);
    void logInfo(const std::string& message) { logInfo(QString::fromStdString(message)); }
    void logDebug(QString message);
    void logStart(QString message);
    void logDone(QString message);
    void logDone() { logDone(QString()); }
    void logWarning(QString message);
    void logWarning(const std::string& message) { logWarning(QString::fromStdString(message)); }
    void logError(QString message);
    void logFailed(QString message);

    bool isSomethingSelected();
    void showUserGuideHTML();
    void showUserGuidePDF();
    void reloadDisplay();
    void reloadLandmarkDisplay() override;
    bool isTargetLoaded();
    bool doFolderExist(QUrl folderUrl);
    bool isUNCPath(QUrl folderUrl);

private slots:
    void onOperationWatcherFinished();
    void updateMemoryUsage();

private:
    struct Request
    {
        std::function<void()> task;
        bool model, updated, metadata, target, env;
        bool onGuiThread; // run there at once when its turn comes, not as a task
    };

    Context();
    ~Context() override;
    Context(const Context&);
    friend void logPanelMessageHandler(QtMsgType, const QMessageLogContext&, const QString&);
    // The constructed context, or null: the log-panel handler must never construct it.
    static std::atomic<Context*> s_constructed;

    void setProjectFile(const QUrl& url);
    void setOperationSignals(bool model, bool updated, bool metadata, bool target, bool env);
    void startTask(Request request);
    void runDeferred();
    // True when `work` has been put off until the running task has ended, because it comes from
    // another thread and would change what the task changes; it then runs on the GUI thread.
    bool deferredBesideTask(std::function<void()> work);
    bool taskRunning() const;

    // A task calling a Project member: its std::exception is logged as critical, and the task ends normally.
    std::function<void()> projectTask(std::function<void(Project&)> call);
    // A local path from a URL given by the front end; false (and a critical message) when there is none.
    static bool localPath(const QUrl& url, const char* what, std::string& path);
    // Runs a QML-facing body; no exception leaves it (it is logged as critical).
    static void guarded(const std::function<void()>& body);

    // display loading
    void createActorFullKORPO();
    void createEntityActorsFromKORPO();
    void createLandmarkActorsFromKORPO();
    void createGenericMetadataActorsFromKORPO();
    void doLoadDataIntoDisplay(bool full, bool entities, bool landmarks, bool generic);
    void reloadVisualization();
    void createEnvironment();
    void updateLengthsForUnit();
    std::string fullModelActorName() const;

    QFutureWatcher<void> operationWatcher;
    mutable std::mutex operationMutex;
    bool m_isBusy = false;
    bool m_busyCancelVisible = false;
    std::atomic<bool> m_busyTaskCancelRequested{false};
    Project m_project;
    QUrl m_projectFile;
    uint m_memoryUsage = 0;
    OctaveProcess m_octaveProcess;
    VtkDisplay m_display;
    MetaViewManager m_metaViewManager;
    MetaEditor m_metaEditor;
    bool entitiesLoaded = false;
    bool fullModelLoaded = false;
    bool landmarksLoaded = false;
    bool genericMetadataLoaded = false;
    std::list<std::string> m_createdActorNames;
    unsigned int environmentColor = 0xFFFFFFFF;

    // The thread running the current task (null between tasks), and the requests from other
    // threads waiting for it to end; both under operationMutex.
    std::atomic<QThread*> m_taskThread{nullptr};
    std::deque<Request> m_deferred;
};

// Log handler of the front end's log panel: hands each message (HTML, cut in pieces of about
// 2048 characters) to the context's newLogMessage, after importantMessageReceived for warnings
// and worse. It never blocks, logs or throws, and the signals are emitted on the GUI thread
// (queued); without a constructed context it drops the message.
void logPanelMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

// The pieces the log panel receives for one composed text.
QStringList logPanelPieces(const QString& text);

} // namespace morva
