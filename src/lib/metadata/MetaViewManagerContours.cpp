// The metadata viewer's body-region contours: reading a contour file, drawing each contour as a
// closed poly-line, showing and hiding them, marking single contour nodes.
#include "metadata/MetaViewManager.h"

#include "metadata/SlotGuard.h"

#include "display/DisplayWorkspace.h"
#include "display/VtkDisplay.h"
#include "core/Project.h"

#include "display/VtkDisplayActor.h"

#include "contours/MainRepositioning.h"

#include "korpo/HumanBodyModel.h"
#include "korpo/Metadata.h"

#include <vtkPoints.h>

#include <algorithm>
#include <sstream>

namespace morva {

namespace {

VtkDisplay& display()
{
    return DisplayWorkspace::instance().display();
}

// The same region and index give the same name on each call, so reading a second file reuses the
// names of the first: region 2, index 0 is contour_BR_2_contourNo_0.
std::string contourActorName(int region, std::size_t index)
{
    return "contour_BR_" + std::to_string(region) + "_contourNo_" + std::to_string(index);
}

// Named after the node's coordinates as a stream writes doubles (six significant digits).
std::string contourPointName(const korpo::Node& node)
{
    std::ostringstream name;
    name << "contour_point_" << node.getCoordX() << "_" << node.getCoordY() << "_" << node.getCoordZ();
    return name.str();
}

// Each region's contours by ordering key, then the region lists once, in region order.
void normalise(korpo::KORPO_contours& record)
{
    // The sort is stable, so contours with equal order keep the sequence in which the reader
    // delivered them. The copy below has to come after it, or regionLists would hold the unsorted
    // sequence.
    for (auto& region : record.regions)
        std::stable_sort(region.begin(), region.end(),
                         [](const korpo::ContourPtr& a, const korpo::ContourPtr& b) { return a->order < b->order; });
    record.regionLists = record.regions;
}

} // namespace

void MetaViewManager::openContour(QUrl modelFile)
{
    // The URL is converted inside the guarded call. A URL that is not a local file becomes an
    // empty path, which then goes to the reader like any other.
    slotGuard("openContour", [&] { openContour(modelFile.toLocalFile().toStdString()); });
}

void MetaViewManager::openContour(const std::string& path)
{
    korpo::HumanBodyModel& model = DisplayWorkspace::instance().project().model();
    korpo::Metadata& metadata = model.metadata();
    // The reader changes nothing it was given when it refuses a file; the exception goes to the
    // caller, which logs it.
    metadata.contours() = contours::MainRepositioning::readContour(path, &metadata.contourMap(), &contourNodes);
    // Without a model the table just read stays as the reader gave it and the scene is left alone;
    // getBodyRegion would return nothing to draw in that case anyway.
    if (model.empty())
        return;
    normalise(metadata.contours());

    // The previous file's contours leave the scene with the table (a region with fewer contours
    // would otherwise keep stale rings under names the new table does not hold).
    VtkDisplay::ActorMap& shown = *display().GetDisplayActors();
    for (const auto& actors : contourActors)
        for (const auto& actor : actors) {
            const auto it = shown.find(actor->GetName());
            // The name alone is not enough: another actor may have been registered under it since.
            // Only the very actor this manager drew is removed.
            if (it != shown.end() && it->second == actor)
                display().RemoveActor(actor->GetName(), true);
        }
    // This must follow the removal loop, which needs the old actors and their names. It also
    // creates one empty list per region, so the push_back below has a valid slot even for a region
    // without contours.
    contourActors.assign(std::size_t(bodyRegionCount), {});
    for (int r = 0; r < bodyRegionCount; ++r) {
        const auto contours = getBodyRegion(metadata, r);
        for (std::size_t j = 0; j < contours.size(); ++j) {
            const auto& nodes = contours[j]->nodes;
            // An empty contour gives no ring, and nodes.front() further down would be undefined on
            // an empty list.
            if (nodes.empty())
                continue;
            auto points = vtkSmartPointer<vtkPoints>::New();
            for (const auto& n : nodes)
                points->InsertNextPoint(n->getCoordX(), n->getCoordY(), n->getCoordZ());
            // Repeating the first node closes the ring, as the poly-line merely joins successive
            // points: four nodes give five points and four edges.
            points->InsertNextPoint(nodes.front()->getCoordX(), nodes.front()->getCoordY(), nodes.front()->getCoordZ());
            auto actor = highlighters.polyLine(points);
            display().AddActor(actor, contourActorName(r, j), false, ENTITIES, true, false);
            contourActors[std::size_t(r)].push_back(actor);
        }
    }
    // One refresh covers the removed and the added actors, instead of one for each contour.
    display().Refresh(false);
}

std::vector<korpo::ContourPtr> MetaViewManager::getBodyRegion(korpo::Metadata& metadata, int region)
{
    // The region is checked against both the fixed count and the table's real size, since the
    // table may hold fewer regions. Callers get an empty list for a bad region or an empty model,
    // so their own index checks then fail without a special case.
    if (DisplayWorkspace::instance().project().model().empty() || region < 0 || region >= bodyRegionCount ||
        std::size_t(region) >= metadata.contours().regions.size())
        return {};
    return metadata.contours().regions[std::size_t(region)];
}

void MetaViewManager::contourBodyRegionDisplay(bool visible, int bodyRegion)
{
    slotGuard("contourBodyRegionDisplay", [&] {
        // Before a contour file has been drawn contourActors has no entries, so the region test
        // fails and the call just renders.
        if (bodyRegion >= 0 && std::size_t(bodyRegion) < contourActors.size())
            for (const auto& actor : contourActors[std::size_t(bodyRegion)])
                actor->SetVisibility(visible);
        display().Render();
    });
}

void MetaViewManager::contourDisplay(bool visible, int bodyRegion, int contourNo)
{
    slotGuard("contourDisplay", [&] {
        if (bodyRegion >= 0 && std::size_t(bodyRegion) < contourActors.size()) {
            const auto& actors = contourActors[std::size_t(bodyRegion)];
            // Both indices are tested for being negative before the cast, because a negative int
            // turns into a huge unsigned value.
            if (contourNo >= 0 && std::size_t(contourNo) < actors.size())
                actors[std::size_t(contourNo)]->SetVisibility(visible);
        }
        display().Render();
    });
}

// Finds one node by region, contour and position in that contour, and works on a marker named
// after its coordinates. No list of markers is kept: a later call for the same node rebuilds the
// same name, for example contour_point_12.5_0_-3.25 for (12.5, 0, -3.25).
void MetaViewManager::contourPointDisplay(bool visible, int bodyRegion, int contourNo, int point_no)
{
    slotGuard("contourPointDisplay", [&] {
        const auto contours = getBodyRegion(DisplayWorkspace::instance().project().model().metadata(), bodyRegion);
        // The contour index is proven valid before it is used to reach the node list. A bad index
        // leaves the scene as it is, with no refresh.
        if (contourNo < 0 || std::size_t(contourNo) >= contours.size() || point_no < 0 ||
            std::size_t(point_no) >= contours[std::size_t(contourNo)]->nodes.size())
            return;
        const korpo::Node& node = *contours[std::size_t(contourNo)]->nodes[std::size_t(point_no)];
        const std::string name = contourPointName(node);
        if (visible) {
            display().RemoveActor(name, true);
        } else {
            display().AddActor(highlighters.point(node.getCoordX(), node.getCoordY(), node.getCoordZ(),
                                                  display().pointRadius, 1.0f, 1.0f, 1.0f),
                               name, false, CONTROL_POINTS, true, false);
            // The point is built white and then turned opaque red. The colour is set by name, so
            // this has to come after AddActor has registered that name.
            display().SetObjectColor(name, 1.0f, 0.0f, 0.0f, 1.0f);
        }
        display().Refresh(false);
    });
}

QList<int> MetaViewManager::getContourList(int bodyRegionNo, int contourNo)
{
    return slotGuard("getContourList", QList<int>(), [&] {
        QList<int> out;
        const auto contours = getBodyRegion(DisplayWorkspace::instance().project().model().metadata(), bodyRegionNo);
        // The value of contourNo selects the kind of answer: 0 returns the ids of the region's
        // contours, a larger valid index returns node positions. A contour with three nodes gives
        // 0, 1, 2, which fit point_no in contourPointDisplay. A negative or too large number gives
        // an empty list.
        if (contourNo == 0) {
            for (const auto& c : contours)
                out.append(c->id);
        } else if (contourNo > 0 && std::size_t(contourNo) < contours.size()) {
            const int n = int(contours[std::size_t(contourNo)]->nodes.size());
            for (int i = 0; i < n; ++i)
                out.append(i);
        }
        return out;
    });
}

} // namespace morva
