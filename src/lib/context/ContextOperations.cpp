// The context's operations on the project, its model, metadata, targets, environment models and
// history, and its small services (paths, versions, folders, documentation, logging).
#include "context/Context.h"

#include "core/BuildVersion.h"
#include "core/Log.h"
#include "core/LoggingParameter.h"
#include "core/ModuleParameter.h"
#include "core/Paths.h"

#include "korpo/EnvironmentModels.h"
#include "korpo/HumanBodyModel.h"
#include "korpo/TargetList.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QQuickItem>
#include <QStandardPaths>

#include <stdexcept>

namespace morva {

namespace {

// The local path with the suffix forced (compared case-sensitively, appended when it differs).
QString withSuffix(const QString& path, const QString& suffix)
{
    // QFileInfo takes the part after the last dot as the suffix. With "mpj", "body" becomes
    // "body.mpj", "body.v2" becomes "body.v2.mpj" and "body.MPJ" becomes "body.MPJ.mpj".
    return QFileInfo(path).suffix() == suffix ? path : path + '.' + suffix;
}

} // namespace

// The callers return at once on false. The path argument is written on success and left alone on
// failure, and whether the file exists is not checked here.
bool Context::localPath(const QUrl& url, const char* what, std::string& path)
{
    // toLocalFile gives an empty string for a URL that is not a local file, such as an http one,
    // so a single emptiness test covers invalid, empty and remote locations.
    const QString local = url.isValid() ? url.toLocalFile() : QString();
    if (local.isEmpty()) {
        qCCritical(morvaApp()).noquote().nospace() << what << ": no file location given (the location \""
                                                   << url.toString() << "\" is empty or not a local file)";
        return false;
    }
    path = local.toStdString();
    return true;
}

// ---------------------------------------------------------------- background operations

void Context::openProject(QUrl projectFile)
{
    guarded([&] {
        std::string path;
        if (!localPath(projectFile, "Open project", path))
            return;
        // The view is emptied after the path has been accepted, so a bad URL leaves the current
        // display in place. The name list goes with the actors, or a later reload would try to
        // remove actors that are gone.
        m_display.RemoveAllActors();
        m_createdActorNames.clear();
        setProjectFile(projectFile);
        // Reading a project can replace the model, the targets and the environment, so these three
        // change signals are flagged. projectTask logs a failed read and ends normally, which
        // means the signals follow in that case too.
        performAsynchronousOperation(projectTask([path](Project& p) { p.read(path); }), true, false, false, true, true);
    });
}

void Context::saveProject(QUrl projectFile)
{
    guarded([&] {
        std::string path;
        if (!localPath(projectFile, "Save project", path))
            return;
        const QString local = withSuffix(QString::fromStdString(path), "mpj");
        // The suffix is settled before the project file is set, so the location shown to the front
        // end and the file written are the same: saving as "body" sets and writes "body.mpj".
        setProjectFile(QUrl::fromLocalFile(local));
        path = local.toStdString();
        performAsynchronousOperation(projectTask([path](Project& p) { p.write(path); }), false, false, false, false,
                                     false);
    });
}

void Context::importModel(QUrl modelRulesFile)
{
    guarded([&] {
        std::string path;
        if (!localPath(modelRulesFile, "Import model", path))
            return;
        performAsynchronousOperation(
            [this, path] {
                // Handled here and not through projectTask because a failed import needs one more
                // step: the model is cleared, so that no half-imported model stays behind. The
                // task then ends normally and modelChanged tells the front end about the empty
                // model.
                try {
                    m_project.importModel(path);
                } catch (const std::exception& e) {
                    qCCritical(morvaApp()).noquote().nospace() << e.what();
                    m_project.model().clear();
                }
            },
            true, false, false, false, false);
    });
}

void Context::loadModel(QUrl modelFile)
{
    guarded([&] {
        std::string path;
        if (!localPath(modelFile, "Load model", path))
            return;
        // Flags the model signal alone. Unlike importModel, a failure is just logged by
        // projectTask, with no clearing of the model at this level.
        performAsynchronousOperation(projectTask([path](Project& p) { p.loadModel(path); }), true, false, false, false,
                                     false);
    });
}

void Context::saveModel(QUrl modelFile)
{
    guarded([&] {
        std::string path;
        if (!localPath(modelFile, "Save model", path))
            return;
        // The final path is fixed before the task is made, since the lambda captures its own copy
        // of the string.
        path = withSuffix(QString::fromStdString(path), "mmd").toStdString();
        performAsynchronousOperation(projectTask([path](Project& p) { p.saveModel(path); }), false, false, false, false,
                                     false);
    });
}

void Context::exportModel(QUrl modelDirectory)
{
    guarded([&] {
        std::string path;
        if (!localPath(modelDirectory, "Export model", path))
            return;
        // The path is a directory, so no suffix is forced on it.
        performAsynchronousOperation(projectTask([path](Project& p) { p.exportModel(path); }), false, false, false,
                                     false, false);
    });
}

void Context::reloadFEMesh()
{
    guarded([&] {
        // Needs no path, as the project itself knows what to reload. The model signal is flagged
        // so that whatever depends on the mesh is brought up to date.
        performAsynchronousOperation(projectTask([](Project& p) { p.reloadFEMesh(); }), true, false, false, false,
                                     false);
    });
}

void Context::loadTarget(QUrl targetFile)
{
    guarded([&] {
        std::string path;
        if (!localPath(targetFile, "Import target", path))
            return;
        // The fourth flag is the target one, so targetChanged follows the load; saveTarget flags
        // nothing because it leaves the project unchanged.
        performAsynchronousOperation(projectTask([path](Project& p) { p.loadTarget(path); }), false, false, false, true,
                                     false);
    });
}

void Context::saveTarget(QUrl targetFile)
{
    guarded([&] {
        std::string path;
        if (!localPath(targetFile, "Export target", path))
            return;
        path = withSuffix(QString::fromStdString(path), "mtt").toStdString();
        performAsynchronousOperation(projectTask([path](Project& p) { p.saveTarget(path); }), false, false, false,
                                     false, false);
    });
}

// Each flag selects one kind of metadata to read. The shorter overloads in the class fill the
// missing flags with true one after the other, so a call with just the URL ends here with all nine
// set.
void Context::loadMetadata(QUrl metadataFile, bool anthropometry, bool entity, bool landmark, bool genericmetadata,
                           bool contact, bool joint, bool anatomicalJoint, bool controlpoint, bool KorpoParameter)
{
    guarded([&] {
        std::string path;
        if (!localPath(metadataFile, "Load metadata", path))
            return;
        // Captures the path and all flags by value, as the arguments are gone when the pool runs
        // the task. Both the model and the metadata signals are flagged, since metadata is part of
        // the model that the front end shows.
        performAsynchronousOperation(projectTask([=](Project& p) {
                                         p.loadMetadata(path, anthropometry, entity, landmark, genericmetadata, contact,
                                                        joint, anatomicalJoint, controlpoint, KorpoParameter);
                                     }),
                                     true, false, true, false, false);
    });
}

// Takes eight flags, one fewer than loadMetadata: there is none for anatomical joints. A boolean
// list written for one method therefore does not line up with the other after the joint flag.
void Context::saveMetadata(QUrl metadataFile, bool anthropometry, bool entity, bool landmark, bool genericmetadata,
                           bool contact, bool joint, bool controlpoint, bool KorpoParameter)
{
    guarded([&] {
        std::string path;
        if (!localPath(metadataFile, "Save metadata", path))
            return;
        path = withSuffix(QString::fromStdString(path), "mmr").toStdString();
        performAsynchronousOperation(projectTask([=](Project& p) {
                                         p.saveMetadata(path, anthropometry, entity, landmark, genericmetadata, contact,
                                                        joint, controlpoint, KorpoParameter);
                                     }),
                                     false, false, false, false, false);
    });
}

void Context::exportEntityNodes(QUrl directory)
{
    guarded([&] {
        std::string path;
        if (!localPath(directory, "Export entity nodes", path))
            return;
        // A failure is reported, not lost in the pool's future.
        performAsynchronousOperation(
            [this, path] {
                try {
                    m_project.model().exportEntityNodes(path);
                } catch (const std::exception& e) {
                    qCCritical(morvaApp()).noquote().nospace()
                        << "Entity nodes not exported to " << path << ": " << e.what();
                }
            },
            false, false, false, false, false);
    });
}

void Context::addenvModel(const std::string& name, const std::string& file, const std::string& format,
                          units::Length lengthUnit)
{
    // The name is checked against all actors in the view, so it may not match a model part either.
    // Actors are looked up by name, and createEnvironment would skip a model whose name is already
    // taken.
    if (m_display.HasActor(name)) {
        qCCritical(morvaApp()).noquote().nospace() << "Environment not added: an object with the same name (" << name
                                                   << ") already exists. Remove the existing one or rename this one.";
        return;
    }
    // This adds the model to the project; its actor is made separately by createEnvironment. The
    // last flag makes envChanged follow when the task has ended.
    performAsynchronousOperation(projectTask([=](Project& p) { p.addEnvironment(name, file, format, lengthUnit); }),
                                 false, false, false, false, true);
}

// ---------------------------------------------------------------- immediate operations

void Context::clearProject()
{
    // Does its work at once on the calling thread, with neither deferral nor a guard;
    // newEmptyProject adds both for the front end. The project and the view are emptied before any
    // signal goes out, so receivers find the cleared state.
    m_project.clear();
    m_display.RemoveAllActors();
    m_createdActorNames.clear();
    // An empty URL marks the project as having no file.
    setProjectFile(QUrl());
    // No task runs here, so the signals that a task's end would send are emitted by hand, with
    // operationFinished last.
    emit modelChanged();
    emit envChanged();
    emit targetChanged();
    emit operationFinished();
}

void Context::newEmptyProject()
{
    // The copied lambda calls this same method again once the running task has ended. By then no
    // task stands in the way, and the call goes on to the body below.
    if (deferredBesideTask([=] { newEmptyProject(); }))
        return;
    guarded([&] {
        clearProject();
        qCInfo(morvaApp()).noquote().nospace() << INFO << "New empty project";
    });
}

void Context::clearTarget()
{
    if (deferredBesideTask([=] { clearTarget(); }))
        return;
    guarded([&] {
        // Read before the clearing, as the size is 0 afterwards and the message reports how many
        // targets were removed.
        const std::size_t count = m_project.target().size();
        m_project.target().clear();
        qCInfo(morvaApp()).noquote().nospace() << INFO << "Cleared " << count << " target(s)";
        emit targetChanged();
        emit operationFinished();
    });
}

void Context::exportLandmarks(QUrl filename)
{
    if (deferredBesideTask([=] { exportLandmarks(filename); }))
        return;
    guarded([&] {
        std::string path;
        if (!localPath(filename, "Export landmarks", path))
            return;
        // Runs at once and not as a background task, because the returned count is needed for the
        // message. The path is used as given, without a forced suffix.
        const unsigned count = m_project.model().exportLandmarks(path);
        qCInfo(morvaApp()).noquote().nospace() << INFO << count << " landmarks exported to " << path;
    });
}

// Removes the model and its actor together. An actor left behind would make addenvModel refuse the
// name and createEnvironment skip a later model that uses it.
void Context::removeEnvModel(const std::string& name)
{
    m_project.environment().deleteEnvironmentModel(name);
    m_display.RemoveActor(name, true);
    qCInfo(morvaApp()).noquote().nospace() << INFO << "Environment model deleted: " << name;
    emit envChanged();
}

void Context::setCurrentModel(QString historyname)
{
    if (deferredBesideTask([=] { setCurrentModel(historyname); }))
        return;
    // The switch has its own handler so that a failure, such as an exception over the name,
    // returns before modelChanged is emitted. The emission is guarded separately, because directly
    // connected receivers run inside it and may throw as well.
    try {
        m_project.setCurrentModel(historyname.toStdString());
    } catch (const std::exception& e) {
        qCCritical(morvaApp()).noquote().nospace() << e.what();
        return;
    }
    guarded([&] { emit modelChanged(); });
}

void Context::renameCurrentModel(QString proposal)
{
    if (deferredBesideTask([=] { renameCurrentModel(proposal); }))
        return;
    try {
        m_project.model().history().renameCurrentModel(proposal.toStdString());
    } catch (const std::exception& e) {
        qCCritical(morvaApp()).noquote().nospace() << e.what();
        return;
    }
    // Reached after a successful rename, so the front end does not reread the list for a rejected
    // name. The currentModel property uses the same signal and is refreshed with it.
    emit historyListChanged();
}

// The variant for callers in C++: it runs at once, and its exceptions reach the caller. The
// overload taking a QString adds deferral and the guard.
void Context::addNewHistory(const std::string& name)
{
    korpo::HistoryManager& history = m_project.model().history();
    // The proposal first goes through getValidHistoryName, so the entry that is added can have
    // another name than the one passed in.
    history.addNewHistory(history.getValidHistoryName(name));
    emit historyListChanged();
}

void Context::addNewHistory(QString historyName)
{
    if (deferredBesideTask([=] { addNewHistory(historyName); }))
        return;
    // The conversion to std::string also selects the other overload; passing the QString on would
    // call this method again.
    guarded([&] { addNewHistory(historyName.toStdString()); });
}

// ---------------------------------------------------------------- queries

QStringList Context::getHistoryList() const
{
    QStringList out;
    for (const std::string& name : m_project.model().history().getHistoryList())
        out << QString::fromStdString(name);
    return out;
}

QString Context::getValidHistoryName(QString historyName)
{
    // A query that adds nothing to the history. addNewHistory does its own check, so calling this
    // beforehand is not required.
    return QString::fromStdString(m_project.model().history().getValidHistoryName(historyName.toStdString()));
}

QString Context::currentModel() const
{
    return QString::fromStdString(m_project.model().history().getCurrent());
}

QString Context::modelLengthUnit() const
{
    return QString::fromStdString(
        units::UnitTraits<units::Length>::unitToStr(m_project.model().metadata().lengthUnit()));
}

bool Context::isTargetLoaded()
{
    return m_project.target().size() != 0;
}

bool Context::doFolderExist(QUrl folderUrl)
{
    // True for an existing file as well as for a folder. A URL that is not local gives an empty
    // path and so false.
    return QFileInfo::exists(folderUrl.toLocalFile());
}

bool Context::isUNCPath(QUrl folderUrl)
{
    const QFileInfo info(folderUrl.toLocalFile());
    // A path that does not exist counts as not being a network path, whatever its spelling.
    if (!info.exists())
        return false;
    // The test looks at how the parent folder's absolute path begins, with a backslash or two
    // slashes. "//host/share/data" has the parent "//host/share" and gives true; "C:/data" has
    // "C:/" and gives false.
    const QString parent = info.absolutePath();
    return parent.startsWith('\\') || parent.startsWith("//");
}

QQuickWindow* Context::itemWindow(QQuickItem* item)
{
    return item ? item->window() : nullptr;
}

QString Context::applicationDirPath()
{
    return QCoreApplication::applicationDirPath();
}

QString Context::tempDirectoryPath(QString module, bool doCreate)
{
    QString out;
    // The result stays empty when the call throws, as guarded logs the exception and returns. The
    // morva:: prefix is needed because the member of the same name hides the free function.
    guarded([&] { out = QString::fromStdString(morva::tempDirectoryPath(module.toStdString(), doCreate)); });
    return out;
}

QString Context::shareDirPath()
{
    return shareFolderPath();
}

QString Context::userHomeDirPath()
{
    const QStringList homes = QStandardPaths::standardLocations(QStandardPaths::HomeLocation);
    // first() must not be called on an empty list, so that case is answered with an empty string.
    return homes.isEmpty() ? QString() : homes.first();
}

QString Context::versionDate()
{
    return QString::fromLatin1(buildDate());
}

QString Context::versionGitHash()
{
    return QString::fromLatin1(buildGitHash());
}

uint Context::verboseLevel()
{
    return uint(LoggingParameter::instance().verboseLevel());
}

void Context::setVerboseLevel(uint level)
{
    LoggingParameter::instance().setVerboseLevel(LoggingParameter::VerboseLevel(level));
}

void Context::setDefaultModuleParameter()
{
    m_project.moduleParameter().setDefault();
}

// ---------------------------------------------------------------- documentation and logging

namespace {

// The relative part must begin with a slash, because it is appended directly to the application's
// folder.
void openDocumentation(const QString& relative)
{
    QUrl url(QCoreApplication::applicationDirPath() + relative);
    // Resolves the ".." before the file is opened and turns the plain path into a file URL:
    // "/opt/app/bin/../share/doc/x" becomes "/opt/app/share/doc/x". The warning below then shows
    // the resolved location.
    url = QUrl::fromLocalFile(url.adjusted(QUrl::NormalizePathSegments).path());
    if (!QDesktopServices::openUrl(url))
        qCWarning(morvaApp()).noquote().nospace()
            << "Documentation was not found in " << url.toString() << ", check your installation";
}

} // namespace

void Context::showUserGuideHTML()
{
    openDocumentation("/../share/doc/html/index.html");
}

void Context::showUserGuidePDF()
{
    openDocumentation("/../share/doc/user-guide.pdf");
}

// Logs at info level with no marker in front; logSuccess, logInfo, logStart and logDone use the
// same level and differ in the marker they put before the text.
void Context::log(QString message)
{
    qCInfo(morvaApp()).noquote().nospace() << message;
}

void Context::logSuccess(QString message)
{
    qCInfo(morvaApp()).noquote().nospace() << SUCCESS << message;
}

void Context::logInfo(QString message)
{
    qCInfo(morvaApp()).noquote().nospace() << INFO << message;
}

void Context::logDebug(QString message)
{
    // Sent at debug level, so the logging category's settings decide whether it appears at all.
    qCDebug(morvaApp()).noquote().nospace() << message;
}

void Context::logStart(QString message)
{
    qCInfo(morvaApp()).noquote().nospace() << START << message;
}

void Context::logDone(QString message)
{
    qCInfo(morvaApp()).noquote().nospace() << DONE << message;
}

void Context::logWarning(QString message)
{
    qCWarning(morvaApp()).noquote().nospace() << message;
}

void Context::logError(QString message)
{
    // Sent at critical level, which the log panel announces with importantMessageReceived before
    // the text.
    qCCritical(morvaApp()).noquote().nospace() << message;
}

void Context::logFailed(QString message)
{
    // Logged at info level despite its failure marker, so unlike logError it does not make the log
    // panel announce an important message.
    qCInfo(morvaApp()).noquote().nospace() << FAILEDMSG << message;
}

} // namespace morva
