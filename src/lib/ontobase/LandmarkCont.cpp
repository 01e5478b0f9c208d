/*
 * Stores landmark positions under their reference names, so that get finds a position added under
 * another synonym; in recording mode get notes the requested names instead of looking them up.
 */
#include "ontobase/LandmarkCont.h"

#include "ontobase/ontobase.h"

#include <stdexcept>

namespace ontobase {
namespace {

std::string normalised(const std::string& name)
{
    // A name the ontology does not know is its own key.
    return exists(name) ? getReferenceName(name) : name;
}

} // namespace

void LandmarkCont::add(const std::string& name, const Eigen::Vector3d& position)
{
    // Two synonyms of one landmark collide here; the position added first stays.
    if (!positions_.emplace(normalised(name), position).second)
        throw std::runtime_error("Landmark already existing: " + name);
}

const Eigen::Vector3d& LandmarkCont::get(const std::string& name) const
{
    static const Eigen::Vector3d placeholder = Eigen::Vector3d::Zero();
    if (recording_) {
        // Comes before any lookup, so a landmark that was never added does not throw while
        // recording.
        requested_.push_back(name);
        return placeholder;
    }
    const std::string key = normalised(name);
    const auto it = positions_.find(key);
    if (it == positions_.end())
        throw std::runtime_error("Unknown landmark: " + name + " (" + key + ")");
    return it->second;
}

bool LandmarkCont::contains(const std::string& name) const
{
    return positions_.count(name) != 0;
}

} // namespace ontobase
