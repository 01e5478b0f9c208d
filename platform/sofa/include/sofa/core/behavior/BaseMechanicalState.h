#pragma once

#include "sofa/core/objectmodel/BaseObject.h"
#include "sofa/helper/StateMask.h"

namespace sofa {
namespace core {
namespace behavior {

/// The degrees of freedom of a node, whatever their type.
class BaseMechanicalState : public objectmodel::BaseObject
{
    SOFA_ABSTRACT_CLASS(BaseMechanicalState, objectmodel::BaseObject)
public:
    virtual std::size_t getSize() const = 0;
    virtual void resize(std::size_t n) = 0;

    /// Degrees of freedom that carry forces (all of them while it is not activated).
    helper::StateMask forceMask;
};

} // namespace behavior
} // namespace core
} // namespace sofa
