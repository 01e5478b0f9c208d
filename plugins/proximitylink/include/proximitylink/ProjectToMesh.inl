#pragma once

#include "proximitylink/ProjectToMesh.h"
#include "sofa/component/collision/RayTriangleIntersection.h"
#include "sofa/component/collision/TriangleOctree.h"

#include <cmath>

namespace sofa {
namespace helper {

namespace projecttomesh {
/// Below this length a normal or a direction counts as null.
constexpr double kTiny = 2.220446049250313e-16;

template <class Coord>
Coord normalizedOrDiagonal(const Coord& v)
{
    const auto len = v.norm();
    if (len > kTiny)
        return v / len;
    const auto c = typename Coord::value_type(1.0 / std::sqrt(3.0));
    return Coord(c, c, c);
}

template <class VecCoord>
bool validIndices(const VecCoord& positions, std::initializer_list<unsigned int> ids)
{
    for (unsigned int i : ids)
        if (i >= positions.size())
            return false;
    return true;
}

template <class Map, class Seq>
void buildMap(Map& map, const Seq& elements)
{
    map.clear();
    for (std::size_t i = 0; i < elements.size(); ++i)
        for (unsigned int v : elements[i])
            map[v].insert(unsigned(i));
}
} // namespace projecttomesh

template <class Coord, class Real>
void ProjectToMesh<Coord, Real>::init(const SeqTriangles& triangles, const SeqQuads& quads, const SeqEdges& edges)
{
    projecttomesh::buildMap(trianglesAroundVertex, triangles);
    projecttomesh::buildMap(quadsAroundVertex, quads);
    projecttomesh::buildMap(edgesAroundVertex, edges);
}

template <class Coord, class Real>
void ProjectToMesh<Coord, Real>::setInvalid(ClosestStruct& c)
{
    c.indexWeights.clear();
    c.dist = 0;
    c.u = Coord();
    c.n = Coord();
    c.isPlane = false;
}

template <class Coord, class Real>
typename ProjectToMesh<Coord, Real>::Coord ProjectToMesh<Coord, Real>::faceNormal(const VecCoord& p, unsigned int a,
                                                                                  unsigned int b, unsigned int c) const
{
    return defaulttype::cross(p[b] - p[a], p[c] - p[a]);
}

template <class Coord, class Real>
void ProjectToMesh<Coord, Real>::getClosest(ClosestStruct& c, const Coord& x, const unsigned int& index,
                                            const VecCoord& positions, const SeqTriangles& triangles,
                                            const SeqQuads& quads, const SeqEdges& edges)
{
    if (mapsEmpty())
        init(triangles, quads, edges);
    c.dist = std::numeric_limits<Real>::max();
    c.indexWeights.clear();
    auto it = trianglesAroundVertex.find(index);
    if (it != trianglesAroundVertex.end())
        for (unsigned int i : it->second)
            if (i < triangles.size())
                Closest_InTriangle(c, x, positions, triangles[i]);
    it = quadsAroundVertex.find(index);
    if (it != quadsAroundVertex.end())
        for (unsigned int i : it->second)
            if (i < quads.size())
                quadInTriangles(c, x, positions, quads[i]);
    it = edgesAroundVertex.find(index);
    if (it != edgesAroundVertex.end())
        for (unsigned int i : it->second)
            if (i < edges.size())
                Closest_InEdge(c, x, positions, edges[i]);
    finishSearch(c, x, positions, triangles, quads);
}

template <class Coord, class Real>
void ProjectToMesh<Coord, Real>::getClosest(ClosestStruct& c, const Coord& x, const VecCoord& positions,
                                            const SeqTriangles& triangles, const SeqQuads& quads,
                                            const SeqEdges& edges) const
{
    c.dist = std::numeric_limits<Real>::max();
    c.indexWeights.clear();
    for (const Triangle& t : triangles)
        Closest_InTriangle(c, x, positions, t);
    for (const Quad& q : quads)
        quadInTriangles(c, x, positions, q);
    for (const Edge& e : edges)
        Closest_InEdge(c, x, positions, e);
    finishSearch(c, x, positions, triangles, quads);
}

template <class Coord, class Real>
void ProjectToMesh<Coord, Real>::getClosest(ClosestStruct& c, const Coord& x, const unsigned int& index,
                                            const VecCoord& positions, const VecCoord& normals) const
{
    if (index >= positions.size() || index >= normals.size()) {
        setInvalid(c);
        return;
    }
    const Coord& n = normals[index];
    c.dist = (x - positions[index]) * n;
    c.n = n;
    c.u = n;
    c.isPlane = true;
    c.indexWeights.clear();
    c.indexWeights.insert({index, Real(1)});
}

template <class Coord, class Real>
void ProjectToMesh<Coord, Real>::quadInTriangles(ClosestStruct& c, const Coord& x, const VecCoord& positions,
                                                 const Quad& q) const
{
    Closest_InTriangle(c, x, positions, Triangle{q[0], q[1], q[2]});
    Closest_InTriangle(c, x, positions, Triangle{q[0], q[2], q[3]});
}

template <class Coord, class Real>
void ProjectToMesh<Coord, Real>::finishSearch(ClosestStruct& c, const Coord& x, const VecCoord& positions,
                                              const SeqTriangles& triangles, const SeqQuads& quads) const
{
    if (c.indexWeights.empty()) { // no primitive at all
        setInvalid(c);
        return;
    }
    bool outside = true;
    if (c.isPlane) {
        computeNormal(c, positions, triangles, quads);
        outside = isOutside(c, x, positions, triangles, quads);
    }
    if (c.dist < 0)
        c.dist = 0;
    c.dist = std::sqrt(c.dist);
    if (!outside)
        c.dist = -c.dist;
    ComputeProjectionVector(c, x, positions);
}

template <class Coord, class Real>
void ProjectToMesh<Coord, Real>::Closest_InTriangle(ClosestStruct& c, const Coord& x, const VecCoord& positions,
                                                    const Triangle& tri) const
{
    if (!projecttomesh::validIndices(positions, {tri[0], tri[1], tri[2]}))
        return;
    const Coord& P0 = positions[tri[0]];
    const Coord E0 = positions[tri[1]] - P0, E1 = positions[tri[2]] - P0, D = P0 - x;
    const Real a = E0 * E0, b = E0 * E1, cc = E1 * E1, d = E0 * D, e = E1 * D, f = D * D;
    const Real det = std::abs(a * cc - b * b);
    Real s = b * e - cc * d, t = b * d - a * e;
    auto dRule = [&] { return d >= 0 ? Real(0) : (-d >= a ? Real(1) : -d / a); };
    auto eRule = [&] { return e >= 0 ? Real(0) : (-e >= cc ? Real(1) : -e / cc); };
    const Real edge12 = a - 2 * b + cc;
    if (s + t <= det) {
        if (s < 0) {
            if (t < 0 && d < 0) { // region 4
                t = 0;
                s = dRule();
            } else { // regions 4 and 3
                s = 0;
                t = eRule();
            }
        } else if (t < 0) { // region 5
            t = 0;
            s = dRule();
        } else if (det > 0) { // region 0
            s /= det;
            t /= det;
        } else { // a flat triangle: its first side
            t = 0;
            s = dRule();
        }
    } else if (s < 0) { // region 2
        const Real p = b + d, q = cc + e;
        if (q > p) {
            s = q - p >= edge12 ? Real(1) : (q - p) / edge12;
            t = 1 - s;
            if (s == 1)
                t = 0;
        } else {
            s = 0;
            t = q <= 0 ? Real(1) : eRule();
        }
    } else if (t < 0) { // region 6
        const Real p = b + e, q = a + d;
        if (q > p) {
            t = q - p >= edge12 ? Real(1) : (q - p) / edge12;
            s = 1 - t;
            if (t == 1)
                s = 0;
        } else {
            t = 0;
            s = q <= 0 ? Real(1) : dRule();
        }
    } else { // region 1
        const Real n = cc + e - b - d;
        if (n <= 0) {
            s = 0;
            t = 1;
        } else if (n >= edge12) {
            s = 1;
            t = 0;
        } else {
            s = n / edge12;
            t = 1 - s;
        }
    }
    const Real sqDist = s * (a * s + b * t + 2 * d) + t * (b * s + cc * t + 2 * e) + f;
    if (!(sqDist < c.dist))
        return;
    c.dist = sqDist;
    c.isPlane = true;
    c.indexWeights.clear();
    if (s != 0)
        c.indexWeights.insert({tri[1], s});
    if (t != 0)
        c.indexWeights.insert({tri[2], t});
    if (s + t != 1)
        c.indexWeights.insert({tri[0], 1 - s - t});
    if (c.indexWeights.size() == 3)
        c.n = projecttomesh::normalizedOrDiagonal(defaulttype::cross(E0, E1));
}

template <class Coord, class Real>
void ProjectToMesh<Coord, Real>::Closest_InEdge(ClosestStruct& c, const Coord& x, const VecCoord& positions,
                                                const Edge& edge) const
{
    if (!projecttomesh::validIndices(positions, {edge[0], edge[1]}))
        return;
    const Coord& A = positions[edge[0]];
    const Coord AB = positions[edge[1]] - A, AX = x - A;
    const Real L = AB * AB, m = AX * AB;
    Real r, sqDist;
    if (m <= 0) {
        r = 0;
        sqDist = AX * AX;
    } else if (m >= L) {
        r = 1;
        sqDist = (x - positions[edge[1]]).norm2();
    } else {
        r = m / L;
        sqDist = AX * AX - m * r;
    }
    if (!(sqDist < c.dist))
        return;
    c.isPlane = false;
    c.n = L > 0 ? AB / std::sqrt(L) : Coord(1, 0, 0);
    c.dist = sqDist;
    c.indexWeights.clear();
    if (r != 1)
        c.indexWeights.insert({edge[0], 1 - r});
    if (r != 0)
        c.indexWeights.insert({edge[1], r});
}

template <class Coord, class Real>
template <class F>
int ProjectToMesh<Coord, Real>::forSharedFaces(unsigned int va, unsigned int vb, const VecCoord& positions,
                                               const SeqTriangles& triangles, const SeqQuads& quads, F f) const
{
    int visited = 0;
    auto walk = [&](const VertexMap& map, auto faceOf) {
        auto ia = map.find(va), ib = map.find(vb);
        if (ia == map.end() || ib == map.end())
            return false;
        for (unsigned int i : ia->second) {
            if (visited >= 2)
                return true;
            if (!ib->second.count(i))
                continue;
            Coord n;
            if (!faceOf(i, n))
                continue;
            ++visited;
            if (f(n))
                return true;
        }
        return visited >= 2;
    };
    auto triangleNormal = [&](unsigned int i, Coord& n) {
        if (i >= triangles.size())
            return false;
        const Triangle& t = triangles[i];
        if (!projecttomesh::validIndices(positions, {t[0], t[1], t[2]}))
            return false;
        n = faceNormal(positions, t[0], t[1], t[2]);
        return true;
    };
    auto quadNormal = [&](unsigned int i, Coord& n) {
        if (i >= quads.size())
            return false;
        const Quad& q = quads[i];
        if (!projecttomesh::validIndices(positions, {q[0], q[1], q[2]}))
            return false;
        n = faceNormal(positions, q[0], q[1], q[2]);
        return true;
    };
    if (!walk(trianglesAroundVertex, triangleNormal))
        walk(quadsAroundVertex, quadNormal);
    return visited;
}

template <class Coord, class Real>
void ProjectToMesh<Coord, Real>::computeNormal(ClosestStruct& c, const VecCoord& positions,
                                               const SeqTriangles& triangles, const SeqQuads& quads) const
{
    if (c.indexWeights.size() == 1) {
        const unsigned int v = c.indexWeights.begin()->first;
        Coord n;
        auto it = trianglesAroundVertex.find(v);
        if (it != trianglesAroundVertex.end())
            for (unsigned int i : it->second)
                if (i < triangles.size() &&
                    projecttomesh::validIndices(positions, {triangles[i][0], triangles[i][1], triangles[i][2]}))
                    n += faceNormal(positions, triangles[i][0], triangles[i][1], triangles[i][2]);
        it = quadsAroundVertex.find(v);
        if (it != quadsAroundVertex.end())
            for (unsigned int i : it->second)
                if (i < quads.size() && projecttomesh::validIndices(positions, {quads[i][0], quads[i][1], quads[i][2]}))
                    n += faceNormal(positions, quads[i][0], quads[i][1], quads[i][2]);
        c.n = projecttomesh::normalizedOrDiagonal(n);
    } else if (c.indexWeights.size() == 2) {
        const unsigned int va = c.indexWeights.begin()->first, vb = std::next(c.indexWeights.begin())->first;
        Coord n;
        forSharedFaces(va, vb, positions, triangles, quads, [&](const Coord& fn) {
            n += fn;
            return false;
        });
        c.n = projecttomesh::normalizedOrDiagonal(n);
    }
}

template <class Coord, class Real>
bool ProjectToMesh<Coord, Real>::isOutside(const ClosestStruct& c, const Coord& x, const VecCoord& positions,
                                           const SeqTriangles& triangles, const SeqQuads& quads) const
{
    const std::size_t entries = c.indexWeights.size();
    if (entries < 1 || entries > 3)
        return true;
    const unsigned int v = c.indexWeights.begin()->first;
    const Coord w = positions[v] - x;
    if (entries == 3)
        return w * c.n <= 0;
    if (entries == 1) {
        auto it = trianglesAroundVertex.find(v);
        if (it != trianglesAroundVertex.end())
            for (unsigned int i : it->second)
                if (i < triangles.size() &&
                    projecttomesh::validIndices(positions, {triangles[i][0], triangles[i][1], triangles[i][2]}) &&
                    w * faceNormal(positions, triangles[i][0], triangles[i][1], triangles[i][2]) < 0)
                    return true;
        it = quadsAroundVertex.find(v);
        if (it != quadsAroundVertex.end())
            for (unsigned int i : it->second)
                if (i < quads.size() &&
                    projecttomesh::validIndices(positions, {quads[i][0], quads[i][1], quads[i][2]}) &&
                    w * faceNormal(positions, quads[i][0], quads[i][1], quads[i][2]) < 0)
                    return true;
        return false;
    }
    bool outside = false;
    const int faces = forSharedFaces(v, std::next(c.indexWeights.begin())->first, positions, triangles, quads,
                                     [&](const Coord& fn) { return outside = w * fn < 0; });
    // A border edge (or a quad's diagonal) has fewer than two faces: outside.
    return outside || faces < 2;
}

template <class Coord, class Real>
void ProjectToMesh<Coord, Real>::ComputeProjectionVector(ClosestStruct& c, const Coord& x,
                                                         const VecCoord& positions) const
{
    static const Real EPSILON = std::numeric_limits<Real>::epsilon();
    if (std::abs(c.dist) < EPSILON) {
        c.u = c.n;
        return;
    }
    Coord p;
    for (const auto& iw : c.indexWeights)
        p += positions[iw.first] * iw.second;
    c.u = (x - p) / c.dist;
}

template <class Coord, class Real>
void ProjectToMesh<Coord, Real>::Closest_RayTriangleIntersection(ClosestStruct& c, const VecCoord& positions,
                                                                 const Triangle& t, const double& dist,
                                                                 const double& b1, const double& b2,
                                                                 bool maximize) const
{
    if (maximize ? !(dist > c.dist) : !(dist < c.dist))
        return;
    c.dist = Real(dist);
    c.indexWeights.clear();
    if (b1 != 0)
        c.indexWeights.insert({t[1], Real(b1)});
    if (b2 != 0)
        c.indexWeights.insert({t[2], Real(b2)});
    if (b1 + b2 != 1)
        c.indexWeights.insert({t[0], Real(1 - b1 - b2)});
    c.n = projecttomesh::normalizedOrDiagonal(faceNormal(positions, t[0], t[1], t[2]));
}

namespace projecttomesh {
template <class Record, class Coord>
void startRay(Record& c, Coord& unit, const Coord& direction, bool maximize)
{
    c.dist = maximize ? std::numeric_limits<double>::min() : std::numeric_limits<double>::max();
    c.isPlane = true;
    c.indexWeights.clear();
    unit = normalizedOrDiagonal(direction);
    c.u = unit;
}

template <class Record, class Coord>
void finishRay(Record& c, const Coord& unit)
{
    c.u = -unit;
    if (c.indexWeights.empty())
        c.dist = 0;
}
} // namespace projecttomesh

template <class Coord, class Real>
void ProjectToMesh<Coord, Real>::getRayIntersection(ClosestStruct& c, const Coord& origin, const Coord& direction,
                                                    const VecCoord& positions, const SeqTriangles& triangles,
                                                    const SeqQuads& quads, bool maximize) const
{
    // Stateless, so one solver serves every thread.
    static const component::collision::RayTriangleIntersection intersectionSolver;
    Coord d;
    projecttomesh::startRay(c, d, direction, maximize);
    auto offer = [&](const Triangle& t) {
        if (!projecttomesh::validIndices(positions, {t[0], t[1], t[2]}))
            return;
        double hit, b1, b2;
        if (intersectionSolver.NewComputation(positions[t[0]], positions[t[1]], positions[t[2]], origin, d, hit, b1,
                                              b2))
            Closest_RayTriangleIntersection(c, positions, t, hit, b1, b2, maximize);
    };
    for (const Triangle& t : triangles)
        offer(t);
    for (const Quad& q : quads) {
        offer(Triangle{q[0], q[1], q[2]});
        offer(Triangle{q[0], q[2], q[3]});
    }
    projecttomesh::finishRay(c, d);
}

template <class Coord, class Real>
void ProjectToMesh<Coord, Real>::getRayIntersection(ClosestStruct& c, const Coord& origin, const Coord& direction,
                                                    const VecCoord& positions,
                                                    const component::collision::TriangleOctreeRoot& octree,
                                                    bool maximize) const
{
    Coord d;
    projecttomesh::startRay(c, d, direction, maximize);
    if (octree.octreeRoot && octree.octreeTriangles) {
        helper::vector<component::collision::TriangleOctree::traceResult> results;
        octree.octreeRoot->traceAll(origin, d, results);
        for (const auto& r : results)
            if (r.tid >= 0 && std::size_t(r.tid) < octree.octreeTriangles->size())
                Closest_RayTriangleIntersection(c, positions, (*octree.octreeTriangles)[std::size_t(r.tid)], r.t, r.u,
                                                r.v, maximize);
    }
    projecttomesh::finishRay(c, d);
}

} // namespace helper
} // namespace sofa
