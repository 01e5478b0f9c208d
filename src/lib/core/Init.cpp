#include "core/Init.h"

#include "core/Log.h"
#include "core/LoggingParameter.h"
#include "core/OctaveProcess.h"
#include "core/Paths.h"
#include "core/PythonInterpreter.h"

#include "ontobase/ontobase.h"

#include <exception>
#include <filesystem>
#include <system_error>

namespace morva {

namespace {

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
    probeOctave();
}

void sofaInit()
{
}

void cleanup()
{
    qCDebug(morvaApp).noquote().nospace() << "Cleaning up Morva...";
    stopPythonInterpreter();
    // Whatever cannot be removed stays; the run is over either way.
    try {
        std::error_code ignored;
        std::filesystem::remove_all(tempDirectoryPath("", false), ignored);
    } catch (const std::exception&) {
    }
}

} // namespace morva
