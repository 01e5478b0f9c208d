#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "korpo/Element.h"
#include "korpo/FEFrame.h"
#include "korpo/FEModelParameter.h"
#include "korpo/Group.h"
#include "korpo/IdContainer.h"
#include "korpo/Nodes.h"

namespace morva {
namespace korpo {

class FEModelVTK;
class Entity;
using Entities = std::map<std::string, Entity>;

using Elements1D = IdContainer<Element1D>;
using Elements2D = IdContainer<Element2D>;
using Elements3D = IdContainer<Element3D>;
using GroupNodes = IdContainer<GroupNode>;
using GroupsElements1D = IdContainer<GroupElements1D>;
using GroupsElements2D = IdContainer<GroupElements2D>;
using GroupsElements3D = IdContainer<GroupElements3D>;
using FEFrames = IdContainer<FEFrame>;
using FEModelParameters = IdContainer<FEModelParameter>;

// The finite-element model: nodes, 1D/2D/3D elements, node and element groups, local frames,
// finite-element parameters, and the placement (translation, rotation in degrees about x, y, z,
// scale) applied when the model is shown beside others (environment models).
// A copy is deep for nodes and independent of the original's VTK representation.
class FEModel
{
public:
    FEModel();
    FEModel(const FEModel& other);
    FEModel& operator=(const FEModel& other);
    ~FEModel();

    void clear();
    bool empty() const { return m_nodes.empty(); }

    // --- nodes
    Nodes& getNodes() { return m_nodes; }
    const Nodes& getNodes() const { return m_nodes; }
    // Throws std::out_of_range "korpo: unknown node id N" when absent.
    Node& getNode(Id id) { return m_nodes.get(id); }
    const Node& getNode(Id id) const { return m_nodes.get(id); }
    std::size_t getNbNodes() const { return m_nodes.size(); }

    // --- elements
    Elements1D& getElements1D() { return m_elements1D; }
    Elements2D& getElements2D() { return m_elements2D; }
    Elements3D& getElements3D() { return m_elements3D; }
    const Elements1D& getElements1D() const { return m_elements1D; }
    const Elements2D& getElements2D() const { return m_elements2D; }
    const Elements3D& getElements3D() const { return m_elements3D; }
    // Throw std::out_of_range naming the id when absent.
    const Element1D& getElement1D(Id id) const;
    const Element2D& getElement2D(Id id) const;
    const Element3D& getElement3D(Id id) const;

    // --- groups
    GroupNodes& getGroupNodes() { return m_groupNodes; }
    const GroupNodes& getGroupNodes() const { return m_groupNodes; }
    GroupsElements1D& getGroupsElements1D() { return m_groups1D; }
    GroupsElements2D& getGroupsElements2D() { return m_groups2D; }
    GroupsElements3D& getGroupsElements3D() { return m_groups3D; }
    const GroupsElements1D& getGroupsElements1D() const { return m_groups1D; }
    const GroupsElements2D& getGroupsElements2D() const { return m_groups2D; }
    const GroupsElements3D& getGroupsElements3D() const { return m_groups3D; }
    // Node group by id; throws std::out_of_range when absent.
    const GroupNode& getGroupNode(Id id) const;
    // Element ids of an element group; an empty list when the group does not exist.
    const VId& getGroupElements1D(Id groupId) const;
    const VId& getGroupElements2D(Id groupId) const;
    const VId& getGroupElements3D(Id groupId) const;
    // New, empty groups with fresh ids (not yet registered: see set()).
    std::shared_ptr<GroupElements1D> get_GroupElements1DPtr() const;
    std::shared_ptr<GroupElements2D> get_GroupElements2DPtr() const;
    std::shared_ptr<GroupElements3D> get_GroupElements3DPtr() const;
    std::shared_ptr<GroupNode> get_GroupNodePtr() const;

    // --- frames
    FEFrames& getFrames() { return m_frames; }
    const FEFrames& getFrames() const { return m_frames; }
    std::size_t getNbFrames() const { return m_frames.size(); }
    // Origin: the origin node's position; orientation: x towards the x-axis node, z normal to
    // the plane of the three nodes. Both throw std::runtime_error for an incomplete frame.
    Eigen::Vector3d getFrameOrigin(Id frameId) const;
    Eigen::Quaterniond getFrameOrientation(Id frameId) const;

    // --- finite-element parameters
    FEModelParameters& getFEModelParameters() { return m_parameters; }
    const FEModelParameters& getFEModelParameters() const { return m_parameters; }
    // Throws std::out_of_range when absent.
    const FEModelParameter& getFEModelParameter(Id id) const;
    // Stores the values of one field of a parameter; creates the parameter when absent.
    void setParametersValue(Id id, const std::string& field, const std::vector<double>& values);

    // Generic access by id: a null pointer when the record does not exist. Defined for Node,
    // Element1D/2D/3D, GroupNode, GroupElements1D/2D/3D, FEFrame and FEModelParameter.
    template <class T>
    std::shared_ptr<T> get(Id id) const;
    // Registers (or replaces by id) a record of the same kinds.
    template <class T>
    void set(const std::shared_ptr<T>& item);

    // --- placement
    const std::array<double, 3>& getTranslation() const { return m_translation; }
    const std::array<double, 3>& getRotation() const { return m_rotation; }
    const std::array<double, 3>& getScale() const { return m_scale; }
    void setTranslation(const std::array<double, 3>& t) { m_translation = t; }
    void setRotation(const std::array<double, 3>& r) { m_rotation = r; }
    void setScale(const std::array<double, 3>& s) { m_scale = s; }

    MeshDefType getMeshDefType() const { return m_meshDefType; }
    void setMeshDefType(MeshDefType t) { m_meshDefType = t; }

    // Multiplies every node coordinate by the factor (unit changes).
    void scaleCoordinates(double factor);

    // Revisions tell caches they are stale; node moves change neither. Values are unique over
    // all models of the process, so a cache keyed on a model that has since been destroyed
    // never matches another model built at the same address.
    // meshRevision changes with elements and groups (envelopes, entity meshes, the skin);
    // elementRevision only with elements (the full VTK mesh, whose point and cell arrays, such
    // as selections and landmark marks, must survive an entity being added).
    unsigned long meshRevision() const { return m_meshRevision; }
    unsigned long elementRevision() const { return m_elementRevision; }
    // Elements (and so groups) changed.
    void touchMesh();
    // Only groups changed.
    void touchGroups();

    // --- VTK representation, built on first use; see FEModelVTK. The object lives as long as
    // the model: clearing or assigning the model empties and refills it.
    FEModelVTK* getFEModelVTK();
    // Refreshes the VTK representation's points from the current node coordinates.
    void updateVTKRepresentation();

    // The entities of the body model this model belongs to (set by HumanBodyModel, not copied
    // with the model): the VTK representation builds an entity's mesh from them when asked
    // for one that no view has built yet.
    void setEntitySource(const Entities* entities) { m_entitySource = entities; }
    const Entities* entitySource() const { return m_entitySource; }

    // Exact comparison of nodes, elements, groups, frames and parameters.
    bool sameContent(const FEModel& other) const;

private:
    Nodes m_nodes;
    Elements1D m_elements1D;
    Elements2D m_elements2D;
    Elements3D m_elements3D;
    GroupNodes m_groupNodes;
    GroupsElements1D m_groups1D;
    GroupsElements2D m_groups2D;
    GroupsElements3D m_groups3D;
    FEFrames m_frames;
    FEModelParameters m_parameters;
    std::array<double, 3> m_translation{{0, 0, 0}};
    std::array<double, 3> m_rotation{{0, 0, 0}};
    std::array<double, 3> m_scale{{1, 1, 1}};
    MeshDefType m_meshDefType = MESHDEF_ID;
    unsigned long m_meshRevision;
    unsigned long m_elementRevision;
    std::unique_ptr<FEModelVTK> m_vtk;
    const Entities* m_entitySource = nullptr;
};

#define MORVA_KORPO_DECLARE_GET_SET(T)                                                                                 \
    template <>                                                                                                        \
    std::shared_ptr<T> FEModel::get<T>(Id id) const;                                                                   \
    template <>                                                                                                        \
    void FEModel::set<T>(const std::shared_ptr<T>& item);
MORVA_KORPO_DECLARE_GET_SET(Node)
MORVA_KORPO_DECLARE_GET_SET(Element1D)
MORVA_KORPO_DECLARE_GET_SET(Element2D)
MORVA_KORPO_DECLARE_GET_SET(Element3D)
MORVA_KORPO_DECLARE_GET_SET(GroupNode)
MORVA_KORPO_DECLARE_GET_SET(GroupElements1D)
MORVA_KORPO_DECLARE_GET_SET(GroupElements2D)
MORVA_KORPO_DECLARE_GET_SET(GroupElements3D)
MORVA_KORPO_DECLARE_GET_SET(FEFrame)
MORVA_KORPO_DECLARE_GET_SET(FEModelParameter)
#undef MORVA_KORPO_DECLARE_GET_SET

} // namespace korpo
} // namespace morva
