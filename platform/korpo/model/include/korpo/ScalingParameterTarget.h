#pragma once

#include <vector>

#include "korpo/AbstractTarget.h"

namespace morva {
namespace korpo {

// Scale factors for the finite-element parameters that the model's parameter description of
// the same name lists.
class ScalingParameterTarget : public AbstractTarget
{
public:
    ScalingParameterTarget() = default;
    explicit ScalingParameterTarget(std::string name) : AbstractTarget(std::move(name)) {}
    std::string type() const override { return "ScalingParameter"; }
    const std::vector<double>& getValue() const { return m_value; }
    std::vector<double>& getValue() { return m_value; }
    void setValue(const std::vector<double>& v) { m_value = v; }
    bool operator==(const ScalingParameterTarget& o) const { return m_name == o.m_name && m_value == o.m_value; }

private:
    std::vector<double> m_value;
};

} // namespace korpo
} // namespace morva
