#pragma once

namespace sofa {
/// The framework's scalar type.
typedef double SReal;
} // namespace sofa
