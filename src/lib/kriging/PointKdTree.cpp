/*
 * Orders point indices into a k-d tree without moving the points. The constructor starts from the
 * identity order, and build then partitions ranges of it around medians, recording each split's
 * axis at the median's position. The tree is implicit in that order: no child links are stored
 * here, so a traversal has to derive the same midpoints from the same ranges.
 */
#include "kriging/PointKdTree.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace morva {

PointKdTree::PointKdTree(const Eigen::MatrixXd& points)
    : m_points(points), m_order(static_cast<std::size_t>(points.rows())),
      m_axis(static_cast<std::size_t>(points.rows()), 0)
{
    std::iota(m_order.begin(), m_order.end(), Eigen::Index(0));
    if (points.cols() > 0)
        build(0, points.rows(), 0);
}

double PointKdTree::distance(Eigen::Index i, Eigen::Index j) const
{
    double sum = 0.0;
    for (Eigen::Index d = 0; d < m_points.cols(); ++d) {
        const double diff = m_points(j, d) - m_points(i, d);
        sum += diff * diff;
    }
    return std::sqrt(sum);
}

void PointKdTree::build(Eigen::Index first, Eigen::Index last, int depth)
{
    // Iterative on the right half, recursive on the left: depth stays logarithmic.
    while (last - first > kLeafSize) {
        // Split along the widest extent of the range, at the median.
        int axis = 0;
        double widest = -1.0;
        for (Eigen::Index d = 0; d < m_points.cols(); ++d) {
            double lo = m_points(m_order[static_cast<std::size_t>(first)], d);
            double hi = lo;
            for (Eigen::Index k = first + 1; k < last; ++k) {
                const double v = m_points(m_order[static_cast<std::size_t>(k)], d);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            if (hi - lo > widest) {
                widest = hi - lo;
                axis = static_cast<int>(d);
            }
        }
        const Eigen::Index middle = first + (last - first) / 2;
        const auto begin = m_order.begin();
        // Only the median lands in its sorted place; smaller or equal coordinates end up before it
        // and greater or equal ones after, so ties can lie on both sides.
        std::nth_element(begin + first, begin + middle, begin + last,
                         [&](Eigen::Index a, Eigen::Index b) { return m_points(a, axis) < m_points(b, axis); });
        m_axis[static_cast<std::size_t>(middle)] = axis;
        build(first, middle, depth + 1);
        // The median is a node itself and belongs to neither half: splitting [0, 100) leaves [0,
        // 50) and [51, 100).
        first = middle + 1;
        ++depth;
    }
}

} // namespace morva
