/*
 * Pairs source points with their closest target points and writes the index pairs, rerun as an
 * engine when inputs change. update turns the ROIs into slots (source indices) and candidates
 * (target indices), decides which distance terms count, brings the source into the target's frame
 * and starts the brute-force or the KdTree search. Both searches fill closestTargetIndex, one
 * entry per slot with kNoPair for no match, and writePairs turns it into the output. The distance,
 * rejection and bounding volume tests read members that update prepares, so they are valid only
 * after that. init comes first: it declares the data and calls reinit.
 */
#include "proximitylink/engine/ClosestPointEngine.h"
#include "sofa/core/visual/VisualParams.h"
#include "sofa/helper/AdvancedTimer.h"
#include "sofa/helper/accessor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sofa {
namespace component {
namespace engine {

namespace {
helper::OptionsGroup methodOptions()
{
    // The position in this list is the id that update switches on, so the order matters; 1, the
    // KdTree, is the default.
    helper::OptionsGroup g{"0 - Brute force", "1 - KdTree", "2 - Image"};
    g.setSelectedItem(1u);
    return g;
}

/// `a` after `b` (b applied first).
defaulttype::Rigid3dTypes::Coord compose(const defaulttype::Rigid3dTypes::Coord& a,
                                         const defaulttype::Rigid3dTypes::Coord& b)
{
    return {a.getOrientation().rotate(b.getCenter()) + a.getCenter(), a.getOrientation() * b.getOrientation()};
}

// From p' = R p + t follows p = R^-1 p' - R^-1 t, so the new centre is the old one rotated back
// and negated.
defaulttype::Rigid3dTypes::Coord inverse(const defaulttype::Rigid3dTypes::Coord& a)
{
    const auto q = a.getOrientation().inverse();
    return {-q.rotate(a.getCenter()), q};
}
} // namespace

template <class DataTypes>
ClosestPointEngine<DataTypes>::ClosestPointEngine()
    : d_sourceROI(
          initData(&d_sourceROI, "sourceROI",
                   "List of indices from source. If empty and sourceROISize is not set, all vertices are considered")),
      d_sourceROISize(initData(&d_sourceROISize, 0u, "sourceROISize",
                               "if set, resample 'sourceROISize' points and set the ROI accordingly")),
      d_targetROI(
          initData(&d_targetROI, "targetROI",
                   "List of indices from target. If empty and targetROISize is not set, all vertices are considered")),
      d_targetROISize(initData(&d_targetROISize, 0u, "targetROISize",
                               "if set, resample 'targetROISize' points and set the ROI accordingly")),
      d_rejectROI(initData(
          &d_rejectROI, "rejectROI",
          "List of indices from target (typically the border), that if selected, will cancel correspondences")),
      d_sourcePosition(initData(&d_sourcePosition, "sourcePosition", "source positions")),
      d_targetPosition(initData(&d_targetPosition, "targetPosition", "target positions")),
      d_weightPosition(initData(&d_weightPosition, Real(1), "weightPosition", "position weight")),
      d_sourceRigidPosition(
          initData(&d_sourceRigidPosition, Rigid(), "sourceRigidPosition",
                   "optional rigid offset of the provided source points to match simulated positions")),
      d_targetRigidPosition(
          initData(&d_targetRigidPosition, Rigid(), "targetRigidPosition",
                   "optional rigid offset of the provided target points to match simulated positions")),
      d_sourceNormal(initData(&d_sourceNormal, "sourceNormal", "source normals")),
      d_targetNormal(initData(&d_targetNormal, "targetNormal", "target normals")),
      d_weightNormal(initData(&d_weightNormal, Real(0), "weightNormal", "normal weight")),
      d_normalThreshold(initData(&d_normalThreshold, Real(-1), "normalThreshold",
                                 "threshold on normal dotproduct [-1,1] below which correspondences are ignored")),
      d_distanceThreshold(initData(&d_distanceThreshold, std::numeric_limits<Real>::max(), "distanceThreshold",
                                   "threshold on distance above which correspondences are ignored")),
      d_nbFeatures(initData(&d_nbFeatures, 0u, "nbFeatures", "number of features")),
      vd_sourceFeatures(this, "sourceFeature", "source feature"),
      vd_targetFeatures(this, "targetFeature", "target feature"),
      vd_weightFeatures(this, "weightFeature", "feature weight", Real(1)),
      d_cacheSize(initData(&d_cacheSize, 5u, "cacheSize",
                           "number of closest points used in kdtree cache to speed up closest point computation.")),
      d_useBV(initData(&d_useBV, false, "useBV", "filter out source points not in target bounding volume ?")),
      d_offsetBV(initData(&d_offsetBV, Real(0), "offsetBV", "Bounding volume dilation")),
      d_method(initData(&d_method, methodOptions(), "method", "method")),
      d_indexPairs(
          initData(&d_indexPairs, "indexPairs", "output list of closest point pairs (source index, target index)")),
      d_revertPairs(initData(&d_revertPairs, false, "revertPairs", "revert pair ordering?")),
      d_parallel(initData(&d_parallel, false, "parallel", "use openmp parallelisation?")),
      d_drawMode(initData(&d_drawMode, 0, "drawMode",
                          "The way springs will be drawn:\n- 0: None\n- 1: Line\n- 2:Cylinder\n- 3: Arrow.")),
      d_showArrowSize(initData(&d_showArrowSize, 0.01f, "showArrowSize", "size of the axis.")),
      d_kdTree(initData(&d_kdTree, "KdTree", "Optional KdTree structure"))
{
}

template <class DataTypes>
ClosestPointEngine<DataTypes>::~ClosestPointEngine() = default;

template <class DataTypes>
void ClosestPointEngine<DataTypes>::parse(core::objectmodel::BaseObjectDescription* arg)
{
    // The numbered feature fields must exist before the description's attributes are read.
    vd_sourceFeatures.parseSizeData(arg, d_nbFeatures);
    vd_targetFeatures.parseSizeData(arg, d_nbFeatures);
    vd_weightFeatures.parseSizeData(arg, d_nbFeatures);
    // Brings the three lists to nbFeatures entries each before the base class reads the attribute
    // values.
    resizeFeatures();
    Inherit1::parse(arg);
}

// Keeps the three feature lists equally long and registers their fields as engine inputs. It is
// called from parse, init and reinit, so repeated calls must do no harm.
template <class DataTypes>
void ClosestPointEngine<DataTypes>::resizeFeatures()
{
    const std::size_t n = d_nbFeatures.getValue();
    vd_sourceFeatures.resize(n);
    vd_targetFeatures.resize(n);
    vd_weightFeatures.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::string suffix = " (" + std::to_string(k + 1) + ")";
        vd_sourceFeatures[k]->setHelp("source feature" + suffix);
        vd_targetFeatures[k]->setHelp("target feature" + suffix);
        vd_weightFeatures[k]->setHelp("feature weight" + suffix);
    }
    if (getEngineOutputs().empty())
        return; // inputs are declared from `init` on
    const auto& inputs = getEngineInputs();
    // reinit comes here again after init, so fields that are already inputs are skipped instead of
    // being added twice.
    auto declare = [&](core::objectmodel::BaseData* d) {
        if (std::find(inputs.begin(), inputs.end(), d) == inputs.end())
            addInput(d);
    };
    for (std::size_t k = 0; k < n; ++k) {
        declare(vd_sourceFeatures[k]);
        declare(vd_targetFeatures[k]);
        declare(vd_weightFeatures[k]);
    }
}

// Declares the data and makes the first run through reinit. The parallel and drawing settings are
// not declared as inputs, since they leave the pairs unchanged.
template <class DataTypes>
void ClosestPointEngine<DataTypes>::init()
{
    for (core::objectmodel::BaseData* d : std::initializer_list<core::objectmodel::BaseData*>{
             &d_sourceROI, &d_sourceROISize, &d_targetROI, &d_targetROISize, &d_rejectROI, &d_sourcePosition,
             &d_targetPosition, &d_weightPosition, &d_sourceRigidPosition, &d_targetRigidPosition, &d_sourceNormal,
             &d_targetNormal, &d_weightNormal, &d_normalThreshold, &d_distanceThreshold, &d_nbFeatures})
        addInput(d);
    for (core::objectmodel::BaseData* d : std::initializer_list<core::objectmodel::BaseData*>{
             &d_cacheSize, &d_useBV, &d_offsetBV, &d_method, &d_revertPairs})
        addInput(d);
    addOutput(&d_indexPairs);
    // Has to follow addOutput: resizeFeatures takes a non-empty output list as the sign that the
    // feature fields may be registered.
    resizeFeatures();
    setDirtyValue();
    // update asks about these six one by one, to decide whether to renew the tree, the bounding
    // volume or the set of rejected indices.
    for (const core::objectmodel::BaseData* d : std::initializer_list<const core::objectmodel::BaseData*>{
             &d_targetPosition, &d_targetROI, &d_method, &d_useBV, &d_offsetBV, &d_rejectROI})
        trackData(*d);
    reinit();
}

// Does what update leaves out, namely fitting the feature lists to nbFeatures and resampling the
// ROIs, then runs update at once. The resampling overwrites the ROI data, so it has to come before
// update reads them.
template <class DataTypes>
void ClosestPointEngine<DataTypes>::reinit()
{
    if (notMuted())
        msg_info(this) << getName() << ": reinit";
    d_cacheSize.setDisplayed(d_method.getValue().getSelectedId() == 1);
    resizeFeatures();
    if (d_sourceROISize.isSet())
        resampleROI(true);
    if (d_targetROISize.isSet())
        resampleROI(false);
    if (notMuted()) {
        if (d_sourceRigidPosition.isSet())
            msg_info(this) << getName() << ": source is rigid";
        if (d_targetRigidPosition.isSet())
            msg_info(this) << getName() << ": target is rigid";
    }
    rejectIndices.clear();
    for (unsigned int i : d_rejectROI.getValue())
        rejectIndices.insert(i);
    d_targetPosition.setDirtyValue();
    d_indexPairs.setDirtyValue();
    update();
}

template <class DataTypes>
void ClosestPointEngine<DataTypes>::update()
{
    helper::ScopedAdvancedTimer timer("ClosestPointEngine");
    if (m_dataTracker.isDirty(d_rejectROI)) {
        rejectIndices.clear();
        for (unsigned int i : d_rejectROI.getValue())
            rejectIndices.insert(i);
    }
    // What changed is noted before the inputs are refreshed and the engine is marked clean. A
    // change of method counts as a moved target because the tree is not maintained while another
    // method is selected.
    const bool movingTarget = m_dataTracker.isDirty(d_targetPosition) || m_dataTracker.isDirty(d_targetROI) ||
                              m_dataTracker.isDirty(d_method);
    const bool updateBV = movingTarget || m_dataTracker.isDirty(d_useBV) || m_dataTracker.isDirty(d_offsetBV);
    updateAllInputsIfDirty();
    cleanDirty();

    const VecCoord& source = d_sourcePosition.getValue();
    const VecCoord& target = d_targetPosition.getValue();
    // ROI entries naming no point are left out (reported below), so every slot and candidate is valid.
    std::size_t badEntries = 0;
    // An empty ROI stands for all points, but one whose entries are all out of range gives an
    // empty list and so no pairs. With 3 points, {} gives 0, 1, 2, while {2, 7, 2} gives 2, 2 and
    // one bad entry: duplicates are kept, so a source point listed twice has two slots.
    auto slotsOf = [&](const VecIndex& roi, std::size_t count, VecIndex& out) {
        out.clear();
        if (roi.empty()) {
            for (std::size_t i = 0; i < count; ++i)
                out.push_back(unsigned(i));
            return;
        }
        for (unsigned int i : roi)
            if (i < count)
                out.push_back(i);
            else
                ++badEntries;
    };
    slotsOf(d_sourceROI.getValue(), source.size(), m_slots);
    slotsOf(d_targetROI.getValue(), target.size(), m_candidates);
    if (badEntries)
        msg_warning(this) << badEntries << " ROI entries name no point: skipped";

    // The old pairs are dropped before the early return, so that empty data gives an empty result.
    // writePairs later only appends.
    helper::WriteOnlyAccessor<Data<VecIndexPair>> pairs(d_indexPairs);
    pairs.clear();
    // Past this point there is a slot and a candidate, which bruteForceMethod needs for
    // m_candidates[0] and kdTreeMethod for dividing by the slot count.
    if (m_slots.empty() || m_candidates.empty())
        return;
    if (notMuted())
        msg_info(this) << getName() << ": update, moving target=" << (movingTarget ? 1 : 0);

    const std::size_t nbFeatures = vd_weightFeatures.size();
    usePosition = d_weightPosition.getValue() != 0;
    // Normals and features are indexed like the positions, so a list of another length switches
    // its term off instead of being read out of range.
    const bool normalsMatch =
        d_sourceNormal.getValue().size() == source.size() && d_targetNormal.getValue().size() == target.size();
    useNormal = d_weightNormal.getValue() != 0 && normalsMatch;
    // The dot product of two unit normals is not below -1, so the default threshold of -1 turns
    // the test off. The test does not depend on the normal weight.
    useNormalThreshold = d_normalThreshold.getValue() > -1 && normalsMatch;
    useFeature.assign(nbFeatures, 0);
    for (std::size_t k = 0; k < nbFeatures; ++k)
        useFeature[k] = vd_weightFeatures[k]->getValue() != 0 &&
                        vd_sourceFeatures[k]->getValue().size() == source.size() &&
                        vd_targetFeatures[k]->getValue().size() == target.size();

    // Switching useBV on is among the changes that lead here, as the volume is not maintained
    // while it is off.
    if (d_useBV.getValue() && updateBV) {
        updateTargetBoundingVolume();
        if (notMuted())
            msg_info(this) << getName() << ": update Bounding Volume";
    }
    // Comes before the searches, which read the source through sourcePositions and so expect the
    // moved copy to be current.
    udateOffsetedPosition();
    switch (d_method.getValue().getSelectedId()) {
    case 0:
        bruteForceMethod();
        break;
    case 1:
        // A tree linked from another component is not rebuilt when the target moves; kdTreeMethod
        // builds it only if it is empty.
        kdTreeMethod(movingTarget && !d_kdTree.getParent());
        break;
    default:
        break; // image method: no pairs
    }
}

// The source points as the searches see them: in the target's frame if a rigid offset is set,
// otherwise the raw data. In the first case only the entries named in m_slots are filled in.
template <class DataTypes>
const typename ClosestPointEngine<DataTypes>::VecCoord& ClosestPointEngine<DataTypes>::sourcePositions() const
{
    return m_rigid ? offsetSourcePositions : d_sourcePosition.getValue();
}

template <class DataTypes>
const typename ClosestPointEngine<DataTypes>::VecCoord& ClosestPointEngine<DataTypes>::sourceNormals() const
{
    return m_rigid ? offsetSourceNormals : d_sourceNormal.getValue();
}

// A weighted sum of squared differences, not a plain distance; the flags set by update say which
// terms count. Points 2 apart with position weight 1 give 4, and opposite unit normals with weight
// 0.5 add 0.5 * 4 = 2, so the result is 6.
template <class DataTypes>
typename ClosestPointEngine<DataTypes>::Real ClosestPointEngine<DataTypes>::getDistance(unsigned int i,
                                                                                        unsigned int j) const
{
    Real d = 0;
    if (usePosition)
        d += d_weightPosition.getValue() * (sourcePositions()[i] - d_targetPosition.getValue()[j]).norm2();
    if (useNormal)
        d += d_weightNormal.getValue() * (sourceNormals()[i] - d_targetNormal.getValue()[j]).norm2();
    for (std::size_t k = 0; k < useFeature.size(); ++k)
        if (useFeature[k]) {
            const Real diff = vd_sourceFeatures[k]->getValue()[i] - vd_targetFeatures[k]->getValue()[j];
            d += vd_weightFeatures[k]->getValue() * diff * diff;
        }
    return d;
}

// Tests a finished match. A rejected source point gets no pair at all rather than its next-best
// target, which is how the reject ROI drops points that match the border.
template <class DataTypes>
bool ClosestPointEngine<DataTypes>::isRejected(unsigned int i, unsigned int j) const
{
    if (rejectIndices.count(j))
        return true;
    // getDistance is squared and weighted, so the threshold is squared too. A limit of 3 allows up
    // to 9; points 2 apart with position weight 4 and no other term give 16 and are rejected. The
    // default, the largest Real, overflows to infinity when squared and rejects nothing.
    const Real threshold = d_distanceThreshold.getValue();
    if (getDistance(i, j) > threshold * threshold)
        return true;
    if (useNormalThreshold && sourceNormals()[i] * d_targetNormal.getValue()[j] < d_normalThreshold.getValue())
        return true;
    return false;
}

// Projects a point on nine axes: x, y, z and the sum and difference of each two of them. For (1,
// 2, 3) this gives 1, 2, 3, 3, -1, 4, -2, 5, -1. The diagonal axes cut off the edges of the plain
// box, for a closer fit.
template <class DataTypes>
void ClosestPointEngine<DataTypes>::getBVCoord(BVCoord& out, const Coord& p)
{
    out = {p[0], p[1], p[2], p[0] + p[1], p[0] - p[1], p[0] + p[2], p[0] - p[2], p[1] + p[2], p[1] - p[2]};
}

// Takes the smallest and largest projections over all target points, including those outside the
// target ROI.
template <class DataTypes>
void ClosestPointEngine<DataTypes>::updateTargetBoundingVolume()
{
    const VecCoord& target = d_targetPosition.getValue();
    targetBVMin.fill(0);
    targetBVMax.fill(0);
    BVCoord c;
    for (std::size_t i = 0; i < target.size(); ++i) {
        getBVCoord(c, target[i]);
        for (int k = 0; k < 9; ++k) {
            // The first point replaces the zeros, which would otherwise stretch the volume to the
            // origin.
            targetBVMin[k] = i == 0 ? c[k] : std::min(targetBVMin[k], c[k]);
            targetBVMax[k] = i == 0 ? c[k] : std::max(targetBVMax[k], c[k]);
        }
    }
    const Real d = d_offsetBV.getValue();
    for (int k = 0; k < 9; ++k) {
        // Diagonal axes such as (1, 1, 0) have length sqrt(2), so moving a point by d along one
        // changes x + y by sqrt(2) * d. For d = 1 the margin is 1 on x and about 1.414 on x + y.
        const Real dk = k < 3 ? d : Real(std::sqrt(2.0)) * d;
        targetBVMin[k] -= dk;
        targetBVMax[k] += dk;
    }
}

// A cheap test ahead of the search. The bounds are inclusive, and with a non-negative offsetBV a
// point within that distance of some target point passes, rounding aside.
template <class DataTypes>
bool ClosestPointEngine<DataTypes>::isInBoundingVolume(unsigned int i) const
{
    BVCoord c;
    getBVCoord(c, sourcePositions()[i]);
    for (int k = 0; k < 9; ++k)
        if (c[k] < targetBVMin[k] || c[k] > targetBVMax[k])
            return false;
    return true;
}

// Moves the source into the target's frame instead of moving both sets, so the target points and
// the tree built on them stay as they are. A rigid motion changes neither distances nor dot
// products of normals.
template <class DataTypes>
void ClosestPointEngine<DataTypes>::udateOffsetedPosition()
{
    m_rigid = d_sourceRigidPosition.isSet() || d_targetRigidPosition.isSet();
    if (!m_rigid)
        return;
    // The source offset is applied first, then the target offset is undone. Without rotation,
    // centres (5, 0, 0) and (2, 0, 0) give a shift of (3, 0, 0), so source point (1, 0, 0) is
    // compared as (4, 0, 0).
    const Rigid T = compose(inverse(d_targetRigidPosition.getValue()), d_sourceRigidPosition.getValue());
    const VecCoord& source = d_sourcePosition.getValue();
    const VecCoord& normals = d_sourceNormal.getValue();
    offsetSourcePositions.resize(source.size());
    offsetSourceNormals.resize(normals.size());
    // Only slots are transformed, so other entries of the copies must not be read.
    for (unsigned int i : m_slots) {
        offsetSourcePositions[i] = T.getCenter() + T.getOrientation().rotate(source[i]);
        if (i < normals.size())
            offsetSourceNormals[i] = T.getOrientation().rotate(normals[i]);
    }
}

// Compares each slot with every candidate by the full weighted distance, so here normals and
// features steer the choice. The cost grows with slots times candidates.
template <class DataTypes>
void ClosestPointEngine<DataTypes>::bruteForceMethod()
{
    const long slots = long(m_slots.size());
    closestTargetIndex.assign(m_slots.size(), kNoPair);
    const bool useBV = d_useBV.getValue();
#pragma omp parallel for schedule(static) if (d_parallel.getValue() && slots > 0)
    // Each pass writes only its own entry of closestTargetIndex and otherwise reads shared data,
    // so no locks are needed.
    for (long j = 0; j < slots; ++j) {
        const unsigned int i = m_slots[std::size_t(j)];
        if (useBV && !isInBoundingVolume(i))
            continue;
        unsigned int best = m_candidates[0];
        Real bestDistance = getDistance(i, best);
        for (std::size_t c = 1; c < m_candidates.size(); ++c) {
            const Real d = getDistance(i, m_candidates[c]);
            // Strictly less, so among equally close candidates the first in m_candidates wins.
            if (d < bestDistance) {
                bestDistance = d;
                best = m_candidates[c];
            }
        }
        if (!isRejected(i, best))
            closestTargetIndex[std::size_t(j)] = best;
    }
    writePairs();
}

// Looks up the nearest target by position in the tree, with an optional neighbour cache per slot
// that is kept from one update to the next.
template <class DataTypes>
void ClosestPointEngine<DataTypes>::kdTreeMethod(bool rebuild)
{
    // The tree is queried with positions only. These messages do not stop the search, and
    // isRejected still applies the full weighted distance to the match.
    if (useNormal)
        msg_error(this) << getName() << ": normals not supported in KdTree method";
    if (d_nbFeatures.getValue() != 0)
        msg_error(this) << getName() << ": features not supported in KdTree method";
    const std::size_t slots = m_slots.size();
    const unsigned int cacheSize = d_cacheSize.getValue();
    // The cache needs at least two candidates to bound the others; with fewer, plain queries.
    const bool useCache = cacheSize > 1 && m_candidates.size() > 1;
    if (!useCache) {
        cachedNeighbours.clear();
        cacheUpperBound.clear();
        cacheLowerBound.clear();
        cachePreviousPosition.clear();
    } else {
        cachedNeighbours.resize(slots);
        // Cached neighbours belong to slots, so when the number of slots changes they are all
        // emptied.
        if (cacheUpperBound.size() != slots)
            for (auto& s : cachedNeighbours)
                s.clear();
        cacheUpperBound.resize(slots);
        cacheLowerBound.resize(slots);
        cachePreviousPosition.resize(slots);
    }
    const VecCoord& target = d_targetPosition.getValue();
    if (rebuild || d_kdTree.getValue().isEmpty()) {
        KDT* tree = d_kdTree.beginEdit();
        tree->build(target, m_candidates);
        d_kdTree.endEdit();
        // Neighbours found in the previous tree may no longer be the nearest, so every slot starts
        // afresh.
        for (auto& s : cachedNeighbours)
            s.clear();
        if (notMuted())
            msg_info(this) << getName() << ": updated KdTree and cleared cache";
    }
    const KDT& tree = d_kdTree.getValue();
    const VecCoord& S = sourcePositions();
    closestTargetIndex.assign(slots, kNoPair);
    const bool log = notMuted();
    // Chars rather than vector<bool>, whose packed bits several threads could not write at once.
    // It stays empty when logging is off.
    std::vector<char> answeredByCache(log ? slots : 0, 0);
    const bool useBV = d_useBV.getValue();
#pragma omp parallel for schedule(static) if (d_parallel.getValue() && slots > 0)
    for (long lj = 0; lj < long(slots); ++lj) {
        const std::size_t j = std::size_t(lj);
        const unsigned int i = m_slots[j];
        if (useBV && !isInBoundingVolume(i))
            continue;
        int candidate = -1;
        if (useCache) {
            const bool cached = tree.getNClosestCached(cachedNeighbours[j], cacheUpperBound[j], cacheLowerBound[j],
                                                       cachePreviousPosition[j], S[i], target, cacheSize);
            // With an empty set the candidate stays -1, and the slot keeps kNoPair.
            if (!cachedNeighbours[j].empty())
                candidate = int(cachedNeighbours[j].begin()->second);
            if (log)
                answeredByCache[j] = cached ? 1 : 0;
        } else {
            candidate = tree.getClosest(S[i], target);
        }
        if (candidate >= 0 && !isRejected(i, unsigned(candidate)))
            closestTargetIndex[j] = unsigned(candidate);
    }
    writePairs();
    // Whole percentages: 8 slots with 6 pairs give (800 - 600) / 8 = 25% rejected, and 3 of those
    // pairs from the cache give 300 / 6 = 50%. Points outside the bounding volume count as
    // rejected. Without pairs the second figure is left out, as it would divide by zero.
    if (log) {
        const std::size_t written = d_indexPairs.getValue().size();
        std::size_t inCache = 0;
        for (std::size_t j = 0; j < slots; ++j)
            if (closestTargetIndex[j] != kNoPair && answeredByCache[j])
                ++inCache;
        auto info = msg_info(this);
        info << getName() << ": \t" << (100 * slots - 100 * written) / slots << "%\t rejected";
        if (written)
            info << ", \t" << 100 * inCache / written << "%\t in cache";
    }
}

// Runs after the parallel loop, so the pairs come in slot order however the threads were
// scheduled. Source 4 matched with target 9 is written as (4, 9), or as (9, 4) when reverted.
template <class DataTypes>
void ClosestPointEngine<DataTypes>::writePairs()
{
    helper::WriteOnlyAccessor<Data<VecIndexPair>> pairs(d_indexPairs);
    const bool revert = d_revertPairs.getValue();
    for (std::size_t j = 0; j < m_slots.size(); ++j) {
        if (closestTargetIndex[j] == kNoPair)
            continue;
        const int s = int(m_slots[j]), t = int(closestTargetIndex[j]);
        pairs.push_back(revert ? defaulttype::Vec2i(t, s) : defaulttype::Vec2i(s, t));
    }
}

// Adds one seed to the sampling. `distances` holds each point's squared distance to its nearest
// seed so far and must start at the largest Real; both lists must be as long as `positions`. On a
// tie the earlier seed keeps the point.
template <class DataTypes>
void ClosestPointEngine<DataTypes>::updateVoronoi(helper::vector<Real>& distances, VecIndex& cells,
                                                  const VecCoord& positions, unsigned int seed)
{
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const Real d = (positions[i] - positions[seed]).norm2();
        if (d < distances[i]) {
            distances[i] = d;
            cells[i] = seed;
        }
    }
}

// Farthest-point sampling: starting from point 0, it repeatedly adds the point farthest from the
// seeds chosen so far. For points at 0, 1, 4 and 10 on a line and n = 3, the squared distances 0,
// 1, 16, 100 select index 3, then 0, 1, 16, 0 select index 2, so the ROI is 0, 3, 2.
template <class DataTypes>
void ClosestPointEngine<DataTypes>::resampleROI(bool source)
{
    const unsigned int n = source ? d_sourceROISize.getValue() : d_targetROISize.getValue();
    if (n == 0)
        return;
    const VecCoord& P = source ? d_sourcePosition.getValue() : d_targetPosition.getValue();
    helper::WriteOnlyAccessor<Data<VecIndex>> roi(source ? d_sourceROI : d_targetROI);
    roi.clear();
    // Asking for as many points as there are, or more, selects them all. It also covers an empty
    // position list, so point 0 exists below.
    if (n >= P.size()) {
        for (std::size_t i = 0; i < P.size(); ++i)
            roi.push_back(unsigned(i));
        return;
    }
    helper::vector<Real> distances(P.size(), std::numeric_limits<Real>::max());
    VecIndex cells(P.size(), 0);
    roi.push_back(0u);
    updateVoronoi(distances, cells, P, 0);
    while (roi.size() < n) {
        const auto farthest = std::max_element(distances.begin(), distances.end()); // first of equal maxima
        // The remaining points all coincide with seeds, so the ROI ends up shorter than n rather
        // than holding duplicates.
        if (*farthest == 0)
            break;
        const unsigned int seed = unsigned(farthest - distances.begin());
        roi.push_back(seed);
        updateVoronoi(distances, cells, P, seed);
    }
    if (notMuted())
        msg_info(this) << getName() << ": resampling of " << n << (source ? " source" : " target") << " points done";
}

// Draws the stored pairs with each set under its own rigid offset, not in the target's frame used
// by the search.
template <class DataTypes>
void ClosestPointEngine<DataTypes>::draw(const core::visual::VisualParams* vparams)
{
    const int mode = d_drawMode.getValue();
    if (mode == 0)
        return;
    const VecCoord& source = d_sourcePosition.getValue();
    const VecCoord& target = d_targetPosition.getValue();
    const bool revert = d_revertPairs.getValue();
    const Rigid& sr = d_sourceRigidPosition.getValue();
    const Rigid& tr = d_targetRigidPosition.getValue();
    std::vector<defaulttype::Vec3d> points;
    for (const auto& p : d_indexPairs.getValue()) {
        // Undoes the reverted order. The positions may have shrunk since the pairs were computed,
        // so the indices are checked again.
        const int s = revert ? p[1] : p[0], t = revert ? p[0] : p[1];
        if (s < 0 || t < 0 || std::size_t(s) >= source.size() || std::size_t(t) >= target.size())
            continue;
        points.push_back(sr.getCenter() + sr.getOrientation().rotate(source[std::size_t(s)]));
        points.push_back(tr.getCenter() + tr.getOrientation().rotate(target[std::size_t(t)]));
    }
    const helper::types::RGBAColor color(0, 1, 0.5f, 1);
    auto* tool = vparams->drawTool();
    const float size = d_showArrowSize.getValue();
    // Lines read `points` two by two as segments and serve as the fallback for a zero size.
    // Otherwise mode 2 gives cylinders and other modes give arrows, from target to source.
    if (size == 0 || mode == 1) {
        tool->drawLines(points, 1.f, color);
        return;
    }
    for (std::size_t k = 0; k + 1 < points.size(); k += 2) {
        if (mode == 2)
            tool->drawCylinder(points[k + 1], points[k], size, color, 16);
        else
            tool->drawArrow(points[k + 1], points[k], size, color, 16);
    }
}

// The member definitions are in this source file, so another DataTypes needs its own instantiation
// here; getBVCoord requires coordinates with three components.
template class ClosestPointEngine<defaulttype::Vec3dTypes>;

} // namespace engine
} // namespace component
} // namespace sofa
