// QML tests of the metadata viewer and the gravity proxy, driven as the front end drives them: the
// sample project is opened through the context, the 3D item lives in a window of its own, and the
// QML test files see the context's viewer and a small host that looks into the scene for them.
#include "context/Context.h"
#include "core/Init.h"
#include "core/Project.h"

#include "display/QVTKFrameBufferObjectItem.h"
#include "display/VtkDisplayActor.h"

#include "metadata/MetaEditor.h"
#include "metadata/MetaViewManager.h"
#include "metadata/MetadataQmlProxy.h"

#include "contours/ParseContourCL.h"

#include "korpo/FEModel.h"
#include "korpo/FEModelVTK.h"
#include "korpo/ContourCL.h"
#include "korpo/HumanBodyModel.h"
#include "korpo/vtkSelectionTools.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QThread>
#include <QtQml>
#include <QtQuickTest>

#include <vtkBitArray.h>
#include <vtkCamera.h>
#include <vtkCellData.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkProperty.h>
#include <vtkUnstructuredGrid.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using morva::Context;
namespace korpo = morva::korpo;

namespace {

// Polls a condition while keeping the Qt event loop alive, since the awaited work may need events
// delivered to this thread. The condition is tested first, so one that already holds returns at
// once; after 60 seconds the answer is false.
bool waitUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 60000)
            return false;
        // Handling events lets queued signals and repaints through; the short sleep keeps the loop
        // from taking a whole core when none are pending.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

// Waits for the context's running operation, and any it chains, to end.
bool settle()
{
    // Measures how long the context has been idle. Each busy poll restarts it, so an operation
    // started within 300 ms of the previous one is waited for too. Even an idle context costs a
    // little over 300 ms, and false means it never stayed quiet within the limit of waitUntil.
    QElapsedTimer quiet;
    quiet.start();
    return waitUntil([&] {
        if (Context::instance().isBusy())
            quiet.restart();
        return quiet.elapsed() > 300;
    });
}

// The process id keeps test programs running at the same time apart. This only builds the path;
// the folder is created by the callers that need it.
fs::path workDir()
{
    return fs::temp_directory_path() / ("morva-metadata-test-" + std::to_string(::getpid()));
}

// The display's map keeps the reference and the caller gets a plain pointer, null for an unknown
// name. Look the actor up again after anything that may remove or replace actors.
morva::VtkDisplayActor* actor(const QString& name)
{
    auto* actors = Context::instance().display().GetDisplayActors();
    const auto it = actors->find(name.toStdString());
    return it == actors->end() ? nullptr : it->second.Get();
}

// Asks the context on each call instead of keeping a reference, so the answer follows the project
// that is open now.
korpo::Metadata& metadata()
{
    return Context::instance().project().model().metadata();
}

QStringList texts(const std::vector<std::string>& list)
{
    QStringList out;
    for (const auto& t : list)
        out << QString::fromStdString(t);
    return out;
}

// Ids become plain ints so that QML can compare them with number literals.
QVariantList ids(const korpo::VId& list)
{
    QVariantList out;
    for (const korpo::Id id : list)
        out << int(id);
    return out;
}

// The reverse of ids for lists coming from QML. A value that does not convert to a number becomes
// id 0.
korpo::VId idList(const QVariantList& list)
{
    korpo::VId out;
    for (const QVariant& v : list)
        out.push_back(korpo::Id(v.toUInt()));
    return out;
}

// "Kind:name" of every record of a kind whose content differs between two metadata, split into
// added, removed and changed.
template <class Map>
void compareRecords(const char* kind, const Map& before, const Map& after, QStringList& added, QStringList& removed,
                    QStringList& changed)
{
    // This pass over the later records finds the added and changed ones; removed ones can only be
    // found by the second pass over the earlier records. Results are appended, so one set of lists
    // can collect several kinds, told apart by keys such as "Landmark:name".
    for (const auto& [name, record] : after) {
        const auto it = before.find(name);
        const QString key = QString::fromLatin1(kind) + QLatin1Char(':') + QString::fromStdString(name);
        if (it == before.end())
            added << key;
        else if (!it->second.sameContent(record))
            changed << key;
    }
    for (const auto& item : before)
        if (!after.count(item.first))
            removed << QString::fromLatin1(kind) + QLatin1Char(':') + QString::fromStdString(item.first);
}

} // namespace

// What the QML tests look at beside the viewer's own answers: the scene and the saved model.
class TestHost : public QObject
{
    Q_OBJECT
public:
    // Not owned. Setup points it at its own window before the tests run, and the picture methods
    // need it set.
    QQuickWindow* window = nullptr;
    int metadataSignals = 0;
    // Kept so that a new count can drop the previous connection.
    QMetaObject::Connection metadataConnection;

    Q_INVOKABLE bool hasActor(const QString& name) const { return actor(name) != nullptr; }
    Q_INVOKABLE bool actorVisible(const QString& name) const
    {
        return Context::instance().display().IsActorVisible(name.toStdString());
    }
    // A missing actor answers 0.
    Q_INVOKABLE uint actorMode(const QString& name) const
    {
        const auto* a = actor(name);
        return a ? a->GetDisplayMode() : 0;
    }
    // r, g, b, opacity of the actor's surface.
    Q_INVOKABLE QVariantList actorColor(const QString& name) const
    {
        auto* a = actor(name);
        if (!a)
            return {};
        // GetColor points into the property's own storage, so the values are copied into the list
        // straight away.
        const double* c = a->GetProperty()->GetColor();
        return {c[0], c[1], c[2], a->GetProperty()->GetOpacity()};
    }
    Q_INVOKABLE uint displayMode() const { return Context::instance().display().GetDisplayMode(); }
    Q_INVOKABLE void setDisplayMode(uint mode) { Context::instance().display().SetDisplayMode(mode); }

    // Whether the landmark is switched on among the mesh's nodes and among the landmark positions.
    Q_INVOKABLE QVariantList landmarkState(const QString& name) const
    {
        // A landmark shows up in two data sets: as flags on its points in the full mesh, and as
        // one flag in a mesh with a point for each landmark. They are read separately so that a
        // test can tell when they disagree.
        korpo::FEModelVTK* vtk = Context::instance().project().model().fem().getFEModelVTK();
        const std::string n = name.toStdString();
        // The cast gives null when the array is missing or is not a bit array, and the landmark
        // then counts as off.
        auto* nodes = vtkBitArray::SafeDownCast(
            vtk->getVTKMesh()->GetPointData()->GetArray(korpo::FEModelVTK::activeLandmarksName));
        auto* positions = vtkBitArray::SafeDownCast(
            vtk->getLandmarkMesh()->GetPointData()->GetArray(korpo::FEModelVTK::activeLandmarksName));
        const auto* points = vtk->getLandmarkPoints(n);
        // On means that the landmark has at least one point and that all of them are flagged:
        // flags 1, 1, 0 give false, and so does a landmark without points.
        bool nodesOn = nodes && points && !points->empty();
        if (nodesOn)
            for (unsigned p : *points)
                nodesOn = nodesOn && nodes->GetValue(p) != 0;
        const auto& landmarks = Context::instance().project().model().metadata().landmarks();
        const auto it = landmarks.find(n);
        // The position flags follow the order of the metadata's landmark map, so the third
        // landmark in the map is tuple 2. For an unknown name the index is meaningless, which is
        // why the next line checks the iterator before using it.
        const vtkIdType index = vtkIdType(std::distance(landmarks.begin(), it));
        const bool positionOn = positions && it != landmarks.end() && positions->GetValue(index) != 0;
        return {nodesOn, positionOn};
    }

    // Marks points of an actor's data as selected, as picking does; an empty list clears them.
    Q_INVOKABLE void selectPoints(const QString& name, const QVariantList& indices)
    {
        // An unknown actor, or one without data, is left alone without an error.
        auto* a = actor(name);
        if (!a || !a->GetOriginalDataSet())
            return;
        vtkBitArray* bits = korpo::vtkSelectionTools::ObtainSelectionArrayPoints(a->GetOriginalDataSet(), false);
        // The array may hold an earlier selection, so it is cleared before the new bits are set.
        // The indices are not checked against its length, so they must be existing points.
        for (vtkIdType i = 0; i < bits->GetNumberOfTuples(); ++i)
            bits->SetValue(i, 0);
        for (const QVariant& i : indices)
            bits->SetValue(vtkIdType(i.toInt()), 1);
        // Writing the bits does not inform the actor, so it is told separately: first that nothing
        // is selected, then how many points are. The count is the list's length, so each index
        // should be given once.
        a->AllPointsDeselected();
        a->PointsSelected(indices.size());
    }
    Q_INVOKABLE int pointCount(const QString& name) const
    {
        auto* a = actor(name);
        return a && a->GetOriginalDataSet() ? int(a->GetOriginalDataSet()->GetNumberOfPoints()) : 0;
    }
    // x, y, z of the node with that id.
    Q_INVOKABLE QVariantList nodeCoordinates(int id) const
    {
        // The lookup is by node id, not by point index; meshNodeId translates from index to id. An
        // unknown id gives an empty list.
        const auto node = Context::instance().project().model().fem().get<korpo::Node>(korpo::Id(id));
        if (!node)
            return {};
        return {node->getCoordX(), node->getCoordY(), node->getCoordZ()};
    }
    // The node id of point `index` of the full mesh.
    Q_INVOKABLE int meshNodeId(int index) const
    {
        // Point indices and node ids are separate numberings, linked by this array on the mesh's
        // points. The index must lie within the mesh.
        auto* mesh = Context::instance().project().model().fem().getFEModelVTK()->getVTKMesh();
        return int(mesh->GetPointData()->GetArray(korpo::FEModelVTK::nidArrayName)->GetComponent(index, 0));
    }

    // The leading colons are needed: inside the class the bare name would mean this method, which
    // would then call itself without end.
    Q_INVOKABLE void settle() { ::settle(); }
    // Resolved from the program's own folder, so the result does not depend on the directory the
    // test is started in.
    Q_INVOKABLE QString sharePath(const QString& relative) const
    {
        return QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../share")).absoluteFilePath(relative);
    }
    // Writes a fixture file into the test's folder; its URL.
    Q_INVOKABLE QUrl writeFile(const QString& name, const QString& text) const
    {
        // The work folder must already exist, which Setup sees to. The stream closes within its
        // statement, so the file is complete when QML receives the URL.
        const fs::path path = workDir() / name.toStdString();
        std::ofstream(path) << text.toStdString();
        return QUrl::fromLocalFile(QString::fromStdString(path.string()));
    }
    // An empty prefix matches every actor.
    Q_INVOKABLE QStringList actorNames(const QString& prefix) const
    {
        QStringList out;
        for (const auto& entry : *Context::instance().display().GetDisplayActors())
            if (QString::fromStdString(entry.first).startsWith(prefix))
                out << QString::fromStdString(entry.first);
        return out;
    }
    // x, y, z of every point an actor shows, in point order.
    Q_INVOKABLE QVariantList actorPoints(const QString& name) const
    {
        // The list is flat, three numbers a point: the y of point 2 is at index 2 * 3 + 1 = 7. A
        // missing actor gives an empty list.
        auto* a = actor(name);
        QVariantList out;
        if (!a || !a->GetOriginalDataSet())
            return out;
        vtkPointSet* data = a->GetOriginalDataSet();
        for (vtkIdType i = 0; i < data->GetNumberOfPoints(); ++i) {
            double p[3];
            data->GetPoint(i, p);
            out << p[0] << p[1] << p[2];
        }
        return out;
    }

    // --- contours and contour-centreline records, read from the metadata itself
    Q_INVOKABLE int contourRegionLists() const { return int(metadata().contours().regionLists.size()); }
    Q_INVOKABLE int contourMapSize() const { return int(metadata().contourMap().size()); }
    Q_INVOKABLE int contourCount(int region) const
    {
        // -1 marks a region number outside the list, so that it can be told from an existing
        // region with no contours, which gives 0.
        const auto& regions = metadata().contours().regions;
        return region >= 0 && size_t(region) < regions.size() ? int(regions[size_t(region)].size()) : -1;
    }
    Q_INVOKABLE QString loadContourCL(const QString& path) const
    {
        // The parser writes straight into the open project's model and metadata without going
        // through a context operation, so there is nothing to settle afterwards. Its message is
        // the result the tests check.
        morva::contours::ParseContourCL parser;
        parser.readContourCLfile(path.toStdString(), Context::instance().project().model().fem(), metadata());
        return QString::fromStdString(parser.message());
    }
    Q_INVOKABLE QVariantMap regionRecord(const QString& name) const
    {
        const auto r = Context::instance().metaManager().getBodyRegionObject(name.toStdString());
        if (!r)
            return {};
        return {{"landmarks", texts(r->ctrlPtLandmarks)},
                {"landmarkDescriptions", texts(r->ctrlPtLandmarkDescriptions)},
                {"circumferences", texts(r->circumferences)},
                {"circumferenceDescriptions", texts(r->circumferenceDescriptions)},
                {"skin", QString::fromStdString(r->skinGenericMetadata)}};
    }
    Q_INVOKABLE QVariantMap jointRecord(const QString& name) const
    {
        const auto j = Context::instance().metaManager().getJointObject(name.toStdString());
        if (!j)
            return {};
        // The spline members are copied into vectors because texts accepts nothing else.
        return {{"spline", texts({j->splineLandmarks.begin(), j->splineLandmarks.end()})},
                {"splineDescriptions", texts({j->splineDescriptions.begin(), j->splineDescriptions.end()})},
                {"circumferences", texts(j->circumferences)},
                {"circumferenceDescriptions", texts(j->circumferenceDescriptions)},
                {"flexion", texts(j->flexionAxesLandmarks)},
                {"flexionDescriptions", texts(j->flexionAxesDescriptions)}};
    }
    // The definitions file leaves descriptions empty; the tests give some directly.
    Q_INVOKABLE void setCircumferenceDescriptions(const QString& region, const QStringList& descriptions) const
    {
        // Writes through the pointer into the record itself, replacing the whole list. An unknown
        // region is ignored.
        if (const auto r = Context::instance().metaManager().getBodyRegionObject(region.toStdString())) {
            r->circumferenceDescriptions.clear();
            for (const QString& d : descriptions)
                r->circumferenceDescriptions.push_back(d.toStdString());
        }
    }
    Q_INVOKABLE void setSplineDescriptions(const QString& joint, const QStringList& descriptions) const
    {
        if (const auto j = Context::instance().metaManager().getJointObject(joint.toStdString()))
            for (int k = 0; k < 4 && k < descriptions.size(); ++k)
                j->splineDescriptions[size_t(k)] = descriptions[k].toStdString();
    }

    // --- the editor's records and the selection it reads
    // Marks cells of an actor's data as selected, as picking does; an empty list clears them.
    Q_INVOKABLE void selectCells(const QString& name, const QVariantList& indices)
    {
        auto* a = actor(name);
        if (!a || !a->GetOriginalDataSet())
            return;
        // The steps of selectPoints applied to the cell array: clear every bit, set the given
        // ones, then tell the actor. The indices must be existing cells, each given once.
        vtkBitArray* bits = korpo::vtkSelectionTools::ObtainSelectionArrayCells(a->GetOriginalDataSet(), false);
        for (vtkIdType i = 0; i < bits->GetNumberOfTuples(); ++i)
            bits->SetValue(i, 0);
        for (const QVariant& i : indices)
            bits->SetValue(vtkIdType(i.toInt()), 1);
        a->AllCellsDeselected();
        a->CellsSelected(indices.size());
    }
    // A marker that outlives RemoveNonpersistentActors, named as the viewer names control points.
    Q_INVOKABLE void addPersistentMarker(const QString& name)
    {
        morva::VtkDisplay& display = Context::instance().display();
        display.AddActor(display.highlighters.point(0, 0, 0, 1.0, 1.0f, 1.0f, 1.0f), name.toStdString(), true,
                         morva::CONTROL_POINTS, false, false);
    }
    Q_INVOKABLE QStringList selectedActors() const { return Context::instance().display().GetSelectedActorNames(); }
    Q_INVOKABLE void setActorSelected(const QString& name, bool selected)
    {
        if (auto* a = actor(name))
            a->SetIsSelected(selected);
    }
    // The element id behind cell `index` of an actor's data.
    Q_INVOKABLE int cellEid(const QString& name, int index) const
    {
        // The actor, its data and the id array may each be missing, and every such case gives -1.
        // The index itself is not checked.
        auto* a = actor(name);
        vtkDataArray* eid = a && a->GetOriginalDataSet()
                                ? a->GetOriginalDataSet()->GetCellData()->GetArray(korpo::FEModelVTK::eidArrayName)
                                : nullptr;
        return eid ? int(eid->GetComponent(index, 0)) : -1;
    }
    Q_INVOKABLE int cellCount(const QString& name) const
    {
        auto* a = actor(name);
        return a && a->GetOriginalDataSet() ? int(a->GetOriginalDataSet()->GetNumberOfCells()) : 0;
    }
    // The element ids of an entity (generic: a generic metadata), per dimension, and its group ids.
    Q_INVOKABLE QVariantMap elementSet(const QString& name, bool generic) const
    {
        const korpo::FEModel& fem = Context::instance().project().model().fem();
        const std::string n = name.toStdString();
        // Entities and generic metadata are looked up separately, so the flag decides which is
        // asked. The check comes before the access below, and an unknown name gives an empty map.
        if (generic ? !metadata().hasGenericmetadata(n) : !metadata().hasEntity(n))
            return {};
        // The cast gives both branches the shared base type, so one reference can bind to either
        // record without copying it.
        const korpo::ElementSetMetadata& set =
            generic ? static_cast<const korpo::ElementSetMetadata&>(metadata().genericmetadata(n))
                    : metadata().entity(n);
        // The "e" lists need the model, which resolves the set to elements; the "g" lists are the
        // group ids stored in the set itself.
        return {{"e1", ids(set.getElements1D(fem))},   {"e2", ids(set.getElements2D(fem))},
                {"e3", ids(set.getElements3D(fem))},   {"g1", ids(set.get_groupElement1D())},
                {"g2", ids(set.get_groupElement2D())}, {"g3", ids(set.get_groupElement3D())}};
    }
    Q_INVOKABLE QVariantMap landmarkRecord(const QString& name) const
    {
        const std::string n = name.toStdString();
        if (!metadata().hasLandmark(n))
            return {};
        const korpo::Landmark& l = metadata().landmark(n);
        // The type is an enumeration, passed as its number because QML does not know the C++ type.
        return {{"type", int(l.type)}, {"nodes", ids(l.get_node())}};
    }
    Q_INVOKABLE QVariantMap controlPointRecord(const QString& name) const
    {
        // This lookup reports an unknown name with a null pointer, so no separate existence check
        // is needed as for landmarks and joints.
        const auto* c = metadata().interactionControlPoint(name.toStdString());
        if (!c)
            return {};
        return {{"role", int(c->getControlPointRole())}, {"nodes", ids(c->getGroupNodeId())}};
    }
    Q_INVOKABLE QVariantMap jointInfo(const QString& name) const
    {
        const std::string n = name.toStdString();
        if (!metadata().hasJoint(n))
            return {};
        const korpo::EntityJoint& j = metadata().joint(n);
        // The degree-of-freedom kind and the frame ids are passed as plain numbers; the two
        // entities are given by name.
        return {{"kind", int(j.constrainedDofType)},
                {"entity1", QString::fromStdString(j.getEntity1())},
                {"entity2", QString::fromStdString(j.getEntity2())},
                {"frame1", int(j.entity1FrameId)},
                {"frame2", int(j.entity2FrameId)}};
    }
    // The editor's id-list operations, which QML cannot call (their argument types are not
    // registered with it).
    Q_INVOKABLE void addEntity(const QString& name, const QVariantList& e1, const QVariantList& e2,
                               const QVariantList& e3, int update)
    {
        // Only the argument types are converted here; the update value goes to the editor as
        // given. The two methods below work the same way.
        Context::instance().metaEditor().addEntity(name.toStdString(), idList(e1), idList(e2), idList(e3), update);
    }
    Q_INVOKABLE void addLandmark(const QString& name, const QString& type, const QVariantList& nodes, int update)
    {
        Context::instance().metaEditor().addLandmark(name.toStdString(), type.toStdString(), idList(nodes), update);
    }
    Q_INVOKABLE void addControlPoint(const QString& name, const QString& type, const QVariantList& nodes, int update)
    {
        Context::instance().metaEditor().addControlPoint(name.toStdString(), type.toStdString(), idList(nodes), update);
    }
    Q_INVOKABLE QStringList controlPointActorNames(const QString& name)
    {
        return texts(Context::instance().metaEditor().getControlPointActorNames(name.toStdString()));
    }
    // Counts metadataChanged emissions from now on.
    Q_INVOKABLE void countMetadataSignals()
    {
        metadataSignals = 0;
        // Without this a second call would leave two connections, and each emission would count
        // twice. On the first call the connection is still empty and disconnecting it does
        // nothing.
        QObject::disconnect(metadataConnection);
        // Passing this object as the receiver ends the connection when the host is destroyed,
        // which happens while the context still exists.
        metadataConnection =
            connect(&Context::instance(), &Context::metadataChanged, this, [this] { ++metadataSignals; });
    }
    Q_INVOKABLE int metadataSignalCount() const { return metadataSignals; }

    // Saves the project through the context, reads it back and compares its metadata with the
    // model in memory ("same") and, record by record, with the sample project as shipped.
    Q_INVOKABLE QVariantMap savedDifference()
    {
        const fs::path dir = workDir();
        fs::create_directories(dir);
        const std::string file = (dir / "edited.mpj").string();
        // The save runs as a context operation, so it has to settle before the file is read back.
        Context::instance().saveProject(QUrl::fromLocalFile(QString::fromStdString(file)));
        ::settle();
        morva::Project reread(file);
        // Read from the share folder and not from the working copy, so the baseline stays the same
        // whatever earlier tests saved.
        morva::Project shipped(sharePath(QStringLiteral("project/sample.mpj")).toStdString());
        const korpo::Metadata& after = reread.model().metadata();
        const korpo::Metadata& before = shipped.model().metadata();
        QStringList added, removed, changed;
        compareRecords("Entity", before.entities(), after.entities(), added, removed, changed);
        compareRecords("GenericMetadata", before.genericmetadatas(), after.genericmetadatas(), added, removed, changed);
        compareRecords("Landmark", before.landmarks(), after.landmarks(), added, removed, changed);
        compareRecords("Joint", before.joints(), after.joints(), added, removed, changed);
        compareRecords("ControlPoint", before.interactionControlPoints(), after.interactionControlPoints(), added,
                       removed, changed);
        // Element ids as read back, so that new groups are checked by content.
        QVariantMap elements;
        // Only entities that the sample lacks are listed. Their ids are resolved against the
        // reread model, so they show what reached the file and not what is in memory.
        for (const auto& [name, entity] : after.entities())
            if (!before.hasEntity(name))
                elements.insert(QString::fromStdString(name), ids(entity.getElements3D(reread.model().fem())));
        // Two different comparisons: "same" sets the reread file against the model in memory,
        // while the three lists set it against the shipped sample. After adding one entity and
        // saving, "same" should be true and "added" should hold a single "Entity:" key.
        return {{"same", after.sameContent(metadata())},
                {"added", added},
                {"removed", removed},
                {"changed", changed},
                {"elements3D", elements}};
    }

    // Saves the project through the context and reads the gravity back from the saved files.
    Q_INVOKABLE QVariantList savedGravity()
    {
        const fs::path dir = workDir();
        fs::create_directories(dir);
        const std::string file = (dir / "saved.mpj").string();
        Context::instance().saveProject(QUrl::fromLocalFile(QString::fromStdString(file)));
        settle();
        morva::Project reread(file);
        const auto& m = reread.model().metadata();
        // An empty list means that no gravity is defined, which differs from a defined gravity of
        // 0, 0, 0.
        if (!m.isGravityDefined())
            return {};
        return {m.gravity().x(), m.gravity().y(), m.gravity().z()};
    }

    // Shows the 3D view from the side, saves its picture and answers how many sample pixels are lit.
    Q_INVOKABLE int screenshot() { return screenshotTo(QStringLiteral(METADATA_SCREENSHOT)); }
    // A picture from the front, turned by the angles (degrees), under that name in the test-output
    // folder.
    Q_INVOKABLE int screenshotNamed(const QString& name, double azimuth, double elevation)
    {
        // Axis 3 is the view from the front; screenshot leaves the axis at its default 0, the view
        // from the side.
        return screenshotTo(QStringLiteral(METADATA_OUTPUT_DIR "/") + name, 3, azimuth, elevation);
    }
    Q_INVOKABLE int screenshotTo(const QString& path, int axis = 0, double azimuth = 0, double elevation = 0)
    {
        window->show();
        // Showing a window only requests it; exposure arrives later as an event. The result is not
        // checked, so after the time limit the method goes on to the grab.
        waitUntil([&] { return window->isExposed(); });
        Context::instance().display().Refresh(true);
        morva::VtkDisplay& display = Context::instance().display();
        display.SetCamera(axis);
        // The turns start from the axis view just set. Elevation can leave the view-up vector no
        // longer perpendicular to the line of sight, so it is straightened, and the reset then
        // fits the scene again. With both angles 0 the axis view is used as it is.
        if (azimuth != 0 || elevation != 0) {
            display.GetCamera()->Azimuth(azimuth);
            display.GetCamera()->Elevation(elevation);
            display.GetCamera()->OrthogonalizeViewUp();
            display.ResetCamera();
        }
        QImage picture;
        // The grab can give a null picture while the window is not ready, so it is repeated, with
        // events handled in between, until one arrives or the time runs out.
        waitUntil([&] {
            QCoreApplication::processEvents();
            picture = window->grabWindow();
            return !picture.isNull();
        });
        // Saving does not create missing folders.
        QDir().mkpath(QFileInfo(path).absolutePath());
        picture.save(path);
        // Samples every eighth pixel in both directions: an 800 by 900 picture gives 100 * 113 =
        // 11300 samples. The window's background is black, so grey values above 40 come from
        // something drawn, and 0 means the view stayed empty.
        int lit = 0;
        for (int y = 0; y < picture.height(); y += 8)
            for (int x = 0; x < picture.width(); x += 8)
                lit += qGray(picture.pixel(x, y)) > 40;
        return lit;
    }
};

// Qt Quick Test calls these slots by name: applicationAvailable once before any QML is loaded,
// qmlEngineAvailable when an engine is ready, cleanupTestCase at the end. It owns the window and
// the host for the whole run, so the pointers given to QML stay valid.
class Setup : public QObject
{
    Q_OBJECT
public:
    TestHost host;

public Q_SLOTS:
    void applicationAvailable()
    {
        morva::init();
        // Has to happen before a test file imports Morva.Metadata 1.0, or that import fails.
        qmlRegisterType<morva::MetadataQmlProxy>("Morva.Metadata", 1, 0, "MetadataQmlProxy");
        Context& c = Context::instance();
        window.resize(800, 900);
        window.setColor(Qt::black);
        // The content item becomes the parent and so deletes the item along with the window.
        auto* item = new morva::QVTKFrameBufferObjectItem(window.contentItem());
        item->setSize(QSizeF(800, 900));
        // The display gets its item before the project is opened below, so the scene has somewhere
        // to draw when the data arrives.
        c.display().setFrameBuffer(item);
        host.window = &window;

        const fs::path dir = workDir();
        // A process id can be reused, so a folder from an earlier run may still be there, and
        // copy_file fails when its target exists.
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path share =
            fs::path(QCoreApplication::applicationDirPath().toStdString()) / ".." / "share" / "project";
        // The tests open a copy, so nothing they save can alter the shipped sample, which
        // savedDifference needs as its baseline.
        fs::copy_file(share / "sample.mmd", dir / "sample.mmd");
        fs::copy_file(share / "sample.mpj", dir / "sample.mpj");
        c.loadDataIntoDisplay(false, true, true, true);
        c.openProject(QUrl::fromLocalFile(QString::fromStdString((dir / "sample.mpj").string())));
        // Opening runs as a context operation; waiting here lets the first test start with the
        // project loaded.
        settle();
    }

    // The names become globals in the test files. They must be set on the root context before a
    // file is loaded, because its bindings look them up then. The engine does not take ownership
    // of these objects.
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        Context& c = Context::instance();
        engine->rootContext()->setContextProperty(QStringLiteral("metaManager"), &c.metaManager());
        engine->rootContext()->setContextProperty(QStringLiteral("metaEditor"), &c.metaEditor());
        engine->rootContext()->setContextProperty(QStringLiteral("context"), &c);
        engine->rootContext()->setContextProperty(QStringLiteral("host"), &host);
    }

    void cleanupTestCase()
    {
        // With an error code the removal reports failure instead of throwing, so a file still held
        // open cannot fail a run whose tests passed.
        std::error_code ec;
        fs::remove_all(workDir(), ec);
    }

private:
    // Declared after the host, so it is destroyed first; the host holds only a plain pointer to it
    // and does not use it while being destroyed.
    QQuickWindow window;
};

int main(int argc, char** argv)
{
    // Must come before Setup, which contains a window, and windows need a running application
    // object.
    QGuiApplication app(argc, argv);
    int result = 0;
    {
        // The inner scope destroys the window, its 3D item and the host before morva::cleanup
        // runs, while the application still exists. Without it they would outlive the cleanup.
        Setup setup;
        result = quick_test_main_with_setup(argc, argv, "metadata", QUICK_TEST_SOURCE_DIR, &setup);
    }
    morva::cleanup();
    return result;
}

#include "MetadataQuickTest.moc"
