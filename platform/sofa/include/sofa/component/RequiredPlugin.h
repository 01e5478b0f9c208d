#pragma once

#include "sofa/core/objectmodel/BaseObject.h"
#include "sofa/helper/vector.h"

namespace sofa {
namespace component {
namespace misc {

/// Scene object that loads plugins by name when the scene is read ("pluginName", or the
/// object's name when no plugin name is given).
class RequiredPlugin : public core::objectmodel::BaseObject
{
    SOFA_CLASS(RequiredPlugin, core::objectmodel::BaseObject)
public:
    RequiredPlugin();
    void parse(core::objectmodel::BaseObjectDescription* arg) override;
    /// Loads the plugins; false when one could not be loaded.
    bool loadPlugins();

    Data<helper::vector<std::string>> pluginName;
};

} // namespace misc
} // namespace component
} // namespace sofa
