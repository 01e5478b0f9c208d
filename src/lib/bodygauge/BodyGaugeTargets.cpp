// Targets and the control-point hand-over to the kriging parameters object.
#include "bodygauge/BodyGauge.h"

#include "bodygauge/AnthropoBodyDimension.h"
#include "bodygauge/AbstractAnthropoComponentNode.h"

#include "deformation/IntermediateTargetsInterface.h"
#include "korpo/HumanBodyModel.h"
#include "korpo/LandmarkTarget.h"
#include "ontobase/ontobase.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace morva::anthropometricmodel {

// Turns a missing body model into an error that names the calling operation; callers can use the
// returned reference without a null test.
korpo::HumanBodyModel& BodyGauge::requireModel(const char* operation) const
{
    if (!m_model)
        throw std::runtime_error(std::string("BodyGauge::") + operation +
                                 ": no body model is attached to the anthropometric model (setModel)");
    return *m_model;
}

// Calls f once for each pairing of a dimension with a component it weights. A section weighted by
// two dimensions is therefore passed twice, and a component no dimension weights is not passed at
// all.
template <class F>
void BodyGauge::forEachWeighted(F f) const
{
    for (const auto& entry : m_dimensions)
        for (const auto& weighted : entry.second->sortedComponents())
            f(weighted.first);
}

// The kriging object must refer to the same body as the gauge, so both are switched together, and
// then everything worked out from the former body is dropped. Null detaches the body; operations
// that go through requireModel then throw.
void BodyGauge::setModel(korpo::HumanBodyModel* model)
{
    m_model = model;
    m_krigingInterface->setRefKORPO(model);
    resetModel();
}

void BodyGauge::resetModel()
{
    for (const auto& entry : m_components)
        entry.second->resetComponent();
    m_krigingInterface->resetControlPoints();
    // The free landmark sources are positions read from the body, so they do not hold for another
    // one. Both maps are cleared together because gatherControlPoints looks up a source for each
    // target.
    m_freeLandmarksSource.clear();
    m_freeLandmarksTargets.clear();
    m_lastSourceMTime = noStamp;
}

// Null is ignored to keep the member always set. Resetting the source stamp makes the next
// updateControlPoints hand over sources and targets to the new object, not just targets.
void BodyGauge::setKrigingInterface(std::shared_ptr<IntermediateTargetsInterface> krigingInterface)
{
    if (!krigingInterface)
        return;
    m_krigingInterface = std::move(krigingInterface);
    m_lastSourceMTime = noStamp;
}

void BodyGauge::setScalingRelative(const bool& relative)
{
    for (const auto& entry : m_dimensions)
        entry.second->setScalingRelative(relative);
}

void BodyGauge::clearTargetsValue()
{
    // A value of -1.0 stands for no target, as it does when a stature cannot be spread.
    for (const auto& entry : m_dimensions)
        entry.second->setTargetValue(-1.0);
    for (const auto& entry : m_components)
        entry.second->clearLandmarksTarget();
    m_freeLandmarksSource.clear();
    m_freeLandmarksTargets.clear();
    m_lastTargetMTime = noStamp;
}

// Matches the targets to landmarks of the body, offers them to the components, and keeps those no
// component used as free landmarks, which become control points of their own. Returns the target
// names the body has no landmark for; incomplete or non-finite coordinates throw instead.
std::list<std::string> BodyGauge::setLandmarksTarget(const std::list<korpo::LandmarkTarget>& targets)
{
    const korpo::HumanBodyModel& model = requireModel("setLandmarksTarget");
    const korpo::Metadata& metadata = model.metadata();
    std::list<std::string> unmatched;
    std::map<std::string, Landmarkconstraint> matched;
    for (const korpo::LandmarkTarget& target : targets) {
        const korpo::TargetValueMap& values = target.value();
        if (values.size() != 3)
            throw std::runtime_error("[FAILED] Set target landmarks for segment: \nTarget coordinates for landmark " +
                                     target.name() + " is incomplete.\n");
        Eigen::Vector3d position = Eigen::Vector3d::Zero();
        for (unsigned axis = 0; axis < 3; ++axis) {
            const auto it = values.find(axis);
            position[axis] = it == values.end() ? 0.0 : it->second;
        }
        // One NaN or infinite coordinate would otherwise spread through the means and the kriging
        // system.
        if (!position.allFinite())
            throw std::runtime_error("[FAILED] Set target landmarks for segment: \nTarget coordinates for landmark " +
                                     target.name() + " are not finite numbers.\n");
        // A name the ontology knows is replaced by its synonyms, and the first one in the list
        // that the body has is taken; any other name must match the body's landmark exactly.
        std::vector<std::string> candidates{target.name()};
        if (ontobase::isLandmark(target.name()))
            candidates = ontobase::getSynonymList(target.name(), false);
        const auto found = std::find_if(candidates.begin(), candidates.end(),
                                        [&](const std::string& name) { return metadata.hasLandmark(name); });
        if (found == candidates.end()) {
            unmatched.push_back(target.name());
            continue;
        }
        // Entries are keyed by the body's own landmark name, so two targets given under synonyms
        // of one landmark share an entry and the later one wins.
        Landmarkconstraint& constraint = matched[*found];
        constraint.landmark = *found;
        constraint.useBone = target.getKrigingUseBone();
        constraint.useSkin = target.getKrigingUseSkin();
        constraint.target = position;
    }
    // Collects the landmarks the components took, so that the loop below does not hand them over a
    // second time as free ones.
    std::set<std::string> used;
    for (const auto& entry : m_components)
        if (!entry.second->setLandmarksTarget(matched, used))
            throw std::runtime_error(
                "[FAILED] Set target landmarks for segment: \nMissing landmarks target to fully describe the segment " +
                entry.first + ".\n");
    for (const std::string& name : used)
        m_segmentLandmarksTargets[name] = matched.at(name);
    m_freeLandmarksSource.clear();
    m_freeLandmarksTargets.clear();
    for (const auto& entry : matched)
        if (!used.count(entry.first) && metadata.hasLandmark(entry.first)) {
            m_freeLandmarksTargets[entry.first] = entry.second;
            // The source position is read now, from the body as it is at this call, and is not
            // refreshed by later gatherings.
            m_freeLandmarksSource[entry.first] = metadata.landmark(entry.first).position(model.fem());
        }
    // Free landmarks carry no stamp that updateControlPoints compares, so a full gathering is
    // forced here to bring them in.
    m_lastSourceMTime = noStamp;
    return unmatched;
}

namespace {

// Sources closer than this fraction of the gathered points' extent count as one point.
constexpr double coincidentControlPointTolerance = 1e-6;

void appendColumns(korpo::ControlPt3dCont& points, const Matrix3X& columns)
{
    for (Eigen::Index i = 0; i < columns.cols(); ++i)
        points.emplace_back(columns.col(i));
}

} // namespace

// A source point with its target and its bone and skin association. merged counts the points
// averaged into target and starts at 1, for the point itself.
struct BodyGauge::GatheredPair
{
    Eigen::Vector3d source;
    Eigen::Vector3d target;
    double bone = 0.0;
    double skin = 0.0;
    int merged = 1;
};

// A component that several dimensions weigh (a section with a circumference and a depth) would
// hand over its points once per dimension, and a section's extreme points can fall on one corner:
// equal sources of one association make the kriging system singular. Such a point is handed over
// once, at the mean of its targets (a source cannot go two places; the mean is what a nugget would
// settle on).
std::vector<BodyGauge::GatheredPair> BodyGauge::gatheredPairs(korpo::HumanBodyModel* model, unsigned kindMask) const
{
    std::vector<GatheredPair> pairs;
    std::set<const AbstractAnthropoComponentNode*> seen;
    forEachWeighted([&](AbstractAnthropoComponentNode* node) {
        // insert(node).second is false for a component already visited, which keeps one that
        // several dimensions weight from being gathered again.
        if (!node->isDefined() || !(node->type() & kindMask) || !seen.insert(node).second)
            return;
        const Matrix3X source = node->getComponentControlPoints(model);
        const Matrix3X& target = node->getComponentControlPointsTarget(model);
        // Points are paired by column, so a component whose source and target counts differ is
        // left out as a whole.
        if (source.cols() != target.cols())
            return;
        for (Eigen::Index i = 0; i < source.cols(); ++i)
            pairs.push_back({source.col(i), target.col(i), node->getControlPointParameter(USED_BONE),
                             node->getControlPointParameter(USED_SKIN)});
    });
    if (pairs.empty())
        return pairs;
    Eigen::AlignedBox3d box;
    for (const GatheredPair& p : pairs)
        box.extend(p.source);
    // The tolerance follows the size of the point cloud but has a floor: an extent of 1800 gives
    // 0.0018, while an extent of 0.5 still gives 0.000001.
    const double tolerance = coincidentControlPointTolerance * std::max(1.0, box.diagonal().norm());
    std::vector<GatheredPair> kept;
    for (const GatheredPair& p : pairs) {
        const auto same = std::find_if(kept.begin(), kept.end(), [&](const GatheredPair& k) {
            // Points at one place but with different bone or skin association stay separate. The
            // comparison is with the source kept first, which does not move as others are merged
            // into it.
            return k.bone == p.bone && k.skin == p.skin && (k.source - p.source).norm() <= tolerance;
        });
        if (same == kept.end()) {
            kept.push_back(p);
            continue;
        }
        ++same->merged;
        // A running mean, with merged already counting the new point: targets 10, 20 and 60 give
        // 10, then 10 + 10/2 = 15, then 15 + 45/3 = 30.
        same->target += (p.target - same->target) / same->merged;
    }
    return kept;
}

// Rebuilds both point sets from scratch. Points, associations and weights are parallel lists, so
// the loops must push to them in the same order for the entries to belong together.
void BodyGauge::gatherControlPoints(unsigned kindMask)
{
    korpo::HumanBodyModel* model = &requireModel("gatherControlPoints");
    m_controlPointsSource.clear(model->fem());
    m_controlPointsTarget.clear(model->fem());
    m_controlPointsSource.setControlPointRole(korpo::InteractionControlPoint::SOURCE);
    m_controlPointsTarget.setControlPointRole(korpo::InteractionControlPoint::TARGET);
    std::vector<double>& bones = m_controlPointsSource.getAssociationBones();
    std::vector<double>& skin = m_controlPointsSource.getAssociationSkin();
    std::vector<double>& weights = m_controlPointsSource.getWeight();
    for (const GatheredPair& p : gatheredPairs(model, kindMask)) {
        m_controlPointsSource.getControlPt3dCont().push_back(p.source);
        m_controlPointsTarget.getControlPt3dCont().push_back(p.target);
        bones.push_back(p.bone);
        skin.push_back(p.skin);
        weights.push_back(m_globalNugget);
    }
    // Free landmarks follow the component points, in name order and whatever kindMask says.
    // gatherTargetControlPoints must keep this order, or targets would be paired with the wrong
    // sources.
    for (const auto& entry : m_freeLandmarksTargets) {
        m_controlPointsSource.getControlPt3dCont().push_back(m_freeLandmarksSource.at(entry.first));
        bones.push_back(entry.second.useBone);
        skin.push_back(entry.second.useSkin);
        m_controlPointsTarget.getControlPt3dCont().push_back(entry.second.target);
    }
    // Both sets describe the same pairs, so the target takes over the association and weights
    // gathered for the source.
    m_controlPointsTarget.setAssociation(bones, skin);
    m_controlPointsTarget.setWeights(weights);
}

// Refreshes the targets alone, for use after a full gathering with the same kindMask: another mask
// would select other components and break the pairing with the sources handed over before.
void BodyGauge::gatherTargetControlPoints(unsigned kindMask)
{
    korpo::HumanBodyModel* model = &requireModel("gatherTargetControlPoints");
    m_controlPointsTarget.clear(model->fem());
    m_controlPointsTarget.setControlPointRole(korpo::InteractionControlPoint::TARGET);
    std::vector<double>& bones = m_controlPointsTarget.getAssociationBones();
    std::vector<double>& skin = m_controlPointsTarget.getAssociationSkin();
    std::vector<double>& weights = m_controlPointsTarget.getWeight();
    // The sources did not change since the full gathering: the same selection and merging pairs
    // the targets with the sources handed over then.
    for (const GatheredPair& p : gatheredPairs(model, kindMask)) {
        m_controlPointsTarget.getControlPt3dCont().push_back(p.target);
        bones.push_back(p.bone);
        skin.push_back(p.skin);
        weights.push_back(m_globalNugget);
    }
    for (const auto& entry : m_freeLandmarksTargets) {
        bones.push_back(entry.second.useBone);
        skin.push_back(entry.second.useSkin);
        m_controlPointsTarget.getControlPt3dCont().push_back(entry.second.target);
    }
}

// Hands over only what changed. With both stored stamps at 5, a source stamp of 7 leads to a full
// gathering, a source still at 5 with a target at 9 refreshes the targets only, and unchanged
// stamps hand over nothing.
void BodyGauge::updateControlPoints()
{
    korpo::HumanBodyModel* model = &requireModel("updateControlPoints");
    ModificationStamp source = noStamp, target = noStamp;
    forEachWeighted([&](AbstractAnthropoComponentNode* node) {
        // The result is not used: the call comes first so that the stamps read after it reflect
        // the component's current target points.
        node->getComponentControlPointsTarget(model);
        source = std::max(source, node->getSourceMTime());
        target = std::max(target, node->getTargetMTime());
    });
    // Tested before the target stamp because a full gathering hands over the targets as well.
    if (!m_krigingInterface->hasControlPoints() || m_lastSourceMTime < source) {
        gatherControlPoints(allComponentKinds);
        m_krigingInterface->setControlPoints(m_controlPointsSource, m_controlPointsTarget);
    } else if (m_lastTargetMTime < target) {
        gatherTargetControlPoints(allComponentKinds);
        m_krigingInterface->setTargetControlPoints(m_controlPointsTarget);
    }
    // Stored only after the hand-over, so if gathering throws, the old stamps remain and the next
    // call tries again.
    m_lastSourceMTime = source;
    m_lastTargetMTime = target;
}

// Gives the raw points of the components, without the merging of gatheredPairs and without the
// free landmarks. A component weighted by two dimensions contributes its points twice.
void BodyGauge::getControlPoints(std::vector<Eigen::Vector3d>& source, std::vector<Eigen::Vector3d>& target,
                                 unsigned kindMask)
{
    korpo::HumanBodyModel* model = &requireModel("getControlPoints");
    source.clear();
    target.clear();
    forEachWeighted([&](AbstractAnthropoComponentNode* node) {
        if (!node->isDefined() || !(node->type() & kindMask))
            return;
        appendColumns(source, node->getComponentControlPoints(model));
        appendColumns(target, node->getComponentControlPointsTarget(model));
    });
}

} // namespace morva::anthropometricmodel
