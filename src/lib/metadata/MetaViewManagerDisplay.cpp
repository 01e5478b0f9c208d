// The metadata viewer's display switches: showing and hiding metadata in the 3D view, colours,
// opacities and display modes.
#include "metadata/MetaViewManager.h"

#include "display/DisplayWorkspace.h"
#include "display/VtkDisplay.h"
#include "core/Project.h"
#include "core/Log.h"

#include "display/VtkDisplayActor.h"
#include "display/vtkInternalOpenGLRenderWindow.h"

#include "korpo/FEModel.h"
#include "korpo/FEModelVTK.h"
#include "korpo/HumanBodyModel.h"
#include "korpo/TargetList.h"

#include <vtkAxesActor.h>
#include <vtkUnstructuredGrid.h>

#include <Eigen/Geometry>

#include <algorithm>
#include <cctype>
#include <exception>
#include <initializer_list>

namespace morva {

namespace {

VtkDisplay& display()
{
    return DisplayWorkspace::instance().display();
}

korpo::HumanBodyModel& model()
{
    return DisplayWorkspace::instance().project().model();
}

// Parallel lists from QML: the first drives the loop, so a shorter other list would be read past
// its end. Such a call is refused with a warning.
bool listsFit(const char* slot, const QVariantList& first, std::initializer_list<const QVariantList*> others)
{
    // Only a shorter list is refused. Three names with four flags pass and the fourth flag is
    // ignored; three names with two flags do not.
    for (const QVariantList* other : others)
        if (other->size() < first.size()) {
            qCInfo(morvaApp()).noquote().nospace() << WARNING << slot << ": a list is shorter than the first one ("
                                                   << other->size() << " < " << first.size() << "); nothing done.";
            return false;
        }
    return true;
}

// The 4x4 row-major pose of a frame: its rotation and its origin.
bool framePose(const korpo::FEModel& fem, korpo::Id id, double pose[16])
{
    try {
        // The quaternion is normalised first because Eigen's conversion assumes unit length;
        // otherwise the matrix would carry a scale as well. Orientation and origin are both
        // fetched before pose is written, so if either throws, pose is left untouched.
        const Eigen::Matrix3d r = fem.getFrameOrientation(id).normalized().toRotationMatrix();
        const Eigen::Vector3d o = fem.getFrameOrigin(id);
        for (int row = 0; row < 3; ++row) {
            // Row-major layout: row 1, column 2 lands in pose[6], and the origin's y in pose[7].
            // The last row is filled in after the loop.
            for (int col = 0; col < 3; ++col)
                pose[4 * row + col] = r(row, col);
            pose[4 * row + 3] = o[row];
        }
        pose[12] = pose[13] = pose[14] = 0.0;
        pose[15] = 1.0;
        return true;
    } catch (const std::exception& e) {
        // A frame whose nodes are degenerate has no pose; it is reported, not shown.
        qCInfo(morvaApp()).noquote().nospace() << WARNING << e.what();
        return false;
    }
}

// showFrame uses this name to find a frame it has already built, so drawing and looking up must
// both go through here. Frame 7 is frame_7.
std::string frameActorName(unsigned frameNo)
{
    return "frame_" + std::to_string(frameNo);
}

// Points and positions are two separate representations with their own active sets. Only the one
// chosen by asPoints changes; the landmark's state in the other stays as it was.
void landmarkSwitch(korpo::FEModelVTK* vtk, const std::string& name, bool visible, bool asPoints)
{
    if (asPoints) {
        if (visible)
            vtk->activateLandmarkPoints(name);
        else
            vtk->deactivateLandmarkPoints(name);
    } else {
        if (visible)
            vtk->activateLandmarkPositions(name);
        else
            vtk->deactivateMeshLandmarkPositions(name);
    }
}

// Makes one of the two landmark actors visible and hides the other, so landmarks are not drawn in
// both forms at once. Callers run it before switching single landmarks.
void showLandmarkActors(bool asPoints)
{
    display().SetActorVisible(full_mesh_landmark_points, asPoints);
    display().SetActorVisible(full_mesh_landmark_positions, !asPoints);
}

} // namespace

void MetaViewManager::entityDisplay(bool visible, QString name)
{
    display().SetActorVisible(name, visible);
    // The actor's visibility is set even when its mode is off, so the setting is already in place
    // when the mode comes on. Only the render is skipped, as there is nothing new to see.
    if (display().IsDisplayModeActive(unsigned(ENTITIES)))
        display().Render();
}

void MetaViewManager::genericMetadataDisplay(bool visible, QString name)
{
    display().SetActorVisible(name, visible);
    if (display().IsDisplayModeActive(unsigned(GENERIC_METADATA))) {
        display().Render();
    } else {
        // Changing the set of active modes is followed by a Refresh, whereas a plain visibility
        // change needs just a Render.
        display().ActivateDisplayMode(GENERIC_METADATA);
        display().Refresh(false);
    }
}

// Switches one landmark, or all of them when name is "all". An unknown name switches no landmark,
// but the choice between points and positions still takes effect and is rendered.
void MetaViewManager::landmarkDisplay(bool visible, QString name, bool visualizeAsPoints)
{
    if (model().empty())
        return;
    showLandmarkActors(visualizeAsPoints);
    const std::string wanted = name.toStdString();
    const bool all = wanted == "all";
    korpo::FEModelVTK* vtk = model().fem().getFEModelVTK();
    for (const auto& item : model().metadata().landmarks()) {
        if (!all && item.first != wanted)
            continue;
        landmarkSwitch(vtk, item.first, visible, visualizeAsPoints);
        // A single name has one match, so the search stops there; with "all" the loop runs to the
        // end.
        if (!all)
            break;
    }
    display().Render();
}

void MetaViewManager::landmarkDisplayList(QVariantList landmarkNames, QVariantList landmarkVisibility,
                                          bool visualizeAsPoints)
{
    if (model().empty() || !listsFit("landmarkDisplayList", landmarkNames, {&landmarkVisibility}))
        return;
    showLandmarkActors(visualizeAsPoints);
    korpo::FEModelVTK* vtk = model().fem().getFEModelVTK();
    for (int i = 0; i < landmarkNames.size(); ++i) {
        const std::string name = landmarkNames[i].toString().toStdString();
        // Names the metadata does not know are skipped, and the rest of the list is still handled.
        // The render comes once, after the loop.
        if (model().metadata().hasLandmark(name))
            landmarkSwitch(vtk, name, landmarkVisibility[i].toBool(), visualizeAsPoints);
    }
    display().Render();
}

// A frame's axes are built the first time it is shown and are switched on or off by name after
// that. With render set to false the caller must render once it is done, as frameDisplayList does;
// building new axes refreshes the display whatever the flag says.
void MetaViewManager::showFrame(bool visible, unsigned frameNo, bool render)
{
    const std::string name = frameActorName(frameNo);
    if (!visible) {
        display().SetFrameVisible(name, false);
        if (render)
            display().Render();
        return;
    }
    if (display().HasFrame(name)) {
        display().SetFrameVisible(name, true);
        if (render)
            display().Render();
        return;
    }
    const korpo::FEModel& fem = model().fem();
    const auto frame = fem.get<korpo::FEFrame>(frameNo);
    double pose[16];
    // The order matters: the frame must exist before it is asked whether it is defined, and
    // framePose fills the still uninitialised pose last. If any step fails, no axes are added.
    if (!frame || !frame->isCompletelyDefined() || !framePose(fem, frameNo, pose))
        return;
    display().AddAxesActor(highlighters.frame(pose, display().normalLength), name, false, false);
    display().Refresh(false);
}

void MetaViewManager::frameDisplay(bool visible, int frameNo)
{
    // A negative number is rejected before the conversions below, where -1 would become a very
    // large unsigned id.
    if (frameNo < 0 || model().fem().getNbFrames() == 0)
        return;
    // Frames are looked up by id: every frame, the last one included, can be shown.
    const auto frame = model().fem().get<korpo::FEFrame>(korpo::Id(frameNo));
    if (frame && frame->isCompletelyDefined())
        showFrame(visible, unsigned(frameNo), true);
}

void MetaViewManager::frameDisplayList(QVariantList frameNumbers, QVariantList frameVisibility)
{
    if (model().fem().getNbFrames() == 0 || !listsFit("frameDisplayList", frameNumbers, {&frameVisibility}))
        return;
    for (int i = 0; i < frameNumbers.size(); ++i) {
        const unsigned n = frameNumbers[i].toUInt();
        // Only existence is checked here; showFrame itself tests whether the frame is completely
        // defined before building axes. Passing false for render leaves the drawing to the single
        // call after the loop.
        if (model().fem().get<korpo::FEFrame>(n))
            showFrame(frameVisibility[i].toBool(), n, false);
    }
    display().Render();
}

// A joint has no actor of its own: it is shown through the frames of its two entities. Joints that
// share a frame therefore share its visibility, and the last switch wins.
void MetaViewManager::jointDisplay(bool visible, QString name)
{
    if (model().empty())
        return;
    const auto& joints = model().metadata().joints();
    const auto it = joints.find(name.toStdString());
    if (it == joints.end())
        return;
    // Copied: showing a frame may draw, and nothing must hold into the map meanwhile.
    const korpo::EntityJoint joint = it->second;
    frameDisplay(visible, int(joint.entity1FrameId));
    frameDisplay(visible, int(joint.entity2FrameId));
}

void MetaViewManager::jointDisplayList(QVariantList jointNames, QVariantList jointVisibility)
{
    if (model().empty() || !listsFit("jointDisplayList", jointNames, {&jointVisibility}))
        return;
    // Entries are applied in list order, so when two joints share a frame the later entry decides
    // whether it is visible. Each frame switched this way renders on its own.
    for (int i = 0; i < jointNames.size(); ++i)
        jointDisplay(jointVisibility[i].toBool(), jointNames[i].toString());
}

void MetaViewManager::controlPointDisplayList(QVariantList names, QVariantList visibility)
{
    if (model().empty() || !listsFit("controlPointDisplayList", names, {&visibility}))
        return;
    // Held by value, so the iteration below does not depend on the metadata staying unchanged
    // while actors are added.
    const korpo::InteractionControlPoints sets = model().metadata().interactionControlPoints();
    const korpo::FEModel& fem = model().fem();
    for (int i = 0; i < names.size(); ++i) {
        const std::string setName = names[i].toString().toStdString();
        const bool visible = visibility[i].toBool();
        for (const auto& item : sets) {
            // Sets are matched by their own name, not by the map key, and the search goes on after
            // a hit, so each set with that name is switched.
            if (item.second.name() != setName)
                continue;
            for (const korpo::Id id : item.second.getGroupNodeId()) {
                // The actor name joins set and node id, so a node that belongs to two sets gets a
                // marker for each. Node 12 in set hip is CP#hip12.
                const std::string actor = "CP#" + setName + std::to_string(id);
                if (!visible) {
                    display().SetActorVisible(actor, false);
                } else if (display().HasActor(actor)) {
                    // A marker that exists is only made visible again. A new one is built just for
                    // a node the model can find; an unknown id is passed over.
                    display().SetActorVisible(actor, true);
                } else if (const auto node = fem.get<korpo::Node>(id)) {
                    display().AddActor(highlighters.point(node->getCoordX(), node->getCoordY(), node->getCoordZ(), 3.0,
                                                          1.0f, 0.0f, 0.0f),
                                       actor, false, CONTROL_POINTS, true, false);
                    // Tested for each new marker, so the mode is activated by the first one that
                    // finds it off and left alone by the others.
                    if (!display().IsDisplayModeActive(unsigned(CONTROL_POINTS)))
                        display().ActivateDisplayMode(CONTROL_POINTS);
                    display().Refresh(false);
                }
            }
        }
    }
    display().Render();
}

bool MetaViewManager::targetMarker(const korpo::LandmarkTarget& target, bool visible)
{
    const std::string actor = "T_" + target.name();
    if (visible) {
        display().SetActorVisible(actor, false);
        return false;
    }
    if (display().HasActor(actor)) {
        display().SetActorVisible(actor, true);
        return false;
    }
    const auto& value = target.value();
    // Target values are stored by axis number and an axis may be absent, in which case it counts
    // as 0. A target with 10 on axis 0 and 5 on axis 2 is placed at (10, 0, 5).
    auto coordinate = [&value](unsigned axis) {
        const auto it = value.find(axis);
        return it == value.end() ? 0.0 : it->second;
    };
    display().AddActor(highlighters.point(coordinate(0), coordinate(1), coordinate(2), 3.0, 1.0f, 1.0f, 1.0f), actor,
                       false, CONTROL_POINTS, true, false);
    // True reports that a new actor joined the scene. The earlier exits return false because they
    // only change visibility; targetDisplayList uses this to decide on a refresh.
    return true;
}

void MetaViewManager::targetDisplay(bool visible, QString name, QString type)
{
    if (model().empty() || type != QLatin1String("Landmark"))
        return;
    const korpo::TargetList targets = DisplayWorkspace::instance().project().target();
    const std::string wanted = name.toStdString();
    for (const auto& target : targets.landmark) {
        if (target.name() != wanted)
            continue;
        targetMarker(target, visible);
        display().Render();
    }
}

void MetaViewManager::targetDisplayList(QVariantList targetNames, QVariantList targetVisibility,
                                        QVariantList targetTypes)
{
    if (model().empty() || !listsFit("targetDisplayList", targetNames, {&targetVisibility, &targetTypes}))
        return;
    const korpo::TargetList targets = DisplayWorkspace::instance().project().target();
    for (int i = 0; i < targetNames.size(); ++i) {
        // The type is checked for each entry, so a mixed list is accepted and entries of another
        // type are skipped.
        if (targetTypes[i].toString() != QLatin1String("Landmark"))
            continue;
        const std::string wanted = targetNames[i].toString().toStdString();
        // The marker is switched inside this condition: targetMarker runs only once the name has
        // matched, and its result then decides whether a refresh is needed. Swapping the two
        // operands would switch every target.
        for (const auto& target : targets.landmark)
            if (target.name() == wanted && targetMarker(target, targetVisibility[i].toBool()))
                display().Refresh(false);
    }
    display().Render();
}

void MetaViewManager::setFullModelOpacity(float value)
{
    display().SetDisplayModeOpacity(unsigned(FULL_MODEL), value);
    display().Render();
}

void MetaViewManager::setEntitiesOpacity(float value)
{
    display().SetDisplayModeOpacity(unsigned(ENTITIES), value);
    display().Render();
}

// The mode number goes to the display as it came. The refresh follows in both directions, since
// either changes which modes are active.
void MetaViewManager::setDisplayModeActive(uint displayMode, bool active)
{
    if (active)
        display().ActivateDisplayMode(displayMode);
    else
        display().DeactivateDisplayMode(displayMode);
    display().Refresh(false);
}

void MetaViewManager::changeColor(QString color, QString name, float alpha)
{
    std::array<float, 3> rgb{};
    // A colour that cannot be parsed leaves the object as it was, and alpha is dropped with it.
    // For example "#FF8000" gives 1, about 0.502 and 0.
    if (HexadecimalToRGB(color, rgb))
        display().SetObjectColor(name.toStdString(), rgb[0], rgb[1], rgb[2], alpha);
    display().Render();
}

void MetaViewManager::changeRadius(QString, float)
{
    display().Render();
}

void MetaViewManager::displayOriginAxis(bool visible)
{
    if (visible) {
        // Identity rotation in row-major order, so the translation sits at indices 3, 7 and 11.
        // Without a model the axes stay at the world origin with a length of 100.
        double pose[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        double length = 100.0;
        if (!model().empty()) {
            double b[6];
            model().fem().getFEModelVTK()->getVTKMesh()->GetBounds(b);
            // VTK bounds come as minimum and maximum for x, y and z in turn, so entries 0, 2 and 4
            // are the lowest corner of the mesh's bounding box. The axes start there.
            pose[3] = b[0];
            pose[7] = b[2];
            pose[11] = b[4];
            // A fifth of the smallest extent keeps the axes in proportion to the model: extents of
            // 500, 300 and 1700 give a length of 60.
            length = std::min({b[1] - b[0], b[3] - b[2], b[5] - b[4]}) / 5.0;
        }
        display().AddAxesActor(highlighters.frame(pose, length), "Origin_Axis", false, false);
    } else {
        display().RemoveActor("Origin_Axis", true);
    }
    display().Refresh(false);
}

// Scales by 255, so two hexadecimal digits map to the range 0 to 1: "80" is 128, about 0.502.
// Longer input could exceed 1, so the caller passes exactly two digits. On failure value is not
// touched.
bool MetaViewManager::HexadecimalToDecimal(const QString& digits, float& value)
{
    bool ok = false;
    const uint v = digits.toUInt(&ok, 16);
    if (!ok)
        return false;
    value = float(v) / 255.0f;
    return true;
}

// Accepts six hexadecimal digits with or without a leading #; short forms such as "#FFF" and
// eight-digit forms with alpha are refused. The string is taken by value because the # is cut off
// here.
bool MetaViewManager::HexadecimalToRGB(QString color, std::array<float, 3>& rgb)
{
    if (color.startsWith(QLatin1Char('#')))
        color.remove(0, 1);
    if (color.size() != 6)
        return false;
    // Each character is checked because toUInt ignores surrounding spaces and would accept a pair
    // such as " F". Characters outside Latin-1 become 0 and fail the test, and the cast keeps a
    // negative char out of isxdigit, where it would be undefined.
    for (const QChar c : color)
        if (!std::isxdigit(static_cast<unsigned char>(c.toLatin1())))
            return false;
    std::array<float, 3> out{};
    // Pair i starts at character 2 * i, so green, i = 1, reads characters 2 and 3. Results gather
    // in out and reach rgb only when all three succeed, so the caller does not see a half-changed
    // colour.
    for (int i = 0; i < 3; ++i)
        if (!HexadecimalToDecimal(color.mid(2 * i, 2), out[size_t(i)]))
            return false;
    rgb = out;
    return true;
}

} // namespace morva
