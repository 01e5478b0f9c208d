#pragma once

#include "ontobase/LandmarkCont.h"
#include "ontobase/OntobaseExport.h"

#include <Eigen/Geometry>

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ontobase {

// An anatomical frame: the columns of the linear part are the X, Y and Z axes in model
// coordinates, the translation is the origin.
using FrameTransform = Eigen::Transform<double, 3, Eigen::Affine>;

// Reads landmarks from the container and writes the frame; throws std::runtime_error when
// it cannot (a missing landmark).
using FrameDefinition = std::function<void(FrameTransform&, const LandmarkCont&)>;

// Process-wide registry of named frame definitions, holding the 107 anatomical frames from
// the moment the library is loaded. A name may have several definitions, tried in the order
// they were registered. Not thread-safe: one thread at a time.
class ONTOBASE_EXPORT FrameFactory
{
public:
    static FrameFactory& instance();

    FrameFactory& operator=(const FrameFactory&) = default;
    ~FrameFactory();

    // The landmarks every definition reads. Empty it by assigning LandmarkCont().
    LandmarkCont& landmark() { return landmarks_; }
    const LandmarkCont& landmark() const { return landmarks_; }

    // Appends behind the definitions already registered under the name; always true.
    bool registerFrame(const std::string& name, FrameDefinition definition);
    // Removes every definition of the name; true when there was one.
    bool unregisterFrame(const std::string& name);
    bool isFrameRegistered(const std::string& name) const;
    std::size_t countFrameRegistered(const std::string& name) const;
    // Every name once, in ascending byte order.
    std::vector<std::string> registeredFrameList() const;

    // Sets frame to the identity, then tries the definitions in order until one returns.
    // Throws "Unknown frame: <name>" (frame untouched) or, when every definition failed,
    // "Error while computating frame <name>\n" followed by each failure's message and "\n".
    void computeFrame(const std::string& name, FrameTransform& frame) const;
    bool computeFrameNoThrow(const std::string& name, FrameTransform& frame) const;
    // On failure, reason receives the message; on success it is left as it was.
    bool canComputeFrame(const std::string& name, std::string& reason);
    // The landmark names each definition of the name asks for, in request order.
    std::vector<std::vector<std::string>> getFrameRequiredLandmarks(const std::string& name);

private:
    FrameFactory();
    FrameFactory(const FrameFactory&);

    std::multimap<std::string, FrameDefinition> definitions_;
    LandmarkCont landmarks_;
};

} // namespace ontobase
