#pragma once

#include <QString>

namespace morva {

// The installation's package folder: <app>/../lib/python<major>.<minor>/site-packages.
QString pythonPackageFolderPath();

// Starts the embedded interpreter (once): appends the package folder to sys.path, sets the locale to "C"
// and releases the interpreter lock so that any thread may then run scripts. Failures are logged.
void startPythonInterpreter();
// Takes the lock back and finalises the interpreter; call on the thread that started it.
void stopPythonInterpreter();

} // namespace morva
