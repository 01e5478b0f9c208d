#pragma once

#include "ontobase/OntobaseExport.h"

#include <Eigen/Core>

#include <map>
#include <string>
#include <vector>

namespace ontobase {

class FrameFactory;

// Named landmark positions (model coordinates, no unit conversion) read by the frame
// definitions. Names known to the ontology are stored and looked up under their reference
// name, so a synonym finds the landmark stored under the reference name.
class ONTOBASE_EXPORT LandmarkCont
{
public:
    LandmarkCont() = default;
    LandmarkCont(const LandmarkCont&) = default;
    LandmarkCont& operator=(const LandmarkCont&) = default;
    ~LandmarkCont() = default;

    // Throws "Landmark already existing: <name>" when the normalised name is stored.
    void add(const std::string& name, const Eigen::Vector3d& position);
    // Throws "Unknown landmark: <name> (<normalised name>)" when absent. The reference stays
    // valid until the container is assigned to or destroyed.
    const Eigen::Vector3d& get(const std::string& name) const;
    // Exact key test, without normalisation.
    bool contains(const std::string& name) const;

private:
    friend class FrameFactory;

    std::map<std::string, Eigen::Vector3d> positions_;
    // While set, get records the names asked for instead of looking them up: this is how
    // the factory learns which landmarks a definition needs, by running it.
    mutable bool recording_ = false;
    mutable std::vector<std::string> requested_;
};

} // namespace ontobase
