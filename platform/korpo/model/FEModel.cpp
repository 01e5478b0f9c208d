/*
 * Holds a finite-element model as one container per kind of record, with typed access by id and a
 * placement. Records refer to each other by id, so groups and frames are resolved through the
 * containers when asked. Changes to elements and element groups draw new revision numbers, by
 * which caches such as the envelopes of element sets notice that they are out of date. The VTK
 * representation is made on first request and afterwards reset in place, never replaced, when the
 * content is assigned or cleared.
 */
#include "korpo/FEModel.h"

#include <atomic>
#include <stdexcept>

#include "korpo/FEModelVTK.h"

namespace morva {
namespace korpo {

namespace {
// Gives the group getters something to return by reference when a group is unknown.
const VId emptyIds;

// One counter serves all models, so two models never carry the same mesh revision; it is atomic
// because models may be created on several threads.
unsigned long nextRevision()
{
    static std::atomic<unsigned long> counter{0};
    return ++counter;
}

// For the getters that return a reference and so cannot express absence: an unknown id throws
// std::out_of_range with the kind and the id.
template <class C>
const typename C::Ptr::element_type& getOrThrow(const C& c, Id id, const char* what)
{
    auto p = c.find(id);
    if (!p)
        throw std::out_of_range(std::string("korpo: unknown ") + what + " id " + std::to_string(id));
    return *p;
}

// Compares the records behind the pointers, position by position, so equal records in a different
// order count as different.
template <class C>
bool sameItems(const C& a, const C& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(*a[i] == *b[i]))
            return false;
    return true;
}
} // namespace

// The element revision is copied from the mesh revision, which works only while the class declares
// m_meshRevision before m_elementRevision. The copy constructor depends on the same order.
FEModel::FEModel() : m_meshRevision(nextRevision()), m_elementRevision(m_meshRevision)
{
}

// The copy draws its own revision instead of taking the other's, and the VTK object is left out:
// each model makes its own.
FEModel::FEModel(const FEModel& other)
    : m_nodes(other.m_nodes), m_elements1D(other.m_elements1D), m_elements2D(other.m_elements2D),
      m_elements3D(other.m_elements3D), m_groupNodes(other.m_groupNodes), m_groups1D(other.m_groups1D),
      m_groups2D(other.m_groups2D), m_groups3D(other.m_groups3D), m_frames(other.m_frames),
      m_parameters(other.m_parameters), m_translation(other.m_translation), m_rotation(other.m_rotation),
      m_scale(other.m_scale), m_meshDefType(other.m_meshDefType), m_meshRevision(nextRevision()),
      m_elementRevision(m_meshRevision)
{
}

FEModel& FEModel::operator=(const FEModel& other)
{
    if (this == &other)
        return *this;
    m_nodes = Nodes(other.m_nodes);
    m_elements1D = other.m_elements1D;
    m_elements2D = other.m_elements2D;
    m_elements3D = other.m_elements3D;
    m_groupNodes = other.m_groupNodes;
    m_groups1D = other.m_groups1D;
    m_groups2D = other.m_groups2D;
    m_groups3D = other.m_groups3D;
    m_frames = other.m_frames;
    m_parameters = other.m_parameters;
    m_translation = other.m_translation;
    m_rotation = other.m_rotation;
    m_scale = other.m_scale;
    m_meshDefType = other.m_meshDefType;
    // Needed although the content is a copy: caches built on this model's former mesh would
    // otherwise still match.
    touchMesh();
    // The VTK representation object stays: views keep pointers to it and its meshes.
    if (m_vtk)
        m_vtk->reset();
    return *this;
}

FEModel::~FEModel()
{
    // the records are released on the threads (see IdContainer::clearItems); where that fails
    // the members' destructors release what is left
    try {
        m_nodes.clearItems();
        m_elements1D.clearItems();
        m_elements2D.clearItems();
        m_elements3D.clearItems();
    } catch (...) {
    }
}

// For changes to the elements themselves: both revisions move to the same new number.
void FEModel::touchMesh()
{
    m_meshRevision = nextRevision();
    m_elementRevision = m_meshRevision;
}

// For changes to element groups only: from 7 and 7, the mesh revision might go to 8 while the
// element revision stays 7, so what depends on elements alone remains valid.
void FEModel::touchGroups()
{
    m_meshRevision = nextRevision();
}

// Returns to the state of an empty model, with a neutral placement (scale 1, not 0), but under a
// new revision so that no cache takes it for the old content.
void FEModel::clear()
{
    m_nodes.clear();
    m_elements1D.clearItems();
    m_elements2D.clearItems();
    m_elements3D.clearItems();
    m_groupNodes.clearItems();
    m_groups1D.clearItems();
    m_groups2D.clearItems();
    m_groups3D.clearItems();
    m_frames.clearItems();
    m_parameters.clearItems();
    m_translation = {{0, 0, 0}};
    m_rotation = {{0, 0, 0}};
    m_scale = {{1, 1, 1}};
    m_meshDefType = MESHDEF_ID;
    touchMesh();
    if (m_vtk)
        m_vtk->reset();
}

const Element1D& FEModel::getElement1D(Id id) const
{
    return getOrThrow(m_elements1D, id, "1D element");
}
const Element2D& FEModel::getElement2D(Id id) const
{
    return getOrThrow(m_elements2D, id, "2D element");
}
const Element3D& FEModel::getElement3D(Id id) const
{
    return getOrThrow(m_elements3D, id, "3D element");
}
const GroupNode& FEModel::getGroupNode(Id id) const
{
    return getOrThrow(m_groupNodes, id, "node group");
}

// An unknown group counts as empty here, whereas getGroupNode throws; the collecting code of
// element sets relies on this.
const VId& FEModel::getGroupElements1D(Id gid) const
{
    auto g = m_groups1D.find(gid);
    return g ? g->get() : emptyIds;
}
const VId& FEModel::getGroupElements2D(Id gid) const
{
    auto g = m_groups2D.find(gid);
    return g ? g->get() : emptyIds;
}
const VId& FEModel::getGroupElements3D(Id gid) const
{
    auto g = m_groups3D.find(gid);
    return g ? g->get() : emptyIds;
}

// This and the three methods after it hand out new, empty groups that the model does not hold;
// they join it only through set().
std::shared_ptr<GroupElements1D> FEModel::get_GroupElements1DPtr() const
{
    return std::make_shared<GroupElements1D>();
}
std::shared_ptr<GroupElements2D> FEModel::get_GroupElements2DPtr() const
{
    return std::make_shared<GroupElements2D>();
}
std::shared_ptr<GroupElements3D> FEModel::get_GroupElements3DPtr() const
{
    return std::make_shared<GroupElements3D>();
}
std::shared_ptr<GroupNode> FEModel::get_GroupNodePtr() const
{
    return std::make_shared<GroupNode>();
}

Eigen::Vector3d FEModel::getFrameOrigin(Id frameId) const
{
    const FEFrame& f = getOrThrow(m_frames, frameId, "frame");
    // Node id 0 stands for "not set", so it is caught here rather than reported as an unknown
    // node.
    if (f.getOriginNode() == 0)
        throw std::runtime_error("korpo: frame " + std::to_string(frameId) + " has no origin node");
    return getNode(f.getOriginNode()).get();
}

// Builds a right-handed basis from the origin, a node on the x axis and a node in the xy plane.
// With nodes (0,0,0), (2,0,0) and (1,3,0), x is (1,0,0), z is (0,0,1) and y is (0,1,0): no
// rotation.
Eigen::Quaterniond FEModel::getFrameOrientation(Id frameId) const
{
    const FEFrame& f = getOrThrow(m_frames, frameId, "frame");
    if (!f.isCompletelyDefined())
        throw std::runtime_error("korpo: frame " + std::to_string(frameId) + " is not completely defined");
    const Eigen::Vector3d o = getNode(f.getOriginNode()).get();
    const Eigen::Vector3d x = (getNode(f.getXAxisNode()).get() - o).normalized();
    // The third node need not lie on the y axis: the cross product keeps only its part across x,
    // and y is then derived from z and x.
    const Eigen::Vector3d z = x.cross(getNode(f.getXYPlaneNode()).get() - o).normalized();
    if (!x.allFinite() || !z.allFinite())
        throw std::runtime_error("korpo: frame " + std::to_string(frameId) + " has coincident or aligned nodes");
    Eigen::Matrix3d r;
    r.col(0) = x;
    r.col(1) = z.cross(x);
    r.col(2) = z;
    return Eigen::Quaterniond(r).normalized();
}

const FEModelParameter& FEModel::getFEModelParameter(Id id) const
{
    return getOrThrow(m_parameters, id, "FE parameter");
}

// An unknown id is no error here: the parameter is created, then given the field.
void FEModel::setParametersValue(Id id, const std::string& field, const std::vector<double>& values)
{
    auto p = m_parameters.find(id);
    if (!p) {
        p = std::make_shared<FEModelParameter>(id);
        m_parameters.add(p);
    }
    p->set(field, values);
}

// The get() specialisations return null for an unknown id, so callers test the pointer; the
// reference getters above throw instead.
template <>
std::shared_ptr<Node> FEModel::get<Node>(Id id) const
{
    return m_nodes.find(id);
}
template <>
std::shared_ptr<Element1D> FEModel::get<Element1D>(Id id) const
{
    return m_elements1D.find(id);
}
template <>
std::shared_ptr<Element2D> FEModel::get<Element2D>(Id id) const
{
    return m_elements2D.find(id);
}
template <>
std::shared_ptr<Element3D> FEModel::get<Element3D>(Id id) const
{
    return m_elements3D.find(id);
}
template <>
std::shared_ptr<GroupNode> FEModel::get<GroupNode>(Id id) const
{
    return m_groupNodes.find(id);
}
template <>
std::shared_ptr<GroupElements1D> FEModel::get<GroupElements1D>(Id id) const
{
    return m_groups1D.find(id);
}
template <>
std::shared_ptr<GroupElements2D> FEModel::get<GroupElements2D>(Id id) const
{
    return m_groups2D.find(id);
}
template <>
std::shared_ptr<GroupElements3D> FEModel::get<GroupElements3D>(Id id) const
{
    return m_groups3D.find(id);
}
template <>
std::shared_ptr<FEFrame> FEModel::get<FEFrame>(Id id) const
{
    return m_frames.find(id);
}
template <>
std::shared_ptr<FEModelParameter> FEModel::get<FEModelParameter>(Id id) const
{
    return m_parameters.find(id);
}

// Draws no revision, unlike the element setters: envelopes are made from the node ids in the
// elements, not from the node records.
template <>
void FEModel::set<Node>(const std::shared_ptr<Node>& p)
{
    m_nodes.add(p);
}
// Every added element draws new revisions, so an envelope asked for between two additions is built
// again.
template <>
void FEModel::set<Element1D>(const std::shared_ptr<Element1D>& p)
{
    m_elements1D.add(p);
    touchMesh();
}
template <>
void FEModel::set<Element2D>(const std::shared_ptr<Element2D>& p)
{
    m_elements2D.add(p);
    touchMesh();
}
template <>
void FEModel::set<Element3D>(const std::shared_ptr<Element3D>& p)
{
    m_elements3D.add(p);
    touchMesh();
}
// Node groups take no part in the envelopes, so the revisions stay as they are.
template <>
void FEModel::set<GroupNode>(const std::shared_ptr<GroupNode>& p)
{
    m_groupNodes.add(p);
}
// Envelopes are selected by element group, so a new group must outdate them even though no element
// changed.
template <>
void FEModel::set<GroupElements1D>(const std::shared_ptr<GroupElements1D>& p)
{
    m_groups1D.add(p);
    touchGroups();
}
template <>
void FEModel::set<GroupElements2D>(const std::shared_ptr<GroupElements2D>& p)
{
    m_groups2D.add(p);
    touchGroups();
}
template <>
void FEModel::set<GroupElements3D>(const std::shared_ptr<GroupElements3D>& p)
{
    m_groups3D.add(p);
    touchGroups();
}
template <>
void FEModel::set<FEFrame>(const std::shared_ptr<FEFrame>& p)
{
    m_frames.add(p);
}
template <>
void FEModel::set<FEModelParameter>(const std::shared_ptr<FEModelParameter>& p)
{
    m_parameters.add(p);
}

// Multiplies the coordinates in place, so repeated calls compound. The translation is not scaled,
// no revision is drawn as the ids stay the same, and an existing VTK object is not refreshed here.
void FEModel::scaleCoordinates(double factor)
{
    if (factor == 1.0)
        return;
    for (auto& n : m_nodes)
        n->get() *= factor;
}

// The model keeps ownership; the pointer stays the same through assignment and clear(), which only
// reset the object.
FEModelVTK* FEModel::getFEModelVTK()
{
    if (!m_vtk)
        m_vtk = std::make_unique<FEModelVTK>(*this);
    return m_vtk.get();
}

// Does nothing until getFEModelVTK() has been called, so models that are never displayed pay
// nothing.
void FEModel::updateVTKRepresentation()
{
    if (m_vtk)
        m_vtk->updateVTKRepresentation(*this);
}

// Compares records and placement. Revisions, the VTK object and m_meshDefType are left out, so a
// fresh copy can equal its source despite its new revision.
bool FEModel::sameContent(const FEModel& o) const
{
    return sameItems(m_nodes, o.m_nodes) && sameItems(m_elements1D, o.m_elements1D) &&
           sameItems(m_elements2D, o.m_elements2D) && sameItems(m_elements3D, o.m_elements3D) &&
           sameItems(m_groupNodes, o.m_groupNodes) && sameItems(m_groups1D, o.m_groups1D) &&
           sameItems(m_groups2D, o.m_groups2D) && sameItems(m_groups3D, o.m_groups3D) &&
           sameItems(m_frames, o.m_frames) && sameItems(m_parameters, o.m_parameters) &&
           m_translation == o.m_translation && m_rotation == o.m_rotation && m_scale == o.m_scale;
}

} // namespace korpo
} // namespace morva
