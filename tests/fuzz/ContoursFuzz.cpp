// The contour reader on mutated files, with a node list the caller already holds: it reads the file
// or refuses it leaving the map, the list and the nodes' coordinates as they were; what it reads is
// consistent (every contour in the map and in its region, every node finite and in the list).
#include "FuzzDriver.h"
#include "FreshInput.h"

#include "contours/MainRepositioning.h"

#include <cmath>
#include <set>

using namespace morva;
using korpofuzz::fault;
using korpofuzz::fresh;

int morvaFuzzOne(const std::uint8_t* data, std::size_t size)
{
    const korpofuzz::Scratch& scratch = korpofuzz::Scratch::get();
    // Nodes of an earlier file, some of which the seeds define again.
    std::vector<korpo::NodePtr> nodes{std::make_shared<korpo::Node>(1, 5.0, 5.0, 5.0),
                                      std::make_shared<korpo::Node>(7, -1.0, 2.0, 3.0)};
    std::map<int, korpo::ContourPtr> map{{-42, nullptr}};
    korpo::KORPO_contours record;
    try {
        record = contours::MainRepositioning::readContour(fresh(scratch, "contours.txt", data, size), &map, &nodes);
    } catch (const std::runtime_error&) {
        if (nodes.size() != 2 || map.size() != 1 || !map.count(-42) || nodes[0]->getCoordX() != 5.0 ||
            nodes[1]->getCoordZ() != 3.0)
            fault("a refused contour file changed the caller's map or nodes");
        throw;
    }
    if (map.count(-42))
        fault("the map was not emptied");
    if (record.regions.size() != std::size_t(korpo::KORPO_contours::bodyRegionCount) || !record.regionLists.empty())
        fault("the record's region lists are not as read");
    const std::set<korpo::NodePtr> listed(nodes.begin(), nodes.end());
    std::size_t contours = 0;
    for (const auto& region : record.regions)
        for (const auto& c : region) {
            ++contours;
            const auto it = map.find(c->id);
            if (it == map.end() || it->second != c)
                fault("a contour of a region is not in the map under its id");
            for (const auto& n : c->nodes) {
                if (!listed.count(n))
                    fault("a contour's node is not in the caller's list");
                if (!std::isfinite(n->getCoordX()) || !std::isfinite(n->getCoordY()) || !std::isfinite(n->getCoordZ()))
                    fault("a node read with a coordinate that is not finite");
            }
        }
    if (contours != map.size())
        fault("the map and the regions hold different contours");
    return 0;
}
