#pragma once

#include <algorithm>
#include <cstddef>
#include <istream>
#include <limits>
#include <numeric>
#include <ostream>
#include <set>
#include <utility>
#include <vector>

namespace sofa {
namespace helper {

/// Kd-tree over points given by index into a position list (the list itself is passed to every
/// query, so the tree stays valid while the points are unchanged).
///
/// Distances are Euclidean. `getNClosestCached` keeps, per query point, its N nearest candidates
/// and a lower bound on the distance of every other point; when the query point moved by d and
/// the best cached candidate is at most (bound - d) away, no other point can be closer and the
/// cache answers without searching the tree.
template <class Coord>
class kdTree
{
public:
    typedef typename Coord::value_type Real;
    typedef std::pair<Real, unsigned int> distanceToPoint;
    typedef std::set<distanceToPoint> distanceSet;
    enum { dim = Coord::total_size };

    bool isEmpty() const { return m_nodes.empty(); }
    void clear() { m_nodes.clear(); }

    /// Builds the tree over every point.
    template <class VecCoord>
    void build(const VecCoord& positions)
    {
        std::vector<unsigned int> ids(positions.size());
        std::iota(ids.begin(), ids.end(), 0u);
        build(positions, ids);
    }

    /// Builds the tree over the points of `ids` (answers are still indices into `positions`).
    template <class VecCoord, class Ids>
    void build(const VecCoord& positions, const Ids& ids)
    {
        m_nodes.clear();
        std::vector<unsigned int> v;
        for (auto i : ids)
            if (std::size_t(i) < positions.size())
                v.push_back(unsigned(i));
        m_nodes.reserve(v.size());
        if (!v.empty())
            buildNode(positions, v, 0, v.size(), 0);
    }

    /// Index of the point closest to x (the smallest index among equally close ones), or -1 for
    /// an empty tree.
    template <class VecCoord>
    int getClosest(const Coord& x, const VecCoord& positions) const
    {
        distanceSet s;
        getNClosest(s, x, positions, 1);
        return s.empty() ? -1 : int(s.begin()->second);
    }

    /// The n points closest to x as (distance, index), nearest first.
    template <class VecCoord>
    void getNClosest(distanceSet& result, const Coord& x, const VecCoord& positions, unsigned int n) const
    {
        result.clear();
        if (m_nodes.empty() || n == 0)
            return;
        search(0, x, positions, n, result);
    }

    /// Nearest candidates of x through the cache described in the class comment. `cN` holds the
    /// cached candidates (distance to x, index) on return, nearest first; `cacheThresh_max` the
    /// bound on every point outside the cache; `cacheThresh_min` the nearest candidate;
    /// `previous_x` the position the cache refers to. Returns true when the cache answered.
    template <class VecCoord>
    bool getNClosestCached(distanceSet& cN, distanceToPoint& cacheThresh_max, distanceToPoint& cacheThresh_min,
                           Coord& previous_x, const Coord& x, const VecCoord& positions, unsigned int n) const
    {
        const Real moved = (x - previous_x).norm();
        if (!cN.empty()) {
            distanceSet updated;
            for (const auto& c : cN)
                if (c.second < positions.size())
                    updated.emplace((positions[c.second] - x).norm(), c.second);
            if (!updated.empty() && updated.begin()->first <= cacheThresh_max.first - moved) {
                cN.swap(updated);
                cacheThresh_max.first -= moved;
                cacheThresh_min = *cN.begin();
                previous_x = x;
                return true;
            }
        }
        distanceSet all;
        getNClosest(all, x, positions, n + 1);
        cN.clear();
        auto it = all.begin();
        for (unsigned int k = 0; k < n && it != all.end(); ++k, ++it)
            cN.insert(*it);
        cacheThresh_max = it != all.end() ? *it : distanceToPoint(std::numeric_limits<Real>::max(), 0u);
        cacheThresh_min = cN.empty() ? distanceToPoint(std::numeric_limits<Real>::max(), 0u) : *cN.begin();
        previous_x = x;
        return false;
    }

private:
    struct Node
    {
        unsigned int point;
        int axis;
        int left = -1, right = -1;
    };

    template <class VecCoord>
    int buildNode(const VecCoord& positions, std::vector<unsigned int>& v, std::size_t b, std::size_t e, int depth)
    {
        if (b >= e)
            return -1;
        // Split on the axis of largest extent at the median.
        Coord lo = positions[v[b]], hi = lo;
        for (std::size_t i = b; i < e; ++i)
            for (int k = 0; k < dim; ++k) {
                lo[k] = std::min(lo[k], positions[v[i]][k]);
                hi[k] = std::max(hi[k], positions[v[i]][k]);
            }
        int axis = 0;
        for (int k = 1; k < dim; ++k)
            if (hi[k] - lo[k] > hi[axis] - lo[axis])
                axis = k;
        const std::size_t mid = b + (e - b) / 2;
        std::nth_element(v.begin() + long(b), v.begin() + long(mid), v.begin() + long(e),
                         [&](unsigned a, unsigned c) { return positions[a][axis] < positions[c][axis]; });
        const int id = int(m_nodes.size());
        m_nodes.push_back(Node{v[mid], axis});
        const int l = buildNode(positions, v, b, mid, depth + 1);
        const int r = buildNode(positions, v, mid + 1, e, depth + 1);
        m_nodes[std::size_t(id)].left = l;
        m_nodes[std::size_t(id)].right = r;
        return id;
    }

    template <class VecCoord>
    void search(int id, const Coord& x, const VecCoord& positions, unsigned int n, distanceSet& best) const
    {
        if (id < 0)
            return;
        const Node& node = m_nodes[std::size_t(id)];
        const Coord& p = positions[node.point];
        const Real d = (p - x).norm();
        if (best.size() < n || d <= std::prev(best.end())->first) {
            best.emplace(d, node.point);
            if (best.size() > n)
                best.erase(std::prev(best.end()));
        }
        const Real delta = x[node.axis] - p[node.axis];
        const int nearSide = delta < 0 ? node.left : node.right;
        const int farSide = delta < 0 ? node.right : node.left;
        search(nearSide, x, positions, n, best);
        if (best.size() < n || std::abs(delta) <= std::prev(best.end())->first)
            search(farSide, x, positions, n, best);
    }

    std::vector<Node> m_nodes;
};

/// A tree has no text form: it is built by the component that owns it.
template <class Coord>
std::ostream& operator<<(std::ostream& os, const kdTree<Coord>&)
{
    return os;
}
template <class Coord>
std::istream& operator>>(std::istream& is, kdTree<Coord>&)
{
    return is;
}

} // namespace helper
} // namespace sofa
