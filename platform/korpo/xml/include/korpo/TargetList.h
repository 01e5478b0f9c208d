#pragma once

#include <list>
#include <string>
#include <vector>

#include "korpo/AnthropometricDimensionTarget.h"
#include "korpo/ControlPoint.h"
#include "korpo/FixedBoneTarget.h"
#include "korpo/FrameToFrameTarget.h"
#include "korpo/JointTarget.h"
#include "korpo/LandmarkTarget.h"
#include "korpo/ScalingParameterTarget.h"

namespace tinyxml2 {
class XMLElement;
}

namespace morva {
namespace korpo {

// All targets of a project, by kind, each kind in the order added. The XML form is a
// <targets> element (the root of a ".mtt" file, document type "target.dtd", or a child of the
// project file's root).
class TargetList
{
public:
    std::list<FixedBoneTarget> fixedBone;
    std::list<LandmarkTarget> landmark;
    std::list<JointTarget> joint;
    std::list<FrameToFrameTarget> frameToFrame;
    std::list<AnthropometricDimensionTarget> anthropoDimension;
    std::list<ScalingParameterTarget> scalingParameter;
    std::list<ControlPoint> controlPoint;

    void clear();
    // Number of targets of every kind.
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    // Every target, kinds in the member order above.
    std::vector<const AbstractTarget*> all() const;

    void add(const FixedBoneTarget& t) { fixedBone.push_back(t); }
    void add(const LandmarkTarget& t) { landmark.push_back(t); }
    void add(const JointTarget& t) { joint.push_back(t); }
    void add(const FrameToFrameTarget& t) { frameToFrame.push_back(t); }
    void add(const AnthropometricDimensionTarget& t) { anthropoDimension.push_back(t); }
    void add(const ScalingParameterTarget& t) { scalingParameter.push_back(t); }
    void add(const ControlPoint& t) { controlPoint.push_back(t); }

    // Adds the targets of a ".mtt" file. A file that cannot be read or is not well-formed XML
    // throws std::runtime_error naming it (nothing is added). Targets that are faulty are
    // skipped and described in the returned text, one line each; empty when all were read.
    std::string read(const std::string& file);
    // Writes every target to a ".mtt" file, atomically.
    void write(const std::string& file) const;
    // Adds the targets of a <targets> element, or of every <targets> child of the element;
    // returns the problems as read() does.
    std::string parseXml(const tinyxml2::XMLElement* element);
    // Appends a <targets> element holding every target to `parent`.
    void serializeXml(tinyxml2::XMLElement* parent) const;

    void convertToUnit(units::Length u);
    void convertToUnit(units::Mass u);
    void convertToUnit(units::Age u);

    bool operator==(const TargetList& o) const;

private:
    std::string parseTargets(const tinyxml2::XMLElement* targets, const std::string& where);
    void serializeInto(tinyxml2::XMLElement* targets) const;
};

} // namespace korpo
} // namespace morva
