#pragma once

#include <boost/smart_ptr/intrusive_ptr.hpp>

namespace sofa {
namespace core {

/// Reference-counted pointer to framework objects (the count lives in the object).
template <class T>
using sptr = boost::intrusive_ptr<T>;

} // namespace core
} // namespace sofa
