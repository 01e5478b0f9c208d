#pragma once

#include "sofa/config.h"

namespace sofa {
namespace defaulttype {

/// A matrix seen through element access, as global system matrices are filled.
class BaseMatrix
{
public:
    typedef long Index;
    virtual ~BaseMatrix() = default;
    virtual Index rowSize() const = 0;
    virtual Index colSize() const = 0;
    virtual SReal element(Index i, Index j) const = 0;
    virtual void set(Index i, Index j, double v) = 0;
    virtual void add(Index i, Index j, double v) = 0;
    virtual void resize(Index rows, Index cols) = 0;
    virtual void clear() = 0;
};

} // namespace defaulttype
} // namespace sofa
