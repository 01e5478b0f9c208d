// The metadata viewer's list queries and contour-centreline lookups.
#include "metadata/MetaViewManager.h"

#include "display/DisplayWorkspace.h"
#include "display/VtkDisplay.h"
#include "core/Project.h"

#include "display/VtkDisplayActor.h"

#include "korpo/FEModel.h"
#include "korpo/FEModelVTK.h"
#include "korpo/HumanBodyModel.h"
#include "korpo/TargetList.h"
#include "korpo/vtkSelectionTools.h"

#include "ontobase/ontobase.h"

#include <vtkBitArray.h>
#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkPointSet.h>
#include <vtkUnstructuredGrid.h>

#include <exception>
#include <functional>
#include <stack>
#include <vector>

namespace morva {

namespace {

// Answers QML's list queries on the body model, its targets and the ontology, and finds
// contour-centreline records by name. Metadata lists go mostly through listOf, target lists
// through targetTexts and ontology lists through ontologyList, so a slot supplies little more than
// the source and the value to take from a record. Nothing is cached: model() goes through the
// workspace's project on each call. Lists read from the same map share its order, so position k of
// the joint names and of the joint entities is the same joint. The two record lookups at the end
// share one tree walk.
const korpo::HumanBodyModel& model()
{
    return DisplayWorkspace::instance().project().model();
}

// One entry per record of a name-ordered map, or nothing without a model.
template <class Map, class Entry>
auto listOf(const Map& map, Entry entry)
{
    // The element type is whatever `entry` returns. The expression inside decltype is never run,
    // so an empty map is not dereferenced here.
    QList<decltype(entry(map.begin()->second))> out;
    if (model().empty())
        return out;
    for (const auto& item : map)
        out.append(entry(item.second));
    return out;
}

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

// An ontology list; an ontology that lacks the class (or is not open) gives an empty list, since
// the exception must not reach QML.
QList<QString> ontologyList(void (*query)(std::vector<std::string>&))
{
    QList<QString> out;
    try {
        std::vector<std::string> names;
        query(names);
        for (const auto& n : names)
            out.append(qs(n));
    } catch (const std::exception&) {
        // Names already converted when the exception came are dropped too, so a caller gets the
        // whole list or an empty one, never a part.
        out.clear();
    }
    return out;
}

// Gives the type's name as a string literal, which needs no freeing, or null for a type outside
// the three. Callers must test for null before making a QString of it.
const char* landmarkTypeText(int type)
{
    switch (type) {
    case korpo::Landmark::POINT:
        return "POINT";
    case korpo::Landmark::SPHERE:
        return "SPHERE";
    case korpo::Landmark::BARYCENTER:
        return "BARYCENTER";
    default:
        return nullptr;
    }
}

// Every target, in the order the user interface lists them.
std::vector<const korpo::AbstractTarget*> orderedTargets(const korpo::TargetList& targets)
{
    // The pointers lead into the lists of `targets` itself, so they hold only while that object
    // lives and its lists are not changed.
    std::vector<const korpo::AbstractTarget*> out;
    // A generic lambda, because each target list may have its own element type; the address of
    // each element is stored as a pointer to the common base.
    auto add = [&out](const auto& list) {
        for (const auto& t : list)
            out.push_back(&t);
    };
    add(targets.anthropoDimension);
    add(targets.fixedBone);
    add(targets.landmark);
    add(targets.joint);
    add(targets.frameToFrame);
    add(targets.scalingParameter);
    return out;
}

// Applies `text` to each target in the order of orderedTargets. The name list and the type list
// both come through here, so entry k of one belongs to entry k of the other; a new per-target list
// should do the same.
QList<QString> targetTexts(const std::function<QString(const korpo::AbstractTarget&)>& text)
{
    QList<QString> out;
    const korpo::TargetList& targets = DisplayWorkspace::instance().project().target();
    if (targets.empty())
        return out;
    for (const korpo::AbstractTarget* t : orderedTargets(targets))
        out.append(text(*t));
    return out;
}

} // namespace

MetaViewManager::MetaViewManager(QObject* parent) : QObject(parent)
{
}

MetaViewManager::~MetaViewManager() = default;

QList<QString> MetaViewManager::getEntityList()
{
    return listOf(model().metadata().entities(), [](const korpo::Entity& e) { return qs(e.name()); });
}

QList<QString> MetaViewManager::getLandmarkList()
{
    return listOf(model().metadata().landmarks(), [](const korpo::Landmark& l) { return qs(l.name()); });
}

QList<QString> MetaViewManager::getLandmarkTypeList()
{
    QList<QString> out;
    if (model().empty())
        return out;
    // landmarkTypeText answers null for a type it does not name, and such a landmark adds no
    // entry.
    for (const auto& item : model().metadata().landmarks())
        if (const char* text = landmarkTypeText(item.second.type))
            out.append(QString::fromLatin1(text));
    return out;
}

QList<QString> MetaViewManager::getOntobaseEntityList()
{
    return ontologyList(&ontobase::getAnatomicalEntityList);
}

QList<QString> MetaViewManager::getOntobaseLandmarksList()
{
    return ontologyList(&ontobase::getLandmarkList);
}

QList<QString> MetaViewManager::getOntobaseJointList()
{
    return ontologyList(&ontobase::getJointList);
}

QList<int> MetaViewManager::getFrameList()
{
    QList<int> out;
    if (model().empty())
        return out;
    // Frames are reported by id, in the order the FE model hands them out, as the int that QML and
    // the frame slots work with.
    for (const auto& frame : model().fem().getFrames())
        out.append(int(frame->getId()));
    return out;
}

QList<QString> MetaViewManager::getJointList()
{
    return listOf(model().metadata().joints(), [](const korpo::EntityJoint& j) { return qs(j.name()); });
}

QList<QString> MetaViewManager::getJointEntity1List()
{
    return listOf(model().metadata().joints(), [](const korpo::EntityJoint& j) { return qs(j.getEntity1()); });
}

QList<QString> MetaViewManager::getJointEntity2List()
{
    return listOf(model().metadata().joints(), [](const korpo::EntityJoint& j) { return qs(j.getEntity2()); });
}

QList<QString> MetaViewManager::getJointEntity1FrameList()
{
    // Frame ids go out as text here, so id 12 becomes "12", unlike getFrameList, which gives ints.
    return listOf(model().metadata().joints(),
                  [](const korpo::EntityJoint& j) { return QString::number(j.entity1FrameId); });
}

QList<QString> MetaViewManager::getJointEntity2FrameList()
{
    return listOf(model().metadata().joints(),
                  [](const korpo::EntityJoint& j) { return QString::number(j.entity2FrameId); });
}

QList<QString> MetaViewManager::getGenericMetadataList()
{
    return listOf(model().metadata().genericmetadatas(), [](const korpo::GenericMetadata& g) { return qs(g.name()); });
}

QList<QString> MetaViewManager::getControlPointList()
{
    return listOf(model().metadata().interactionControlPoints(),
                  [](const korpo::InteractionControlPoint& c) { return qs(c.name()); });
}

QList<QString> MetaViewManager::getControlPointRoleList()
{
    return listOf(model().metadata().interactionControlPoints(),
                  [](const korpo::InteractionControlPoint& c) { return qs(c.getControlPointRoleStr()); });
}

QList<double> MetaViewManager::getControlPointNumberList()
{
    return listOf(model().metadata().interactionControlPoints(),
                  [](const korpo::InteractionControlPoint& c) { return double(c.getNbControlPt()); });
}

QList<QString> MetaViewManager::getTargetList()
{
    return targetTexts([](const korpo::AbstractTarget& t) { return qs(t.name()); });
}

QList<QString> MetaViewManager::getTargetTypeList()
{
    return targetTexts([](const korpo::AbstractTarget& t) { return qs(t.type()); });
}

QString MetaViewManager::getOntobaseDescription(QString entityName)
{
    std::string text;
    try {
        text = ontobase::getEntityDescription(entityName.toStdString());
    } catch (const std::exception&) {
        // A name the ontology lacks is the common case: it has no description either.
        text.clear();
    }
    // An entity that is known but has an empty description gets the same text as an unknown one,
    // so the answer is never empty.
    return text.empty() ? QStringLiteral("Description not available") : qs(text);
}

QString MetaViewManager::getTypeOfLandmark(QString name)
{
    if (model().empty())
        return QString();
    const auto& landmarks = model().metadata().landmarks();
    // Uses find, so asking for an unknown name adds nothing to the map; such a name is answered
    // with a null string, as is an empty model.
    const auto it = landmarks.find(name.toStdString());
    if (it == landmarks.end())
        return QString();
    switch (it->second.type) {
    case korpo::Landmark::POINT:
        return QStringLiteral("POINT");
    case korpo::Landmark::BARYCENTER:
        return QStringLiteral("BARYCENTER");
    default:
        return QStringLiteral("SPHERE");
    }
}

// Collects x, y and z of the selected nodes over all display actors into one flat list: two nodes
// give six numbers, the second node starting at index 3. Coordinates come from the FE model,
// looked up by node id, not from the points drawn. A node selected in two actors is reported
// twice, since nothing is merged.
QList<double> MetaViewManager::getCoordinatesOfSelectedNode()
{
    QList<double> out;
    if (model().empty())
        return out;
    const korpo::FEModel& fem = model().fem();
    for (const auto& [name, actor] : *DisplayWorkspace::instance().display().GetDisplayActors()) {
        // Skips actors with no object, no selection or no data set before the arrays are touched;
        // the lines below dereference the data set unchecked.
        if (!actor || actor->GetNoSelectedPoints() == 0 || !actor->GetOriginalDataSet())
            continue;
        vtkPointSet* data = actor->GetOriginalDataSet();
        // Point i of an actor is node nid[i] of its own data; actors without node ids (markers,
        // contours, environment models) have no nodes to report.
        vtkDataArray* nid = data->GetPointData()->GetArray(korpo::FEModelVTK::nidArrayName);
        if (!nid)
            continue;
        vtkBitArray* selected = korpo::vtkSelectionTools::ObtainSelectionArrayPoints(data, false);
        if (!selected)
            continue;
        // The selection and the ids are separate arrays, so the shorter one bounds the loop: with
        // 10 selection flags and 8 ids only points 0 to 7 are read.
        const vtkIdType n = std::min(selected->GetNumberOfTuples(), nid->GetNumberOfTuples());
        for (vtkIdType i = 0; i < n; ++i) {
            if (selected->GetValue(i) == 0)
                continue;
            // GetComponent returns a double whatever the array's own type, hence the cast back to
            // an id. An id the FE model does not hold gives null and is skipped.
            const auto node = fem.get<korpo::Node>(korpo::Id(nid->GetComponent(i, 0)));
            if (!node)
                continue;
            out << node->getCoordX() << node->getCoordY() << node->getCoordZ();
        }
    }
    return out;
}

namespace {

// Depth-first walk from the metadata's contour-centreline root; `visit` returns true to stop.
void walkBodyRegions(const std::function<bool(const std::shared_ptr<korpo::ContourCLbr>&)>& visit)
{
    const auto& root = DisplayWorkspace::instance().project().model().metadata().contourCLRoot();
    if (!root)
        return;
    std::stack<std::shared_ptr<korpo::ContourCLbr>> pending;
    pending.push(root);
    while (!pending.empty()) {
        // Copied before the pop, which destroys the stack's own pointer; the copy keeps the region
        // alive through `visit` and the loop below.
        const auto region = pending.top();
        pending.pop();
        if (visit(region))
            return;
        // Only regions are pushed, and a joint without a region ends its branch. The stack returns
        // the last one pushed first, so for a region with joints A and B the region below B is
        // visited before the one below A.
        for (const auto& joint : region->joints)
            if (joint && joint->bodyRegion)
                pending.push(joint->bodyRegion);
    }
}

} // namespace

// When several regions share the name, the first one in walk order is returned. The pointer shares
// the record with the tree, so a change made through it is a change to the metadata.
std::shared_ptr<korpo::ContourCLbr> MetaViewManager::getBodyRegionObject(const std::string& name) const
{
    std::shared_ptr<korpo::ContourCLbr> found;
    walkBodyRegions([&](const std::shared_ptr<korpo::ContourCLbr>& region) {
        if (region->name == name)
            found = region;
        // `found` stays null until a name matches, so the walk goes on to the end of the tree when
        // there is no such region.
        return bool(found);
    });
    return found;
}

std::shared_ptr<korpo::ContourCLj> MetaViewManager::getJointObject(const std::string& name) const
{
    std::shared_ptr<korpo::ContourCLj> found;
    walkBodyRegions([&](const std::shared_ptr<korpo::ContourCLbr>& region) {
        // Joints are searched in the list of the region being visited, so a joint is found even
        // when no region hangs below it.
        for (const auto& joint : region->joints)
            if (joint && joint->name == name) {
                found = joint;
                return true;
            }
        return false;
    });
    return found;
}

} // namespace morva
