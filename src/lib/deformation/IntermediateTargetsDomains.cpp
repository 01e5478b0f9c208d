// IntermediateTargetsInterface: decimation of the intermediate control points, their nuggets,
// and the domains of the model.
#include "deformation/IntermediateTargetsSteps.h"

#include "deformation/SurfaceEnclosure.h"

#include "korpo/FEModel.h"
#include "korpo/GenericMetadata.h"
#include "korpo/HumanBodyModel.h"
#include "korpo/Metadata.h"
#include "korpo/vtkSelectionTools.h"

#include <vtkCellData.h>
#include <vtkIdList.h>
#include <vtkIdTypeArray.h>
#include <vtkKdTreePointLocator.h>
#include <vtkMath.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkStaticPointLocator.h>
#include <vtkUnstructuredGrid.h>

#include <Eigen/Core>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <future>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <system_error>
#include <tuple>
#include <unordered_map>

namespace morva {

namespace {

// Neighbours closer than this (squared) are the point itself.
constexpr double kSquaredDistanceFloor = std::numeric_limits<double>::epsilon();
// The order of the displacement decimation is drawn from this seed: a deformation is
// reproducible run to run.
constexpr unsigned kShuffleSeed = 20260101u;

Eigen::Vector3d pointOf(vtkPoints* points, vtkIdType i)
{
    Eigen::Vector3d p;
    points->GetPoint(i, p.data());
    return p;
}

// Yields null when the array is missing or is not a vtkIdTypeArray, so callers test the result
// before they use it.
vtkIdTypeArray* originalPointIds(vtkDataSet* data)
{
    return vtkIdTypeArray::SafeDownCast(data->GetPointData()->GetArray("vtkOriginalPointIds"));
}

vtkIdTypeArray* originalCellIds(vtkDataSet* data)
{
    return vtkIdTypeArray::SafeDownCast(data->GetCellData()->GetArray("vtkOriginalCellIds"));
}

// A value v of `half` becomes the piece's own entry v (-1 stays): ids relative to the piece
// become relative to what the piece refers to.
void remapThrough(vtkIdTypeArray* half, vtkIdTypeArray* piece)
{
    // With piece entries {10, 20, 30}, a value 2 in `half` becomes 30. Values outside the piece's
    // range stay as they are, and a missing array on either side leaves `half` untouched.
    if (!half || !piece)
        return;
    for (vtkIdType i = 0; i < half->GetNumberOfValues(); ++i) {
        const vtkIdType v = half->GetValue(i);
        if (v >= 0 && v < piece->GetNumberOfValues())
            half->SetValue(i, piece->GetValue(v));
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Decimation

void IntermediateTargetsInterface::decimate()
{
    // Both decimation passes only set marks, so the flag keeps a valid set of marks from being
    // cleared and drawn again.
    if (m_decimationValid)
        return;
    if (m_useIntermediateDomains)
        buildDomains(); // the intermediate points with them
    // Returns at once when buildDomains() has just made the points. It still has to run before the
    // marks are touched, because it gives m_decimated its size.
    buildIntermediatePoints();
    // Points that were already built skip the reset inside buildIntermediatePoints(), so marks
    // from an earlier decimation are cleared here.
    std::fill(m_decimated.begin(), m_decimated.end(), 0);
    // The displacement pass goes first: the grid pass then ignores the points removed here, both
    // for its bounds and for its choice in each cell.
    if (m_decimateByDisplacement) {
        m_infoSink("Decimating control points based on relative displacement...");
        for (const KrigingDomain* domain : Steps::domainSet(*this))
            Steps::decimateDomainByDisplacement(*this, *domain);
    }
    if (m_decimateHomogeneously) {
        m_infoSink("Decimating control points homogenously...");
        Steps::decimateByGrid(*this);
    }
    m_decimationValid = true;
    // Nuggets are averages over the points that were kept, so a new set of marks makes them stale.
    m_nuggetsValid = false;
}

// Visits the domain's control points in shuffled order and marks a point when the
// distance-weighted mean displacement of its remaining neighbours already predicts its own
// displacement to within m_decimationDeviation. Marks are indexed by intermediate point, not by
// position in the domain, so they carry over from one domain to the next.
void IntermediateTargetsInterface::Steps::decimateDomainByDisplacement(IntermediateTargetsInterface& o,
                                                                       const KrigingDomain& domain)
{
    // A domain without control points has a null locator and nothing to decimate.
    vtkKdTreePointLocator* locator = domain.sourceLocator;
    if (!locator || !locator->GetDataSet())
        return;
    vtkPoints* sources = o.m_intermediateSourcePoints;
    vtkPoints* targets = o.m_intermediateTargetPoints;
    std::vector<vtkIdType> order(static_cast<std::size_t>(locator->GetDataSet()->GetNumberOfPoints()));
    std::iota(order.begin(), order.end(), vtkIdType(0));
    // The engine restarts from the seed for each domain, so a domain's order depends on its number
    // of points and not on the domains handled before it.
    std::mt19937 engine(kShuffleSeed);
    std::shuffle(order.begin(), order.end(), engine);
    auto found = vtkSmartPointer<vtkIdList>::New();
    for (vtkIdType entry : order) {
        // `entry` counts within the locator's own data set; the point arrays and the marks need
        // the intermediate index.
        const vtkIdType p = intermediateIndex(locator, entry);
        const Eigen::Vector3d s = pointOf(sources, p);
        const Eigen::Vector3d d = pointOf(targets, p) - s;
        locator->FindPointsWithinRadius(o.m_decimationRadius, s.data(), found);
        Eigen::Vector3d sum = Eigen::Vector3d::Zero();
        double total = 0.0;
        for (vtkIdType k = 0; k < found->GetNumberOfIds(); ++k) {
            const vtkIdType q = intermediateIndex(locator, found->GetId(k));
            // Marks set earlier in this same loop count as well: a removed point no longer
            // supports its neighbours. This stops a cluster of similar points from vanishing
            // altogether, and it makes the result depend on the visiting order.
            if (q == p || o.m_decimated[static_cast<std::size_t>(q)] != 0)
                continue;
            const Eigen::Vector3d sq = pointOf(sources, q);
            const double r2 = (sq - s).squaredNorm();
            if (r2 < kSquaredDistanceFloor)
                continue;
            // Each displacement weighs 1/r². Neighbours at distances 1 and 2 that move by 5 and 10
            // along one axis give sum = 5 + 2.5 = 7.5 and total = 1.25, hence a mean of 6. A point
            // that moves by 6.5 is then removed if the allowed deviation is 0.5 or more.
            sum += (pointOf(targets, q) - sq) / r2;
            total += 1.0 / r2;
        }
        // A total of zero means that no usable neighbour is left within the radius. Such a point
        // is kept, since nothing could stand in for it, and the test also avoids a division by
        // zero.
        if (total != 0.0 && (sum / total - d).norm() <= o.m_decimationDeviation)
            o.m_decimated[static_cast<std::size_t>(p)] = 1;
    }
}

// Lays a grid of cubic cells over the points still kept and leaves one point per occupied cell,
// the one nearest to the cell's centre. Bones and skin are thinned in separate passes over the
// same grid, so a skin point never displaces a bone point.
void IntermediateTargetsInterface::Steps::decimateByGrid(IntermediateTargetsInterface& o)
{
    vtkPoints* sources = o.m_intermediateSourcePoints;
    const vtkIdType n = sources->GetNumberOfPoints();
    const auto bones = static_cast<vtkIdType>(boneCount(o));
    const vtkIdType firstSkin = bones;
    const vtkIdType lastSkin = o.m_useIntermediateSkin ? n : bones;
    // The intermediate points hold the bones first and the skin after them. With 3 bones and 8
    // points the ranges are [0, 3) and [3, 8); without intermediate skin the second range is
    // empty.
    std::vector<std::pair<vtkIdType, vtkIdType>> passes = {{0, bones}, {firstSkin, lastSkin}};

    // The infinite start values let the first kept point set both bounds. If no point is kept, the
    // extent comes out as minus infinity and the test of `g` below ends the pass.
    Eigen::Vector3d lo = Eigen::Vector3d::Constant(std::numeric_limits<double>::infinity());
    Eigen::Vector3d hi = -lo;
    for (const auto& [first, last] : passes)
        for (vtkIdType i = first; i < last; ++i)
            if (o.m_decimated[static_cast<std::size_t>(i)] == 0) {
                const Eigen::Vector3d p = pointOf(sources, i);
                lo = lo.cwiseMin(p);
                hi = hi.cwiseMax(p);
            }
    // The cell side comes from the x extent alone and serves all three axes: an extent of 100 with
    // 10 divisions gives cubes of side 10, and y and z take as many cells as they need.
    const double g = (hi.x() - lo.x()) / static_cast<double>(o.m_decimationGridDivisions);
    // Written as a negation so that a NaN is caught together with a zero or negative side; the
    // indices below divide by `g`.
    if (!(g > 0.0))
        return;
    // Cells are keyed by their three indices: no two cells share a key.
    using Cell = std::tuple<std::int64_t, std::int64_t, std::int64_t>;
    for (const auto& [first, last] : passes) {
        // A fresh map for each pass is what keeps bones and skin from competing for a cell.
        std::map<Cell, vtkIdType> kept;
        for (vtkIdType p = first; p < last; ++p) {
            if (o.m_decimated[static_cast<std::size_t>(p)] != 0)
                continue;
            const Eigen::Vector3d x = pointOf(sources, p);
            Eigen::Vector3d index;
            for (int c = 0; c < 3; ++c)
                index[c] = std::trunc((x[c] - lo[c]) / g);
            const Cell cell{static_cast<std::int64_t>(index.x()), static_cast<std::int64_t>(index.y()),
                            static_cast<std::int64_t>(index.z())};
            const auto [it, inserted] = kept.emplace(cell, p);
            if (inserted)
                continue;
            const Eigen::Vector3d centre = lo + (index + Eigen::Vector3d::Constant(0.5)) * g;
            const vtkIdType q = it->second;
            // The comparison is strict, so on a tie the point met first stays. Along one axis with
            // the centre at 5, a holder at 1 (squared distance 16) gives way to a newcomer at 6
            // (squared distance 1) and is marked in its place.
            if ((pointOf(sources, q) - centre).squaredNorm() > (x - centre).squaredNorm()) {
                it->second = p;
                o.m_decimated[static_cast<std::size_t>(q)] = 1;
            } else {
                o.m_decimated[static_cast<std::size_t>(p)] = 1;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Nuggets

void IntermediateTargetsInterface::computeNuggets()
{
    // With the default nugget in use the per-point values are not computed, and neither the
    // decimation nor the domains are triggered from here.
    if (m_nuggetsValid || m_useDefaultNugget)
        return;
    // Has to come before m_nuggetsValid is set: it builds the points and the marks that the
    // averages rest on, and it resets that flag whenever it decimates anew.
    decimate();
    m_infoSink("Computing nuggets based on deviation from local average of displacement...");
    for (const KrigingDomain* domain : Steps::domainSet(*this))
        Steps::computeDomainNuggets(*this, *domain);
    m_nuggetsValid = true;
}

// Gives each kept point of the domain a nugget from how far its target lies from the place its
// neighbours' mean displacement would take it to. Neighbours of skin and bone are averaged apart
// and then blended. A point held by several domains ends with the value of the last one in the
// list.
void IntermediateTargetsInterface::Steps::computeDomainNuggets(IntermediateTargetsInterface& o,
                                                               const KrigingDomain& domain)
{
    vtkKdTreePointLocator* locator = domain.targetLocator;
    if (!locator || !locator->GetDataSet())
        return;
    vtkPoints* sources = o.m_intermediateSourcePoints;
    vtkPoints* targets = o.m_intermediateTargetPoints;
    auto found = vtkSmartPointer<vtkIdList>::New();
    const vtkIdType count = locator->GetDataSet()->GetNumberOfPoints();
    for (vtkIdType entry = 0; entry < count; ++entry) {
        const vtkIdType p = intermediateIndex(locator, entry);
        // A decimated point keeps whatever nugget entry it had; only kept points are written.
        if (o.m_decimated[static_cast<std::size_t>(p)] != 0)
            continue;
        const bool bone = isBone(o, p);
        // Fixed bones get a nugget of exactly zero, whatever their neighbours do.
        if (o.m_fixBones && bone) {
            o.m_nuggets[static_cast<std::size_t>(p)] = 0.0;
            continue;
        }
        const Eigen::Vector3d s = pointOf(sources, p);
        const Eigen::Vector3d t = pointOf(targets, p);
        // The search runs among the target positions, around the source position.
        locator->FindPointsWithinRadius(o.m_nuggetRadius, s.data(), found);
        Eigen::Vector3d sum[2] = {Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero()}; // skin, bone
        double total[2] = {0.0, 0.0};
        for (vtkIdType k = 0; k < found->GetNumberOfIds(); ++k) {
            const vtkIdType q = intermediateIndex(locator, found->GetId(k));
            if (q == p || o.m_decimated[static_cast<std::size_t>(q)] != 0)
                continue;
            const Eigen::Vector3d sq = pointOf(sources, q);
            const double r2 = (sq - s).squaredNorm();
            if (r2 < kSquaredDistanceFloor)
                continue;
            // Two separate sums, so that many skin neighbours cannot drown a few bone neighbours;
            // m_nuggetBoneWeight alone sets the balance between the two.
            const int kind = isBone(o, q) ? 1 : 0;
            sum[kind] += (pointOf(targets, q) - sq) / r2;
            total[kind] += 1.0 / r2;
        }
        // s + mean displacement is the predicted target, and its distance to the real target `t`
        // is the deviation. A kind without neighbours counts as no deviation, but its share of the
        // weight is not handed to the other kind.
        const double skinDeviation = total[0] != 0.0 ? (s + sum[0] / total[0] - t).norm() : 0.0;
        const double boneDeviation = total[1] != 0.0 ? (s + sum[1] / total[1] - t).norm() : 0.0;
        const double weight = o.m_nuggetBoneWeight;
        // With weight 0.25, a skin deviation of 4 and a bone deviation of 8, the blend is 0.75 * 4
        // + 0.25 * 8 = 5; a scale of 2 makes the nugget -10. The scale follows the kind of the
        // point itself, not that of its neighbours.
        o.m_nuggets[static_cast<std::size_t>(p)] = -((1.0 - weight) * skinDeviation + weight * boneDeviation) *
                                                   (bone ? o.m_nuggetScaleBones : o.m_nuggetScaleSkin);
    }
}

// ---------------------------------------------------------------------------------------------
// Domains

void IntermediateTargetsInterface::buildDomains()
{
    // A filled list counts as up to date; it is emptied when new source points are built.
    if (!m_domains.empty())
        return;
    // The domains need the skin, the mesh and the metadata, not the deformation fields: they are
    // cut first, and their points are assigned beside the fields, whose eigen-solve leaves most
    // processors idle. They join the interface after the fields (new source points drop the
    // domains), and their messages and errors keep their place after the fields' ones.
    std::list<KrigingDomain> domains;
    std::vector<std::string> warnings;
    std::exception_ptr splitError;
    try {
        Steps::splitDomains(*this, domains, warnings);
    } catch (...) {
        // The error is held back until the fields are done, so that their messages and errors come
        // first. The half-cut list is dropped so that no assignment is started on it.
        splitError = std::current_exception();
        domains.clear();
    }
    try {
        std::future<std::vector<std::vector<vtkIdType>>> members;
        // A single domain takes the whole mesh as it is, so there is nothing to assign.
        if (domains.size() >= 2)
            members = Steps::assignMembersBeside(*this, domains);
        // Clears m_domains when it makes new source points, which is why the new domains wait in a
        // local list and are moved in only afterwards.
        buildIntermediatePoints();
        for (const std::string& warning : warnings)
            m_warningSink(warning);
        if (splitError)
            std::rethrow_exception(splitError);
        m_domains = std::move(domains);
        // splitDomains() puts the whole skin in the list before it looks at any ring, so the list
        // is not empty here and front() is valid.
        if (m_domains.size() < 2) {
            m_domains.front().meshPart = Steps::mesh(*this);
        } else {
            m_infoSink("Found decomposition metadata, model's surface was decomposed into " +
                       std::to_string(m_domains.size()) + " domains, assigning nodes to domains...");
            // get() waits for the worker and rethrows its exception here, inside the try block, so
            // a failed assignment clears the domains too.
            Steps::giveDomainsMeshes(*this, Steps::mesh(*this), members.get());
        }
    } catch (...) {
        // Without this, a list that is only partly filled in would pass the test at the top of the
        // next call and be used as complete.
        m_domains.clear();
        throw;
    }
    // buildIntermediatePoints() saw an empty m_domains and gave out no locators, so it is done
    // here. With no control points at all the locators stay null, and the decimation and nugget
    // steps skip the domains.
    if (!m_meshToIntermediate.empty())
        Steps::giveDomainsLocators(*this);
}

// The mesh points of each domain, worked out on a thread of its own (with the caller's OpenMP
// threads), or when asked for where no thread can be started. The future's destructor waits for it.
std::future<std::vector<std::vector<vtkIdType>>>
IntermediateTargetsInterface::Steps::assignMembersBeside(IntermediateTargetsInterface& o,
                                                         const std::list<KrigingDomain>& domains)
{
    // ownSkinPoints() looks nodes up in m_nidToMeshIndex, so the table must be filled before the
    // loop below, ahead of the fields.
    vtkIdTypeArray* skinNid = Steps::nids(Steps::skin(o));
    if (o.m_nidToMeshIndex.empty() || !o.m_intermediateSourcePoints)
        Steps::fillNidToMeshIndex(o, Steps::mesh(o)); // as the fields do
    // All that reads the interface happens here on the calling thread. The worker gets its own
    // lists and references, because the fields running beside it may refill m_nidToMeshIndex and
    // change other members.
    std::vector<vtkSmartPointer<vtkPolyData>> skins;
    std::vector<std::vector<vtkIdType>> ownSkin;
    for (const KrigingDomain& domain : domains) {
        skins.push_back(domain.skinPart);
        ownSkin.push_back(Steps::ownSkinPoints(o, domain, skinNid));
    }
    vtkSmartPointer<vtkPoints> points = Steps::mesh(o)->GetPoints();
    // The OpenMP thread count is a setting of each thread; a new thread would not take over the
    // caller's value, so it is read here and set again inside the worker.
    const int threads = omp_get_max_threads();
    auto work = [skins = std::move(skins), ownSkin = std::move(ownSkin), points, threads] {
        omp_set_num_threads(threads);
        return Steps::domainMembers(skins, ownSkin, points);
    };
    // `work` is passed by copy, so a failed start leaves it whole for the deferred attempt, which
    // then runs inside get() on the calling thread.
    try {
        return std::async(std::launch::async, work);
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, work);
    }
}

// Starts with the whole skin as one domain and, for each metadata entry whose name ends with the
// boundary suffix, cuts the piece that holds the ring into two. Every accepted ring adds one
// domain, so two good rings make three. Rejected rings only leave a warning, which the caller
// reports later.
void IntermediateTargetsInterface::Steps::splitDomains(IntermediateTargetsInterface& o,
                                                       std::list<KrigingDomain>& domains,
                                                       std::vector<std::string>& warnings)
{
    korpo::HumanBodyModel& model = o.requireModel("buildDomains");
    vtkPolyData* surface = Steps::skin(o);
    vtkUnstructuredGrid* grid = Steps::mesh(o);
    vtkIdTypeArray* skinNid = Steps::nids(surface);
    std::unordered_map<vtkIdType, vtkIdType> skinIndexOfNode;
    // The metadata names nodes while the split works on point indices of the skin; this table
    // leads from one to the other.
    for (vtkIdType i = 0; i < skinNid->GetNumberOfValues(); ++i)
        skinIndexOfNode[skinNid->GetValue(i)] = i;

    KrigingDomain first;
    first.skinPart = vtkSmartPointer<vtkPolyData>::New();
    first.skinPart->DeepCopy(surface);
    // The whole mesh until the nodes are assigned to the pieces below: nothing writes to it, so
    // it is not copied.
    first.meshPart = grid;
    domains.push_back(first);

    const std::string& suffix = korpo::GenericMetadata::domainDecompositionBoundary;
    const korpo::GenericMetadatas metadata = model.metadata().genericmetadatas(); // a copy
    for (const auto& [name, gm] : metadata) {
        // The length test must come first: the sizes are unsigned, and the subtraction would wrap
        // around for a name shorter than the suffix.
        if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        auto reject = [&](const std::string& ending) {
            warnings.push_back("Model decomposition \"" + name + "\"" + ending);
        };
        auto ring = vtkSmartPointer<vtkIdList>::New();
        bool onSkin = true;
        for (korpo::Id node : gm.getNodeIdVec(model.fem())) {
            const auto it = skinIndexOfNode.find(static_cast<vtkIdType>(node));
            if (it == skinIndexOfNode.end()) {
                onSkin = false;
                break;
            }
            ring->InsertNextId(it->second);
        }
        // One node off the skin is enough to drop the entire ring; a partial ring is not tried.
        if (!onSkin) {
            reject(" is not valid and will be ignored: not all decomposing points are part of the skin.");
            continue;
        }
        // While there is one domain, its skin is a copy of the whole skin, so the ring's indices
        // fit it directly. Later the right piece has to be found and the indices translated to it.
        auto piece = domains.begin();
        if (domains.size() > 1) {
            // The first ring point decides the piece, and where pieces share that point the first
            // in the list is taken. An empty ring matches none and is rejected below.
            piece = std::find_if(domains.begin(), domains.end(), [&](const KrigingDomain& d) {
                vtkIdTypeArray* ids = originalPointIds(d.skinPart);
                return ring->GetNumberOfIds() > 0 && ids && ids->LookupValue(ring->GetId(0)) >= 0;
            });
            if (piece == domains.end()) {
                reject(" is not valid and will be ignored. The specified points were not found on the skin.");
                continue;
            }
            vtkIdTypeArray* ids = originalPointIds(piece->skinPart);
            // The inverse of the piece's ids, from whole-skin index to index in the piece. If the
            // piece holds ids {4, 7, 9}, ring point 9 becomes 2.
            std::unordered_map<vtkIdType, vtkIdType> own;
            for (vtkIdType i = 0; i < ids->GetNumberOfValues(); ++i)
                own.emplace(ids->GetValue(i), i);
            for (vtkIdType k = 0; k < ring->GetNumberOfIds(); ++k) {
                const auto it = own.find(ring->GetId(k));
                ring->SetId(k, it == own.end() ? 0 : it->second);
            }
        }
        auto halves = korpo::vtkSelectionTools::SplitMeshByVertexRing(piece->skinPart, ring, true);
        // The piece is still in the list at this point, so a ring that cannot be cut leaves the
        // domains as they were.
        if (!halves.first) {
            reject(
                " is not valid and will be ignored. The decomposition must be made of closed ring of manifold edges.");
            continue;
        }
        // The ids of the halves refer to the piece that was cut. Here they are led back to the
        // whole skin, which later rings and ownSkinPoints() expect: with piece ids {4, 7, 9}, a
        // half's id 2 becomes 9. For the first cut the piece is the whole skin and no step is
        // needed.
        if (domains.size() >= 2)
            for (vtkPolyData* half : {halves.first.Get(), halves.second.Get()}) {
                remapThrough(originalPointIds(half), originalPointIds(piece->skinPart));
                remapThrough(originalCellIds(half), originalCellIds(piece->skinPart));
            }
        // Only now can the piece go, since the remapping above still reads its arrays.
        domains.erase(piece);
        domains.push_back(KrigingDomain{halves.first, nullptr, nullptr, nullptr});
        domains.push_back(KrigingDomain{halves.second, nullptr, nullptr, nullptr});
    }
}

// The points of the domain's own skin lie on its surface: they belong to it.
std::vector<vtkIdType> IntermediateTargetsInterface::Steps::ownSkinPoints(const IntermediateTargetsInterface& o,
                                                                          const KrigingDomain& domain,
                                                                          vtkIdTypeArray* skinNid)
{
    std::vector<vtkIdType> own;
    // Each entry goes from piece point to whole-skin index, from there to node id and then to mesh
    // index. Negative entries have no origin and are skipped; a node that is absent from the mesh
    // makes meshIndexOf() throw.
    if (vtkIdTypeArray* whole = originalPointIds(domain.skinPart))
        for (vtkIdType k = 0; k < whole->GetNumberOfValues(); ++k)
            if (whole->GetValue(k) >= 0)
                own.push_back(meshIndexOf(o, skinNid->GetValue(whole->GetValue(k))));
    return own;
}

// Lists the mesh points of each piece, in the order of `skins`. It works only on its arguments,
// which lets it run beside the fields. A point claimed by several pieces is listed in each of
// them, and a point claimed by none goes to one piece by distance.
std::vector<std::vector<vtkIdType>>
IntermediateTargetsInterface::Steps::domainMembers(const std::vector<vtkSmartPointer<vtkPolyData>>& skins,
                                                   const std::vector<std::vector<vtkIdType>>& ownSkin,
                                                   vtkPoints* points)
{
    const vtkIdType count = points->GetNumberOfPoints();
    std::vector<char> assigned(static_cast<std::size_t>(count), 0);
    std::vector<std::vector<vtkIdType>> members;
    for (std::size_t d = 0; d < skins.size(); ++d) {
        std::vector<char> in = SurfaceEnclosure::selectEnclosed(skins[d], points);
        // Points that lie on the surface itself can fall either way in an enclosure test, so the
        // piece's own skin points are set regardless of its answer.
        for (vtkIdType i : ownSkin[d])
            in[static_cast<std::size_t>(i)] = 1;
        std::vector<vtkIdType> mine;
        for (vtkIdType i = 0; i < count; ++i)
            if (in[static_cast<std::size_t>(i)]) {
                mine.push_back(i);
                assigned[static_cast<std::size_t>(i)] = 1;
            }
        members.push_back(std::move(mine));
    }
    // Points enclosed by no piece go to the piece with the nearest skin point (the first on a tie).
    std::vector<vtkIdType> left;
    for (vtkIdType i = 0; i < count; ++i)
        if (!assigned[static_cast<std::size_t>(i)])
            left.push_back(i);
    if (!left.empty()) {
        // Built here and only read by the searches, which run side by side: this locator is made
        // for that (VTK's k-d tree is not, even one tree per thread). The points left are inside
        // the body, far from the skin: larger buckets than the default search faster.
        constexpr int kPointsPerBucket = 64;
        std::vector<vtkSmartPointer<vtkStaticPointLocator>> locators;
        for (vtkPolyData* skin : skins) {
            auto locator = vtkSmartPointer<vtkStaticPointLocator>::New();
            locator->SetNumberOfPointsPerBucket(kPointsPerBucket);
            locator->SetDataSet(skin);
            locator->BuildLocator();
            locators.push_back(locator);
        }
        // One slot per point, written only by that point's iteration, so the parallel loop needs
        // no lock. A slot that finds no nearest point stays at piece 0.
        std::vector<std::size_t> chosen(left.size(), 0);
        const auto leftCount = static_cast<std::int64_t>(left.size());
#pragma omp parallel for schedule(dynamic, 256)
        for (std::int64_t k = 0; k < leftCount; ++k) {
            double p[3];
            points->GetPoint(left[static_cast<std::size_t>(k)], p);
            double best = 1e299;
            for (std::size_t d = 0; d < locators.size(); ++d) {
                const vtkIdType near = locators[d]->FindClosestPoint(p);
                if (near < 0)
                    continue;
                double q[3];
                locators[d]->GetDataSet()->GetPoint(near, q);
                const double d2 = vtkMath::Distance2BetweenPoints(p, q);
                // Strictly less, so that on equal distances the earlier piece stays chosen.
                if (d2 < best) {
                    best = d2;
                    chosen[static_cast<std::size_t>(k)] = d;
                }
            }
        }
        // Done serially because several points may grow the same list. These points land behind
        // the enclosed ones, so a member list need not be in ascending order.
        for (std::size_t k = 0; k < left.size(); ++k)
            members[chosen[k]].push_back(left[k]);
    }
    return members;
}

void IntermediateTargetsInterface::Steps::giveDomainsMeshes(IntermediateTargetsInterface& o, vtkUnstructuredGrid* grid,
                                                            const std::vector<std::vector<vtkIdType>>& members)
{
    // The lists are matched to the domains by position alone, so the order of m_domains must be
    // the one the members were computed in.
    std::size_t d = 0;
    for (KrigingDomain& domain : o.m_domains) {
        const std::vector<vtkIdType>& mine = members[d++];
        const auto size = static_cast<vtkIdType>(mine.size());
        auto points = vtkSmartPointer<vtkPoints>::New();
        // Double precision has to be set before the storage is sized: the coordinates are written
        // below through a double pointer.
        points->SetDataTypeToDouble();
        points->SetNumberOfPoints(size);
        auto ids = vtkSmartPointer<vtkIdTypeArray>::New();
        ids->SetName("vtkOriginalPointIds");
        ids->SetNumberOfValues(size);
        // Each point writes its own entries.
        auto* xyz = static_cast<double*>(points->GetVoidPointer(0));
#pragma omp parallel for schedule(static)
        for (vtkIdType k = 0; k < size; ++k) {
            grid->GetPoint(mine[static_cast<std::size_t>(k)], xyz + 3 * k);
            ids->SetValue(k, mine[static_cast<std::size_t>(k)]);
        }
        // The piece gets points and their indices in the whole mesh but no cells.
        domain.meshPart = vtkSmartPointer<vtkUnstructuredGrid>::New();
        domain.meshPart->SetPoints(points);
        domain.meshPart->GetPointData()->AddArray(ids);
    }
}

void IntermediateTargetsInterface::Steps::giveDomainsLocators(IntermediateTargetsInterface& o)
{
    // A single domain covers the whole model, so it shares those locators instead of building its
    // own.
    if (o.m_domains.size() == 1) {
        o.m_domains.front().sourceLocator = o.m_wholeModel.sourceLocator;
        o.m_domains.front().targetLocator = o.m_wholeModel.targetLocator;
        return;
    }
    vtkPoints* targets = o.m_intermediateTargetPoints;
    for (KrigingDomain& domain : o.m_domains) {
        auto sourcePoints = vtkSmartPointer<vtkPoints>::New();
        sourcePoints->SetDataTypeToDouble();
        auto targetPoints = vtkSmartPointer<vtkPoints>::New();
        targetPoints->SetDataTypeToDouble();
        auto ids = vtkSmartPointer<vtkIdTypeArray>::New();
        ids->SetName("vtkOriginalPointIds");
        vtkIdTypeArray* meshIds = originalPointIds(domain.meshPart);
        const vtkIdType count = domain.meshPart ? domain.meshPart->GetNumberOfPoints() : 0;
        for (vtkIdType k = 0; k < count; ++k) {
            const vtkIdType meshIndex = meshIds ? meshIds->GetValue(k) : k;
            const auto it = o.m_meshToIntermediate.find(meshIndex);
            // Mesh points that are not control points have no intermediate index and are left out.
            if (it == o.m_meshToIntermediate.end())
                continue;
            sourcePoints->InsertNextPoint(o.m_intermediateSourcePoints->GetPoint(it->second));
            targetPoints->InsertNextPoint(targets->GetPoint(it->second));
            // The id stored is the intermediate index, which intermediateIndex() reads back from a
            // search result. If mesh point 57 is intermediate point 3 and is the first one found
            // here, locator point 0 carries the id 3. Sources, targets and ids grow together, so
            // one position means the same point in all three.
            ids->InsertNextValue(it->second);
        }
        // Cleared first, so that a domain left without control points does not keep locators over
        // earlier positions.
        domain.sourceLocator = domain.targetLocator = nullptr;
        if (ids->GetNumberOfValues() == 0)
            continue; // no intermediate control point: the domain contributes nothing
        domain.sourceLocator = locatorOver(sourcePoints, ids);
        domain.targetLocator = locatorOver(targetPoints, ids);
    }
}

} // namespace morva
