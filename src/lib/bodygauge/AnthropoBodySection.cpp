/*
 * Measures the contour where a section cuts body entities and derives the scale that brings it to
 * its dimension targets. Setters change the definition of the cut and mark the section stale;
 * those that change the entities also replace the cut grid. The measuring methods first call
 * compute, then bring the contour into the section's local frame, where width and depth have fixed
 * axes. doComputeScaleValue serves computeTarget when the section has no landmark targets of its
 * own.
 */
#include "bodygauge/AnthropoBodySection.h"

#include "bodygauge/AnthropoBodyDimension.h"
#include "bodygauge/XmlText.h"

#include "korpo/HumanBodyModel.h"
#include "ontobase/ontobase.h"

#include <vtkUnstructuredGrid.h>

#include <tinyxml2.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace morva::anthropometricmodel {

// Starts with full skin use and no bone use. A section is placed on its parent from the start, and
// isDefined demands that parent.
AnthropoBodySection::AnthropoBodySection() : AbstractAnthropoComponentNode(1.0, 0.0)
{
    m_definedFromParent = true;
    newCutGrid();
}

void AnthropoBodySection::newCutGrid()
{
    // A new object instead of an emptied one, so a holder of a reference to the former grid keeps
    // its content. The empty points object lets readers ask for points before any cut was made.
    m_cutGrid = vtkSmartPointer<vtkUnstructuredGrid>::New();
    m_cutGrid->Allocate(1000, 1000);
    m_cutGrid->SetPoints(vtkSmartPointer<vtkPoints>::New());
}

// ---- settings -------------------------------------------------------------------------------

void AnthropoBodySection::setEntity(const std::string& name)
{
    // Adds to the entities already set; since they form a set, a repeated name has no effect on
    // it.
    m_entities.insert(name);
    newCutGrid();
    setComputed(false);
}

void AnthropoBodySection::setEntity(const std::vector<std::string>& names)
{
    // Adds the whole list with a single invalidation at the end.
    m_entities.insert(names.begin(), names.end());
    newCutGrid();
    setComputed(false);
}

void AnthropoBodySection::removeEntity(const std::string& name)
{
    m_entities.erase(name);
    newCutGrid();
    setComputed(false);
}

void AnthropoBodySection::setTiltangle(const double& degrees)
{
    m_tiltAngle = degrees;
    setComputed(false);
}

void AnthropoBodySection::setRotationAngleAxial(const double& degrees)
{
    m_rotationAngleAxial = degrees;
    setComputed(false);
}

void AnthropoBodySection::setControlPointatCenter(const bool& value)
{
    m_controlPointAtCenter = value;
    setComputed(false);
}

void AnthropoBodySection::setControlPointatMinMaxWidth(const bool& value)
{
    m_controlPointAtMinMaxWidth = value;
    setComputed(false);
}

void AnthropoBodySection::setControlPointatMinMaxDepth(const bool& value)
{
    m_controlPointAtMinMaxDepth = value;
    setComputed(false);
}

void AnthropoBodySection::setcontrolPointsPosition(const std::vector<double>& degrees)
{
    // Replaces the list and keeps the angles as given; the wrapping into (-180, 180] belongs to
    // parseXml.
    m_controlPointsPosition = degrees;
    setComputed(false);
}

void AnthropoBodySection::resetComponent()
{
    AbstractAnthropoComponentNode::resetComponent();
    newCutGrid();
}

bool AnthropoBodySection::isDefined() const
{
    // Asks the parent in turn, so an undefined ancestor section makes the sections below it
    // undefined too.
    return m_parent && !m_entities.empty() && m_parent->isDefined();
}

// Width and depth each fix one axis of the scale, and a circumference needs a free axis to be met.
// A circumference with a width passes, since the depth can follow from it; adding a depth as well
// leaves nothing to adjust and is refused.
bool AnthropoBodySection::checkComponentDimensions() const
{
    bool circ = false, width = false, other = false;
    for (const AnthropoBodyDimension* d : m_dimensions) {
        circ |= d->getType() == SECTION_CIRC;
        width |= d->getType() == SECTION_WIDTH;
        other |= d->getType() != SECTION_CIRC && d->getType() != SECTION_WIDTH;
    }
    return !(circ && width && other);
}

void AnthropoBodySection::checkmetadata(const korpo::HumanBodyModel* model)
{
    requireModel(model);
    // The names are gathered in a second set because m_entities cannot change while it is
    // iterated, and so that a throw leaves it untouched. An anatomical name is replaced by the
    // first entry of its synonym list; other names stand for themselves.
    std::set<std::string> renamed;
    for (const std::string& name : m_entities) {
        const std::vector<std::string> candidates =
            ontobase::isAnatomicalEntity(name) ? ontobase::getSynonymList(name, false) : std::vector<std::string>{name};
        if (candidates.empty())
            continue;
        if (!model->metadata().hasEntity(candidates.front()))
            throw std::runtime_error("[FAILED] Definition of Body section section: \nFor Body section " + m_name +
                                     ": Entity " + candidates.front() + " is not defined.\n");
        renamed.insert(candidates.front());
    }
    // Results are dropped only when a name really changed, so a repeated check costs no new cut.
    if (renamed != m_entities) {
        m_entities = renamed;
        newCutGrid();
        setComputed(false);
    }
}

// ---- values ---------------------------------------------------------------------------------

Matrix3X AnthropoBodySection::contourInFrame() const
{
    // The isometry inverse transposes the rotation instead of inverting a general matrix, which
    // holds as long as the local frame has no scale or shear.
    return m_localFrame.inverse(Eigen::Isometry) * m_coord;
}

namespace {

double measure(const Matrix3X& contour, const AnthropoDimensionType& type)
{
    switch (type) {
    case SECTION_WIDTH:
        return AnthropoBodySection::computeSectionWidth(contour);
    case SECTION_DEPTH:
        return AnthropoBodySection::computeSectionDetph(contour);
    case SECTION_CIRC:
        return AnthropoBodySection::computeSectionCircumference(contour);
    // Segment types end here, as they have no meaning on a contour.
    default:
        throw std::runtime_error("Unknown dimensions type for a body section");
    }
}

} // namespace

double AnthropoBodySection::getValue(korpo::HumanBodyModel* model, const AnthropoDimensionType& type)
{
    // compute must come first, since contourInFrame reads the contour and the frame it fills in.
    // An undefined section or an empty cut gives -1.0.
    if (!compute(model) || m_coord.cols() == 0)
        return -1.0;
    return measure(contourInFrame(), type);
}

double AnthropoBodySection::getValueTarget(korpo::HumanBodyModel* model, const AnthropoDimensionType& type)
{
    computeTarget(model);
    if (!isTargetComputed() || m_coordTarget.cols() == 0)
        return -1.0;
    // The target contour is measured in the target's own frame, so that width and depth keep their
    // axes after the transformation.
    return measure(m_transformationTarget.targetFrameCoordinates(m_coordTarget, m_localFrame), type);
}

Frame AnthropoBodySection::getPointatPosition(korpo::HumanBodyModel* model, const double& position)
{
    // The position is a fraction of a full turn: 0.25 looks at 90 degrees. A fraction outside 0 to
    // 1, an undefined section or a contour of fewer than two points gives the identity frame.
    const double angle = position * 360.0;
    if (angle < 0.0 || angle > 360.0 || !compute(model) || m_coord.cols() < 2)
        return Frame::Identity();
    const AngularPair pair = angularInterpolation(contourInFrame(), angle, true);
    // The pair and its weights were found in the local frame but apply to the same columns of
    // m_coord, as the change of frame keeps their order. The result keeps the section's
    // orientation and moves only its origin onto the contour.
    Frame frame = m_localFrame;
    frame.translation() = pair.wk * m_coord.col(pair.k) + pair.wj * m_coord.col(pair.j);
    return frame;
}

// ---- scale from the dimensions --------------------------------------------------------------

bool AnthropoBodySection::doComputeScaleValue(korpo::HumanBodyModel* model, Eigen::Vector3d& scale)
{
    // Depth acts on x and width on y, while z is left as the caller passed it. One unusable
    // dimension ends the whole computation with false.
    const std::vector<AnthropoBodyDimension*> dimensions = sortedDimensions();
    // A dimension without a target, or whose reference measures nothing (empty cut) or 0, gives
    // no factor: the section's scale is then not computed from it.
    auto usable = [&](AnthropoBodyDimension* d, double& value) {
        if (!d->isDefined() || !d->isTargetValueDefined())
            return false;
        value = d->getValue(model);
        return value > 0.0;
    };
    double value = 0.0;
    for (AnthropoBodyDimension* d : dimensions) {
        if (!usable(d, value))
            return false;
        // The weighted factors add up: two widths of weight 0.5 with target to measure ratios of
        // 1.1 and 1.3 give 0.55 + 0.65 = 1.2, so weights that sum to 1 give a mean.
        const double ratio = d->getScalingWeight(this) * d->getTargetValue(model) / value;
        if (d->getType() == SECTION_DEPTH)
            scale.x() += ratio;
        else if (d->getType() == SECTION_WIDTH)
            scale.y() += ratio;
    }
    // The second pass gathers the circumferences: total is the weighted target length and ratioSum
    // the matching factor.
    double total = 0.0, ratioSum = 0.0;
    for (AnthropoBodyDimension* d : dimensions) {
        if (!usable(d, value))
            return false;
        if (d->getType() != SECTION_CIRC)
            continue;
        const double weighted = d->getScalingWeight(this) * d->getTargetValue(model);
        total += weighted;
        ratioSum += weighted / value;
    }
    // With no circumference, the depth and width factors stand as they are.
    if (ratioSum == 0.0)
        return true;
    // A circumference alone scales both axes alike: a target of 880 on a measure of 800 gives 1.1
    // for x and y.
    if (scale.x() == 0.0 && scale.y() == 0.0) {
        scale.x() = scale.y() = ratioSum;
        return true;
    }
    // One axis is already fixed by a depth or a width, so the other is solved for the target
    // circumference and stored in the axis that is still zero.
    double s = 1.0;
    optimScalingSection(scale.x(), scale.y(), s, contourInFrame(), total);
    (scale.x() != 0.0 ? scale.y() : scale.x()) = s;
    return true;
}

// ---- XML ------------------------------------------------------------------------------------

void AnthropoBodySection::parseXml(const tinyxml2::XMLElement* element, BodyGauge& model)
{
    AbstractAnthropoComponentNode::parseXml(element, model);
    for (const std::string& word : xml::words(xml::childText(element, "entity")))
        m_entities.insert(word);
    if (const tinyxml2::XMLElement* e = element->FirstChildElement("orient"))
        m_tiltAngle = xml::parseNumber(xml::childText(element, "orient"), "Tilt angle of section " + m_name, e);
    if (const tinyxml2::XMLElement* e = element->FirstChildElement("rotaxis"))
        m_rotationAngleAxial =
            xml::parseNumber(xml::childText(element, "rotaxis"), "Axial rotation of section " + m_name, e);
    if (const tinyxml2::XMLElement* e = element->FirstChildElement("controlPoint")) {
        e->QueryBoolAttribute("center", &m_controlPointAtCenter);
        e->QueryBoolAttribute("minmaxWidth", &m_controlPointAtMinMaxWidth);
        e->QueryBoolAttribute("minmaxDepth", &m_controlPointAtMinMaxDepth);
        // Angles from the file are added to those already in the list.
        for (const std::string& word : xml::words(e->GetText() ? e->GetText() : ""))
            m_controlPointsPosition.push_back(xml::parseNumber(word, "Control point angle of section " + m_name, e));
    }
    // Angles above 180 come back into (-180, 180] as atan2 gives them (270 reads as -90), whole
    // turns first, so that an angle of many turns reads the same after a save.
    for (double& angle : m_controlPointsPosition)
        if (angle > 180.0) {
            // Taking off whole turns first makes 630 become 270 and then -90, while 810 becomes 90
            // and needs no further step. Angles of 180 or less, negative ones included, are left
            // as they are.
            angle = std::fmod(angle, 360.0);
            if (angle > 180.0)
                angle -= 360.0;
        }
    // The fields were filled directly, so the grid and the results are renewed once here.
    newCutGrid();
    setComputed(false);
}

void AnthropoBodySection::serializeXml(tinyxml2::XMLElement* element) const
{
    AbstractAnthropoComponentNode::serializeXml(element);
    xml::appendText(element, "entity", xml::joinWords({m_entities.begin(), m_entities.end()}));
    std::vector<std::string> angles;
    xml::requireFinite(m_tiltAngle, "Tilt angle of section " + m_name);
    xml::requireFinite(m_rotationAngleAxial, "Axial rotation angle of section " + m_name);
    for (double angle : m_controlPointsPosition) {
        xml::requireFinite(angle, "Control point angle of section " + m_name);
        char buffer[32];
        // Six significant digits are kept: 33.3333333 is written as 33.3333. The buffer has ample
        // room for any double in this format.
        std::snprintf(buffer, sizeof buffer, "%g", angle);
        angles.emplace_back(buffer);
    }
    // The element text carries the explicit angles and the attributes carry the automatic choices,
    // so it is written even when the list is empty.
    tinyxml2::XMLElement* e = xml::appendText(element, "controlPoint", xml::joinWords(angles));
    e->SetAttribute("center", m_controlPointAtCenter);
    e->SetAttribute("minmaxWidth", m_controlPointAtMinMaxWidth);
    e->SetAttribute("minmaxDepth", m_controlPointAtMinMaxDepth);
    element->InsertNewChildElement("orient")->SetText(m_tiltAngle);
    element->InsertNewChildElement("rotaxis")->SetText(m_rotationAngleAxial);
}

} // namespace morva::anthropometricmodel
