/*
 * Turns user input and the current display selection into records of the project's metadata
 * (entities, generic metadata, landmarks, control points, joints), and removes them again. The
 * selection slots gather element or node ids from the displayed actors and pass them to the add
 * methods, where `update` 0 creates a record and another value changes an existing one. An add
 * method checks its input first, then writes the record, then brings the display in line and
 * announces the change through the workspace's signal. The slots keep no state here: they work on
 * the workspace's shared display and model, and their bodies run inside slotGuard.
 */
#include "metadata/MetaEditor.h"

#include "metadata/SlotGuard.h"

#include "display/DisplayWorkspace.h"
#include "display/VtkDisplay.h"
#include "core/Project.h"
#include "core/Log.h"

#include "display/VtkDisplayActor.h"

#include "korpo/FEModel.h"
#include "korpo/FEModelVTK.h"
#include "korpo/HumanBodyModel.h"
#include "korpo/vtkSelectionTools.h"

#include <vtkBitArray.h>
#include <vtkCellData.h>
#include <vtkCellType.h>
#include <vtkDataArray.h>
#include <vtkMath.h>
#include <vtkPointData.h>
#include <vtkPointSet.h>
#include <vtkUnstructuredGrid.h>

#include <algorithm>
#include <cctype>
#include <set>

namespace morva {

namespace {

VtkDisplay& display()
{
    return DisplayWorkspace::instance().display();
}

// Looked up at each call instead of being kept in a member, so a slot works on the project the
// workspace holds at that moment.
korpo::HumanBodyModel& model()
{
    return DisplayWorkspace::instance().project().model();
}

// The text goes out at Qt's info level with a WARNING prefix, so a filter on Qt's own warning
// level does not select these messages.
void warn(const std::string& text)
{
    qCInfo(morvaApp()).noquote().nospace() << WARNING << text;
}

// The signal belongs to the workspace, not to this editor: listeners connect there. Call it once
// the record is complete, since directly connected slots run before this returns.
void metadataChanged()
{
    emit DisplayWorkspace::instance().metadataChanged();
}

void activate(DISPLAY_MODE mode)
{
    if (!display().IsDisplayModeActive(unsigned(mode)))
        display().ActivateDisplayMode(mode);
}

std::string upper(std::string text)
{
    // std::toupper is undefined for negative values other than EOF, which a plain char above 127
    // can be; the cast to unsigned char keeps the argument in range.
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A new element group of one dimension holding the ids, registered with the model; its id.
template <class Group>
korpo::Id newGroup(korpo::FEModel& fem, std::shared_ptr<Group> group, const korpo::VId& ids)
{
    // The ids go in before the group is registered, so the model receives a filled group. The
    // returned id is what a record stores to refer to it.
    group->set(ids);
    fem.set<Group>(group);
    return group->getId();
}

// Gives the record one new group for each dimension that has ids. A dimension with an empty list
// is skipped: an update with only 2D ids replaces the 2D group and leaves the record's 1D and 3D
// groups as they were.
template <class Set>
void setGroups(korpo::FEModel& fem, Set& record, const korpo::VId& v1, const korpo::VId& v2, const korpo::VId& v3)
{
    // Groups the record named before leave the record but stay in the model.
    if (!v1.empty())
        record.set_groupElement1D({newGroup(fem, fem.get_GroupElements1DPtr(), v1)});
    if (!v2.empty())
        record.set_groupElement2D({newGroup(fem, fem.get_GroupElements2DPtr(), v2)});
    if (!v3.empty())
        record.set_groupElement3D({newGroup(fem, fem.get_GroupElements3DPtr(), v3)});
}

// An id stored at index i of a data array, or false when the index is outside it.
bool idAt(vtkDataArray* ids, vtkIdType i, korpo::Id& id)
{
    // Covers a missing array as well as a bad index, so callers can pass the result of GetArray
    // unchecked. `id` is left as it was when the result is false.
    if (!ids || i < 0 || i >= ids->GetNumberOfTuples())
        return false;
    id = korpo::Id(ids->GetComponent(i, 0));
    return true;
}

} // namespace

MetaEditor::MetaEditor(QObject* parent) : QObject(parent)
{
}

MetaEditor::~MetaEditor() = default;

void MetaEditor::FramesActive(bool activateFrames)
{
    slotGuard("FramesActive", [&] {
        if (activateFrames)
            display().ActivateDisplayMode(FRAMES);
        else
            display().DeactivateDisplayMode(FRAMES);
        display().Refresh(false);
    });
}

void MetaEditor::modelDisplay(int type)
{
    // Translates the caller's number into a display mode. A number without a case, 4 among them,
    // gives mode 0.
    slotGuard("modelDisplay", [&] {
        unsigned mode = 0;
        switch (type) {
        case 0:
            mode = FULL_MODEL;
            break;
        case 1:
            mode = ENTITIES;
            break;
        case 2:
            mode = LANDMARKS;
            break;
        case 3:
            mode = 2147483647u;
            break;
        case 5:
            mode = GENERIC_METADATA;
            break;
        default:
            mode = 0;
            break;
        }
        display().SetDisplayMode(mode);
        display().Refresh(false);
    });
}

// ---------------------------------------------------------------- entities and generic metadata

void MetaEditor::addEntity(std::string name, korpo::VId vid1D, korpo::VId vid2D, korpo::VId vid3D, int update)
{
    slotGuard("addEntity", [&] { addElementSet(false, name, vid1D, vid2D, vid3D, update); });
}

void MetaEditor::addGenericMetadata(std::string name, korpo::VId vid1D, korpo::VId vid2D, korpo::VId vid3D, int update)
{
    slotGuard("addGenericMetadata", [&] { addElementSet(true, name, vid1D, vid2D, vid3D, update); });
}

// Shared path of entities and generic metadata: check the request, create the record if asked,
// attach the element groups, build the mesh from the record and show it under the record's name.
// `generic` picks the metadata and mesh calls at each step.
void MetaEditor::addElementSet(bool generic, const std::string& name, const korpo::VId& vid1D, const korpo::VId& vid2D,
                               const korpo::VId& vid3D, int update)
{
    const std::string kind = generic ? "GenericMetadata" : "Entity";
    // Tested before the look-up, so an empty selection neither creates a record nor changes an
    // existing one, and the display is not refreshed.
    if (vid1D.empty() && vid2D.empty() && vid3D.empty()) {
        qCInfo(morvaApp()).noquote().nospace() << INFO << "Empty " << kind;
        return;
    }
    korpo::Metadata& metadata = model().metadata();
    korpo::FEModel& fem = model().fem();
    const bool exists = generic ? metadata.hasGenericmetadata(name) : metadata.hasEntity(name);
    // Creating needs a free name and updating a taken one. With "femur" already present, update 0
    // stops here, while update 1 passes both tests and goes on to replace its groups.
    if (update == 0 && exists) {
        warn(kind + " with this name already exists, enter an new name");
        return;
    }
    if (update != 0 && !exists) {
        warn(kind + " " + name + " does not exist, nothing to update");
        return;
    }
    // The test of `update` comes first, so an update never tries to add. On creation the record is
    // added with its name alone; the groups follow below through a reference to the stored record.
    if (update == 0 && !(generic ? metadata.addGenericmetadata(korpo::GenericMetadata(name))
                                 : metadata.addEntity(korpo::Entity(name)))) {
        warn(kind + " " + name + " could not be added");
        return;
    }
    korpo::FEModelVTK* vtk = fem.getFEModelVTK();
    vtkPointSet* grid = nullptr;
    if (generic) {
        korpo::GenericMetadata& record = metadata.genericmetadata(name);
        // Must precede the mesh call below: that call gets a copy of the record, and a copy taken
        // earlier would lack the new groups.
        setGroups(fem, record, vid1D, vid2D, vid3D);
        if (update != 0)
            display().RemoveActor(name, true);
        vtk->addGenericMetadataMesh(korpo::GenericMetadata(record), fem, false);
        grid = vtk->getGenericMetadata(name);
    } else {
        korpo::Entity& record = metadata.entity(name);
        setGroups(fem, record, vid1D, vid2D, vid3D);
        // On an update the actor of the old mesh still stands under this name; it is taken away
        // before the new mesh is built and added under the same name.
        if (update != 0)
            display().RemoveActor(name, true);
        grid = vtk->addEntityMesh(korpo::Entity(record), fem, false);
    }
    const DISPLAY_MODE mode = generic ? GENERIC_METADATA : ENTITIES;
    display().AddVtkPointSet(grid, name, true, mode, true, false);
    // Each channel is drawn from 0.4 to 1.0, which keeps the colour away from black. An update
    // draws again, so an edited record usually changes colour.
    const double blue = vtkMath::Random(0.4, 1.0);
    const double green = vtkMath::Random(0.4, 1.0);
    const double red = vtkMath::Random(0.4, 1.0);
    display().SetObjectColor(name, float(red), float(green), float(blue), 0.8f);
    activate(mode);
    display().Refresh(false);
    if (!generic)
        display().RemoveNonpersistentActors();
    metadataChanged();
}

// ---------------------------------------------------------------- landmarks, control points, joints

void MetaEditor::addLandmark(std::string name, std::string type, korpo::VId vId, int update)
{
    slotGuard("addLandmark", [&] {
        // Without nodes no record is touched; the landmark display is reloaded, listeners are told
        // and the view is refreshed.
        if (vId.empty()) {
            DisplayWorkspace::instance().reloadLandmarkDisplay();
            metadataChanged();
            display().Refresh(false);
            return;
        }
        const std::string kindText = upper(type);
        // SPHERE needs at least five nodes and BARYCENTER takes any non-empty list. Any other text
        // is treated as POINT and needs exactly one: "point" with two nodes is refused.
        korpo::Landmark::Type kind = korpo::Landmark::POINT;
        if (kindText == "SPHERE") {
            kind = korpo::Landmark::SPHERE;
            if (vId.size() < 5) {
                warn("Point Landmark can consist of atleast five nodes.");
                return;
            }
        } else if (kindText == "BARYCENTER") {
            kind = korpo::Landmark::BARYCENTER;
        } else if (vId.size() != 1) {
            warn("Point Landmark can consist of only one node.");
            return;
        }
        korpo::Metadata& metadata = model().metadata();
        if (update == 0) {
            // The name is tested before the add, and both failures give the same message. When
            // this passes, the landmark exists but has no nodes yet.
            if (metadata.hasLandmark(name) || !metadata.addLandmark(korpo::Landmark(name, kind))) {
                warn("Landmark with this name already exists, enter an new name");
                return;
            }
        } else if (!metadata.hasLandmark(name)) {
            warn("Landmark " + name + " does not exist, nothing to update");
            return;
        }
        korpo::Landmark& landmark = metadata.landmark(name);
        // A new landmark already has this type, but an updated one still carries its former type,
        // which may not suit the new nodes.
        landmark.type = kind;
        landmark.setNodes(vId);

        activate(LANDMARKS);
        display().RemoveNonpersistentActors();
        display().DeselectAllActors();
        display().deselectAllPoints();
        // Comes after the nodes are set, because the display is rebuilt from the landmarks as the
        // metadata holds them at this point.
        DisplayWorkspace::instance().reloadLandmarkDisplay();
        metadataChanged();
        display().Refresh(false);
    });
}

// Creates a named set of nodes with a role, or adds nodes to an existing set. An empty node list
// only sends the signal and refreshes the view.
void MetaEditor::addControlPoint(std::string name, std::string type, korpo::VId vId, int update)
{
    slotGuard("addControlPoint", [&] {
        if (vId.empty()) {
            metadataChanged();
            display().Refresh(false);
            return;
        }
        // Any other text gives no role: NONE.
        const korpo::InteractionControlPoint::ControlPointRole role =
            korpo::InteractionControlPoint::strToRole(upper(type));
        korpo::Metadata& metadata = model().metadata();
        if (update == 0) {
            if (name.empty()) {
                warn("Control Point needs a name");
                return;
            }
            // The set is filled, role included, before it is handed to the metadata, so a refused
            // name leaves nothing half made there.
            korpo::InteractionControlPoint set(name, vId);
            set.setControlPointRole(role);
            if (!metadata.addInteractionControlPoint(set)) {
                warn("Control Point with this name already exists, enter an new name");
                return;
            }
        } else {
            korpo::InteractionControlPoint* set = metadata.interactionControlPoint(name);
            if (!set) {
                warn("Control Point " + name + " does not exist, nothing to update");
                return;
            }
            // An update extends the set: the ids are added to those it already has. The markers
            // are then removed for the whole list, old and new nodes alike.
            for (const korpo::Id id : vId)
                set->addNodeId(id);
            removeControlPointActors(name, set->getGroupNodeId());
        }
        activate(CONTROL_POINTS);
        display().RemoveNonpersistentActors();
        display().DeselectAllActors();
        display().deselectAllPoints();
        metadataChanged();
        display().Refresh(false);
    });
}

// Creates a joint or rewrites an existing one; both then share the assignments below, so an update
// overwrites the constraint type, both entities and both frames. The entity names are stored
// without checking here that such entities exist.
void MetaEditor::addJoint(QString name, QString constrainedDofType, QString entity1, int entity1Frame, QString entity2,
                          int entity2Frame, int update)
{
    slotGuard("addJoint", [&] {
        korpo::Metadata& metadata = model().metadata();
        const std::string jointName = name.toStdString();
        if (update == 0) {
            if (metadata.hasJoint(jointName) || !metadata.addJoint(korpo::EntityJoint(jointName))) {
                warn("Joint with this name already exists, enter an new name");
                return;
            }
        } else if (!metadata.hasJoint(jointName)) {
            warn("Joint " + jointName + " does not exist, nothing to update");
            return;
        }
        korpo::EntityJoint& joint = metadata.joint(jointName);
        // The comparison is exact, unlike the type texts of landmarks and control points: "HARD"
        // gives HARD, while "hard" or an empty text gives SOFT.
        joint.constrainedDofType =
            constrainedDofType == QLatin1String("HARD") ? korpo::EntityJoint::HARD : korpo::EntityJoint::SOFT;
        joint.setEntity1(entity1.toStdString());
        joint.setEntity2(entity2.toStdString());
        joint.entity1FrameId = korpo::Id(entity1Frame);
        joint.entity2FrameId = korpo::Id(entity2Frame);
        activate(FRAMES);
        display().Refresh(false);
        metadataChanged();
    });
}

// ---------------------------------------------------------------- from the selection

void MetaEditor::getSelectedElementIDs(QString name, int create, int update)
{
    slotGuard("getSelectedElementIDs", [&] {
        if (model().empty())
            return;
        korpo::Metadata& metadata = model().metadata();
        korpo::FEModel& fem = model().fem();
        // Sets, so that an element belonging to several selected entities enters once from this
        // source; the lists made from them are in ascending order.
        std::set<korpo::Id> whole1D, whole2D, whole3D;
        // Selected actors that are no entity (the full model, landmarks, frames) add nothing.
        for (const QString& actorName : display().GetSelectedActorNames()) {
            const std::string n = actorName.toStdString();
            if (!metadata.hasEntity(n))
                continue;
            const korpo::Entity& entity = metadata.entity(n);
            for (const korpo::Id e : entity.getElements1D(fem))
                whole1D.insert(e);
            for (const korpo::Id e : entity.getElements2D(fem))
                whole2D.insert(e);
            for (const korpo::Id e : entity.getElements3D(fem))
                whole3D.insert(e);
        }
        korpo::VId v1(whole1D.begin(), whole1D.end()), v2(whole2D.begin(), whole2D.end()),
            v3(whole3D.begin(), whole3D.end());

        korpo::FEModelVTK* vtk = fem.getFEModelVTK();
        vtkDataArray* modelEid = vtk->getVTKMesh()->GetCellData()->GetArray(korpo::FEModelVTK::eidArrayName);
        for (const auto& [actorName, actor] : *display().GetDisplayActors()) {
            // Cells count only on actors that show an entity; a cell selection on another actor is
            // passed over.
            if (!actor || actor->GetNoSelectedCells() == 0 || !vtk->getEntity(actorName))
                continue;
            vtkPointSet* data = actor->GetOriginalDataSet();
            if (!data)
                continue;
            vtkBitArray* selected = korpo::vtkSelectionTools::ObtainSelectionArrayCells(data, false);
            vtkDataArray* original = data->GetCellData()->GetArray("vtkOriginalCellIds");
            vtkDataArray* ownEid = data->GetCellData()->GetArray(korpo::FEModelVTK::eidArrayName);
            // A missing selection array gives 0 and the loop does not run, so `selected` is not
            // dereferenced when null. The smaller count keeps the index valid for both the
            // selection and the cells.
            const vtkIdType n = std::min(selected ? selected->GetNumberOfTuples() : 0, data->GetNumberOfCells());
            for (vtkIdType i = 0; i < n; ++i) {
                if (selected->GetValue(i) == 0)
                    continue;
                // The cell's element id: through the model's cell it stems from, else its own.
                korpo::Id cell = 0, eid = 0;
                // Two look-ups when the original cell ids are there: if cell 3 stems from model
                // cell 120 and the model's array holds 5001 at 120, the id is 5001. A failure in
                // either step drops the cell without falling back to its own id.
                const bool found =
                    original ? idAt(original, i, cell) && idAt(modelEid, vtkIdType(cell), eid) : idAt(ownEid, i, eid);
                if (!found)
                    continue;
                switch (data->GetCellType(i)) {
                case VTK_LINE:
                    v1.push_back(eid);
                    break;
                case VTK_TRIANGLE:
                case VTK_QUAD:
                    v2.push_back(eid);
                    break;
                // Whatever is no line, triangle or quad counts as three-dimensional, tetrahedra
                // and hexahedra for example.
                default:
                    v3.push_back(eid);
                    break;
                }
            }
        }
        if (create == 0)
            addEntity(name.toStdString(), v1, v2, v3, update);
        else
            addGenericMetadata(name.toStdString(), v1, v2, v3, update);
    });
}

// Gathers the node ids of the selected points over all displayed actors, then makes a landmark for
// `create` 0 or a control point for 1; with another value nothing happens. An empty result is
// passed on too, and the add methods then only refresh.
void MetaEditor::getSelectedNodeIDs(QString name, QString type, int create, int update)
{
    slotGuard("getSelectedNodeIDs", [&] {
        if (model().empty())
            return;
        korpo::VId nodes;
        for (const auto& [actorName, actor] : *display().GetDisplayActors()) {
            if (!actor || actor->GetNoSelectedPoints() == 0)
                continue;
            vtkPointSet* data = actor->GetOriginalDataSet();
            // A point is a node only through the actor's own node ids: markers, contours and
            // environment models have none and give no node.
            vtkDataArray* nid = data ? data->GetPointData()->GetArray(korpo::FEModelVTK::nidArrayName) : nullptr;
            if (!nid)
                continue;
            vtkBitArray* selected = korpo::vtkSelectionTools::ObtainSelectionArrayPoints(data, false);
            if (!selected)
                continue;
            // The same index reads the selection flag and the node id, so the loop ends with the
            // shorter array.
            const vtkIdType n = std::min(selected->GetNumberOfTuples(), nid->GetNumberOfTuples());
            for (vtkIdType i = 0; i < n; ++i)
                if (selected->GetValue(i) != 0)
                    nodes.push_back(korpo::Id(nid->GetComponent(i, 0)));
        }
        if (create == 0)
            addLandmark(name.toStdString(), type.toStdString(), nodes, update);
        else if (create == 1)
            addControlPoint(name.toStdString(), type.toStdString(), nodes, update);
    });
}

void MetaEditor::getSelectedElementIDsBusyIndicator(QString name, int create, int update)
{
    slotGuard("getSelectedElementIDsBusyIndicator", [&] {
        // The arguments are captured by value, so they stay valid if the operation runs after this
        // slot has returned. The editor is captured as a pointer and must outlive the operation.
        DisplayWorkspace::instance().performAsynchronousOperation(
            [this, name, create, update] { getSelectedElementIDs(name, create, update); }, false, false, false, false,
            false);
    });
}

void MetaEditor::getSelectedNodeIDsBusyIndicator(QString name, QString type, int create, int update)
{
    slotGuard("getSelectedNodeIDsBusyIndicator", [&] {
        DisplayWorkspace::instance().performAsynchronousOperation(
            [this, name, type, create, update] { getSelectedNodeIDs(name, type, create, update); }, false, false,
            create == 0, false, false);
    });
}

// ---------------------------------------------------------------- removal

void MetaEditor::removeEntity(QString name)
{
    slotGuard("removeEntity", [&] {
        if (model().empty())
            return;
        // The record goes first and its actor after it; both are found by the same name, which is
        // why the add path must show the mesh under the record's name.
        model().metadata().removeEntity(name.toStdString());
        display().RemoveActor(name.toStdString(), true);
        display().Refresh(false);
        display().RemoveNonpersistentActors();
        metadataChanged();
    });
}

void MetaEditor::removeGenericMetadata(QString name)
{
    slotGuard("removeGenericMetadata", [&] {
        if (model().empty())
            return;
        model().metadata().removeGenericMetadata(name.toStdString());
        display().RemoveActor(name.toStdString(), true);
        display().Refresh(false);
        display().RemoveNonpersistentActors();
        metadataChanged();
    });
}

void MetaEditor::removeLandmark(QString name)
{
    slotGuard("removeLandmark", [&] {
        if (model().empty())
            return;
        model().metadata().removeLandmark(name.toStdString());
        // Landmarks are not removed by an actor name: the display is reloaded from the metadata,
        // so the record has to be gone before this call.
        DisplayWorkspace::instance().reloadLandmarkDisplay();
        display().Refresh(false);
        display().RemoveNonpersistentActors();
        metadataChanged();
    });
}

void MetaEditor::removeJoint(QString name)
{
    slotGuard("removeJoint", [&] {
        if (model().empty())
            return;
        model().metadata().removeJoint(name.toStdString());
        display().Refresh(false);
        display().RemoveNonpersistentActors();
        metadataChanged();
    });
}

void MetaEditor::removeControlPoint(QString name)
{
    slotGuard("removeControlPoint", [&] {
        if (model().empty())
            return;
        const std::string setName = name.toStdString();
        // The set's own node ids name its markers; read them while the record is still there.
        const korpo::InteractionControlPoint* set = model().metadata().interactionControlPoint(setName);
        // A copy, because the record is removed on the next line and `set` must not be used after
        // that. An unknown name gives an empty list, so no marker is removed.
        const korpo::VId nodeIds = set ? set->getGroupNodeId() : korpo::VId();
        model().metadata().removeInteractionControlPoint(setName);
        removeControlPointActors(setName, nodeIds);
        display().Refresh(false);
        display().RemoveNonpersistentActors();
        metadataChanged();
    });
}

void MetaEditor::removeControlPointActors(const std::string& name, const korpo::VId& nodeIds)
{
    // A marker's name is the prefix, the set's name and the node id without a separator: node 42
    // of set "hip" is "CP#hip42". This must match the names the markers were added under, or they
    // stay on display.
    for (const korpo::Id id : nodeIds)
        display().RemoveActor("CP#" + name + std::to_string(id), true);
}

std::vector<std::string> MetaEditor::getControlPointActorNames(std::string name)
{
    return slotGuard("getControlPointActorNames", std::vector<std::string>(), [&] {
        std::vector<std::string> names;
        const std::string key = "CP#" + name;
        // The key is searched for anywhere in the actor's name, so no node ids are needed. An
        // empty `name` leaves only the prefix and returns every actor whose name contains it.
        for (const auto& entry : *display().GetDisplayActors())
            if (entry.first.find(key) != std::string::npos)
                names.push_back(entry.first);
        return names;
    });
}

// ---------------------------------------------------------------- selection

void MetaEditor::selectActor(bool, QString name)
{
    slotGuard("selectActor", [&] {
        auto& actors = *display().GetDisplayActors();
        const auto it = actors.find(name.toStdString());
        // An unknown or hidden actor is not selected, but the two steps below still run for
        // whatever was selected before.
        if (it != actors.end() && display().IsActorVisible(it->first))
            display().SelectActor(it->second, PICK_DEFAULT, false);
        // Has to run while the actor is still selected: deselecting the actors first would take
        // away the selection it is meant to work from.
        display().SelectElementsByEntities();
        display().DeselectAllActors();
    });
}

} // namespace morva
