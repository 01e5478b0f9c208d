/*
 * Keeps any number of definitions per frame name and computes a frame by running them in turn on
 * the factory's landmark container until one succeeds. The yes/no queries run that same
 * computation and turn its exceptions into a result. The required-landmark query instead switches
 * the container to recording, runs the definitions on zero points and collects the names they ask
 * for, so it needs no landmarks loaded.
 */
#include "ontobase/FrameFactory.h"

#include <stdexcept>

namespace ontobase {
namespace {

[[noreturn]] void throwUnknownFrame(const std::string& name)
{
    throw std::runtime_error("Unknown frame: " + name);
}

} // namespace

FrameFactory& FrameFactory::instance()
{
    static FrameFactory factory;
    return factory;
}

FrameFactory::FrameFactory() = default;
FrameFactory::FrameFactory(const FrameFactory&) = default;
FrameFactory::~FrameFactory() = default;

bool FrameFactory::registerFrame(const std::string& name, FrameDefinition definition)
{
    // A multimap inserts behind the elements with an equal key: registration order is try order.
    definitions_.emplace(name, std::move(definition));
    // A repeated name adds one more definition and is not a failure, so there is no false result.
    return true;
}

bool FrameFactory::unregisterFrame(const std::string& name)
{
    // Removes all definitions of the name at once; false means there were none.
    return definitions_.erase(name) > 0;
}

bool FrameFactory::isFrameRegistered(const std::string& name) const
{
    return definitions_.count(name) > 0;
}

std::size_t FrameFactory::countFrameRegistered(const std::string& name) const
{
    return definitions_.count(name);
}

std::vector<std::string> FrameFactory::registeredFrameList() const
{
    std::vector<std::string> names;
    // Equal keys are neighbours, so comparing with the last name is enough: keys A, A, B give A,
    // B.
    for (const auto& entry : definitions_)
        if (names.empty() || names.back() != entry.first)
            names.push_back(entry.first);
    return names;
}

void FrameFactory::computeFrame(const std::string& name, FrameTransform& frame) const
{
    const auto range = definitions_.equal_range(name);
    if (range.first == range.second)
        throwUnknownFrame(name);
    // A definition may set only part of the frame: computeVertebraFrame, for one, writes the axes
    // and leaves the translation, which then stays zero.
    frame.matrix().setIdentity();
    std::string errors;
    for (auto it = range.first; it != range.second; ++it) {
        try {
            it->second(frame, landmarks_);
            return;
        } catch (const std::runtime_error& e) {
            // Only a std::runtime_error, such as an unknown landmark, leads on to the next
            // definition; other exceptions leave at once.
            errors += e.what();
            errors += '\n';
        }
    }
    throw std::runtime_error("Error while computating frame " + name + "\n" + errors);
}

bool FrameFactory::computeFrameNoThrow(const std::string& name, FrameTransform& frame) const
{
    // Every failure to compute the frame is a std::runtime_error; anything else (a lack of memory) is not
    // an answer about the frame and leaves.
    try {
        computeFrame(name, frame);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

bool FrameFactory::canComputeFrame(const std::string& name, std::string& reason)
{
    FrameTransform scratch;
    try {
        computeFrame(name, scratch);
        return true;
    } catch (const std::exception& e) {
        // Written only on failure; on success the caller's text stays as it was.
        reason = e.what();
        return false;
    }
}

std::vector<std::vector<std::string>> FrameFactory::getFrameRequiredLandmarks(const std::string& name)
{
    const auto range = definitions_.equal_range(name);
    if (range.first == range.second)
        throwUnknownFrame(name);

    // Recording must stop however the definitions end.
    struct Recording
    {
        const LandmarkCont& c;
        explicit Recording(const LandmarkCont& cont) : c(cont) { c.recording_ = true; }
        ~Recording()
        {
            c.recording_ = false;
            c.requested_.clear();
        }
    } recording(landmarks_);

    std::vector<std::vector<std::string>> result;
    for (auto it = range.first; it != range.second; ++it) {
        landmarks_.requested_.clear();
        FrameTransform scratch = FrameTransform::Identity();
        try {
            it->second(scratch, landmarks_);
        } catch (const std::runtime_error&) {
        }
        // Names asked for before a definition threw still count. They stand as the definition
        // spelled them, and one read twice is listed twice.
        result.push_back(landmarks_.requested_);
    }
    return result;
}

} // namespace ontobase
