#pragma once

#include "bodygauge/AbstractAnthropoComponent.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace morva::korpo {
class AnthropometricDimensionTarget;
}

namespace morva::anthropometricmodel {

class AbstractAnthropoComponentNode;

/// A named measure (width, depth, circumference of a section; length of a segment) taken on its
/// reference node, with an optional absolute or relative target, and the nodes it weights.
/// The weighted nodes hold the dimension in their own sets: the two sides change together.
class AnthropoBodyDimension : public AbstractAnthropoComponent
{
public:
    using Node = AbstractAnthropoComponentNode;

    void parseXml(const tinyxml2::XMLElement* element, BodyGauge& model) override;
    void serializeXml(tinyxml2::XMLElement* element) const override;
    AnthropoComponentType type() const override { return DIMENSION; }
    void checkmetadata(const korpo::HumanBodyModel*) override {}
    /// A reference is set and is defined.
    bool isDefined() const override;

    const AnthropoDimensionType& getType() const { return m_dimensionType; }
    /// False (old type kept) when a weighted node would be over-constrained.
    bool setType(const AnthropoDimensionType& type);
    bool setType(const std::string& name);
    /// Case-insensitive type name; anything else throws "Unknown dimensions type".
    static AnthropoDimensionType AnthropoBodyDimensionTypefromString(const std::string& name);
    /// Length types are the segments' (their names do not begin with "SECTION").
    static bool isSegmentType(const AnthropoDimensionType& type);

    const std::map<Node*, double>& getAnthropoComponent() const { return m_components; }
    /// Weighted nodes in name order.
    std::vector<std::pair<Node*, double>> sortedComponents() const;
    bool setAnthropoComponent(Node* node, const double& weight);
    void removeAnthropoComponent(const std::string& name);
    double getScalingWeight(const Node* node) const;

    std::string getReferenceAnthropoComponent() const;
    Node* referenceComponent() const { return m_reference; }
    bool setReferenceAnthropoComponent(Node* node);
    void removeReferenceAnthropoComponent();

    bool isScalingRelative() const { return m_scalingRelative; }
    /// Stores the flag and clears the target.
    void setScalingRelative(const bool& relative);

    /// The reference's measure; -1 when the dimension is not defined.
    double getValue(korpo::HumanBodyModel* model) const;
    double getTargetValue(korpo::HumanBodyModel* model) const;
    bool isTargetValueDefined() const { return m_targetValue != -1.0; }
    const double& storedTargetValue() const { return m_targetValue; }
    /// -1 clears the target; any other non-finite value is refused (std::runtime_error).
    bool setTargetValue(const double& value);
    /// The target's relative or absolute value as the dimension is; -1 (not given) or a value
    /// that is not a finite number is refused with false and keeps the former target.
    bool setTargetValue(const korpo::AnthropometricDimensionTarget& target);

private:
    void resetWeightedTargets();

    AnthropoDimensionType m_dimensionType = SECTION_WIDTH;
    std::map<Node*, double> m_components;
    Node* m_reference = nullptr;
    double m_targetValue = -1.0;
    bool m_scalingRelative = false;
};

} // namespace morva::anthropometricmodel
