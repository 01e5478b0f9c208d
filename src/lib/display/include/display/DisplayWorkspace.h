#pragma once

#include "core/Workspace.h"

namespace morva {

class VtkDisplay;

// The workspace with its 3D view, for the layers between the view and the application context
// (the metadata viewer and editor).
class DisplayWorkspace : public Workspace
{
public:
    // The application's workspace; throws std::runtime_error as Workspace::instance() does, or when
    // the workspace has no view.
    static DisplayWorkspace& instance();

    virtual VtkDisplay& display() = 0;
    // Rebuilds the landmark actors from the model's metadata.
    virtual void reloadLandmarkDisplay() = 0;
};

} // namespace morva
