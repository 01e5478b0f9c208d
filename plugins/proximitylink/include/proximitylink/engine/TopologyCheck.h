#pragma once

#include "sofa/core/objectmodel/Base.h"
#include "sofa/helper/logging/Messaging.h"

#include <cstddef>

namespace sofa {
namespace component {
namespace engine {

/// Number of elements of `elements` naming a vertex at or beyond `vertexCount`.
template <class Seq>
std::size_t countBadElements(std::size_t vertexCount, const Seq& elements)
{
    std::size_t bad = 0;
    for (const auto& e : elements)
        for (auto v : e)
            if (std::size_t(v) >= vertexCount) {
                ++bad;
                break;
            }
    return bad;
}

/// Reports, in one message, the primitives that name missing vertices (the projection skips them).
template <class Tris, class Quads, class Edges>
void reportBadPrimitives(const core::objectmodel::Base* owner, std::size_t vertexCount, const Tris& triangles,
                         const Quads& quads, const Edges& edges)
{
    const std::size_t bad = countBadElements(vertexCount, triangles) + countBadElements(vertexCount, quads) +
                            countBadElements(vertexCount, edges);
    if (bad)
        msg_warning(owner) << bad << " mesh primitives name vertices beyond the " << vertexCount
                           << " positions: skipped";
}

} // namespace engine
} // namespace component
} // namespace sofa
