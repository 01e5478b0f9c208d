#include "deformation/SurfaceEnclosure.h"

#include "deformation/vtkSegmentCellLocator.h"

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkGenericCell.h>
#include <vtkIdList.h>
#include <vtkIntersectionCounter.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkRandomPool.h>
#include <vtkSelectEnclosedPoints.h>
#include <vtkSmartPointer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace morva {

namespace {

// ---- exact signs ------------------------------------------------------------------------------
// A value is carried exactly as a sum of doubles of increasing magnitude that do not overlap
// (the largest one has the sign of the whole). Only the doubtful cases come here: their cost
// does not matter.

using Exact = std::vector<double>;

void twoSum(double a, double b, double& sum, double& error)
{
    sum = a + b;
    const double bVirtual = sum - a;
    const double aVirtual = sum - bVirtual;
    error = (a - aVirtual) + (b - bVirtual);
}

// Adds b to e, keeping the form.
void grow(Exact& e, double b)
{
    double q = b;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < e.size(); ++i) {
        double h;
        twoSum(q, e[i], q, h);
        if (h != 0.0)
            e[kept++] = h;
    }
    e.resize(kept);
    if (q != 0.0 || e.empty())
        e.push_back(q);
}

Exact difference(double a, double b)
{
    Exact e;
    grow(e, a);
    grow(e, -b);
    return e;
}

// acc += sign * e * f
void addProduct(Exact& acc, const Exact& e, const Exact& f, double sign)
{
    for (double x : e)
        for (double y : f) {
            const double high = x * y;
            grow(acc, sign * std::fma(x, y, -high));
            grow(acc, sign * high);
        }
}

Exact product(const Exact& e, const Exact& f, double sign = 1.0)
{
    Exact acc;
    addProduct(acc, e, f, sign);
    return acc;
}

int signOf(const Exact& e)
{
    return e.empty() ? 0 : (e.back() > 0.0) - (e.back() < 0.0);
}

int signOf(double x)
{
    return (x > 0.0) - (x < 0.0);
}

constexpr double kEpsilon = std::numeric_limits<double>::epsilon() / 2.0; // half an ulp of 1
// Largest rounding error of the plain evaluations below, relative to the sums of the absolute
// products (bounds of the usual floating-point analysis of these determinants).
constexpr double kPlaneBound = (3.0 + 16.0 * kEpsilon) * kEpsilon;
constexpr double kSpaceBound = (7.0 + 56.0 * kEpsilon) * kEpsilon;

using Point = SurfaceEnclosure::Point;

// Sign of (b - a) x (p - a) in the (u, v) plane: positive when p is left of a -> b.
int planeSign(const Point& a, const Point& b, const Point& p)
{
    const double left = (b[0] - a[0]) * (p[1] - a[1]);
    const double right = (b[1] - a[1]) * (p[0] - a[0]);
    const double det = left - right;
    const double bound = kPlaneBound * (std::abs(left) + std::abs(right));
    if (det > bound || -det > bound)
        return signOf(det);
    Exact exact = product(difference(b[0], a[0]), difference(p[1], a[1]));
    addProduct(exact, difference(b[1], a[1]), difference(p[0], a[0]), -1.0);
    return signOf(exact);
}

// The same for p moved by (d, d^2) with d > 0 infinitely small: never 0 unless a and b meet
// in the plane. One fixed move for every test keeps the answers of a point consistent.
int movedPlaneSign(const Point& a, const Point& b, const Point& p)
{
    if (const int s = planeSign(a, b, p))
        return s;
    if (a[1] != b[1])
        return a[1] > b[1] ? 1 : -1;
    if (a[0] != b[0])
        return b[0] > a[0] ? 1 : -1;
    return 0;
}

// Sign of the determinant of the rows a - p, b - p, c - p.
int spaceSign(const Point& a, const Point& b, const Point& c, const Point& p)
{
    const double au = a[0] - p[0], av = a[1] - p[1], aw = a[2] - p[2];
    const double bu = b[0] - p[0], bv = b[1] - p[1], bw = b[2] - p[2];
    const double cu = c[0] - p[0], cv = c[1] - p[1], cw = c[2] - p[2];
    const double buCv = bu * cv, bvCu = bv * cu;
    const double cuAv = cu * av, cvAu = cv * au;
    const double auBv = au * bv, avBu = av * bu;
    const double det = aw * (buCv - bvCu) + bw * (cuAv - cvAu) + cw * (auBv - avBu);
    const double permanent = (std::abs(buCv) + std::abs(bvCu)) * std::abs(aw) +
                             (std::abs(cuAv) + std::abs(cvAu)) * std::abs(bw) +
                             (std::abs(auBv) + std::abs(avBu)) * std::abs(cw);
    const double bound = kSpaceBound * permanent;
    if (det > bound || -det > bound)
        return signOf(det);
    const Exact eu[3] = {difference(a[0], p[0]), difference(b[0], p[0]), difference(c[0], p[0])};
    const Exact ev[3] = {difference(a[1], p[1]), difference(b[1], p[1]), difference(c[1], p[1])};
    const Exact ew[3] = {difference(a[2], p[2]), difference(b[2], p[2]), difference(c[2], p[2])};
    Exact exact;
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        Exact minor = product(eu[j], ev[k]);
        addProduct(minor, ev[j], eu[k], -1.0);
        addProduct(exact, ew[i], minor, 1.0);
    }
    return signOf(exact);
}

} // namespace

SurfaceEnclosure::SurfaceEnclosure(std::vector<Triangle> triangles) : m_triangles(std::move(triangles))
{
    Point lo{}, hi{};
    lo.fill(std::numeric_limits<double>::infinity());
    hi.fill(-std::numeric_limits<double>::infinity());
    for (const Triangle& t : m_triangles)
        for (const Point& p : t)
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], p[k]);
                hi[k] = std::max(hi[k], p[k]);
            }
    // The ray along the thinnest extent meets the fewest triangles per column.
    int w = 0;
    for (int k = 1; k < 3; ++k)
        if (hi[k] - lo[k] < hi[w] - lo[w])
            w = k;
    m_axis[0] = (w + 1) % 3;
    m_axis[1] = (w + 2) % 3;
    m_axis[2] = w;
    for (Triangle& t : m_triangles)
        for (Point& p : t)
            p = Point{p[m_axis[0]], p[m_axis[1]], p[m_axis[2]]};
    for (int k = 0; k < 3; ++k) {
        m_lo[k] = lo[m_axis[k]];
        m_hi[k] = hi[m_axis[k]];
    }
    if (m_triangles.empty())
        return;

    // About one column per triangle.
    constexpr std::size_t kMostColumns = 4096;
    const double extent[2] = {m_hi[0] - m_lo[0], m_hi[1] - m_lo[1]};
    const double area = extent[0] * extent[1];
    const double side = area > 0.0 ? std::sqrt(area / double(m_triangles.size())) : std::max(extent[0], extent[1]);
    for (int k = 0; k < 2; ++k) {
        const double wanted = side > 0.0 ? std::ceil(extent[k] / side) : 1.0;
        m_columns[k] = static_cast<std::size_t>(std::clamp(wanted, 1.0, double(kMostColumns)));
        m_cell[k] = extent[k] > 0.0 ? extent[k] / double(m_columns[k]) : 1.0;
    }

    // Each triangle goes into the columns its bounding box meets.
    m_start.assign(m_columns[0] * m_columns[1] + 1, 0);
    auto visitColumns = [&](const Triangle& t, auto&& visit) {
        const double uLo = std::min({t[0][0], t[1][0], t[2][0]}), uHi = std::max({t[0][0], t[1][0], t[2][0]});
        const double vLo = std::min({t[0][1], t[1][1], t[2][1]}), vHi = std::max({t[0][1], t[1][1], t[2][1]});
        const std::size_t vFirst = cellIndex(vLo, 1), vLast = cellIndex(vHi, 1);
        for (std::size_t iu = cellIndex(uLo, 0), uLast = cellIndex(uHi, 0); iu <= uLast; ++iu)
            for (std::size_t iv = vFirst; iv <= vLast; ++iv)
                visit(column(iu, iv));
    };
    for (const Triangle& t : m_triangles)
        visitColumns(t, [&](std::size_t c) { ++m_start[c + 1]; });
    for (std::size_t c = 1; c < m_start.size(); ++c)
        m_start[c] += m_start[c - 1];
    m_members.resize(m_start.back());
    std::vector<std::size_t> next(m_start.begin(), m_start.end() - 1);
    for (std::size_t i = 0; i < m_triangles.size(); ++i)
        visitColumns(m_triangles[i], [&](std::size_t c) { m_members[next[c]++] = i; });
}

SurfaceEnclosure SurfaceEnclosure::ofPolygons(vtkPolyData* surface)
{
    std::vector<Triangle> triangles;
    vtkCellArray* polygons = surface ? surface->GetPolys() : nullptr;
    if (!polygons)
        return SurfaceEnclosure(std::move(triangles));
    auto cells = vtkSmartPointer<vtkCellArrayIterator>::Take(polygons->NewIterator());
    auto pointOf = [&](vtkIdType id) {
        Point p;
        surface->GetPoint(id, p.data());
        return p;
    };
    for (cells->GoToFirstCell(); !cells->IsDoneWithTraversal(); cells->GoToNextCell()) {
        vtkIdType count = 0;
        const vtkIdType* ids = nullptr;
        cells->GetCurrentCell(count, ids);
        for (vtkIdType k = 1; k + 1 < count; ++k)
            triangles.push_back({pointOf(ids[0]), pointOf(ids[k]), pointOf(ids[k + 1])});
    }
    return SurfaceEnclosure(std::move(triangles));
}

bool SurfaceEnclosure::isClosed(vtkPolyData* surface)
{
    vtkCellArray* polygons = surface ? surface->GetPolys() : nullptr;
    if (!polygons || polygons->GetNumberOfCells() == 0 || surface->GetNumberOfStrips() > 0)
        return false;
    std::vector<std::pair<vtkIdType, vtkIdType>> edges;
    auto cells = vtkSmartPointer<vtkCellArrayIterator>::Take(polygons->NewIterator());
    for (cells->GoToFirstCell(); !cells->IsDoneWithTraversal(); cells->GoToNextCell()) {
        vtkIdType count = 0;
        const vtkIdType* ids = nullptr;
        cells->GetCurrentCell(count, ids);
        for (vtkIdType k = 0; k < count; ++k)
            edges.push_back(std::minmax(ids[k], ids[(k + 1) % count]));
    }
    std::sort(edges.begin(), edges.end());
    for (std::size_t k = 0; k < edges.size();) {
        std::size_t same = k + 1;
        while (same < edges.size() && edges[same] == edges[k])
            ++same;
        if (same - k != 2 || edges[k].first == edges[k].second)
            return false;
        k = same;
    }
    return true;
}

std::size_t SurfaceEnclosure::cellIndex(double x, int axis) const
{
    const double t = (x - m_lo[axis]) / m_cell[axis];
    if (!(t > 0.0))
        return 0;
    const auto last = m_columns[axis] - 1;
    return t >= double(last) ? last : static_cast<std::size_t>(t);
}

std::size_t SurfaceEnclosure::columnOf(double u, double v) const
{
    return column(cellIndex(u, 0), cellIndex(v, 1));
}

bool SurfaceEnclosure::encloses(const Point& point) const
{
    const Point p{point[m_axis[0]], point[m_axis[1]], point[m_axis[2]]};
    for (int k = 0; k < 3; ++k)
        if (!(p[k] >= m_lo[k] && p[k] <= m_hi[k]))
            return false; // outside the bounds (NaN included)
    const std::size_t c = columnOf(p[0], p[1]);
    bool odd = false;
    for (std::size_t m = m_start[c]; m < m_start[c + 1]; ++m) {
        const Triangle& t = m_triangles[m_members[m]];
        const auto [uLo, uHi] = std::minmax({t[0][0], t[1][0], t[2][0]});
        const auto [vLo, vHi] = std::minmax({t[0][1], t[1][1], t[2][1]});
        if (p[0] < uLo || p[0] > uHi || p[1] < vLo || p[1] > vHi)
            continue;
        // The moved ray passes through the triangle's inside when the moved point is on the
        // same side of its three edges.
        const int side = movedPlaneSign(t[0], t[1], p);
        if (side == 0 || movedPlaneSign(t[1], t[2], p) != side || movedPlaneSign(t[2], t[0], p) != side)
            continue;
        const int height = spaceSign(t[0], t[1], t[2], p);
        if (height == 0)
            return true; // in the triangle's plane, within it
        if (height == side)
            odd = !odd; // the triangle is ahead along the ray
    }
    return odd;
}

std::vector<char> SurfaceEnclosure::selectEnclosed(vtkPolyData* surface, vtkPoints* points)
{
    if (isClosed(surface))
        return ofPolygons(surface).enclosed(points);
    const vtkIdType count = points ? points->GetNumberOfPoints() : 0;
    std::vector<char> in(static_cast<std::size_t>(count), 0);
    if (count == 0 || !surface || surface->GetNumberOfCells() == 0)
        return in;
    // The filter's own test, which is safe on threads once the cells and the locator are built.
    if (surface->NeedToBuildCells())
        surface->BuildCells();
    auto locator = vtkSmartPointer<vtkSegmentCellLocator>::New();
    locator->SetDataSet(surface);
    locator->BuildLocator();
    // The rays of point k start at entry k of a pool of this size, as in the filter.
    constexpr vtkIdType kLeastPool = 1500;
    auto pool = vtkSmartPointer<vtkRandomPool>::New();
    pool->SetSize(std::max(count, kLeastPool));
    pool->GeneratePool();
    double bounds[6];
    surface->GetBounds(bounds);
    const double length = surface->GetLength();
#pragma omp parallel
    {
        auto ids = vtkSmartPointer<vtkIdList>::New();
        auto cell = vtkSmartPointer<vtkGenericCell>::New();
        vtkIntersectionCounter counter(0.0, length);
#pragma omp for schedule(dynamic, 1024)
        for (vtkIdType i = 0; i < count; ++i) {
            double x[3];
            points->GetPoint(i, x);
            in[static_cast<std::size_t>(i)] =
                vtkSelectEnclosedPoints::IsInsideSurface(x, surface, bounds, length, 0.0, locator, ids, cell, counter,
                                                         pool, i) != 0;
        }
    }
    return in;
}

std::vector<char> SurfaceEnclosure::enclosed(vtkPoints* points) const
{
    const auto count = static_cast<std::int64_t>(points ? points->GetNumberOfPoints() : 0);
    std::vector<char> in(static_cast<std::size_t>(count), 0);
#pragma omp parallel for schedule(dynamic, 4096)
    for (std::int64_t i = 0; i < count; ++i) {
        Point p;
        points->GetPoint(i, p.data());
        in[static_cast<std::size_t>(i)] = encloses(p) ? 1 : 0;
    }
    return in;
}

} // namespace morva
