#pragma once

#include <string>

// The free functions that scripts call: logging into the application's log with its markers, the
// temporary directory, and the context's change signals.
namespace morva {
namespace scriptfunctions {

void logDebug(const std::string& text);
void logInfo(const std::string& text);
void logWarning(const std::string& text);
void logError(const std::string& text);
void logSuccess(const std::string& text);
void logStart(const std::string& text);
void logDone(const std::string& text = std::string());
// A native runtime error, as the wrappers log it before raising.
void logCritical(const char* text);

// Never creates the folder: a script only asks where it is.
std::string tempDirectoryPath(const std::string& name = std::string());

void modelUpdated();
void metadataChanged();
void targetChanged();
void historyListChanged();

} // namespace scriptfunctions
} // namespace morva
