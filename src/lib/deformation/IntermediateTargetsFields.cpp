// IntermediateTargetsInterface: the skin and bone fields, the intermediate targets and the
// intermediate control points.
#include "deformation/IntermediateTargetsSteps.h"

#include "korpo/FEModel.h"
#include "korpo/FEModelVTK.h"
#include "korpo/HumanBodyModel.h"
#include "korpo/Metadata.h"

#include <vtkIdTypeArray.h>
#include <vtkKdTreePointLocator.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnstructuredGrid.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>

namespace morva {

// Creates the three kriging holders together on first use; later calls return the same ones, so a
// field that was set up stays available.
IntermediateTargetsInterface::Holders& IntermediateTargetsInterface::holders()
{
    if (!m_holders)
        m_holders = std::make_shared<Holders>();
    return *m_holders;
}

KrigingMorvaInterface& IntermediateTargetsInterface::skinGeodesicKriging()
{
    return holders().skinGeodesic;
}

KrigingMorvaInterface& IntermediateTargetsInterface::skinKriging()
{
    return holders().skin;
}

KrigingMorvaInterface& IntermediateTargetsInterface::boneKriging()
{
    return holders().bone;
}

// ---------------------------------------------------------------------------------------------
// Shared steps

vtkPolyData* IntermediateTargetsInterface::Steps::skin(IntermediateTargetsInterface& o)
{
    korpo::HumanBodyModel& model = o.requireModel("skin");
    vtkPolyData* surface = model.fem().getFEModelVTK()->getSkin(false, model.metadata().entities(), model.fem());
    // Checks the node id array along with the surface, so callers can use nids() on the result
    // without a null test of their own.
    if (surface == nullptr || nids(surface) == nullptr)
        throw std::runtime_error("The body model has no skin surface");
    return surface;
}

vtkUnstructuredGrid* IntermediateTargetsInterface::Steps::mesh(IntermediateTargetsInterface& o)
{
    vtkUnstructuredGrid* grid = o.requireModel("mesh").fem().getFEModelVTK()->getVTKMesh();
    // The same guarantee as for the skin: a mesh returned from here has its node id array.
    if (grid == nullptr || nids(grid) == nullptr)
        throw std::runtime_error("The body model has no VTK mesh");
    return grid;
}

vtkIdTypeArray* IntermediateTargetsInterface::Steps::nids(vtkPolyData* skin)
{
    return vtkIdTypeArray::SafeDownCast(skin->GetPointData()->GetArray(korpo::FEModelVTK::nidArrayName));
}

vtkIdTypeArray* IntermediateTargetsInterface::Steps::nids(vtkUnstructuredGrid* mesh)
{
    return vtkIdTypeArray::SafeDownCast(mesh->GetPointData()->GetArray(korpo::FEModelVTK::nidArrayName));
}

// Builds the lookup from node id to mesh index, the reverse of the mesh's id array. It reflects
// the mesh as it is now and must be filled before meshIndexOf() is called.
void IntermediateTargetsInterface::Steps::fillNidToMeshIndex(IntermediateTargetsInterface& o, vtkUnstructuredGrid* mesh)
{
    const vtkIdTypeArray* nid = nids(mesh);
    o.m_nidToMeshIndex = korpo::IdPositions(static_cast<std::size_t>(nid->GetNumberOfValues()), [nid](std::size_t i) {
        return static_cast<korpo::Id>(nid->GetValue(static_cast<vtkIdType>(i)));
    });
}

vtkIdType IntermediateTargetsInterface::Steps::meshIndexOf(const IntermediateTargetsInterface& o, vtkIdType nodeId)
{
    const std::int64_t index = o.m_nidToMeshIndex.find(static_cast<korpo::Id>(nodeId));
    // An unknown node throws here, so npos never travels on as an index.
    if (index == korpo::IdPositions::npos)
        throw std::runtime_error("Node " + std::to_string(nodeId) + " is not in the model's VTK mesh");
    return static_cast<vtkIdType>(index);
}

bool IntermediateTargetsInterface::Steps::isBone(const IntermediateTargetsInterface& o, vtkIdType i)
{
    // Bones take the first indices of the intermediate points. With 3 bone targets, points 0 to 2
    // are bones and point 3 is already skin.
    return o.m_useIntermediateBones && static_cast<std::size_t>(i) < o.m_boneTargetNodes.size();
}

std::size_t IntermediateTargetsInterface::Steps::boneCount(const IntermediateTargetsInterface& o)
{
    return o.m_useIntermediateBones ? o.m_boneTargetNodes.size() : 0;
}

// The domains that decimation and nuggets run over: the separate pieces when there are at least
// two, otherwise the whole model. The pointers lead into the interface itself and are valid only
// until its domains are rebuilt.
std::vector<const KrigingDomain*> IntermediateTargetsInterface::Steps::domainSet(const IntermediateTargetsInterface& o)
{
    std::vector<const KrigingDomain*> set;
    if (o.m_useIntermediateDomains && o.m_domains.size() >= 2)
        for (const KrigingDomain& d : o.m_domains)
            set.push_back(&d);
    else
        set.push_back(&o.m_wholeModel);
    return set;
}

vtkIdType IntermediateTargetsInterface::Steps::intermediateIndex(vtkKdTreePointLocator* locator, vtkIdType point)
{
    auto* ids = vtkIdTypeArray::SafeDownCast(locator->GetDataSet()->GetPointData()->GetArray("vtkOriginalPointIds"));
    // Domain locators hold a subset of the points and carry the intermediate indices. The
    // whole-model locators are built without that array, and there the position already is the
    // intermediate index.
    return ids ? ids->GetValue(point) : point;
}

// The locator holds a reference to the data set made here, which therefore lives on after the
// return. The ids must bear the name "vtkOriginalPointIds" for intermediateIndex() to find them.
vtkSmartPointer<vtkKdTreePointLocator> IntermediateTargetsInterface::Steps::locatorOver(vtkPoints* points,
                                                                                        vtkIdTypeArray* originalIds)
{
    auto data = vtkSmartPointer<vtkPolyData>::New();
    data->SetPoints(points);
    if (originalIds)
        data->GetPointData()->AddArray(originalIds);
    auto locator = vtkSmartPointer<vtkKdTreePointLocator>::New();
    locator->SetDataSet(data);
    locator->BuildLocator();
    return locator;
}

// ---------------------------------------------------------------------------------------------
// Fields and intermediate targets

void IntermediateTargetsInterface::computeTargetField(bool skin, vtkSmartPointer<vtkPolyData> surface)
{
    // One of three fields is chosen: skin with a surface, skin without one, or bones. A surface
    // passed with `skin` false is ignored.
    const bool geodesic = skin && surface;
    KrigingMorvaInterface& holder = geodesic ? skinGeodesicKriging() : skin ? skinKriging() : boneKriging();
    // Taken by reference, so that setting it below marks the very field that was chosen.
    bool& ready = geodesic ? m_skinGeodesicReady : skin ? m_skinKrigingReady : m_boneKrigingReady;
    const Points& source = skin ? m_skinSourceCP : m_boneSourceCP;
    const Points& target = skin ? m_skinTargetCP : m_boneTargetCP;
    const std::vector<double>& weights = skin ? m_skinWeights : m_boneWeights;
    // Tested before the holder is touched, so mismatched control points leave an earlier setup as
    // it was.
    if (target.size() != source.size())
        throw std::runtime_error(std::string("The ") + (skin ? "skin" : "bone") + " control points have " +
                                 std::to_string(source.size()) + " sources and " + std::to_string(target.size()) +
                                 " targets");
    // A field that is ready only receives new targets. Changed sources, weights or setup options
    // reach it only once its ready flag has been reset.
    if (ready) {
        holder.updateTargets(target);
    } else {
        if (geodesic)
            holder.setup(source, target, weights, surface, m_geoType);
        else
            holder.setup(source, target, weights, m_interpolateDisplacement, m_useDrift);
        // Reached only if setup() did not throw, so a failed setup is tried again on the next
        // call.
        ready = true;
    }
    const std::string count = std::to_string(source.size());
    if (geodesic)
        m_infoSink("Computing skin deformation field (surface distance kernel), number of control points: " + count);
    else if (skin)
        m_infoSink("Computing skin deformation field (euclidean kernel), number of control points: " + count);
    else
        m_infoSink("Computing bone deformation field (euclidean kernel), number of control points: " + count);
    // Applied on every call and not just at setup, so changed geodesic settings also reach a field
    // that is being reused.
    if (geodesic) {
        holder.setGeoPrecision(m_geoDistancePrecision);
        holder.setGeoType(static_cast<unsigned int>(m_geoType));
    }
    const bool solved = geodesic ? holder.compute(false, 0.0) : holder.compute(true, 0.01);
    // Thrown before the callers set their valid flags, so an unsolved field is not taken for a
    // finished target.
    if (!solved)
        throw std::runtime_error(std::string("The ") + (skin ? "skin" : "bone") + " deformation field was not solved");
}

void IntermediateTargetsInterface::computeSkinTarget()
{
    // Without control points it returns and leaves the valid flag unset; buildIntermediatePoints()
    // then deals with the missing target.
    if (m_skinTargetValid || m_skinSourceCP.empty())
        return;
    vtkPolyData* surface = Steps::skin(*this);
    computeTargetField(true, m_useGeodesicSkin ? vtkSmartPointer<vtkPolyData>(surface) : nullptr);
    // Source nodes are collected again only when the source points were dropped. Otherwise they
    // stay and keep matching the indices already given out.
    if (!m_intermediateSourcePoints) {
        const korpo::Nodes& modelNodes = requireModel("computeSkinTarget").fem().getNodes();
        vtkIdTypeArray* nid = Steps::nids(surface);
        m_skinSourceNodes.clear();
        for (vtkIdType i = 0; i < surface->GetNumberOfPoints(); ++i) {
            auto node = std::make_shared<korpo::Node>(modelNodes.get(static_cast<korpo::Id>(nid->GetValue(i))));
            // The node is a copy, so the model's node keeps its id. The copy carries its skin
            // index instead, with which buildIntermediatePoints() later looks up the real node id.
            node->setId(static_cast<korpo::Id>(i));
            m_skinSourceNodes.push_back(node);
        }
    }
    // A locked target is reused only while it has as many nodes as the source; after a change in
    // size it is computed again in spite of the lock.
    if (m_lockSkinTarget && m_skinTargetNodes.size() == m_skinSourceNodes.size()) {
        m_infoSink("Re-using locked skin target");
    } else {
        m_skinTargetNodes = korpo::Nodes(m_skinSourceNodes); // new nodes (assignment would share them)
        m_infoSink("Scaling skin...");
        KrigingMorvaInterface& field = m_useGeodesicSkin ? skinGeodesicKriging() : skinKriging();
        field.applyToNodes(m_skinSourceNodes, m_skinTargetNodes);
        // The target points built from the old nodes no longer hold; dropping them makes
        // buildIntermediatePoints() assemble new ones.
        m_intermediateTargetPoints = nullptr;
    }
    m_skinTargetValid = true;
}

void IntermediateTargetsInterface::computeBoneTarget()
{
    // Fixed bones need no bone control point: their target is their own position.
    if (m_boneTargetValid || (m_boneSourceCP.empty() && !m_fixBones))
        return;
    korpo::HumanBodyModel& model = requireModel("computeBoneTarget");
    if (!m_intermediateSourcePoints) {
        const korpo::VId bones = model.findBoneNodes(true, false, false);
        // A set, because every node of the model is tested against it.
        const std::set<korpo::Id> boneIds(bones.begin(), bones.end());
        m_boneSourceNodes.clear();
        for (const auto& node : model.fem().getNodes())
            if (boneIds.count(node->getId()) != 0)
                m_boneSourceNodes.push_back(std::make_shared<korpo::Node>(*node));
    }
    if (m_lockBonesTarget && m_boneTargetNodes.size() == m_boneSourceNodes.size()) {
        m_infoSink("Re-using locked bones target");
    } else {
        m_boneTargetNodes = korpo::Nodes(m_boneSourceNodes); // new nodes (assignment would share them)
        // For fixed bones the copies made above already are the target, and no field is solved.
        if (!m_fixBones) {
            computeTargetField(false, nullptr);
            m_infoSink("Scaling bones...");
            boneKriging().applyToNodes(m_boneSourceNodes, m_boneTargetNodes);
        }
        m_intermediateTargetPoints = nullptr;
    }
    m_boneTargetValid = true;
}

// Brings skin and bone targets up to date and joins them into one numbering, bones first and then
// skin, which isBone(), the marks, the nuggets and the locators all share. Source points are kept
// when still valid, while target points are made anew.
void IntermediateTargetsInterface::buildIntermediatePoints()
{
    if (m_intermediateSourcePoints && m_intermediateTargetPoints)
        return;
    vtkUnstructuredGrid* grid = Steps::mesh(*this);
    vtkPolyData* surface = Steps::skin(*this);
    vtkIdTypeArray* skinNid = Steps::nids(surface);
    // Filled afresh with every new set of source points (the mesh may have changed since).
    if (m_nidToMeshIndex.empty() || !m_intermediateSourcePoints)
        Steps::fillNidToMeshIndex(*this, grid);

    if (m_useIntermediateSkin) {
        computeSkinTarget();
    } else if (!m_lockSkinTarget) {
        // A kind that is switched off gives up its nodes unless its target is locked; locked nodes
        // stay for later but are not counted below.
        m_skinSourceNodes.clear();
        m_skinTargetNodes.clear();
    }
    if (m_useIntermediateBones) {
        computeBoneTarget();
    } else if (!m_lockBonesTarget) {
        m_boneSourceNodes.clear();
        m_boneTargetNodes.clear();
    }
    // A kind switched on without control points this time has no target: its source nodes,
    // left from an earlier run, must not stand against another kind's or a stale count.
    auto agree = [this](korpo::Nodes& sources, korpo::Nodes& targets, const char* kind) {
        if (sources.size() == targets.size())
            return;
        // Targets that exist in a different number than their sources cannot be paired by index,
        // so this stops the run. Only a wholly missing target is tolerated.
        if (!targets.empty())
            throw std::runtime_error(std::string("Internal error: ") + std::to_string(sources.size()) + " " + kind +
                                     " source nodes for " + std::to_string(targets.size()) + " target nodes");
        sources.clear();
        // The old source points may still include this kind, so they are dropped and the numbering
        // below is built without it.
        m_intermediateSourcePoints = nullptr;
    };
    if (m_useIntermediateSkin)
        agree(m_skinSourceNodes, m_skinTargetNodes, "skin");
    if (m_useIntermediateBones)
        agree(m_boneSourceNodes, m_boneTargetNodes, "bone");

    // Counted only after agree(), which may have emptied a kind. With 3 bones and 5 skin nodes n
    // is 8: bones take 0 to 2 and skin takes 3 to 7.
    const std::size_t bones = m_useIntermediateBones ? m_boneSourceNodes.size() : 0;
    const std::size_t skins = m_useIntermediateSkin ? m_skinSourceNodes.size() : 0;
    const auto n = static_cast<vtkIdType>(bones + skins);

    if (!m_intermediateSourcePoints) {
        auto points = vtkSmartPointer<vtkPoints>::New();
        points->SetDataTypeToDouble();
        points->SetNumberOfPoints(n);
        m_meshToIntermediate.clear();
        vtkIdType k = 0;
        for (std::size_t b = 0; b < bones; ++b, ++k) {
            const korpo::Node& node = *m_boneSourceNodes[b];
            points->SetPoint(k, node.get().data());
            m_meshToIntermediate[Steps::meshIndexOf(*this, node.getId())] = k;
        }
        for (std::size_t s = 0; s < skins; ++s, ++k) {
            const korpo::Node& node = *m_skinSourceNodes[s];
            points->SetPoint(k, node.get().data());
            // The skin copy's id is its skin index, so the node id comes from skinNid first. A
            // mesh point that is both bone and skin ends up with its skin index, which is written
            // last.
            m_meshToIntermediate[Steps::meshIndexOf(*this, skinNid->GetValue(node.getId()))] = k;
        }
        m_intermediateSourcePoints = points;
        // Resets both whole-model locators as well, as they were built over the previous points.
        m_wholeModel = KrigingDomain{surface, grid, nullptr, nullptr};
        if (n > 0)
            m_wholeModel.sourceLocator = Steps::locatorOver(points, nullptr);
        // The locators of old domains refer to indices of the previous numbering, so the domains
        // have to be cut again.
        m_domains.clear();
    }

    // Bones and skin are written in the same order as the source points, so index k names the same
    // control point in both sets.
    auto targets = vtkSmartPointer<vtkPoints>::New();
    targets->SetDataTypeToDouble();
    targets->SetNumberOfPoints(n);
    vtkIdType k = 0;
    for (std::size_t b = 0; b < bones; ++b, ++k)
        targets->SetPoint(k, m_boneTargetNodes[b]->get().data());
    for (std::size_t s = 0; s < skins; ++s, ++k)
        targets->SetPoint(k, m_skinTargetNodes[s]->get().data());
    m_intermediateTargetPoints = targets;
    m_wholeModel.targetLocator = n > 0 ? Steps::locatorOver(targets, nullptr) : nullptr;
    // Domains kept from the source points still hold the previous targets: give them the new.
    if (!m_domains.empty())
        Steps::giveDomainsLocators(*this);

    // Sized to the new number of points, since decimation and nuggets index these by intermediate
    // point without checking the range.
    m_decimated.assign(static_cast<std::size_t>(n), 0);
    m_nuggets.assign(static_cast<std::size_t>(n), 0.0);
}

} // namespace morva
