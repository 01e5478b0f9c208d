// The metadata viewer's contour-centreline editors (the ui_ slots): the tree of body regions and
// joints, their landmark, spline, axis and circumference lists, and the elements the definitions
// name that the metadata lacks. Edits change the records in place; parallel lists (a name list and
// its descriptions) stay paired by position.
#include "metadata/MetaViewManager.h"

#include "metadata/SlotGuard.h"

#include "display/DisplayWorkspace.h"
#include "display/VtkDisplay.h"
#include "core/Project.h"

#include "display/VtkDisplayActor.h"

#include "korpo/ContourCL.h"
#include "korpo/FEModel.h"
#include "korpo/HumanBodyModel.h"
#include "korpo/Metadata.h"

#include "ontobase/ontobase.h"

#include <QStringList>

#include <vtkPoints.h>

#include <set>
#include <sstream>
#include <stack>
#include <type_traits>

namespace morva {

namespace {

using Texts = std::vector<std::string>;

// Reads and edits the contour-centreline records for QML and draws a chosen element in the 3D
// view. Most slots take a record's name: onRegion or onJoint looks it up afresh and hands the live
// record to a small lambda, so the next getter sees an edit at once. Landmark, axis and
// circumference lists grow and shrink through the paired helpers, while a joint's spline landmarks
// sit in a set of slots whose number is not changed here and where an empty string means free. The
// tree and undefined-element slots gather their answers from the whole metadata.
QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

QList<QString> qlist(const Texts& texts)
{
    QList<QString> out;
    for (const auto& t : texts)
        out.append(qs(t));
    return out;
}

// Appends a name and its description at the same position. A description list that is shorter
// than its names is padded first; a longer one takes the new description at the name's position.
void appendPaired(Texts& names, Texts& descriptions, const std::string& name, const std::string& description)
{
    // The name goes in first, so `at` is its own position. With names A, B and the single
    // description a, adding C with c gives at = 2: the descriptions are padded to two entries and
    // c lands third, beside C.
    names.push_back(name);
    const std::size_t at = names.size() - 1;
    if (descriptions.size() < at)
        descriptions.resize(at);
    // With more descriptions than names, this insert moves the surplus back by one instead of
    // overwriting it.
    descriptions.insert(descriptions.begin() + std::ptrdiff_t(at), description);
}

// Erases every position holding the name, in both lists.
void removePaired(Texts& names, Texts& descriptions, const std::string& name)
{
    // Runs from the end so that an erase only shifts positions already checked: removing A from A,
    // B, A erases 2, keeps 1 and erases 0. The test comes before the decrement, so an empty list
    // never enters the loop and the unsigned index never wraps in use.
    for (std::size_t i = names.size(); i-- > 0;) {
        if (names[i] != name)
            continue;
        names.erase(names.begin() + std::ptrdiff_t(i));
        // The description list may be shorter than the names; a name beyond its end has nothing to
        // erase there.
        if (i < descriptions.size())
            descriptions.erase(descriptions.begin() + std::ptrdiff_t(i));
    }
}

// Swaps positions i and i + 1 of both lists (a description list too short keeps its entries).
void swapPaired(Texts& names, Texts& descriptions, std::size_t i)
{
    // Needs i + 1 to be a valid position of `names`; the callers' loop bounds see to that, as
    // nothing is checked here.
    std::swap(names[i], names[i + 1]);
    if (i + 1 < descriptions.size())
        std::swap(descriptions[i], descriptions[i + 1]);
}

// Splits on white space and keeps the final word: "left knee Landmark" gives "Landmark", and an
// empty or blank text gives an empty string.
std::string lastWord(const std::string& text)
{
    std::istringstream in(text);
    std::string word, last;
    while (in >> word)
        last = word;
    return last;
}

// Runs `use` on the record of that name when there is one. Without one nothing changes, and a
// getter answers an empty value.
template <class Record, class Lookup, class Use>
auto onRecord(const char* slot, Lookup lookup, Use use)
{
    using Result = decltype(use(std::declval<Record&>()));
    // A void `use` has no value to fall back on, so it needs the form of slotGuard without a
    // default; Result() could not be passed for void. The branch is chosen at compile time from
    // what the lambda returns.
    if constexpr (std::is_void_v<Result>) {
        slotGuard(slot, [&] {
            if (const auto record = lookup())
                use(*record);
        });
    } else {
        return slotGuard(slot, Result(), [&] {
            // The lookup runs inside the guarded call, and `record` holds a share of the record
            // while `use` works on it.
            const auto record = lookup();
            return record ? use(*record) : Result();
        });
    }
}

// Binds onRecord to body regions. `use` receives a modifiable reference, so a setter simply
// assigns to the record; what it returns becomes the slot's answer. A new region slot needs only a
// lambda.
template <class Use>
auto onRegion(const MetaViewManager& viewer, const char* slot, const QString& name, Use use)
{
    return onRecord<korpo::ContourCLbr>(
        slot, [&] { return viewer.getBodyRegionObject(name.toStdString()); }, use);
}

// The same for joints, searched through the regions that list them, so a joint must hang in the
// tree to be reached.
template <class Use>
auto onJoint(const MetaViewManager& viewer, const char* slot, const QString& name, Use use)
{
    return onRecord<korpo::ContourCLj>(
        slot, [&] { return viewer.getJointObject(name.toStdString()); }, use);
}

} // namespace

// Maps each name in the contour-centreline register to its texts, leaving out those the metadata
// already defines as the kind the texts ask for.
QVariantMap MetaViewManager::ui_getUndefinedContourCLElements()
{
    return slotGuard("ui_getUndefinedContourCLElements", QVariantMap(), [&] {
        QVariantMap out;
        const korpo::Metadata& metadata = DisplayWorkspace::instance().project().model().metadata();
        for (const auto& [name, texts] : metadata.contourCLRegister()) {
            // The kind is read from the last word of the first text only. A name without texts has
            // an empty kind, matches neither test below and is therefore always reported.
            const std::string kind = texts.empty() ? std::string() : lastWord(texts.front());
            // The kind must match as well as the name: a name registered as Landmark stays in the
            // result when only an entity is called so. The comparison is case-sensitive.
            if ((kind == "Landmark" && metadata.hasLandmark(name)) || (kind == "Entity" && metadata.hasEntity(name)))
                continue;
            out.insert(qs(name), QStringList(qlist(texts)));
        }
        return out;
    });
}

// Flattens the tree into one map from name to names: "Root" gives the root region's name, a region
// gives its joints in list order, and a joint gives a list with one region or none. QML can start
// at "Root" and follow the names downwards. Without a root the map is empty.
QVariantMap MetaViewManager::ui_getContourCLTree()
{
    return slotGuard("ui_getContourCLTree", QVariantMap(), [&] {
        QVariantMap out;
        const auto& root = DisplayWorkspace::instance().project().model().metadata().contourCLRoot();
        if (!root)
            return out;
        out.insert(QStringLiteral("Root"), qs(root->name));
        // Raw pointers are enough here, since the tree's shared pointers own the regions and the
        // walk changes no record.
        std::stack<const korpo::ContourCLbr*> pending;
        std::set<const korpo::ContourCLbr*> seen; // edited records must not make the walk endless
        pending.push(root.get());
        while (!pending.empty()) {
            const korpo::ContourCLbr* region = pending.top();
            pending.pop();
            // insert reports false for a region already handled, so one reached by two joints is
            // expanded once, though both joints still list it.
            if (!seen.insert(region).second)
                continue;
            QStringList joints;
            for (const auto& joint : region->joints) {
                if (!joint)
                    continue;
                joints.append(qs(joint->name));
                QStringList below;
                if (joint->bodyRegion) {
                    below.append(qs(joint->bodyRegion->name));
                    pending.push(joint->bodyRegion.get());
                }
                // Inserted even when `below` is empty, so a joint at the end of a branch still has
                // a key of its own.
                out.insert(qs(joint->name), below);
            }
            out.insert(qs(region->name), joints);
        }
        return out;
    });
}

QList<QString> MetaViewManager::ui_getOntobaseLandmarks()
{
    return slotGuard("ui_getOntobaseLandmarks", QList<QString>(), [&] {
        Texts names;
        ontobase::getLandmarkList(names);
        return qlist(names);
    });
}

QString MetaViewManager::ui_getLandmarkDescriptionFromOntobase(QString landmark)
{
    try {
        return qs(ontobase::getEntityDescription(landmark.toStdString()));
    } catch (const std::exception&) {
        // A name the ontology does not know has no description: the common case while editing.
        return QString();
    }
}

// An empty answer means either that there is no such region or that its description is empty; the
// other text getters built on onRegion and onJoint behave alike.
QString MetaViewManager::ui_getBRDescription(QString region)
{
    return onRegion(*this, "ui_getBRDescription", region, [&](korpo::ContourCLbr& r) { return qs(r.description); });
}

QString MetaViewManager::ui_getJointDescription(QString joint)
{
    return onJoint(*this, "ui_getJointDescription", joint, [&](korpo::ContourCLj& j) { return qs(j.description); });
}

QList<QString> MetaViewManager::ui_getCtrlPtLandmarks(QString region)
{
    return onRegion(*this, "ui_getCtrlPtLandmarks", region,
                    [&](korpo::ContourCLbr& r) { return qlist(r.ctrlPtLandmarks); });
}

// The landmark goes to the end of the list, and the order counts: ui_highlightCLElement joins
// these landmarks in list order. Use the move slots to place it elsewhere.
void MetaViewManager::ui_addCtrlPtLandmark(QString region, QString landmark, QString description)
{
    return onRegion(*this, "ui_addCtrlPtLandmark", region, [&](korpo::ContourCLbr& r) {
        appendPaired(r.ctrlPtLandmarks, r.ctrlPtLandmarkDescriptions, landmark.toStdString(),
                     description.toStdString());
    });
}

// Takes out each occurrence of the landmark with its description, so a landmark added twice is
// gone after one call.
void MetaViewManager::ui_removeCtrlPtLandmark(QString region, QString landmark)
{
    return onRegion(*this, "ui_removeCtrlPtLandmark", region, [&](korpo::ContourCLbr& r) {
        removePaired(r.ctrlPtLandmarks, r.ctrlPtLandmarkDescriptions, landmark.toStdString());
    });
}

void MetaViewManager::ui_moveUpCtrlLandmark(QString region, QString landmark)
{
    return onRegion(*this, "ui_moveUpCtrlLandmark", region, [&](korpo::ContourCLbr& r) {
        auto& names = r.ctrlPtLandmarks;
        const std::string wanted = landmark.toStdString();
        // Starts at 1 because the first landmark has none above it. Only a match at 1 or later
        // moves, changing places with its predecessor: C in A, B, C gives A, C, B.
        for (std::size_t i = 1; i < names.size(); ++i)
            if (names[i] == wanted) {
                swapPaired(names, r.ctrlPtLandmarkDescriptions, i - 1);
                break;
            }
    });
}

void MetaViewManager::ui_moveDownCtrlLandmark(QString region, QString landmark)
{
    return onRegion(*this, "ui_moveDownCtrlLandmark", region, [&](korpo::ContourCLbr& r) {
        auto& names = r.ctrlPtLandmarks;
        const std::string wanted = landmark.toStdString();
        // Written as i + 1 < size because size - 1 would wrap to a huge number for an empty list.
        // The last landmark is not examined, as it has nowhere to go.
        for (std::size_t i = 0; i + 1 < names.size(); ++i)
            if (names[i] == wanted) {
                swapPaired(names, r.ctrlPtLandmarkDescriptions, i);
                // Without this break the loop would meet the moved name again at i + 1 and carry
                // it to the end: A in A, B, C must give B, A, C, not B, C, A.
                break;
            }
    });
}

QList<QString> MetaViewManager::ui_getCplLandmarksDesc(QString region)
{
    return onRegion(*this, "ui_getCplLandmarksDesc", region,
                    [&](korpo::ContourCLbr& r) { return qlist(r.ctrlPtLandmarkDescriptions); });
}

QString MetaViewManager::ui_getSkingm(QString region)
{
    return onRegion(*this, "ui_getSkingm", region, [&](korpo::ContourCLbr& r) { return qs(r.skinGenericMetadata); });
}

// Replaces the stored name as a whole, so an empty string clears it. The name is not looked up in
// the metadata here.
void MetaViewManager::ui_setSkingm(QString region, QString genericMetadataName)
{
    return onRegion(*this, "ui_setSkingm", region,
                    [&](korpo::ContourCLbr& r) { r.skinGenericMetadata = genericMetadataName.toStdString(); });
}

QList<QString> MetaViewManager::ui_getSplineInfo(QString joint)
{
    return onJoint(*this, "ui_getSplineInfo", joint, [&](korpo::ContourCLj& j) {
        QList<QString> out;
        // Free slots are left out, so the answer can be shorter than the number of slots: A,
        // empty, C is reported as A, C.
        for (const auto& slot : j.splineLandmarks)
            if (!slot.empty())
                out.append(qs(slot));
        return out;
    });
}

void MetaViewManager::ui_addSplineInfo(QString joint, QString landmark)
{
    return onJoint(*this, "ui_addSplineInfo", joint, [&](korpo::ContourCLj& j) {
        // Takes the first free slot, not the one after the last landmark: adding B to A, empty, C
        // gives A, B, C. When no slot is free the call changes nothing.
        for (auto& slot : j.splineLandmarks)
            if (slot.empty()) {
                slot = landmark.toStdString();
                break;
            }
    });
}

void MetaViewManager::ui_removeSplineInfo(QString joint, QString landmark)
{
    return onJoint(*this, "ui_removeSplineInfo", joint, [&](korpo::ContourCLj& j) {
        const std::string wanted = landmark.toStdString();
        // An empty name would "find" the free slots.
        if (wanted.empty())
            return;
        for (std::size_t k = 0; k < j.splineLandmarks.size(); ++k)
            if (j.splineLandmarks[k] == wanted) {
                // The slot is emptied, not erased, so the other landmarks keep their positions.
                // Its description at the same index goes too, or the next landmark put there would
                // inherit it. There is no break: each slot holding the name is freed.
                j.splineLandmarks[k].clear();
                j.splineDescriptions[k].clear();
            }
    });
}

void MetaViewManager::ui_moveUpSplineLandmark(QString joint, QString landmark)
{
    return onJoint(*this, "ui_moveUpSplineLandmark", joint, [&](korpo::ContourCLj& j) {
        const std::string wanted = landmark.toStdString();
        // Neighbouring slots are swapped even when the one above is free, so C in A, empty, C
        // moves to the middle and leaves the last slot empty.
        for (std::size_t k = 1; k < j.splineLandmarks.size(); ++k)
            if (j.splineLandmarks[k] == wanted) {
                std::swap(j.splineLandmarks[k - 1], j.splineLandmarks[k]);
                // The description moves with its landmark; both arrays are indexed by the same
                // slot number, and swapping just one would break the pairing.
                std::swap(j.splineDescriptions[k - 1], j.splineDescriptions[k]);
                break;
            }
    });
}

void MetaViewManager::ui_moveDownSplineLandmark(QString joint, QString landmark)
{
    return onJoint(*this, "ui_moveDownSplineLandmark", joint, [&](korpo::ContourCLj& j) {
        const std::string wanted = landmark.toStdString();
        for (std::size_t k = 0; k + 1 < j.splineLandmarks.size(); ++k)
            if (j.splineLandmarks[k] == wanted) {
                std::swap(j.splineLandmarks[k], j.splineLandmarks[k + 1]);
                std::swap(j.splineDescriptions[k], j.splineDescriptions[k + 1]);
                // Stops after one step, for the same reason as in ui_moveDownCtrlLandmark: the
                // moved landmark now sits at k + 1, where the loop would find it again.
                break;
            }
    });
}

QList<QString> MetaViewManager::ui_getSplineDesc(QString joint)
{
    return onJoint(*this, "ui_getSplineDesc", joint, [&](korpo::ContourCLj& j) {
        // The slots are copied into a temporary Texts, the type qlist takes.
        return qlist({j.splineDescriptions.begin(), j.splineDescriptions.end()});
    });
}

QList<QString> MetaViewManager::ui_getFlexionAxesLandmarks(QString joint)
{
    return onJoint(*this, "ui_getFlexionAxesLandmarks", joint,
                   [&](korpo::ContourCLj& j) { return qlist(j.flexionAxesLandmarks); });
}

// Stored with an empty description, which keeps the descriptions as long as the names; leaving it
// out would let later removals work on lists of unequal length.
void MetaViewManager::ui_addFlexionAxesLandmark(QString joint, QString landmark)
{
    return onJoint(*this, "ui_addFlexionAxesLandmark", joint, [&](korpo::ContourCLj& j) {
        appendPaired(j.flexionAxesLandmarks, j.flexionAxesDescriptions, landmark.toStdString(), std::string());
    });
}

void MetaViewManager::ui_removeFlexionAxesLandmarks(QString joint, QString landmark)
{
    return onJoint(*this, "ui_removeFlexionAxesLandmarks", joint, [&](korpo::ContourCLj& j) {
        removePaired(j.flexionAxesLandmarks, j.flexionAxesDescriptions, landmark.toStdString());
    });
}

QList<QString> MetaViewManager::ui_getFlexionAxesLandmarksDesc(QString joint)
{
    return onJoint(*this, "ui_getFlexionAxesLandmarksDesc", joint,
                   [&](korpo::ContourCLj& j) { return qlist(j.flexionAxesDescriptions); });
}

QList<QString> MetaViewManager::ui_getTwistAxesLandmarks(QString joint)
{
    return onJoint(*this, "ui_getTwistAxesLandmarks", joint,
                   [&](korpo::ContourCLj& j) { return qlist(j.twistAxesLandmarks); });
}

// Twist axes have their own pair of lists, so the same landmark may serve both a flexion and a
// twist axis, and removing it from one leaves the other alone.
void MetaViewManager::ui_addTwistAxesLandmark(QString joint, QString landmark)
{
    return onJoint(*this, "ui_addTwistAxesLandmark", joint, [&](korpo::ContourCLj& j) {
        appendPaired(j.twistAxesLandmarks, j.twistAxesDescriptions, landmark.toStdString(), std::string());
    });
}

void MetaViewManager::ui_removeTwistAxesLandmarks(QString joint, QString landmark)
{
    return onJoint(*this, "ui_removeTwistAxesLandmarks", joint, [&](korpo::ContourCLj& j) {
        removePaired(j.twistAxesLandmarks, j.twistAxesDescriptions, landmark.toStdString());
    });
}

QList<QString> MetaViewManager::ui_getTwistAxesLandmarksDesc(QString joint)
{
    return onJoint(*this, "ui_getTwistAxesLandmarksDesc", joint,
                   [&](korpo::ContourCLj& j) { return qlist(j.twistAxesDescriptions); });
}

QList<QString> MetaViewManager::ui_getBRCircumference(QString region)
{
    return onRegion(*this, "ui_getBRCircumference", region,
                    [&](korpo::ContourCLbr& r) { return qlist(r.circumferences); });
}

// Appends without looking for an equal entry, so adding a circumference twice lists it twice; the
// matching remove slot takes out both.
void MetaViewManager::ui_addBRCircumference(QString region, QString circumference)
{
    return onRegion(*this, "ui_addBRCircumference", region, [&](korpo::ContourCLbr& r) {
        appendPaired(r.circumferences, r.circumferenceDescriptions, circumference.toStdString(), std::string());
    });
}

void MetaViewManager::ui_removeBRCircumference(QString region, QString circumference)
{
    return onRegion(*this, "ui_removeBRCircumference", region, [&](korpo::ContourCLbr& r) {
        removePaired(r.circumferences, r.circumferenceDescriptions, circumference.toStdString());
    });
}

QList<QString> MetaViewManager::ui_getJointCircumference(QString joint)
{
    return onJoint(*this, "ui_getJointCircumference", joint,
                   [&](korpo::ContourCLj& j) { return qlist(j.circumferences); });
}

void MetaViewManager::ui_addJointCircumference(QString joint, QString circumference)
{
    return onJoint(*this, "ui_addJointCircumference", joint, [&](korpo::ContourCLj& j) {
        appendPaired(j.circumferences, j.circumferenceDescriptions, circumference.toStdString(), std::string());
    });
}

// Acts on the joint's own lists only; a circumference of the same name on a body region stays.
void MetaViewManager::ui_removeJointCircumference(QString joint, QString circumference)
{
    return onJoint(*this, "ui_removeJointCircumference", joint, [&](korpo::ContourCLj& j) {
        removePaired(j.circumferences, j.circumferenceDescriptions, circumference.toStdString());
    });
}

QList<QString> MetaViewManager::ui_getBRCircumDesc(QString region)
{
    return onRegion(*this, "ui_getBRCircumDesc", region,
                    [&](korpo::ContourCLbr& r) { return qlist(r.circumferenceDescriptions); });
}

// The joint's own descriptions, as for a region: the two lists are kept paired, so QML can show them.
QList<QString> MetaViewManager::ui_getJointCircumDesc(QString joint)
{
    return onJoint(*this, "ui_getJointCircumDesc", joint,
                   [&](korpo::ContourCLj& j) { return qlist(j.circumferenceDescriptions); });
}

// Draws the element over the model as "CL_" + name: a joint as the poly-line through its spline
// landmarks (its centreline), a body region as the poly-line through its control-point landmarks,
// a landmark as a marker; only landmarks the metadata defines are drawn. Any other type, or an
// element with nothing to draw, removes an earlier drawing of that name.
void MetaViewManager::ui_highlightCLElement(QString name, QString type)
{
    slotGuard("ui_highlightCLElement", [&] {
        korpo::HumanBodyModel& model = DisplayWorkspace::instance().project().model();
        VtkDisplay& display = DisplayWorkspace::instance().display();
        const std::string actorName = "CL_" + name.toStdString();
        // Done before anything is looked up, so an unknown name or type still clears the old
        // drawing. The actor name holds no type: a joint and a landmark with the same name replace
        // each other's drawing.
        display.RemoveActor(actorName, true);
        Texts landmarks;
        if (type == QLatin1String("Joint")) {
            // The landmark names are copied with free slots included; the loop below drops those.
            if (const auto j = getJointObject(name.toStdString()))
                landmarks.assign(j->splineLandmarks.begin(), j->splineLandmarks.end());
        } else if (type == QLatin1String("BodyRegion")) {
            if (const auto r = getBodyRegionObject(name.toStdString()))
                landmarks = r->ctrlPtLandmarks;
        } else if (type == QLatin1String("Landmark")) {
            landmarks.push_back(name.toStdString());
        }
        auto points = vtkSmartPointer<vtkPoints>::New();
        for (const auto& l : landmarks)
            if (!l.empty() && model.metadata().hasLandmark(l)) {
                // The position is worked out from the FE model at this moment, so the drawing does
                // not follow later changes until the slot is called again. An undefined landmark
                // is passed over and its neighbours are joined directly: A, X, C without X draws A
                // to C.
                const Eigen::Vector3d p = model.metadata().landmark(l).position(model.fem());
                points->InsertNextPoint(p.x(), p.y(), p.z());
            }
        // A poly-line needs two points, so a joint or region with just one defined landmark is
        // drawn as a marker too. With no points neither branch runs and nothing is added.
        if (points->GetNumberOfPoints() == 1) {
            double p[3];
            points->GetPoint(0, p);
            // The marker's size is three times the display's point radius, so it grows and shrinks
            // with that setting.
            display.AddActor(highlighters.point(p[0], p[1], p[2], 3.0 * display.pointRadius, 1.0f, 0.8f, 0.0f),
                             actorName, false, CONTROL_POINTS, false, false);
        } else if (points->GetNumberOfPoints() > 1) {
            display.AddActor(highlighters.polyLine(points), actorName, false, CONTROL_POINTS, false, false);
            // Colour and width are set by actor name, so the actor has to be added first.
            display.SetObjectColor(actorName, 1.0f, 0.9f, 0.0f, 1.0f);
            display.SetObjectWidth(actorName, 8.0f);
        }
        // Called in every case, since the removal above may be the only change to show.
        display.Refresh(false);
    });
}

} // namespace morva
