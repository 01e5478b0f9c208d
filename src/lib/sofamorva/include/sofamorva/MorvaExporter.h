#pragma once

#include "sofa/core/objectmodel/BaseObject.h"
#include "sofa/defaulttype/VecTypes.h"
#include "sofa/helper/vector.h"

#include <string>

namespace sofa {
namespace component {
namespace misc {

// Writes simulated positions back into the shared project's body model when a GUI event named by
// "guiEventName" reaches it: node positionsId[i] gets positions[i].
template <class DataTypes>
class MorvaExporter : public core::objectmodel::BaseObject
{
public:
    SOFA_CLASS(SOFA_TEMPLATE(MorvaExporter, DataTypes), core::objectmodel::BaseObject)
    typedef typename DataTypes::VecCoord VecCoord;

    MorvaExporter();

    void handleEvent(core::objectmodel::Event* event) override;
    void updateMorvaModel();

    static std::string templateName(const MorvaExporter* = nullptr);

    Data<VecCoord> d_positions;
    Data<helper::vector<unsigned int>> d_positionsId;
    Data<std::string> d_guiEventName;
};

extern template class MorvaExporter<defaulttype::Vec3dTypes>;
extern template class MorvaExporter<defaulttype::Vec3fTypes>;

} // namespace misc
} // namespace component
} // namespace sofa
