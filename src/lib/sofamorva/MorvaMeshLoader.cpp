/*
 * Fills the mesh data of a SOFA loader from the shared project: chosen entities, an environment, a
 * landmark, the full model or just its nodes. canLoad() checks the selection and load() carries it
 * out, with the same order of precedence. Each source is walked element by element; an element
 * first registers its nodes, which get consecutive position indices, and is then stored as a tuple
 * of those indices. The state of a run lives in m_load, which exists only while load() is running,
 * so the helpers that add nodes and elements must not be called outside it.
 */
#include "sofamorva/MorvaMeshLoader.h"
#include "sofamorva/SofaMorva.h"

#include "korpo/EnvironmentModels.h"
#include "korpo/HumanBodyModel.h"

#include "sofa/core/ObjectFactory.h"

namespace sofa {
namespace component {
namespace loader {

using morva::korpo::Id;
typedef core::topology::Topology Topo;

// State of one load() run: write access to the output data plus the numbering of the nodes. The
// accessors open the data for writing when this is built and end the edit when it is destroyed.
struct MorvaMeshLoader::Load
{
    explicit Load(MorvaMeshLoader& l)
        : positions(l.d_positions), edges(l.d_edges), triangles(l.d_triangles), quads(l.d_quads),
          tetrahedra(l.d_tetrahedra), hexahedra(l.d_hexahedra), pentahedra(l.d_pentahedra), pyramids(l.d_pyramids),
          positionId(l.d_positionId)
    {
    }
    helper::WriteOnlyAccessor<Data<helper::vector<defaulttype::Vec3d>>> positions;
    helper::WriteOnlyAccessor<Data<Topo::SeqEdges>> edges;
    helper::WriteOnlyAccessor<Data<Topo::SeqTriangles>> triangles;
    helper::WriteOnlyAccessor<Data<Topo::SeqQuads>> quads;
    helper::WriteOnlyAccessor<Data<Topo::SeqTetrahedra>> tetrahedra;
    helper::WriteOnlyAccessor<Data<Topo::SeqHexahedra>> hexahedra;
    helper::WriteOnlyAccessor<Data<Topo::SeqPentahedra>> pentahedra;
    helper::WriteOnlyAccessor<Data<Topo::SeqPyramids>> pyramids;
    helper::WriteOnlyAccessor<Data<helper::vector<unsigned int>>> positionId;
    // Maps a model node id to its index in positions. Adding the ids 40, 12, 40 gives 40 the index
    // 0 and 12 the index 1; the repeat adds nothing.
    std::map<Id, unsigned int> nodeMap;
    // Index for the next new node; it stays equal to the number of positions added.
    unsigned int next = 0;
};

MorvaMeshLoader::MorvaMeshLoader()
    : d_loadModel(initData(&d_loadModel, false, "loadModel", "flag to load the full model")),
      d_envelopOnly(initData(&d_envelopOnly, false, "envelopOnly", "flag to load only the 2d envelop of the entity")),
      d_loadAllNodes(initData(&d_loadAllNodes, false, "loadAllNodes", "flag to load all nodes from the model")),
      d_entityNames(initData(&d_entityNames, "entityNames", "List of entities")),
      d_environmentName(initData(&d_environmentName, "environmentName", "Name of the environment")),
      d_landmarkName(initData(&d_landmarkName, "landmarkName", "Name of the landmark")),
      d_positionId(initData(&d_positionId, "positionId", "ids of the positions"))
{
}

// Defined here because destroying the unique_ptr to Load needs the complete type, which only this
// source file has.
MorvaMeshLoader::~MorvaMeshLoader() = default;

bool MorvaMeshLoader::canLoad()
{
    // The project is set by the positioning driver; a scene run without one loads nothing.
    if (!sofaMorva::hasProject()) {
        serr << "canLoad(): no project set, nothing to load" << sendl;
        return false;
    }
    const morva::korpo::HumanBodyModel& model = sofaMorva::projectModel();
    // One unknown name rejects the whole list, while a list that is set but empty passes.
    if (d_entityNames.isSet()) {
        for (const std::string& name : d_entityNames.getValue())
            if (!model.metadata().entities().count(name))
                return false;
        return true;
    }
    if (d_environmentName.isSet())
        return sofaMorva::projectEnvironment().isExistingName(d_environmentName.getValue());
    if (d_landmarkName.isSet())
        return model.metadata().hasLandmark(d_landmarkName.getValue());
    // Reached only when no entity, environment or landmark is selected, so one of the two flags
    // has to be on.
    if (!d_loadModel.getValue() && !d_loadAllNodes.getValue()) {
        serr << "canLoad(): nothing to load" << sendl;
        return false;
    }
    return true;
}

bool MorvaMeshLoader::load()
{
    // A new Load starts with an empty node map and index 0, so a repeated load() does not reuse
    // indices of the previous run.
    m_load = std::make_unique<Load>(*this);
    Load& l = *m_load;
    l.positions.clear();
    l.edges.clear();
    l.triangles.clear();
    l.quads.clear();
    l.tetrahedra.clear();
    l.hexahedra.clear();
    l.pentahedra.clear();
    l.pyramids.clear();
    l.positionId.clear();
    // Destroys m_load on every way out, exceptions included, so the edits on the output data are
    // always ended.
    struct Close
    {
        std::unique_ptr<Load>& load;
        ~Close() { load.reset(); }
    } close{m_load};

    // The outputs are already cleared here, so a run without a project leaves an empty mesh and
    // still reports success.
    if (!sofaMorva::hasProject()) {
        serr << "load(): no project set, nothing to load" << sendl;
        return true;
    }
    // The first selection that applies wins and the others are ignored: with both entityNames and
    // loadModel set, only the entities are loaded.
    if (d_entityNames.isSet()) {
        for (const std::string& name : d_entityNames.getValue())
            loadEntity(name, d_envelopOnly.getValue());
    } else if (d_environmentName.isSet()) {
        loadEnvironment(d_environmentName.getValue());
    } else if (d_landmarkName.isSet()) {
        loadLandmark(d_landmarkName.getValue());
    } else if (d_loadModel.getValue()) {
        loadModel();
    } else if (d_loadAllNodes.getValue()) {
        loadAllNodes();
    } else {
        serr << "load(): nothing to load" << sendl;
    }
    return true;
}

void MorvaMeshLoader::loadEntity(const std::string& name, bool envelopOnly)
{
    sout << "loadEntity(): " << name << sendl;
    morva::korpo::HumanBodyModel& model = sofaMorva::projectModel();
    const morva::korpo::FEModel& fem = model.fem();
    morva::korpo::Entity& entity = model.metadata().entity(name);
    if (envelopOnly) {
        // All envelope nodes are added before the faces, so the positions follow the order of
        // getEnvelopNodes(). The faces are then added without their nodes, and a face using any
        // other node makes indices() throw.
        for (Id id : entity.getEnvelopNodes(fem))
            addNode(fem.getNode(id));
        for (const auto& face : entity.getEnvelopElements(fem)) {
            // The envelope gives each face as bare data, so a temporary element is filled for
            // addElement2D() to read nodes and type from.
            morva::korpo::Element2D e;
            e.set(face);
            addElement2D(e, fem, false);
        }
        return;
    }
    // Groups the model does not hold are skipped.
    for (Id g : entity.get_groupElement2D())
        if (fem.getGroupsElements2D().find(g))
            for (Id e : fem.getGroupElements2D(g))
                addElement2D(fem.getElement2D(e), fem, true);
    for (Id g : entity.get_groupElement3D())
        if (fem.getGroupsElements3D().find(g))
            for (Id e : fem.getGroupElements3D(g))
                addElement3D(fem.getElement3D(e), true);
    for (Id g : entity.get_groupElement1D())
        if (fem.getGroupsElements1D().find(g))
            for (Id e : fem.getGroupElements1D(g))
                addElement1D(fem.getElement1D(e), true);
}

void MorvaMeshLoader::loadEnvironment(const std::string& name)
{
    const morva::korpo::EnvironmentModel* env = sofaMorva::projectEnvironment().getEnvironmentModel(name);
    if (!env)
        return;
    const auto& t = env->getTranslation();
    const auto& r = env->getRotation();
    const auto& s = env->getScale();
    // The positions are stored as the environment holds them; its placement goes into the loader's
    // own transform data, replacing what the scene had set there.
    d_translation.setValue(defaulttype::Vec3d(t[0], t[1], t[2]));
    d_rotation.setValue(defaulttype::Vec3d(r[0], r[1], r[2]));
    d_scale.setValue(defaulttype::Vec3d(s[0], s[1], s[2]));
    // The nodes come from the environment's own FE model, not from the body model, which is why
    // addElement2D() takes the model as a parameter.
    for (const auto& e : env->fem().getElements2D())
        addElement2D(*e, env->fem(), true);
}

void MorvaMeshLoader::loadLandmark(const std::string& name)
{
    sout << "loadLandmark(): " << name << sendl;
    const morva::korpo::HumanBodyModel& model = sofaMorva::projectModel();
    if (!model.metadata().hasLandmark(name))
        return;
    const auto& lm = model.metadata().landmark(name);
    // Only points are produced, no elements. A node listed both directly and through a group is
    // added once, since addNode() skips known ids.
    for (Id id : lm.get_node())
        addNode(model.fem().getNode(id));
    for (Id g : lm.get_groupNode())
        for (Id id : model.fem().getGroupNode(g).get())
            addNode(model.fem().getNode(id));
}

void MorvaMeshLoader::loadModel()
{
    sout << "loadModel()" << sendl;
    const morva::korpo::FEModel& fem = sofaMorva::projectModel().fem();
    // Nodes are numbered as the elements reach them, 2D first, then 3D, then 1D; a node that no
    // element uses is not loaded.
    for (const auto& e : fem.getElements2D())
        addElement2D(*e, fem, true);
    for (const auto& e : fem.getElements3D())
        addElement3D(*e, true);
    for (const auto& e : fem.getElements1D())
        addElement1D(*e, true);
}

void MorvaMeshLoader::loadAllNodes()
{
    sout << "loadAllNodes()" << sendl;
    // Takes every node, including those without an element, and leaves the element lists empty.
    for (const auto& n : sofaMorva::projectModel().fem().getNodes())
        addNode(*n);
}

void MorvaMeshLoader::addNode(const morva::korpo::Node& n)
{
    Load& l = *m_load;
    if (l.nodeMap.count(n.getId()))
        return;
    // The position, its id and the map entry are added together, so positionId[i] always names the
    // model node behind positions[i].
    l.positions.push_back(defaulttype::Vec3d(n.getCoordX(), n.getCoordY(), n.getCoordZ()));
    l.positionId.push_back(n.getId());
    l.nodeMap[n.getId()] = l.next++;
}

namespace {
// The element's nodes as position indices; std::out_of_range for a node not loaded.
template <std::size_t N>
helper::fixed_array<unsigned int, N> indices(const morva::korpo::VId& nodes, const std::map<Id, unsigned int>& map)
{
    // An element with fewer than N nodes throws as well; nodes beyond the first N are ignored.
    helper::fixed_array<unsigned int, N> r;
    for (std::size_t k = 0; k < N; ++k)
        r[k] = map.at(nodes.at(k));
    return r;
}
} // namespace

void MorvaMeshLoader::addElement1D(const morva::korpo::Element1D& e, bool addNodes)
{
    // Nodes are looked up in the body model, so this serves only elements that belong to it;
    // addElement3D() has the same limit.
    const morva::korpo::FEModel& fem = sofaMorva::projectModel().fem();
    if (addNodes)
        for (Id id : e.get())
            addNode(fem.getNode(id));
    Load& l = *m_load;
    const int type = static_cast<int>(e.getType());
    if (type == 8)
        l.edges.push_back(indices<2>(e.get(), l.nodeMap));
    else
        serr << "ElementType not handled: " << type << sendl;
}

void MorvaMeshLoader::addElement2D(const morva::korpo::Element2D& e, const morva::korpo::FEModel& fem, bool addNodes)
{
    if (addNodes)
        for (Id id : e.get())
            addNode(fem.getNode(id));
    Load& l = *m_load;
    const int type = static_cast<int>(e.getType());
    // Types 4 and 5 take four nodes and types 6 and 7 take three; any other type is reported and
    // skipped, though its nodes may already have been added.
    if (type == 4 || type == 5)
        l.quads.push_back(indices<4>(e.get(), l.nodeMap));
    else if (type == 6 || type == 7)
        l.triangles.push_back(indices<3>(e.get(), l.nodeMap));
    else
        serr << "ElementType not handled: " << type << sendl;
}

void MorvaMeshLoader::addElement3D(const morva::korpo::Element3D& e, bool addNodes)
{
    const morva::korpo::FEModel& fem = sofaMorva::projectModel().fem();
    if (addNodes)
        for (Id id : e.get())
            addNode(fem.getNode(id));
    Load& l = *m_load;
    // The type decides how many nodes are read: 8 for type 0, 4 for 1, 6 for 2 and 5 for 3.
    switch (static_cast<int>(e.getType())) {
    case 0:
        l.hexahedra.push_back(indices<8>(e.get(), l.nodeMap));
        break;
    case 1:
        l.tetrahedra.push_back(indices<4>(e.get(), l.nodeMap));
        break;
    case 2:
        l.pentahedra.push_back(indices<6>(e.get(), l.nodeMap));
        break;
    case 3:
        l.pyramids.push_back(indices<5>(e.get(), l.nodeMap));
        break;
    default:
        serr << "ElementType not handled: " << static_cast<int>(e.getType()) << sendl;
    }
}

int MorvaMeshLoaderClass = core::RegisterObject("Load geometry from the Morva model").add<MorvaMeshLoader>();

} // namespace loader
} // namespace component
} // namespace sofa
