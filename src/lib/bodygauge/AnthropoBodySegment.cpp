/*
 * Averages sets of named landmarks into via points and joins these into a polyline with a local
 * frame and control points. The source and target geometry go through the same fill routine, which
 * takes landmark positions from the model for one and from stored targets for the other. The
 * landmark sets and the two control point flags sit in parallel containers that must keep equal
 * length, and a change to them drops the computed state. Measures and positions along the segment
 * are read from the resulting coordinates. The target step also reads the source coordinates and
 * frame, so the source has to be computed first.
 */
#include "bodygauge/AnthropoBodySegment.h"

#include "bodygauge/AnthropoBodyDimension.h"
#include "bodygauge/XmlText.h"

#include "korpo/HumanBodyModel.h"
#include "korpo/Metadata.h"
#include "ontobase/ontobase.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace morva::anthropometricmodel {

AnthropoBodySegment::AnthropoBodySegment() : AbstractAnthropoComponentNode(0.0, 1.0)
{
}

// ---- via points -----------------------------------------------------------------------------

std::size_t AnthropoBodySegment::checkedPoint(std::size_t point) const
{
    // Hands the index back so that callers can check it inside the subscript itself. Accepted
    // values run from 0 to one less than the number of via points.
    if (point >= m_landmarks.size())
        throw std::out_of_range("Segment " + m_name + " has no via point " + std::to_string(point));
    return point;
}

void AnthropoBodySegment::addLandmark(std::size_t point, const std::string& name)
{
    // insert reports whether the name was new, so adding a landmark twice does not discard
    // computed results.
    if (m_landmarks[checkedPoint(point)].insert(name).second)
        setComputed(false);
}

void AnthropoBodySegment::removeLandmark(std::size_t point, const std::string& name)
{
    if (m_landmarks[checkedPoint(point)].erase(name))
        setComputed(false);
}

void AnthropoBodySegment::insertViapoint(std::size_t point)
{
    // Unlike checkedPoint this accepts the index one past the end, which appends. With two via
    // points, 0, 1 and 2 are accepted and 3 throws.
    if (point > m_landmarks.size())
        throw std::out_of_range("Segment " + m_name + " cannot insert a via point at " + std::to_string(point));
    const auto offset = static_cast<std::ptrdiff_t>(point);
    // All three containers grow at the same offset, or the flags would belong to the wrong via
    // point. The new point has no landmarks, so isDefined answers false until one is added.
    m_landmarks.insert(m_landmarks.begin() + offset, std::set<std::string>());
    m_cpViapoint.insert(m_cpViapoint.begin() + offset, false);
    m_cpLandmark.insert(m_cpLandmark.begin() + offset, false);
    setComputed(false);
}

void AnthropoBodySegment::removeViapoint(std::size_t point)
{
    // The check comes first because erasing at the end position is undefined behaviour.
    const auto offset = static_cast<std::ptrdiff_t>(checkedPoint(point));
    m_landmarks.erase(m_landmarks.begin() + offset);
    m_cpViapoint.erase(m_cpViapoint.begin() + offset);
    m_cpLandmark.erase(m_cpLandmark.begin() + offset);
    setComputed(false);
}

void AnthropoBodySegment::setControlPointViaPoint(std::size_t point, bool value)
{
    // An index out of range is ignored here, whereas the landmark methods throw. Setting the value
    // already held keeps the computed state.
    if (point < m_cpViapoint.size() && m_cpViapoint[point] != value) {
        m_cpViapoint[point] = value;
        setComputed(false);
    }
}

void AnthropoBodySegment::setControlPointtLandmark(std::size_t point, bool value)
{
    if (point < m_cpLandmark.size() && m_cpLandmark[point] != value) {
        m_cpLandmark[point] = value;
        setComputed(false);
    }
}

bool AnthropoBodySegment::getControlPointViaPoint(std::size_t point) const
{
    return point < m_cpViapoint.size() && m_cpViapoint[point];
}

bool AnthropoBodySegment::getControlPointtLandmark(std::size_t point) const
{
    return point < m_cpLandmark.size() && m_cpLandmark[point];
}

Eigen::Index AnthropoBodySegment::viapointColumn(const std::set<std::string>& names) const
{
    // Finds the first via point whose set of names is exactly the given one, and answers -1 if
    // there is none.
    const auto it = std::find(m_landmarks.begin(), m_landmarks.end(), names);
    if (it == m_landmarks.end())
        return -1;
    // A segment that starts on its parent keeps that start in column 0, which shifts its via
    // points by one: the second via point is then column 2.
    return (it - m_landmarks.begin()) + (m_definedFromParent ? 1 : 0);
}

bool AnthropoBodySegment::handsOverControlPoints() const
{
    // Mirrors the count in fill: true when at least one control point column would be written. A
    // landmark flag on an empty set adds none.
    if (m_definedFromParent && m_controlPointOnParent)
        return true;
    for (std::size_t i = 0; i < m_landmarks.size(); ++i)
        if (m_cpViapoint[i] || (m_cpLandmark[i] && !m_landmarks[i].empty()))
            return true;
    return false;
}

bool AnthropoBodySegment::checkComponentDimensions() const
{
    // Accepts at most one stature and at most one dimension of another type. One of each passes,
    // two lengths do not.
    const auto statures = std::count_if(m_dimensions.begin(), m_dimensions.end(),
                                        [](const AnthropoBodyDimension* d) { return d->getType() == STATURE; });
    const auto lengths = static_cast<std::ptrdiff_t>(m_dimensions.size()) - statures;
    return statures < 2 && lengths < 2;
}

bool AnthropoBodySegment::isDefined() const
{
    // A via point without landmarks has no mean, since fill would divide by zero for it.
    for (const auto& names : m_landmarks)
        if (names.empty())
            return false;
    const std::size_t n = m_landmarks.size();
    // A segment tied to its parent needs one via point and a defined parent. A free one needs two
    // to have a chord, and if it has a parent that must be defined too.
    if (m_definedFromParent || m_centerOnParent)
        return n >= 1 && m_parent && m_parent->isDefined();
    return n >= 2 && (!m_parent || m_parent->isDefined());
}

// ---- geometry -------------------------------------------------------------------------------

Eigen::Matrix3d AnthropoBodySegment::aligningRotation(const Eigen::Vector3d& axis, const Eigen::Vector3d& direction)
{
    // Smallest rotation that takes axis to direction. The axis must have unit length, because the
    // dot product below is read as a cosine.
    const double length = direction.norm();
    // Written as a negated comparison so that a NaN length also ends here. Without a usable
    // direction nothing is turned.
    if (!(length > 0.0) || !std::isfinite(length))
        return Eigen::Matrix3d::Identity();
    const Eigen::Vector3d d = direction / length;
    // Rounding can push the product slightly beyond 1, for which acos would return NaN.
    const double cosine = std::clamp(d.dot(axis), -1.0, 1.0);
    const Eigen::Vector3d across = axis.cross(d);
    // For parallel vectors the cross product vanishes and cannot serve as a rotation axis, so the
    // two cases are told apart by the sign of the cosine.
    if (across.norm() < 1e-12) {
        if (cosine > 0.0)
            return Eigen::Matrix3d::Identity();
        // Opposite: half a turn about any axis perpendicular to `axis`.
        Eigen::Vector3d perpendicular = axis.cross(Eigen::Vector3d::UnitX());
        // When axis itself lies along X, the product with X is zero and Y is used instead.
        if (perpendicular.norm() < 1e-6)
            perpendicular = axis.cross(Eigen::Vector3d::UnitY());
        return Eigen::AngleAxisd(M_PI, perpendicular.normalized()).toRotationMatrix();
    }
    return Eigen::AngleAxisd(std::acos(cosine), across.normalized()).toRotationMatrix();
}

void AnthropoBodySegment::getPointatPosition(const Matrix3X& coord, const double& position, Frame& frame)
{
    const Eigen::Index n = coord.cols();
    // Too few points, or a position outside 0 to 1, leave the caller's frame untouched.
    if (n < 2)
        return;
    // Running length at each point, later divided by the total so that position is a share of the
    // whole path. Pieces of 3 and 1 give 0, 0.75 and 1, and position 0.875 falls halfway along the
    // second piece.
    std::vector<double> lengths(static_cast<std::size_t>(n), 0.0);
    for (Eigen::Index k = 1; k < n; ++k)
        lengths[static_cast<std::size_t>(k)] =
            lengths[static_cast<std::size_t>(k - 1)] + (coord.col(k) - coord.col(k - 1)).norm();
    const double total = lengths.back();
    if (!(total > 0.0)) {
        // All points at one place: no direction to follow.
        if (position >= 0.0 && position <= 1.0)
            frame.translation() = coord.col(0);
        return;
    }
    for (double& l : lengths)
        l /= total;
    for (Eigen::Index k = 0; k + 1 < n; ++k) {
        const double from = lengths[static_cast<std::size_t>(k)], to = lengths[static_cast<std::size_t>(k + 1)];
        // Both ends are inclusive, so a position right on an inner point takes the piece that ends
        // there, and its direction.
        if (!(from <= position && position <= to))
            continue;
        const Eigen::Vector3d d = coord.col(k + 1) - coord.col(k);
        // Column 2 is turned onto the piece by the smallest rotation, so the frame keeps its
        // incoming orientation apart from that turn.
        frame.linear() = aligningRotation(frame.linear().col(2), d) * frame.linear();
        // Repeated points make a piece of no length, where the division would be 0 by 0.
        const double t = to > from ? (position - from) / (to - from) : 0.0;
        frame.translation() = coord.col(k) + t * d;
        return;
    }
}

Frame AnthropoBodySegment::getPointatPosition(korpo::HumanBodyModel* model, const double& position)
{
    // The identity frame is also what callers get when compute fails or the position is out of
    // range.
    Frame frame = Frame::Identity();
    if (compute(model))
        getPointatPosition(m_coord, position, frame);
    return frame;
}

Eigen::Vector3d AnthropoBodySegment::startOnParent(korpo::HumanBodyModel* model, bool target)
{
    // The zero vector is only a filler here: fill reads start only when the segment is defined
    // from its parent.
    if (!m_definedFromParent || !m_parent)
        return Eigen::Vector3d::Zero();
    const Eigen::Vector3d start = m_parent->getPointatPosition(model, m_position).translation();
    if (!target)
        return start;
    // The segment hangs on its parent: its target starts where the parent's target transformation
    // carries that point, as a child scaled by its dimensions does.
    return m_parent->getTransformationTarget(model).apply(start).col(0);
}

// Builds coordinates and control points in one pass, asking position for each landmark. Each via
// point writes its flagged landmarks first, in the set's order, and then its mean. Source and
// target thus get the same column order and can be matched column by column.
template <class Position>
void AnthropoBodySegment::fill(const Eigen::Vector3d& start, Matrix3X& coord, Matrix3X& controlPoints,
                               Position position)
{
    Eigen::Index columns = static_cast<Eigen::Index>(m_landmarks.size()) + (m_definedFromParent ? 1 : 0);
    Eigen::Index points = m_definedFromParent && m_controlPointOnParent ? 1 : 0;
    // This count must follow the same conditions as the writes below, because the columns are
    // filled without further checks.
    for (std::size_t i = 0; i < m_landmarks.size(); ++i)
        points += (m_cpViapoint[i] ? 1 : 0) + (m_cpLandmark[i] ? static_cast<Eigen::Index>(m_landmarks[i].size()) : 0);
    coord.resize(3, columns);
    controlPoints.resize(3, points);
    Eigen::Index column = 0, point = 0;
    if (m_definedFromParent) {
        coord.col(column++) = start;
        if (m_controlPointOnParent)
            controlPoints.col(point++) = start;
    }
    for (std::size_t i = 0; i < m_landmarks.size(); ++i) {
        Eigen::Vector3d sum = Eigen::Vector3d::Zero();
        for (const std::string& name : m_landmarks[i]) {
            const Eigen::Vector3d p = position(name);
            sum += p;
            if (m_cpLandmark[i])
                controlPoints.col(point++) = p;
        }
        // Landmarks weigh equally: positions (0, 0, 0) and (2, 0, 0) give the via point (1, 0, 0).
        const Eigen::Vector3d mean = sum / static_cast<double>(m_landmarks[i].size());
        coord.col(column++) = mean;
        if (m_cpViapoint[i])
            controlPoints.col(point++) = mean;
    }
}

void AnthropoBodySegment::doCompute(korpo::HumanBodyModel* model)
{
    const korpo::FEModel& fem = model->fem();
    const korpo::Metadata& metadata = model->metadata();
    fill(startOnParent(model, false), m_coord, m_controlPoints,
         [&](const std::string& name) { return metadata.landmark(name).position(fem); });
    // The frame's Z axis follows the straight chord from first to last column, and via points in
    // between do not affect it.
    m_localFrame.linear() =
        aligningRotation(Eigen::Vector3d::UnitZ(), m_coord.col(m_coord.cols() - 1) - m_coord.col(0));
    // The intersection works on m_coord, so this has to come after fill.
    m_localFrame.translation() =
        m_centerOnParent ? getCenterFromParentIntersection(m_parent, model) : Eigen::Vector3d(m_coord.col(0));
    setComputed(true);
}

Eigen::Vector3d AnthropoBodySegment::getCenterFromParentIntersection(AbstractAnthropoComponentNode* parent,
                                                                     korpo::HumanBodyModel* model) const
{
    // Finds the point of this segment's chord that is nearest the parent's chord or, for a parent
    // that is no segment, where the chord meets the plane of the parent's frame. When there is no
    // usable answer the chord's start is returned.
    const Eigen::Vector3d p0 = m_coord.col(0), p1 = m_coord.col(m_coord.cols() - 1);
    if (parent->type() == SEGMENT) {
        const Matrix3X& q = parent->getComponentCoord(model);
        if (q.cols() == 0)
            return p0;
        const Eigen::Vector3d q0 = q.col(0), q1 = q.col(q.cols() - 1);
        const Eigen::Vector3d u = p1 - p0, v = q1 - q0, w = p0 - q0;
        // Both chords are written as start plus parameter times vector, s here and t on the
        // parent, and these products give the pair with the least distance. With p0 at the origin,
        // p1 (4, 0, 0) and a parent from (1, -1, 0) to (1, 1, 0), sN is 16 and g is 64, so s is
        // 0.25 and the result (1, 0, 0).
        const double a = u.dot(u), b = u.dot(v), c = v.dot(v), e = u.dot(w), f = v.dot(w);
        const double g = a * c - b * b;
        double sN, sD = g, tN, tD = g;
        // g is about 0 for parallel chords, where no single nearest pair exists. s is fixed at 0
        // and t follows from it.
        if (g < 1e-8) {
            sN = 0.0, sD = 1.0, tN = f, tD = c;
        } else {
            // Numerators and denominators stay apart until the end, so both range tests work
            // without dividing. When s is held at 0 or 1, t has to be worked out again for that
            // end.
            sN = b * f - c * e;
            if (sN < 0.0) {
                sN = 0.0, tN = f, tD = c;
            } else if (sN > sD) {
                sN = sD, tN = f + b, tD = c;
            } else {
                tN = a * f - b * e;
            }
        }
        // Once t is held at an end of the parent's chord, the earlier s is no longer the nearest.
        // r over a is the projection of that end onto this chord, again held between 0 and 1.
        auto clampS = [&](double r) {
            if (r < 0.0)
                sN = 0.0;
            else if (r > a)
                sN = sD;
            else
                sN = r, sD = a;
        };
        if (tN < 0.0) {
            tN = 0.0;
            clampS(-e);
        } else if (tN > tD) {
            tN = tD;
            clampS(b - e);
        }
        // A zero-length chord leaves sD at 0: its start is the answer.
        const double s = std::fabs(sN) < 1e-8 || sD == 0.0 ? 0.0 : sN / sD;
        return p0 + s * u;
    }
    const Frame& frame = parent->getLocalFrame(model);
    const Eigen::Vector3d origin = frame.translation(), normal = frame.linear().col(2);
    // Change of height above the parent's plane along the whole chord. Close to 0 the chord runs
    // parallel to the plane and there is no single crossing.
    const double den = normal.dot(p1 - p0);
    if (std::fabs(den) >= 1e-8) {
        // A start 2 above the plane and a chord dropping by 8 give t = 0.25. Narrowing to float
        // before the range test lets a t that exceeds 1 by mere rounding still count as a hit.
        const double t = static_cast<float>(-normal.dot(p0 - origin) / den);
        if (t >= 0.0 && t <= 1.0)
            return p0 + t * (p1 - p0);
    }
    return p0;
}

Eigen::Vector3d AnthropoBodySegment::upDirection(const korpo::HumanBodyModel* model)
{
    if (!model)
        return Eigen::Vector3d::UnitZ();
    const korpo::Metadata& metadata = model->metadata();
    // Up is the unit vector against gravity. Z stands in when there is no model, or when gravity
    // is undefined, zero or not finite.
    const double g = metadata.isGravityDefined() ? metadata.gravity().norm() : 0.0;
    if (!(g > 0.0) || !std::isfinite(g))
        return Eigen::Vector3d::UnitZ();
    return -metadata.gravity() / g;
}

double AnthropoBodySegment::measure(const Matrix3X& coord, const AnthropoDimensionType& type, const Eigen::Vector3d& up)
{
    // -1 stands for no value, as no real measure is negative. For the points (0, 0, 0), (3, 0, 0)
    // and (3, 0, 4) with Z up, the stature is 4, the multi-length 7 and any other type gives the
    // straight distance 5.
    if (coord.cols() == 0)
        return -1.0;
    if (type == STATURE)
        return std::fabs((coord.col(coord.cols() - 1) - coord.col(0)).dot(up));
    if (type == SEGMENT_MULTILENGTH) {
        double length = 0.0;
        for (Eigen::Index k = 1; k < coord.cols(); ++k)
            length += (coord.col(k) - coord.col(k - 1)).norm();
        return length;
    }
    return (coord.col(coord.cols() - 1) - coord.col(0)).norm();
}

double AnthropoBodySegment::getValue(korpo::HumanBodyModel* model, const AnthropoDimensionType& type)
{
    // isDefined is asked first, so compute is not started on a segment with missing landmarks or
    // parent.
    if (!isDefined() || !compute(model))
        return -1.0;
    return measure(m_coord, type, upDirection(model));
}

double AnthropoBodySegment::getValueTarget(korpo::HumanBodyModel* model, const AnthropoDimensionType& type)
{
    computeTarget(model);
    if (!isTargetComputed())
        return -1.0;
    return measure(m_coordTarget, type, upDirection(model));
}

bool AnthropoBodySegment::doComputeScaleValue(korpo::HumanBodyModel* model, Eigen::Vector3d& scale)
{
    // Adds each dimension's weighted ratio of target to current value onto the scale passed in, so
    // its starting values count. With weight 1, target 44 and value 40 the contribution is 1.1. A
    // false return may leave scale partly changed.
    for (AnthropoBodyDimension* d : sortedDimensions()) {
        // A stature acts through the length dimensions it is spread over, not on its own.
        if (d->getType() == STATURE)
            continue;
        if (!d->isDefined() || !d->isTargetValueDefined())
            return false;
        // A reference that measures nothing or 0 gives no factor.
        const double value = d->getValue(model);
        if (!(value > 0.0))
            return false;
        const double ratio = d->getScalingWeight(this) * d->getTargetValue(model) / value;
        // A straight length stretches only the frame's Z axis, which runs along the chord, while a
        // multi-length scales all three axes alike.
        if (d->getType() == SEGMENT_LENGTH)
            scale.z() += ratio;
        else if (d->getType() == SEGMENT_MULTILENGTH)
            scale += Eigen::Vector3d::Constant(ratio);
    }
    return true;
}

// ---- landmark targets -----------------------------------------------------------------------

bool AnthropoBodySegment::setLandmarksTarget(const std::map<std::string, Landmarkconstraint>& targets,
                                             std::set<std::string>& used)
{
    clearLandmarksTarget();
    // Only a segment with exactly two ends can take landmark targets: two via points, or one plus
    // the start on the parent. Others, and those without control points, accept the call and stay
    // without targets.
    const bool described = m_definedFromParent ? m_landmarks.size() == 1 : m_landmarks.size() == 2;
    if (!described || !handsOverControlPoints())
        return true;
    std::size_t names = 0;
    for (const auto& point : m_landmarks)
        for (const std::string& name : point) {
            ++names;
            const auto it = targets.find(name);
            if (it != targets.end())
                m_landmarksTarget[name] = it->second.target;
        }
    // All or nothing: with only some of the landmarks given, the via point means would mix known
    // and unknown positions. No target at all is accepted.
    if (!m_landmarksTarget.empty() && m_landmarksTarget.size() != names) {
        clearLandmarksTarget();
        return false;
    }
    // Names are reported only after the set has passed, so a refused segment adds nothing to used.
    for (const auto& entry : m_landmarksTarget)
        used.insert(entry.first);
    setTargetComputed(false);
    return true;
}

void AnthropoBodySegment::doComputeTarget(korpo::HumanBodyModel* model)
{
    // at throws for a landmark without a target, so this step relies on the complete set that
    // setLandmarksTarget demands.
    fill(startOnParent(model, true), m_coordTarget, m_controlPointsTarget,
         [&](const std::string& name) { return m_landmarksTarget.at(name); });
    const Eigen::Vector3d sourceChord = m_coord.col(m_coord.cols() - 1) - m_coord.col(0);
    const Eigen::Vector3d targetChord = m_coordTarget.col(m_coordTarget.cols() - 1) - m_coordTarget.col(0);
    // A zero-length source chord gives no stretch (a 0 factor counts as 1).
    const double stretch = sourceChord.norm() > 0.0 ? targetChord.norm() / sourceChord.norm() : 0.0;
    Frame target = m_localFrame;
    // The turn starts from the source frame and not from the world's Z, so the segment changes
    // direction without an added spin about its chord.
    target.linear() = aligningRotation(m_localFrame.linear().col(2), targetChord) * m_localFrame.linear();
    // The frame's Z axis lies along the chord, so the length changes there and the cross
    // directions keep their size.
    const Eigen::Vector3d scale(1.0, 1.0, stretch);
    // The chord's start goes to the target's start. The frame's origin is that start unless the
    // segment is centred on its parent, where it lies further along the chord.
    const Eigen::Vector3d alongFrame =
        m_localFrame.linear().transpose() * (m_coord.col(0) - m_localFrame.translation());
    // With a chord of 4 and the frame 1 along it, alongFrame is (0, 0, -1). A target chord of 6
    // stretches that to -1.5, so the new origin sits 1.5 beyond the target's start and the start
    // still lands on its target.
    target.translation() =
        m_coordTarget.col(0) - target.linear() * ComponentTransformation::scaling(scale) * alongFrame;
    m_transformationTarget.setFromFrames(target, scale, m_localFrame);
}

// ---- checks and XML -------------------------------------------------------------------------

void AnthropoBodySegment::checkmetadata(const korpo::HumanBodyModel* model)
{
    requireModel(model);
    // Names are gathered in a copy, so an exception for an undefined landmark leaves the segment
    // as it was.
    std::vector<std::set<std::string>> renamed(m_landmarks.size());
    for (std::size_t i = 0; i < m_landmarks.size(); ++i)
        for (const std::string& name : m_landmarks[i]) {
            std::string candidate = name;
            if (ontobase::isLandmark(name)) {
                // A known landmark is replaced by the first entry of its synonym list, and this is
                // the name looked up in the metadata.
                const std::vector<std::string> names = ontobase::getSynonymList(name, false);
                if (!names.empty())
                    candidate = names.front();
            }
            if (!model->metadata().hasLandmark(candidate))
                throw std::runtime_error("[FAILED] Definition of Anthropometric Body Segment: \nFor Anthropometric "
                                         "Body Segment " +
                                         m_name + ": Landmark " + candidate + " (or synonym) is not defined.\n");
            // Two synonyms in one via point can merge into a single entry here, and the position
            // then counts once in the mean.
            renamed[i].insert(candidate);
        }
    if (renamed != m_landmarks) {
        m_landmarks = renamed;
        setComputed(false);
    }
}

void AnthropoBodySegment::parseXml(const tinyxml2::XMLElement* element, BodyGauge& model)
{
    AbstractAnthropoComponentNode::parseXml(element, model);
    for (const tinyxml2::XMLElement* e = element->FirstChildElement("viapoint"); e;
         e = e->NextSiblingElement("viapoint")) {
        const std::vector<std::string> names = xml::words(e->GetText() ? e->GetText() : "");
        // These defaults stand when an attribute is absent or unreadable, since the query then
        // leaves the variable as it is.
        bool viapoint = true, landmark = false;
        // Either form of the flags reads: "true"/"false" or "1"/"0".
        e->QueryBoolAttribute("cp_viapoint", &viapoint);
        e->QueryBoolAttribute("cp_landmark", &landmark);
        // The three containers grow together. Via points are appended to those already present,
        // and a name repeated in the text is kept once.
        m_landmarks.emplace_back(names.begin(), names.end());
        m_cpViapoint.push_back(viapoint);
        m_cpLandmark.push_back(landmark);
    }
    setComputed(false);
}

void AnthropoBodySegment::serializeXml(tinyxml2::XMLElement* element) const
{
    AbstractAnthropoComponentNode::serializeXml(element);
    for (std::size_t i = 0; i < m_landmarks.size(); ++i) {
        // Names are written in the set's sorted order, which may differ from the order they were
        // read in.
        tinyxml2::XMLElement* e =
            xml::appendText(element, "viapoint", xml::joinWords({m_landmarks[i].begin(), m_landmarks[i].end()}));
        // The cast selects the bool overload of SetAttribute, whose output the query in parseXml
        // reads back.
        e->SetAttribute("cp_viapoint", static_cast<bool>(m_cpViapoint[i]));
        e->SetAttribute("cp_landmark", static_cast<bool>(m_cpLandmark[i]));
    }
}

} // namespace morva::anthropometricmodel
