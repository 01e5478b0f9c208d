#pragma once

#include <Eigen/Core>

#include <vector>

namespace morva {

/// A static k-d tree over the rows of a point matrix (any number of columns), for the
/// closeness tests of the kriging: which points lie within a distance of a given one.
///
/// Distances are computed as the kriging computes them: the square root of the sum, in column
/// order, of the squared coordinate differences; so "within r" here agrees with the kriging
/// matrix entry by entry. The tree refers to the matrix, which must outlive it unchanged.
class PointKdTree
{
public:
    explicit PointKdTree(const Eigen::MatrixXd& points);

    /// The distance between rows i and j, as the kriging matrix holds it.
    double distance(Eigen::Index i, Eigen::Index j) const;

    /// Calls visit(j) for every row j with distance(i, j) <= radius (`strict`: < radius),
    /// j != i. Stops early when visit returns true; the result says whether it did.
    template <class Visit>
    bool anyWithin(Eigen::Index i, double radius, bool strict, Visit visit) const
    {
        if (m_points.rows() == 0)
            return false;
        return search(0, static_cast<Eigen::Index>(m_order.size()), i, radius, strict, visit);
    }

private:
    template <class Visit>
    bool search(Eigen::Index first, Eigen::Index last, Eigen::Index i, double radius, bool strict, Visit& visit) const
    {
        while (last - first > kLeafSize) {
            const Eigen::Index middle = first + (last - first) / 2;
            const Eigen::Index m = m_order[static_cast<std::size_t>(middle)];
            const int axis = m_axis[static_cast<std::size_t>(middle)];
            if (test(i, m, radius, strict) && visit(m))
                return true;
            const double diff = m_points(i, axis) - m_points(m, axis);
            // A coordinate gap beyond the radius (with a margin for the rounding of the
            // distance) rules the far side out.
            const double reach = radius * (1.0 + 1e-12) + 1e-300;
            if (diff <= reach && search(first, middle, i, radius, strict, visit))
                return true;
            if (-diff > reach)
                return false;
            first = middle + 1;
        }
        for (Eigen::Index k = first; k < last; ++k) {
            const Eigen::Index j = m_order[static_cast<std::size_t>(k)];
            if (test(i, j, radius, strict) && visit(j))
                return true;
        }
        return false;
    }

    bool test(Eigen::Index i, Eigen::Index j, double radius, bool strict) const
    {
        if (i == j)
            return false;
        const double d = distance(i, j);
        return strict ? d < radius : d <= radius;
    }

    void build(Eigen::Index first, Eigen::Index last, int depth);

    static constexpr Eigen::Index kLeafSize = 8;
    const Eigen::MatrixXd& m_points;
    std::vector<Eigen::Index> m_order; // rows in tree order; a node is the middle of its range
    std::vector<int> m_axis;           // split axis of the node at each position
};

} // namespace morva
