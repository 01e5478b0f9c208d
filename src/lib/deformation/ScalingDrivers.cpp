#include "deformation/ScalingDrivers.h"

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

#include <stdexcept>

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
    korpo::Nodes& nodes = model.fem().getNodes();
    // A partial set would silently drop nodes that elements still reference.
    if (moved.size() != nodes.size())
        throw std::runtime_error("Kriging returned " + std::to_string(moved.size()) + " nodes for a model of " +
                                 std::to_string(nodes.size()) + "; the model is left unchanged.");
    nodes = moved;
    model.fem().updateVTKRepresentation();
}

bool readPoints(const std::string& path, std::vector<Eigen::Vector3d>& points)
{
    ControlPointFileReader reader;
    if (!reader.read(path)) {
        qCCritical(morvaApp).noquote().nospace() << "Reading file " << path << " failed." << " " << reader.error();
        return false;
    }
    reader.appendPoints(points);
    return true;
}

} // namespace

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
        const double nugget = project.moduleParameter().getDouble("Kriging", "defaultNugget");
        const unsigned threshold = project.moduleParameter().getUInt("Kriging", "splitThresholdCP");
        kriging.applyWithIntermediateTargets(moved, threshold, nugget);
    } else {
        moved = korpo::Nodes(model.fem().getNodes()); // deep copy: the kriging writes into separate nodes
        kriging.applyDirect(model.fem().getNodes(), moved);
    }
    replaceNodes(model, moved);
    qCInfo(morvaApp).noquote().nospace() << DONE;
}

void applyTargetScalingParameter(Project& project, const korpo::TargetList& targets)
{
    bodyresizespec::applyScalingParameterTarget(project.model(), targets);
}

void loadSourceCPs(Project& project, const std::string& path, const std::string& name)
{
    korpo::InteractionControlPoint cp;
    cp.setName(name);
    cp.setControlPointRole(korpo::InteractionControlPoint::SOURCE);
    if (!readPoints(path, cp.getControlPt3dCont()))
        return;
    if (!project.model().metadata().addInteractionControlPoint(cp))
        qCCritical(morvaApp).noquote().nospace() << "Adding control points " << name
                                                 << " failed, insuficcient memory.";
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
    target.setLengthUnit(project.model().metadata().lengthUnit());
    project.target().add(target);
}

void readContourCL(korpo::FEModel& model, korpo::Metadata& metadata)
{
    qCInfo(morvaApp).noquote().nospace() << INFO << "Parse ContourCL";
    contours::ParseContourCL parser;
    parser.readContourCLxml(model, metadata);
    if (!parser.message().empty())
        qCCritical(morvaApp).noquote().nospace() << parser.message();
}

} // namespace morva
