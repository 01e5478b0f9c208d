/*
 * Narrows a ray query to the triangles near the ray by sorting triangles into nested boxes.
 * Building starts from one cell around the usable triangles and splits it in eight recursively; a
 * query walks the cells the ray meets, collects triangle indices and runs the exact test on each.
 * Cells sit in one flat vector and refer to their children by index. Triangles and positions are
 * read through pointers, so both must stay alive for queries, and moved positions need a new build
 * because the boxes keep the old extents.
 */
#include "sofa/component/collision/TriangleOctree.h"
#include "sofa/component/collision/RayTriangleIntersection.h"

#include <algorithm>
#include <limits>

namespace sofa {
namespace component {
namespace collision {

namespace {
constexpr int kLeafSize = 8;
constexpr int kMaxDepth = 10;

// Touching boxes count as overlapping, so a triangle lying in the plane between two children goes
// to both.
bool boxesOverlap(const defaulttype::Vec3d& alo, const defaulttype::Vec3d& ahi, const defaulttype::Vec3d& blo,
                  const defaulttype::Vec3d& bhi)
{
    for (int k = 0; k < 3; ++k)
        if (ahi[k] < blo[k] || bhi[k] < alo[k])
            return false;
    return true;
}

// Whether origin + t * direction, t >= 0, meets the box (slab test).
bool rayHitsBox(const defaulttype::Vec3d& origin, const defaulttype::Vec3d& direction, const defaulttype::Vec3d& lo,
                const defaulttype::Vec3d& hi)
{
    // Starting tmin at 0 drops boxes behind the origin: for a slab from 1 to 3, origin 0 and
    // direction -1, the swapped interval is -3 to -1, so tmax -1 falls below tmin 0.
    double tmin = 0, tmax = std::numeric_limits<double>::max();
    for (int k = 0; k < 3; ++k) {
        // A zero component cannot be divided by; the ray keeps one coordinate on this axis, so it
        // is inside the slab throughout or misses the box.
        if (direction[k] == 0) {
            if (origin[k] < lo[k] || origin[k] > hi[k])
                return false;
            continue;
        }
        double t1 = (lo[k] - origin[k]) / direction[k], t2 = (hi[k] - origin[k]) / direction[k];
        if (t1 > t2)
            std::swap(t1, t2);
        tmin = std::max(tmin, t1);
        tmax = std::min(tmax, t2);
        if (tmin > tmax)
            return false;
    }
    return true;
}
} // namespace

TriangleOctreeRoot::TriangleOctreeRoot() : m_tree(new TriangleOctree)
{
    m_tree->m_root = this;
}

TriangleOctreeRoot::~TriangleOctreeRoot() = default;

void TriangleOctreeRoot::buildOctree()
{
    m_cells.clear();
    octreeRoot = nullptr;
    if (!octreeTriangles || !octreePos)
        return;
    const VecCoord& pos = *octreePos;
    Cell root;
    bool any = false;
    for (std::size_t i = 0; i < octreeTriangles->size(); ++i) {
        const auto& tri = (*octreeTriangles)[i];
        // A triangle with an index past the positions is left out, but the others keep their index
        // in octreeTriangles, which traceAll() reports as tid.
        if (tri[0] >= pos.size() || tri[1] >= pos.size() || tri[2] >= pos.size())
            continue;
        for (int c = 0; c < 3; ++c) {
            const Vec3& p = pos[tri[c]];
            if (!any)
                root.lo = root.hi = p;
            any = true;
            for (int k = 0; k < 3; ++k) {
                root.lo[k] = std::min(root.lo[k], p[k]);
                root.hi[k] = std::max(root.hi[k], p[k]);
            }
        }
        root.triangles.push_back(int(i));
    }
    m_cells.push_back(root);
    subdivide(0, 0);
    octreeRoot = m_tree.get();
}

void TriangleOctreeRoot::subdivide(int cell, int depth)
{
    if (int(m_cells[std::size_t(cell)].triangles.size()) <= kLeafSize || depth >= kMaxDepth)
        return;
    const Vec3 lo = m_cells[std::size_t(cell)].lo, hi = m_cells[std::size_t(cell)].hi;
    const Vec3 mid = (lo + hi) * 0.5;
    // The triangles leave the cell before it is split, so only leaves hold any and trace() can
    // append the list of each cell it visits.
    const std::vector<int> tris = std::move(m_cells[std::size_t(cell)].triangles);
    m_cells[std::size_t(cell)].triangles.clear();
    const VecCoord& pos = *octreePos;
    for (int c = 0; c < 8; ++c) {
        Cell child;
        for (int k = 0; k < 3; ++k) {
            // Bit k of c picks the upper half on axis k: c = 5 is upper in x and z, lower in y.
            child.lo[k] = (c >> k) & 1 ? mid[k] : lo[k];
            child.hi[k] = (c >> k) & 1 ? hi[k] : mid[k];
        }
        for (int t : tris) {
            const auto& tri = (*octreeTriangles)[std::size_t(t)];
            Vec3 tlo = pos[tri[0]], thi = tlo;
            for (int v = 1; v < 3; ++v)
                for (int k = 0; k < 3; ++k) {
                    tlo[k] = std::min(tlo[k], pos[tri[v]][k]);
                    thi[k] = std::max(thi[k], pos[tri[v]][k]);
                }
            if (boxesOverlap(tlo, thi, child.lo, child.hi))
                child.triangles.push_back(t);
        }
        if (child.triangles.empty())
            continue;
        // If all of 9 triangles reach one child, that child stays a leaf above kLeafSize.
        const bool noProgress = child.triangles.size() == tris.size();
        const int id = int(m_cells.size());
        m_cells.push_back(std::move(child));
        // The parent is indexed anew because push_back may move the cells and leave an earlier
        // reference dangling.
        m_cells[std::size_t(cell)].children[c] = id;
        // Triangles spanning every child would be copied forever: stop splitting them.
        if (!noProgress)
            subdivide(id, depth + 1);
    }
}

void TriangleOctreeRoot::trace(int cell, const Vec3& origin, const Vec3& direction, std::vector<int>& candidates) const
{
    const Cell& c = m_cells[std::size_t(cell)];
    if (!rayHitsBox(origin, direction, c.lo, c.hi))
        return;
    candidates.insert(candidates.end(), c.triangles.begin(), c.triangles.end());
    for (int child : c.children)
        if (child >= 0)
            trace(child, origin, direction, candidates);
}

void TriangleOctree::traceAll(const Vec3& origin, const Vec3& direction, helper::vector<traceResult>& results) const
{
    results.clear();
    if (!m_root || m_root->m_cells.empty())
        return;
    // A triangle spanning several leaves is met once per leaf: candidates are sorted and made
    // unique, which keeps the cost of a ray proportional to the leaves it crosses.
    std::vector<int> candidates;
    m_root->trace(0, origin, direction, candidates);
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    static const RayTriangleIntersection solver;
    const auto& tris = *m_root->octreeTriangles;
    const auto& pos = *m_root->octreePos;
    for (int t : candidates) {
        const auto& tri = tris[std::size_t(t)];
        traceResult r;
        if (solver.NewComputation(pos[tri[0]], pos[tri[1]], pos[tri[2]], origin, direction, r.t, r.u, r.v)) {
            r.tid = t;
            results.push_back(r);
        }
    }
}

} // namespace collision
} // namespace component
} // namespace sofa
