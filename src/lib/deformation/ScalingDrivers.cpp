/*
 * Reshapes the project's body model, scales its finite-element parameters and loads the inputs for
 * both. The two kriging drivers compute a complete set of moved nodes first and replace the
 * model's nodes only then, so an error during kriging leaves the old shape in place. Afterwards
 * they reset the anthropometric model, whose measurements belong to the old shape. The
 * anthropometric driver also has to turn targets into control points: it hands over the targets,
 * spreads statures over segments, sets the nugget and updates the control points, in that order.
 */
#include "deformation/ScalingDrivers.h"

#include "bodygauge/AnthropoBodyDimension.h"
#include "bodygauge/BodyGauge.h"
#include "bodyresizespec/BodyResizeSpec.h"
#include "contours/ParseContourCL.h"
#include "core/Log.h"
#include "core/ModuleParameter.h"
#include "core/Project.h"
#include "deformation/ControlPointFileReader.h"
#include "deformation/IntermediateTargetsInterface.h"

#include "korpo/ControlPoint.h"
#include "korpo/FEModel.h"
#include "korpo/HumanBodyModel.h"
#include "korpo/InteractionControlPoint.h"
#include "korpo/Metadata.h"
#include "korpo/TargetList.h"

#include <list>
#include <set>
#include <stdexcept>
#include <vector>

namespace morva {

namespace {

bool modelLoaded(const Project& project)
{
    if (!project.model().empty())
        return true;
    qCCritical(morvaApp).noquote().nospace() << "No model loaded, aborting.";
    return false;
}

// Hands the moved nodes to the model (sharing the node objects) and refreshes what is derived from
// the coordinates, so that a following scaling measures the new shape and not the old one.
void replaceNodes(korpo::HumanBodyModel& model, const korpo::Nodes& moved)
{
    // A reference into the model, so the assignment below replaces the model's own node set.
    korpo::Nodes& nodes = model.fem().getNodes();
    // A partial set would silently drop nodes that elements still reference.
    if (moved.size() != nodes.size())
        throw std::runtime_error("Kriging returned " + std::to_string(moved.size()) + " nodes for a model of " +
                                 std::to_string(nodes.size()) + "; the model is left unchanged.");
    nodes = moved;
    // Has to follow the assignment, because the VTK representation would otherwise still show the
    // old coordinates.
    model.fem().updateVTKRepresentation();
}

QString joined(const std::list<std::string>& names)
{
    QString text;
    for (const std::string& name : names)
        text += QString::fromStdString(name) + " ";
    return text;
}

// The module parameter "splitThresholdCP" of "Kriging", refused below the fewest control points a
// kriging box is solved with: no box would be solved, and 0 would split without end.
unsigned splitThreshold(const Project& project)
{
    // The minimum itself is accepted; only smaller values are refused.
    const unsigned threshold = project.moduleParameter().getUInt("Kriging", "splitThresholdCP");
    if (threshold < IntermediateTargetsInterface::minimumBoxControlPoints)
        throw std::runtime_error("Module parameter splitThresholdCP of module Kriging is " + std::to_string(threshold) +
                                 ": it must be at least " +
                                 std::to_string(IntermediateTargetsInterface::minimumBoxControlPoints) +
                                 ", the fewest control points a kriging box is solved with");
    return threshold;
}

// Hands the targets to the anthropometric model; returns how many it took.
std::size_t handOverTargets(anthropometricmodel::BodyGauge& gauge, const korpo::TargetList& targets)
{
    // Declared outside the try block so that the count survives an exception: if the fourth of
    // five targets throws after three were taken, the function still returns 3.
    std::size_t applied = 0;
    try {
        const std::set<std::string> dimensions = gauge.listAnthropoBodyDimension();
        std::list<std::string> missing, relative, absolute;
        for (const korpo::AnthropometricDimensionTarget& target : targets.anthropoDimension) {
            // The name is checked against the defined dimensions first, so the gauge is asked only
            // for dimensions it has listed.
            if (!dimensions.count(target.name())) {
                missing.push_back(target.name());
                continue;
            }
            anthropometricmodel::AnthropoBodyDimension* dimension = gauge.getAnthropoBodyDimension(target.name());
            // A refused target is not counted. It is sorted by the kind of its dimension, so that
            // each kind gets one message with all its names.
            if (dimension->setTargetValue(target))
                ++applied;
            else if (dimension->isScalingRelative())
                relative.push_back(target.name());
            else
                absolute.push_back(target.name());
        }
        if (!missing.empty())
            qCInfo(morvaApp).noquote().nospace()
                << INFO << "No body dimension defined on KORPO for the target " << joined(missing);
        if (!relative.empty())
            qCInfo(morvaApp).noquote().nospace()
                << WARNING << "Dimensions defined as relative with inconsistent target: " << joined(relative);
        if (!absolute.empty())
            qCInfo(morvaApp).noquote().nospace()
                << WARNING << "Dimensions defined as absolute with inconsistent target: " << joined(absolute);
        if (!targets.landmark.empty()) {
            const std::list<std::string> unmatched = gauge.setLandmarksTarget(targets.landmark);
            // setLandmarksTarget returns the names it could not match, and the rest count as
            // applied: ten landmarks with two unmatched add 8.
            applied += targets.landmark.size() - unmatched.size();
            if (!unmatched.empty())
                qCInfo(morvaApp).noquote().nospace()
                    << WARNING << "Following landmark target doesn't not have equivalent landmarks on current model: "
                    << joined(unmatched);
        }
    } catch (const std::exception& e) {
        // The exception stops here and skips the remaining targets, but not the scaling: the
        // caller goes on with those already taken, and its final message counts the others as
        // failed.
        qCCritical(morvaApp).noquote().nospace() << "Loadings Targets: " << e.what();
    }
    return applied;
}

// Fixed notation with rounding, so 1.23456 with four decimals gives "1.2346".
QString number(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// Turns stature targets into segment-length targets and says what it did; returns the statures
// spread, after counting those that could not be as failed targets in `applied`.
std::vector<anthropometricmodel::BodyGauge::StatureSpread> spreadStatures(anthropometricmodel::BodyGauge& gauge,
                                                                          std::size_t& applied)
{
    std::vector<anthropometricmodel::BodyGauge::StatureSpread> spread;
    // Taken by non-const reference because a record that succeeds is moved into the result at the
    // end of the round.
    for (auto& record : gauge.spreadStatureTargets()) {
        if (!record.failure.empty()) {
            qCInfo(morvaApp).noquote().nospace()
                << WARNING << "Stature target \"" << QString::fromStdString(record.dimension)
                << "\" not applied: " << QString::fromStdString(record.failure);
            // The stature was counted when the gauge accepted it, so a failure to spread it takes
            // that back: 4 becomes 3. The test keeps the unsigned count from wrapping round to a
            // huge number at 0.
            if (applied > 0)
                --applied;
            continue;
        }
        QString lengths;
        for (const auto& [name, factor] : record.scaled)
            lengths += (lengths.isEmpty() ? "" : ", ") + QString::fromStdString(name) + " x" + number(factor, 4);
        QString kept;
        for (const std::string& name : record.kept)
            kept += (kept.isEmpty() ? "" : ", ") + QString::fromStdString(name);
        qCInfo(morvaApp).noquote().nospace() << INFO << "Stature \"" << QString::fromStdString(record.dimension)
                                             << "\" from " << number(record.measured, 1) << " to "
                                             << number(record.target, 1) << ", segment lengths scaled: " << lengths
                                             << (kept.isEmpty() ? QString() : "; left to their own targets: " + kept);
        // Moved last, since the messages above still read the record.
        spread.push_back(std::move(record));
    }
    return spread;
}

// Adds the file's points to whatever `points` already holds. When reading fails it logs the reason
// and leaves `points` unchanged, so callers can simply return.
bool readPoints(const std::string& path, std::vector<Eigen::Vector3d>& points)
{
    ControlPointFileReader reader;
    if (!reader.read(path)) {
        qCCritical(morvaApp).noquote().nospace() << "Reading file " << path << " failed."
                                                 << " " << reader.error();
        return false;
    }
    reader.appendPoints(points);
    return true;
}

} // namespace

// The two branches fill `moved` differently: with intermediate targets it starts empty and the
// kriging interface supplies the nodes, while the direct way needs a copy of the model's nodes to
// write into. Either result must have as many nodes as the model, or replaceNodes throws.
void applyCPScalingTarget(Project& project, IntermediateTargetsInterface& kriging, bool useIntermediateTargets)
{
    if (!modelLoaded(project))
        return;
    korpo::HumanBodyModel& model = project.model();
    qCInfo(morvaApp).noquote().nospace() << START << "Applying kriging to the model.";
    korpo::Nodes moved;
    if (useIntermediateTargets) {
        // The reference model supplies the nodes: another model's nodes must not land in this one.
        if (kriging.referenceModel() != &model) {
            qCCritical(morvaApp).noquote().nospace()
                << "The kriging parameters do not reference the project's body model, aborting.";
            return;
        }
        // Here the nugget is passed with the call, whereas the anthropometric driver passes 0.0
        // because its control points already carry it.
        const double nugget = project.moduleParameter().getDouble("Kriging", "defaultNugget");
        kriging.applyWithIntermediateTargets(moved, splitThreshold(project), nugget);
    } else {
        moved = korpo::Nodes(model.fem().getNodes()); // deep copy: the kriging writes into separate nodes
        kriging.applyDirect(model.fem().getNodes(), moved);
    }
    // If this throws, the model keeps its shape and the reset below is rightly skipped, as the
    // measures still fit.
    replaceNodes(model, moved);
    // The anthropometric model measures this body model: its measures are now stale.
    if (project.anthropometricModel().getModel() == &model)
        project.anthropometricModel().resetModel();
    qCInfo(morvaApp).noquote().nospace() << DONE;
}

// Scales the model towards body dimensions and landmarks. The switches for skin, bones and domains
// matter only with `useIntermediateTargets`; the direct way ignores them. Targets that cannot be
// applied are logged and counted but do not stop the scaling with the others.
void applyAnthropoScalingTarget(Project& project, const korpo::TargetList& targets, const bool& useIntermediateTargets,
                                const bool& useGeodesicSkin, const bool& useIntermediateBones,
                                const bool& useIntermediateSkin, const bool& useIntermediateDomains)
{
    if (!modelLoaded(project))
        return;
    korpo::HumanBodyModel& model = project.model();
    // Refused before the anthropometric model takes the targets.
    const unsigned threshold = useIntermediateTargets ? splitThreshold(project) : 0;
    anthropometricmodel::BodyGauge& gauge = project.anthropometricModel();
    // A project read from its file has no body model attached to its anthropometric model.
    if (gauge.getModel() != &model)
        gauge.setModel(&model);
    if (!gauge.isDefined())
        qCCritical(morvaApp).noquote().nospace()
            << "No Simplified Scalable model is defined in project. Targets can not be applied";
    // Removes the values of an earlier call, which would otherwise act together with the new
    // targets.
    gauge.clearTargetsValue();
    // Counts just the two kinds of target that handOverTargets reads; other kinds in the list do
    // not show up as failed.
    const std::size_t total = targets.anthropoDimension.size() + targets.landmark.size();
    std::size_t applied = handOverTargets(gauge, targets);
    // Must come after the handover, which gives the gauge its stature targets, and before
    // updateControlPoints, so that the segment lengths it sets shape the control points.
    const auto statures = spreadStatures(gauge, applied);

    // Set before the control points are updated, because they take the nugget as their weights.
    gauge.setGlobalNugget(project.moduleParameter().getDouble("Kriging", "defaultNugget"));
    gauge.updateControlPoints();
    IntermediateTargetsInterface& kriging = *gauge.getKrigingInterface();
    korpo::Nodes moved;
    if (useIntermediateTargets) {
        // The interface belongs to the gauge, so these settings are made on it before the kriging
        // call that uses them.
        kriging.setUseGeodesicSkin(useGeodesicSkin);
        kriging.setUseIntermediateDomains(useIntermediateDomains);
        if (useIntermediateBones || useIntermediateSkin) {
            kriging.setUseIntermediateBones(useIntermediateBones);
            kriging.setUseIntermediateSkin(useIntermediateSkin);
        } else {
            kriging.setUseIntermediateSkin(true);
        }
        // The anthropometric control points carry the global nugget as their weights.
        kriging.applyWithIntermediateTargets(moved, threshold, 0.0);
    } else {
        // applyDirect reads the model's nodes as its source, so the result goes into separate node
        // objects.
        moved = korpo::Nodes(model.fem().getNodes());
        kriging.applyDirect(model.fem().getNodes(), moved);
    }
    replaceNodes(model, moved);
    // Measurements and control points of the old shape must not serve the next scaling.
    gauge.resetModel();
    // Runs after the nodes are replaced and the gauge is reset, so getValue measures the new
    // shape, and the log sets the height reached beside the one asked for.
    for (const auto& record : statures)
        qCInfo(morvaApp).noquote().nospace()
            << INFO << "Stature \"" << QString::fromStdString(record.dimension)
            << "\" after scaling: " << number(gauge.getAnthropoBodyDimension(record.dimension)->getValue(&model), 1)
            << " (target " << number(record.target, 1) << ")";
    // With five dimensions and two landmarks the total is 7; if six were applied, the message
    // reads "6 of 7 targets applied, 1 failed".
    if (applied == total)
        qCInfo(morvaApp).noquote().nospace() << INFO << "Model updated";
    else
        qCInfo(morvaApp).noquote().nospace() << WARNING << "Model updated with " << applied << " of " << total
                                             << " targets applied, " << (total - applied) << " failed";
}

// Replaces the project's anthropometric definition: the old one is cleared before the file is
// read, so the two do not mix, and the body model is attached once the new definition is in.
void importSimplifiedScalableModel(Project& project, const std::string& path)
{
    anthropometricmodel::BodyGauge& gauge = project.anthropometricModel();
    gauge.clearBodyGauge();
    gauge.read(path);
    gauge.setModel(&project.model());
}

// The check only warns, once for each factor: 1.2, 0 and -1 give two warnings, and all three
// values are still handed on.
void applyTargetScalingParameter(Project& project, const korpo::TargetList& targets)
{
    // Allowed, but a factor that is not positive turns a thickness or a modulus into nonsense.
    for (const korpo::ScalingParameterTarget& target : targets.scalingParameter)
        for (double factor : target.getValue())
            if (factor <= 0.0)
                qCWarning(morvaApp).noquote().nospace()
                    << "Scaling parameter target \"" << QString::fromStdString(target.name()) << "\" has the factor "
                    << factor << ", which is not positive";
    bodyresizespec::applyScalingParameterTarget(project.model(), targets);
}

void loadSourceCPs(Project& project, const std::string& path, const std::string& name)
{
    korpo::InteractionControlPoint cp;
    cp.setName(name);
    cp.setControlPointRole(korpo::InteractionControlPoint::SOURCE);
    // The points go straight into the container of the local set. A failed read returns before the
    // set is added, so the metadata stays as it was.
    if (!readPoints(path, cp.getControlPt3dCont()))
        return;
    if (!project.model().metadata().addInteractionControlPoint(cp))
        qCCritical(morvaApp).noquote().nospace() << "Adding control points " << name << " failed, insuficcient memory.";
}

void loadTargetCPs(Project& project, const std::string& path, const std::string& name)
{
    std::vector<Eigen::Vector3d> points;
    if (!readPoints(path, points))
        return;
    korpo::ControlPoint target;
    target.setName(name);
    target.setSubsetName(name);
    target.setValue(points);
    // The coordinates are stored as read and labelled with the model's length unit, so the file
    // has to be written in that unit.
    target.setLengthUnit(project.model().metadata().lengthUnit());
    project.target().add(target);
}

// The parser works directly on the model and metadata passed in and reports problems through its
// message text; an empty message means it has nothing to report.
void readContourCL(korpo::FEModel& model, korpo::Metadata& metadata)
{
    qCInfo(morvaApp).noquote().nospace() << INFO << "Parse ContourCL";
    contours::ParseContourCL parser;
    parser.readContourCLxml(model, metadata);
    if (!parser.message().empty())
        qCCritical(morvaApp).noquote().nospace() << parser.message();
}

} // namespace morva
