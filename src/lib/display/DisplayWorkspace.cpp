/*
 * Narrows the shared Workspace instance to a DisplayWorkspace and throws when it is of another
 * kind.
 */
#include "display/DisplayWorkspace.h"

#include <stdexcept>

namespace morva {

DisplayWorkspace& DisplayWorkspace::instance()
{
    auto* workspace = dynamic_cast<DisplayWorkspace*>(&Workspace::instance());
    if (!workspace)
        throw std::runtime_error("the application context has no 3D view");
    return *workspace;
}

} // namespace morva
