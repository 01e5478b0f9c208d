#pragma once

#include <QString>

#include <string>

namespace morva {

// The per-process temporary directory (system temp + "/morva-" + pid), or the module's folder in it.
// The process folder is private to the current user (mode 0700); an existing one that is a symbolic link,
// not a folder or owned by another user is refused with std::runtime_error. A module name must stay
// inside the folder (no absolute path, no ".." element). With create set, missing folders are made.
std::string tempDirectoryPath(const std::string& module = std::string(), bool create = false);

// Installation locations, relative to QCoreApplication::applicationDirPath() (not normalised).
QString shareFolderPath();           // <app>/../share
QString octaveScriptDirectoryPath(); // <app>/../share/octave
QString qtHelpFilePath();            // <app>/../share/doc/morva.qhc

} // namespace morva
