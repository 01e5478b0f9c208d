#pragma once

namespace morva {

// Starts the process-wide services: logging with the console handler, the temporary directory, the
// ontology, the embedded Python interpreter, the simulation search paths and the Octave probe.
// Call once, on the main thread, after the Qt application object exists. Throws when the temporary
// directory cannot be made or the ontology database is missing.
void init();

// Starts the simulation framework; call once after init, before any scene is loaded.
void sofaInit();

// Ends the run: stops the simulation module and Python, removes the temporary directory. Call once, last.
void cleanup();

} // namespace morva
