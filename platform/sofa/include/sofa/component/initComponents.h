#pragma once

namespace sofa {
namespace component {

// Start the component libraries. Their components register themselves when the library is
// loaded; these calls mark the libraries started and may be made any number of times.
void initComponentBase();
void initComponentCommon();
void initComponentGeneral();
void initComponentAdvanced();
void initComponentMisc();

/// Whether every component library was started.
bool componentLibrariesInitialized();

} // namespace component
} // namespace sofa
