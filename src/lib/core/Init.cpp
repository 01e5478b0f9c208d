#include "core/Init.h"

#include "core/Log.h"
#include "core/LoggingParameter.h"
#include "core/OctaveProcess.h"
#include "core/Paths.h"
#include "core/PythonInterpreter.h"

#include "ontobase/ontobase.h"

#include "sofa/component/initComponents.h"
#include "sofa/helper/Utils.h"
#include "sofa/helper/system/FileRepository.h"
#include "sofa/helper/system/PluginManager.h"
#include "sofa/simulation/graph/DAGSimulation.h"
#include "sofa/simulation/graph/init.h"

#include <QCoreApplication>

#include <exception>
#include <filesystem>
#include <system_error>

namespace morva {

namespace {

// addFirstPath puts a folder in front: plugins are then searched in the application folder first,
// data in the framework's share folder first.
void setSimulationSearchPaths()
{
    const std::string prefix = sofa::helper::Utils::getSofaPathPrefix();
    qCDebug(morvaApp).noquote().nospace() << "Sofa prefix: " << QString::fromStdString(prefix);
    const std::string appDir = QCoreApplication::applicationDirPath().toStdString();
    sofa::helper::system::PluginRepository.addFirstPath(prefix + "/bin");
    sofa::helper::system::PluginRepository.addFirstPath(appDir);
    sofa::helper::system::DataRepository.addFirstPath(appDir);
    sofa::helper::system::DataRepository.addFirstPath(prefix + "/share/sofa");
}

void probeOctave()
{
    OctaveProcess octave;
    if (!octave.canBeStarted()) {
        qCWarning(morvaApp).noquote().nospace()
            << "Octave cannot be started, some functionnalities are disabled - octave command: " << octave.program();
        return;
    }
    qCDebug(morvaApp).noquote().nospace() << "Octave executable: " << octave.program();
    // Asking for the version runs Octave again: only worth it when someone reads debug messages.
    if (morvaApp().isDebugEnabled()) {
        try {
            qCDebug(morvaApp).noquote().nospace() << "Octave version: " << octave.version();
        } catch (const std::exception& e) {
            qCWarning(morvaApp).noquote().nospace() << e.what();
        }
    }
}

} // namespace

void init()
{
    LoggingParameter::instance().addMessageHandler(&consoleMessageHandler);
    tempDirectoryPath("", true);
    qCDebug(morvaApp).noquote().nospace() << "Temporary directory: " << tempDirectoryPath("", false);
    ontobase::init(std::string());
    startPythonInterpreter();
    qCDebug(morvaApp).noquote().nospace() << "Python initialised";
    setSimulationSearchPaths();
    probeOctave();
}

void sofaInit()
{
    sofa::simulation::graph::init();
    sofa::component::initComponentBase();
    sofa::component::initComponentCommon();
    sofa::component::initComponentGeneral();
    sofa::component::initComponentAdvanced();
    sofa::component::initComponentMisc();
    sofa::simulation::setSimulation(new sofa::simulation::graph::DAGSimulation());
    // A missing plugin is reported by the framework itself; scenes that need it fail on their own.
    sofa::helper::system::PluginManager::getInstance().loadPlugin("SofaPython");
    sofa::helper::system::PluginManager::getInstance().init();
}

void cleanup()
{
    qCDebug(morvaApp).noquote().nospace() << "Cleaning up Morva...";
    sofa::simulation::graph::cleanup();
    stopPythonInterpreter();
    // Whatever cannot be removed stays; the run is over either way.
    try {
        std::error_code ignored;
        std::filesystem::remove_all(tempDirectoryPath("", false), ignored);
    } catch (const std::exception&) {
    }
}

} // namespace morva
