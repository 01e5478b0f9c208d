#pragma once

#include "proximitylink/ClosestStruct.h"
#include "sofa/core/DataEngine.h"

namespace sofa {
namespace component {
namespace engine {

/// Selects index pairs by position: "output" lists the pairs of "input" named by "validPairs",
/// in that order (a copy of "input" when "validPairs" is not set).
class ValidPairEngine : public core::DataEngine
{
public:
    SOFA_CLASS(ValidPairEngine, core::DataEngine)

    ValidPairEngine();

    void init() override;
    void reinit() override;
    void update() override;

    Data<VecIndexPair> d_input;
    Data<IndexList> d_validPairs;
    Data<VecIndexPair> d_output;
};

} // namespace engine
} // namespace component
} // namespace sofa
