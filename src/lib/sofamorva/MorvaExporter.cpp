/*
 * Writes positions from the scene back into the nodes of the shared project's model when a GUI
 * event of the configured name arrives. The event handler filters by name and then starts the
 * copy, which pairs entry i of the positions with entry i of the ids. The nodes are changed in
 * place, so later readers of the same model see the exported coordinates.
 */
#include "sofamorva/MorvaExporter.h"
#include "sofamorva/SofaMorva.h"

#include "korpo/HumanBodyModel.h"

#include "sofa/core/ObjectFactory.h"
#include "sofa/core/objectmodel/GUIEvent.h"

#include <type_traits>

namespace sofa {
namespace component {
namespace misc {

template <class DataTypes>
MorvaExporter<DataTypes>::MorvaExporter()
    : d_positions(this->initData(&d_positions, "positions", "positions to be exported")),
      d_positionsId(this->initData(&d_positionsId, "positionsId", "ids of the positions")),
      d_guiEventName(
          this->initData(&d_guiEventName, std::string("morvaExport"), "guiEventName", "gui event name to react to"))
{
    // SOFA hands events only to components that listen, so without this handleEvent() would not be
    // called.
    this->f_listening.setValue(true);
}

template <class DataTypes>
std::string MorvaExporter<DataTypes>::templateName(const MorvaExporter*)
{
    return std::is_same<DataTypes, defaulttype::Vec3fTypes>::value ? "Vec3f" : "Vec3d";
}

template <class DataTypes>
void MorvaExporter<DataTypes>::handleEvent(core::objectmodel::Event* event)
{
    auto* gui = dynamic_cast<core::objectmodel::GUIEvent*>(event);
    if (gui && gui->getValueName() == d_guiEventName.getValue())
        updateMorvaModel();
}

template <class DataTypes>
void MorvaExporter<DataTypes>::updateMorvaModel()
{
    // The project is set by the positioning driver; without one there is nothing to write to.
    if (!sofaMorva::hasProject()) {
        this->serr << "no project set, nothing exported" << sendl;
        return;
    }
    const VecCoord& positions = d_positions.getValue();
    const helper::vector<unsigned int>& ids = d_positionsId.getValue();
    if (positions.size() != ids.size())
        this->serr << "Size of positions and positionsId does not match" << sendl;
    morva::korpo::FEModel& fem = sofaMorva::projectModel().fem();
    // A length mismatch is reported but the common part is still exported: 5 positions with 3 ids
    // update 3 nodes.
    const std::size_t n = std::min(positions.size(), ids.size());
    for (std::size_t i = 0; i < n; ++i) {
        morva::korpo::Node& node = fem.getNode(ids[i]);
        // The getters return references here, so assigning to them changes the model's own node.
        node.getCoordX() = double(positions[i][0]);
        node.getCoordY() = double(positions[i][1]);
        node.getCoordZ() = double(positions[i][2]);
    }
    this->sout << "(" << this->getName() << ") Morva model updated" << sendl;
}

template class MorvaExporter<defaulttype::Vec3dTypes>;
template class MorvaExporter<defaulttype::Vec3fTypes>;

// The true makes the Vec3d variant the default for scenes that name no template.
int MorvaExporterClass = core::RegisterObject("Export nodes position to the Morva model")
                             .add<MorvaExporter<defaulttype::Vec3dTypes>>(true)
                             .add<MorvaExporter<defaulttype::Vec3fTypes>>();

} // namespace misc
} // namespace component
} // namespace sofa
