// Stature targets: spread over the lengths of the segments a stature dimension weights.
//
// A stature is not a segment of its own: the body's height is made of the segments along it
// (legs, trunk) and of parts no length dimension stretches (the head above the trunk, the foot
// below the ankle, the joints between segments). Scaling the reference segment itself would
// conflict with the segments pinned at the same landmarks, so the target becomes length targets of
// the weighted segments, and the anthropometric model's own target geometry tells what stature
// they give: the two landmarks are followed on the segments that carry them as via points.
#include "bodygauge/BodyGauge.h"

#include "bodygauge/AnthropoBodyDimension.h"
#include "bodygauge/AnthropoBodySegment.h"

#include <cmath>
#include <stdexcept>

namespace morva::anthropometricmodel {

namespace {

struct Scalable
{
    AnthropoBodyDimension* dimension;
    double weight;
    double value;
};

// A landmark of the stature followed on a segment that carries it.
struct Carried
{
    AnthropoBodySegment* segment = nullptr;
    Eigen::Index column = -1;
};

std::string joinedNames(const std::set<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : " ") + name;
    return text;
}

double factorOf(const Scalable& s, double t)
{
    return 1.0 + s.weight * t;
}

} // namespace

std::vector<BodyGauge::StatureSpread> BodyGauge::spreadStatureTargets()
{
    requireModel("spreadStatureTargets");
    std::vector<StatureSpread> records;
    for (const auto& entry : m_dimensions) {
        AnthropoBodyDimension& stature = *entry.second;
        if (stature.getType() != STATURE || !stature.isTargetValueDefined())
            continue;
        StatureSpread spread;
        spread.dimension = entry.first;
        spreadStature(stature, spread);
        records.push_back(std::move(spread));
    }
    return records;
}

void BodyGauge::spreadStature(AnthropoBodyDimension& stature, StatureSpread& spread)
{
    korpo::HumanBodyModel* model = m_model;
    std::vector<Scalable> scalable;
    auto fail = [&](const std::string& why) {
        for (const Scalable& s : scalable)
            s.dimension->setTargetValue(-1.0);
        stature.setTargetValue(-1.0);
        spread.scaled.clear();
        spread.failure = why;
    };
    const auto* reference = dynamic_cast<AnthropoBodySegment*>(stature.referenceComponent());
    if (!reference || !stature.isDefined() || reference->getLandmarks().size() < 2)
        return fail("its reference segment is not defined by two landmark points");
    spread.measured = stature.getValue(model);
    spread.target = stature.getTargetValue(model);
    if (!(spread.target > 0.0) || !(spread.measured > 0.0))
        return fail("a stature of " + std::to_string(spread.target) + " cannot be reached");

    // The segments that carry the two ends: their target geometry tells where the ends go.
    Carried ends[2];
    const std::set<std::string>* endNames[2] = {&reference->getLandmarks().front(), &reference->getLandmarks().back()};
    for (int k = 0; k < 2; ++k) {
        for (const std::string& name : m_segmentNames) {
            auto* segment = getAnthropoBodySegment(name);
            if (segment == reference || !segment->isDefined())
                continue;
            const Eigen::Index column = segment->viapointColumn(*endNames[k]);
            if (column >= 0) {
                ends[k] = {segment, column};
                break;
            }
        }
        if (!ends[k].segment)
            return fail("no other segment has the via point " + joinedNames(*endNames[k]) + " to follow");
    }

    const Eigen::Vector3d up = AnthropoBodySegment::upDirection(model);
    double vertical = 0.0;
    for (const auto& [node, weight] : stature.sortedComponents()) {
        if (node == reference)
            continue;
        std::vector<AnthropoBodyDimension*> own;
        for (AnthropoBodyDimension* d : node->sortedDimensions())
            if (d->getType() != STATURE)
                own.push_back(d);
        const bool free = own.size() == 1 && own.front()->isDefined() && !own.front()->isTargetValueDefined() &&
                          node->getLandmarksTarget().empty() && weight > 0.0;
        const double value = free ? own.front()->getValue(model) : 0.0;
        if (!(value > 0.0)) {
            spread.kept.push_back(node->name());
            continue;
        }
        scalable.push_back({own.front(), weight, value});
        const Matrix3X& coord = node->getComponentCoord(model);
        vertical += weight * std::fabs((coord.col(coord.cols() - 1) - coord.col(0)).dot(up));
    }
    if (scalable.empty())
        return fail("every segment it weights has a target of its own or no length dimension");

    // The stature the lengths give for a common parameter t; nearly affine in t (exactly when
    // the segments do not turn), so a few secant steps solve it.
    auto predicted = [&](double t) {
        for (const Scalable& s : scalable) {
            const double f = factorOf(s, t);
            s.dimension->setTargetValue(s.dimension->isScalingRelative() ? f : f * s.value);
        }
        const Eigen::Vector3d top = ends[0].segment->getComponentCoordTarget(model).col(ends[0].column);
        const Eigen::Vector3d bottom = ends[1].segment->getComponentCoordTarget(model).col(ends[1].column);
        return std::fabs((top - bottom).dot(up));
    };
    auto feasible = [&](double t) {
        for (const Scalable& s : scalable)
            if (!(factorOf(s, t) > 0.0))
                return false;
        return std::isfinite(t);
    };
    double t0 = 0.0, s0 = predicted(t0);
    double t1 = vertical > 0.0 ? (spread.target - s0) / vertical : 0.1;
    if (!feasible(t1))
        return fail("the segments would have to shrink to nothing");
    double s1 = predicted(t1);
    const double tolerance = 1e-9 * spread.target;
    for (int step = 0; step < 8 && std::fabs(s1 - spread.target) > tolerance; ++step) {
        const double slope = (s1 - s0) / (t1 - t0);
        if (!(std::fabs(slope) > 0.0) || !std::isfinite(slope))
            return fail("the stature does not change with the lengths of the segments it weights");
        const double t2 = t1 + (spread.target - s1) / slope;
        if (!feasible(t2))
            return fail("the segments would have to shrink to nothing");
        t0 = t1, s0 = s1;
        t1 = t2, s1 = predicted(t1);
    }
    spread.predicted = s1;
    if (std::fabs(s1 - spread.target) > 1e-6 * spread.target)
        return fail("no common factor of the segments gives it (closest " + std::to_string(s1) + ")");
    for (const Scalable& s : scalable)
        spread.scaled.emplace_back(s.dimension->name(), factorOf(s, t1));
}

} // namespace morva::anthropometricmodel
