/*
 * Checks a kriging warp that carries source control points onto target points and moves other
 * points along with them, both with plain Euclidean distances and with distances measured over a
 * surface mesh. The helpers build small spheres and deterministic point sets, so the expected
 * positions follow from the inputs alone. Tests of the holder go through setup, compute and then
 * applyToPoints or applyToNodes; tests of the kriging itself go through setCtrlPt, solve and
 * transform. With a surface mesh, the two sides share state through the bit array
 * "_geodesic_chosenpoints" in the mesh's point data, which says which vertices carry a control
 * point. Since a selection writes those marks into the mesh it is given, the tests build their own
 * meshes instead of sharing one.
 */
#include "kriging/FieldWarp.h"
#include "kriging/KrigingMorvaInterface.h"
#include "korpo/Nodes.h"
#include "vtkMORVAFilters/vtkSurfaceDistance.h"

#include "TestHelpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "TestHelpers.h"

#include <vtkBitArray.h>
#include <vtkCellArray.h>
#include <vtkIdList.h>
#include <vtkKdTreePointLocator.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <Eigen/Geometry>

#include <array>
#include <map>
#include <set>

using morva::FieldWarp;
using morva::KrigingMorvaInterface;
using morva::test::thrownMessage;
using Points = KrigingMorvaInterface::Points;

namespace {

// Unit icosphere: an icosahedron whose faces are split `levels` times, vertices on the sphere.
vtkSmartPointer<vtkPolyData> icosphere(int levels)
{
    // The golden ratio: the corners of three mutually perpendicular 1 by t rectangles are the
    // twelve vertices of a regular icosahedron.
    const double t = (1.0 + std::sqrt(5.0)) / 2.0;
    std::vector<Eigen::Vector3d> v = {{-1, t, 0},  {1, t, 0},  {-1, -t, 0}, {1, -t, 0}, {0, -1, t},  {0, 1, t},
                                      {0, -1, -t}, {0, 1, -t}, {t, 0, -1},  {t, 0, 1},  {-t, 0, -1}, {-t, 0, 1}};
    std::vector<std::array<vtkIdType, 3>> f = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                               {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                               {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                               {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    for (auto& p : v)
        p.normalize();
    // Each pass adds one vertex per edge and turns each face into four, so the vertex count goes
    // 12, 42 (12 + 30 edges), 162 (42 + 120 edges). New vertices are appended, so an id from a
    // coarser level keeps its position at finer ones.
    for (int level = 0; level < levels; ++level) {
        // Midpoints already made in this pass, by edge. Two faces share an edge, and without this
        // lookup each would add its own vertex, leaving coincident vertices and a surface that is
        // not connected across the edge.
        std::map<std::pair<vtkIdType, vtkIdType>, vtkIdType> middle;
        auto mid = [&](vtkIdType a, vtkIdType b) {
            // Neighbouring faces may run along the edge in opposite directions; ordering the ids
            // makes (a, b) and (b, a) the same key.
            const auto key = std::minmax(a, b);
            auto it = middle.find(key);
            if (it != middle.end())
                return it->second;
            v.push_back((v[a] + v[b]).normalized());
            return middle[key] = static_cast<vtkIdType>(v.size() - 1);
        };
        std::vector<std::array<vtkIdType, 3>> next;
        for (const auto& tri : f) {
            // Separate declarators are evaluated left to right, so the new vertices get the same
            // ids in each run. The tests rely on this when they name vertices by number.
            const vtkIdType a = mid(tri[0], tri[1]), b = mid(tri[1], tri[2]), c = mid(tri[2], tri[0]);
            // Three corner triangles and the middle one, all listed in the same turning direction
            // as the parent face, so the orientation of the surface is kept.
            next.push_back({tri[0], a, c});
            next.push_back({tri[1], b, a});
            next.push_back({tri[2], c, b});
            next.push_back({a, b, c});
        }
        f.swap(next);
    }
    auto points = vtkSmartPointer<vtkPoints>::New();
    for (const auto& p : v)
        points->InsertNextPoint(p.data());
    auto cells = vtkSmartPointer<vtkCellArray>::New();
    for (const auto& tri : f)
        cells->InsertNextCell(3, tri.data());
    auto mesh = vtkSmartPointer<vtkPolyData>::New();
    mesh->SetPoints(points);
    mesh->SetPolys(cells);
    return mesh;
}

// Reads the position back from the mesh instead of recomputing it: vtkPoints stores floats by
// default, so only the stored value coincides exactly with the vertex that the code under test
// sees.
Eigen::Vector3d vertex(vtkPolyData* mesh, vtkIdType id)
{
    double p[3];
    mesh->GetPoint(id, p);
    return Eigen::Vector3d(p[0], p[1], p[2]);
}

Points vertices(vtkPolyData* mesh)
{
    Points all;
    for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i)
        all.push_back(vertex(mesh, i));
    return all;
}

// Returns the ids of the marked vertices in ascending order. SafeDownCast gives null when the
// array is absent or is not a bit array, and the loop condition then yields an empty list.
std::vector<vtkIdType> marked(vtkPolyData* mesh)
{
    std::vector<vtkIdType> ids;
    auto* marks = vtkBitArray::SafeDownCast(mesh->GetPointData()->GetArray("_geodesic_chosenpoints"));
    for (vtkIdType v = 0; marks && v < marks->GetNumberOfValues(); ++v)
        if (marks->GetValue(v))
            ids.push_back(v);
    return ids;
}

// Repeatable scatter without a random generator: the same n gives the same points, and a shorter
// list is the beginning of a longer one.
Points scatteredPoints(int n)
{
    Points p;
    for (int i = 0; i < n; ++i)
        p.emplace_back(std::sin(1.3 * i + 0.2), std::cos(2.1 * i) * 0.8, std::sin(0.7 * i * i + 1.0) * 1.2);
    return p;
}

// Moves each point by the common shift plus a wobble of at most 0.05 in x and in z. The wobble is
// not linear in the coordinates, so a translation or linear drift alone cannot reproduce the
// targets. It depends only on the point's own position, so coincident sources get coincident
// targets.
Points shifted(const Points& p, const Eigen::Vector3d& by)
{
    Points out = p;
    for (auto& q : out)
        q += by + 0.05 * Eigen::Vector3d(std::sin(3 * q.y()), 0, std::cos(2 * q.x()));
    return out;
}

// Distance type passed to the surface overload of setup, to the FieldWarp constructor and to
// setGeoType.
constexpr int kHeat = 3;

} // namespace

// ---------------------------------------------------------------------------------------------
// Geodesic selection

TEST(KrigingGeodesicSelection, PlacesEachPointOnItsOwnVertexInVertexOrder)
{
    auto mesh = icosphere(2); // 162 vertices
    // Control points on vertices 40, 7 and 100, a second one nearest to vertex 7, and two
    // points 0.005 apart near vertex 60 (only the one on the higher vertex id stays).
    const Eigen::Vector3d seven = vertex(mesh, 7);
    // The offset is exactly 0.03 long because unitOrthogonal returns a unit vector. That is small
    // against the vertex spacing of roughly 0.3 on this sphere, so vertex 7 is still the nearest
    // one.
    const Eigen::Vector3d nearSeven = seven + 0.03 * seven.unitOrthogonal(); // beyond the merge distance
    Points source = {vertex(mesh, 40), vertex(mesh, 7),  vertex(mesh, 100),
                     nearSeven,        vertex(mesh, 60), vertex(mesh, 60) + Eigen::Vector3d(0.005, 0, 0)};
    Points target = shifted(source, {0.1, 0, 0});
    std::vector<double> nuggets = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};

    KrigingMorvaInterface holder;
    holder.setup(source, target, nuggets, mesh, kHeat);
    ASSERT_EQ(holder.surfaceMesh(), mesh.Get());
    ASSERT_NE(holder.fieldWarp(), nullptr);
    EXPECT_EQ(holder.fieldWarp()->kernelType(), FieldWarp::SurfaceKernel);

    const std::vector<vtkIdType> ids = marked(mesh);
    ASSERT_EQ(ids.size(), 5u);
    ASSERT_EQ(holder.sourceControlPoints().rows(), 5);
    EXPECT_EQ(holder.nuggets().size(), 5);
    // The second point near vertex 7 went to another, free vertex among its nearest.
    EXPECT_EQ(holder.vertexMap().at(7), 1u);
    std::set<std::size_t> placed;
    // Row k of the selected control points belongs to the k-th marked vertex in ascending id
    // order, not to the k-th input point; vertexMap leads from the vertex back to the input index.
    // The row for vertex 7, for instance, must hold source[1]. The comparison is exact because
    // selection must copy coordinates, not snap them to the vertex.
    for (std::size_t k = 0; k < ids.size(); ++k) {
        const std::size_t i = holder.vertexMap().at(ids[k]);
        placed.insert(i);
        EXPECT_EQ(Eigen::Vector3d(holder.sourceControlPoints().row(static_cast<Eigen::Index>(k))), source[i]);
        EXPECT_EQ(Eigen::Vector3d(holder.targetControlPoints().row(static_cast<Eigen::Index>(k))), target[i]);
    }
    EXPECT_EQ(placed.size(), 5u);
    // Index 3 is the point beside vertex 7, which must survive on another vertex. Of indices 4 and
    // 5, which lie 0.005 apart, just one may remain, giving five from six.
    EXPECT_EQ(placed.count(3), 1u);
    EXPECT_EQ(placed.count(4) + placed.count(5), 1u);
}

TEST(KrigingGeodesicSelection, PointsExactlyTheMergeDistanceApartBothStay)
{
    auto mesh = icosphere(2);
    const Eigen::Vector3d p(0.5, 0.5, std::sqrt(0.5));
    Points source = {p, p + Eigen::Vector3d(0.01, 0, 0)};
    // Guards the premise of the test: 0.5 + 0.01 is rounded, and a difference falling just below
    // 0.01 would exercise merging instead of the boundary case.
    ASSERT_GE((source[1] - source[0]).norm(), 0.01);
    KrigingMorvaInterface holder;
    holder.setup(source, source, {}, mesh, kHeat);
    EXPECT_EQ(marked(mesh).size(), 2u);
    // A nugget list of another length is not selected: the kriging gets zeros.
    EXPECT_EQ(holder.nuggets().size(), 2);
    EXPECT_TRUE((holder.nuggets() == 0.0).all());
}

TEST(KrigingGeodesicSelection, FallsBackToEuclideanWithDriftWithoutAUsableMesh)
{
    Points source = scatteredPoints(8);
    Points target = shifted(source, {0, 0.2, 0});
    auto tiny = icosphere(0); // 12 vertices for 20 control points below
    Points many = scatteredPoints(20);
    // Two reasons to fall back: no mesh at all, tried with 8 points, and a mesh with fewer
    // vertices than control points, 12 against 20, where the points cannot each have a vertex of
    // their own.
    for (auto mesh : {vtkSmartPointer<vtkPolyData>(), tiny}) {
        KrigingMorvaInterface holder;
        const Points& s = mesh ? many : source;
        const Points t = shifted(s, {0, 0.2, 0});
        holder.setup(s, t, {}, mesh, kHeat);
        ASSERT_NE(holder.fieldWarp(), nullptr);
        EXPECT_EQ(holder.fieldWarp()->kernelType(), FieldWarp::EuclideanKernel);
        EXPECT_TRUE(holder.fieldWarp()->useDrift());
        EXPECT_FALSE(holder.fieldWarp()->interpolateDisplacement());
        EXPECT_EQ(holder.surfaceMesh(), nullptr);
        if (mesh) {
            // The fallback must leave the caller's mesh as it was, without marks that a later
            // surface run could pick up.
            EXPECT_EQ(mesh->GetPointData()->GetArray("_geodesic_chosenpoints"), nullptr);
        }
        ASSERT_TRUE(holder.compute(true, 0.01));
        Points out;
        // With zero nuggets the kriging interpolates, so applying it to the sources must give the
        // targets up to rounding.
        holder.applyToPoints(s, out);
        for (std::size_t i = 0; i < s.size(); ++i)
            EXPECT_LT((out[i] - t[i]).norm(), 1e-9);
    }
}

TEST(KrigingMorvaInterface, SurfaceKernelReproducesReorderedTargetsAfterUpdate)
{
    auto mesh = icosphere(2);
    // Control points on vertices given out of vertex order.
    const std::vector<vtkIdType> on = {150, 3, 77, 42, 120, 9, 61};
    Points source;
    for (vtkIdType v : on)
        source.push_back(vertex(mesh, v));
    KrigingMorvaInterface holder;
    holder.setup(source, shifted(source, {0.05, 0, 0}), {}, mesh, kHeat);
    ASSERT_TRUE(holder.compute(false, 0.0));

    const Points newTargets = shifted(source, {0, -0.1, 0.02});
    // New targets come in the caller's order, while the system's rows follow vertex order: 3, 9,
    // 42, 61, 77, 120, 150. They have to be reordered as setup did; otherwise the target meant for
    // vertex 150, first in the list, would land in the row of vertex 3.
    holder.updateTargets(newTargets);
    ASSERT_TRUE(holder.compute(false, 0.0));
    // The surface kernel is evaluated on the whole mesh in vertex order, so out[v] is the new
    // position of vertex v.
    const Points all = vertices(mesh);
    Points out;
    holder.applyToPoints(all, out);
    ASSERT_EQ(out.size(), all.size());
    for (std::size_t i = 0; i < on.size(); ++i)
        EXPECT_LT((out[static_cast<std::size_t>(on[i])] - newTargets[i]).norm(), 1e-8) << "vertex " << on[i];
    // Elsewhere the skin moves by about the common shift.
    EXPECT_LT((out[0] - all[0] - Eigen::Vector3d(0, -0.1, 0.02)).norm(), 0.1);
}

// ---------------------------------------------------------------------------------------------
// Holder

TEST(KrigingMorvaInterface, ComputeRejectsMismatchedOrMissingControlPoints)
{
    Points five = scatteredPoints(5);
    Points four(five.begin(), five.end() - 1);
    KrigingMorvaInterface holder;
    // Setup accepts unequal counts; the mismatch is reported only by compute.
    holder.setup(five, four, {}, true, false);
    EXPECT_EQ(thrownMessage([&] { holder.compute(true, 0.01); }),
              "Source and Target ControlPoints number do not match or are empty");
    KrigingMorvaInterface fresh;
    fresh.setup({}, {}, {}, true, false);
    EXPECT_THROW(fresh.compute(true, 0.01), std::runtime_error);

    // Errors of the kriging pass through with their message.
    Points twice = five;
    // Two identical rows make the system singular. With false as compute's first argument the
    // duplicate is reported as an error instead of being removed.
    twice[3] = twice[1];
    holder.setup(twice, twice, {}, true, false);
    EXPECT_THAT(thrownMessage([&] { holder.compute(false, 0.0); }),
                ::testing::HasSubstr("autoRemoveCtrlPtDuplication option"));
    // A failed compute leaves no usable solution behind, so applying must throw instead of
    // returning unmoved points.
    Points out;
    EXPECT_THROW(holder.applyToPoints(five, out), std::runtime_error);
}

TEST(KrigingMorvaInterface, AppliesInPlaceToPointsAndToNodes)
{
    const Points source = scatteredPoints(30);
    const Points target = shifted(source, {1.0, 2.0, -0.5});
    KrigingMorvaInterface holder;
    morva::korpo::Nodes nodes;
    EXPECT_THROW(holder.applyToNodes(nodes, nodes), std::runtime_error);
    holder.setup(source, target, std::vector<double>(30, 0.0), true, false);
    ASSERT_TRUE(holder.compute(true, 0.01));

    Points moved = source;
    // Input and output are the same vector, so the result must not depend on positions already
    // overwritten.
    holder.applyToPoints(moved, moved);
    for (std::size_t i = 0; i < source.size(); ++i)
        EXPECT_LT((moved[i] - target[i]).norm(), 1e-9);

    for (std::size_t i = 0; i < source.size(); ++i)
        nodes.add(std::make_shared<morva::korpo::Node>(static_cast<morva::korpo::Id>(i + 1), source[i]));
    morva::korpo::Nodes copy(nodes);
    // Writing to the copy has to come before the in-place call below, while nodes still hold the
    // source positions. The check that nodes stay put also shows that the copied container owns
    // separate nodes.
    holder.applyToNodes(nodes, copy);
    for (std::size_t i = 0; i < source.size(); ++i) {
        EXPECT_LT((copy[i]->get() - target[i]).norm(), 1e-9);
        EXPECT_EQ(nodes[i]->get(), source[i]);
    }
    holder.applyToNodes(nodes, nodes);
    EXPECT_LT((nodes[7]->get() - target[7]).norm(), 1e-9);

    morva::korpo::Nodes shorter;
    shorter.add(std::make_shared<morva::korpo::Node>(1, 0.0, 0.0, 0.0));
    // The output container must match the input in size: 30 nodes cannot be written into one.
    EXPECT_THROW(holder.applyToNodes(copy, shorter), std::runtime_error);
}

TEST(KrigingMorvaInterface, EmptyNuggetsKeepThePreviousOnesAndResetForcesANewSolve)
{
    const Points source = scatteredPoints(12);
    const Points target = shifted(source, {0, 0, 0.3});
    KrigingMorvaInterface holder;
    holder.setup(source, target, std::vector<double>(12, 0.25), true, false);
    holder.setup(source, target, {}, true, false);
    ASSERT_EQ(holder.nuggets().size(), 12);
    EXPECT_EQ(holder.nuggets()(5), 0.25);
    ASSERT_TRUE(holder.compute(true, 0.01));
    Points first;
    holder.applyToPoints(source, first);
    EXPECT_GT((first[0] - target[0]).norm(), 1e-6); // relaxed by the nugget

    // Reset discards the solution but keeps control points and nuggets: applying is refused until
    // the next compute, which then gives the same result without another setup.
    holder.reset();
    EXPECT_EQ(holder.fieldWarp()->state(), FieldWarp::NotAssembled);
    Points out;
    EXPECT_THROW(holder.applyToPoints(source, out), std::runtime_error);
    ASSERT_TRUE(holder.compute(true, 0.01));
    holder.applyToPoints(source, out);
    EXPECT_LT((out[0] - first[0]).norm(), 1e-12);
}

TEST(KrigingMorvaInterface, FaceNeighboursCoverTheFaceWithoutRepeats)
{
    auto makeLocator = [](const std::vector<Eigen::Vector3d>& pts) {
        auto points = vtkSmartPointer<vtkPoints>::New();
        for (const auto& p : pts)
            points->InsertNextPoint(p.data());
        auto set = vtkSmartPointer<vtkPolyData>::New();
        set->SetPoints(points);
        // The locator keeps its own reference to the data set, so the points outlive this lambda.
        auto locator = vtkSmartPointer<vtkKdTreePointLocator>::New();
        locator->SetDataSet(set);
        locator->BuildLocator();
        return locator;
    };
    // Four corners of a 10 by 10 square in the plane z = 0, stored as consecutive x, y, z triples.
    const double face[12] = {0, 0, 0, 10, 0, 0, 10, 10, 0, 0, 10, 0};
    std::vector<Eigen::Vector3d> grid;
    for (int i = 0; i < 31; ++i)
        grid.emplace_back((i % 6) * 2.0, (i / 6) * 2.0, 0.5);

    auto ids = vtkSmartPointer<vtkIdList>::New();
    // Exactly as many points as are asked for, so all 30 must be returned. The full grid below has
    // one more, at (0, 10, 0.5).
    KrigingMorvaInterface::collectFaceNeighbours(makeLocator({grid.begin(), grid.end() - 1}), 30, face, ids);
    EXPECT_EQ(ids->GetNumberOfIds(), 30);

    ids->Reset();
    KrigingMorvaInterface::collectFaceNeighbours(makeLocator(grid), 30, face, ids);
    // Neighbourhoods of different spots on the face can overlap; a point reported twice would make
    // the set smaller than the list.
    std::set<vtkIdType> unique;
    for (vtkIdType k = 0; k < ids->GetNumberOfIds(); ++k)
        unique.insert(ids->GetId(k));
    EXPECT_EQ(unique.size(), static_cast<std::size_t>(ids->GetNumberOfIds()));
    EXPECT_GE(ids->GetNumberOfIds(), 30);

    // Thirty points on the corner give a zero radius: the covering stops instead of recursing forever.
    std::vector<Eigen::Vector3d> piled(30, Eigen::Vector3d::Zero());
    // With this point in the middle of the face there are 31, one more than asked for, so a result
    // of 30 shows that the search ended with the pile on the corner.
    piled.emplace_back(5, 5, 0);
    ids->Reset();
    KrigingMorvaInterface::collectFaceNeighbours(makeLocator(piled), 30, face, ids);
    EXPECT_EQ(ids->GetNumberOfIds(), 30);
}

// ---------------------------------------------------------------------------------------------
// Surface kernel of the kriging itself

namespace {

// Sets the marks by hand, as the selection would: one bit per mesh vertex, cleared first because a
// newly sized array has no defined content. Modified tells time-stamp checks that the mesh has
// changed.
vtkSmartPointer<vtkBitArray> markVertices(vtkPolyData* mesh, const std::vector<vtkIdType>& ids)
{
    auto marks = vtkSmartPointer<vtkBitArray>::New();
    marks->SetName("_geodesic_chosenpoints");
    marks->SetNumberOfValues(mesh->GetNumberOfPoints());
    marks->FillComponent(0, 0.0);
    for (vtkIdType v : ids)
        marks->SetValue(v, 1);
    mesh->GetPointData()->AddArray(marks);
    mesh->Modified();
    return marks;
}

// One row per point in the given order, in the shared matrix form that FieldWarp takes.
std::shared_ptr<Eigen::MatrixXd> rowsOf(const Points& points)
{
    auto m = std::make_shared<Eigen::MatrixXd>(static_cast<Eigen::Index>(points.size()), 3);
    for (std::size_t i = 0; i < points.size(); ++i)
        m->row(static_cast<Eigen::Index>(i)) = points[i].transpose();
    return m;
}

} // namespace

TEST(FieldWarpSurface, CountsMustMatchTheMeshAndSettingsInvalidateTheDistances)
{
    auto mesh = icosphere(1); // 42 vertices
    // Ascending on purpose: a bit array says which vertices carry points but not in what order, so
    // row i of source and target must belong to the i-th marked vertex.
    const std::vector<vtkIdType> carriers = {2, 11, 20, 33};
    Points on;
    for (vtkIdType v : carriers)
        on.push_back(vertex(mesh, v));
    auto source = rowsOf(on);
    auto target = rowsOf(shifted(on, {0.02, 0, 0}));
    auto nuggets = std::make_shared<Eigen::ArrayXd>();

    // Without marks every vertex carries a control point: 4 points on 42 vertices cannot be.
    FieldWarp unmarked(source, target, nuggets, mesh, kHeat);
    EXPECT_FALSE(unmarked.setCtrlPt(source, target, nuggets, mesh));
    EXPECT_FALSE(unmarked.solve());

    markVertices(mesh, carriers);
    FieldWarp warp(source, target, nuggets, mesh, kHeat);
    ASSERT_TRUE(warp.setCtrlPt(source, target, nuggets, mesh));
    ASSERT_TRUE(warp.solve());
    auto points = rowsOf(vertices(mesh));
    auto result = std::make_shared<Eigen::MatrixXd>(points->rows(), 3);
    ASSERT_TRUE(warp.transform(points, result));
    for (std::size_t i = 0; i < carriers.size(); ++i)
        EXPECT_LT((result->row(carriers[i]) - target->row(static_cast<Eigen::Index>(i))).norm(), 1e-10);
    // The evaluation covers exactly the mesh's vertices: other row counts are refused.
    auto fewer = std::make_shared<Eigen::MatrixXd>(points->topRows(40));
    // First too few input rows, 40 instead of 42, then a result matrix that is too small.
    EXPECT_FALSE(warp.transform(fewer, result));
    EXPECT_FALSE(warp.transform(points, fewer));

    // The comparisons below are between pointers, not contents: the same pointer means the
    // distances were reused. Setting the type and precision to their current values must keep
    // them; a different type must replace them.
    const auto cached = warp.evaluationDistances();
    warp.setGeoType(kHeat);
    warp.setGeoPrecision(warp.surfaceDistanceFilter()->GetPrecision());
    ASSERT_TRUE(warp.setCtrlPt(source, target, nuggets, mesh));
    EXPECT_EQ(warp.evaluationDistances(), cached);
    warp.setGeoType(1);
    ASSERT_TRUE(warp.setCtrlPt(source, target, nuggets, mesh));
    EXPECT_NE(warp.evaluationDistances(), cached);
    // New distances mean a new system, so the earlier solution cannot be used for the transform.
    ASSERT_TRUE(warp.solve());
    ASSERT_TRUE(warp.transform(points, result));
    for (std::size_t i = 0; i < carriers.size(); ++i)
        EXPECT_LT((result->row(carriers[i]) - target->row(static_cast<Eigen::Index>(i))).norm(), 1e-8);
}

// Removing a duplicate with the surface kernel unmarks its vertex and rebuilds the system on
// the remaining points, so the evaluation stays consistent with the new count.
TEST(FieldWarpSurface, DuplicateRemovalKeepsSystemAndDistancesConsistent)
{
    auto mesh = icosphere(1);
    const std::vector<vtkIdType> carriers = {5, 14, 27, 30};
    Points on;
    for (vtkIdType v : carriers)
        on.push_back(vertex(mesh, v));
    // Only the coordinates change: vertex 5 is still marked for row 0, so four marks match four
    // rows until the duplicate is removed.
    on[0] = on[2]; // control point 0 coincides with control point 2
    markVertices(mesh, carriers);
    auto source = rowsOf(on);
    auto target = rowsOf(shifted(on, {0, 0.03, 0}));
    FieldWarp warp(source, target, nullptr, mesh, kHeat);
    // Must be set before setCtrlPt, since the removal happens there: the count is already 3 before
    // solve.
    warp.autoRemoveCtrlPtDuplication = true;
    ASSERT_TRUE(warp.setCtrlPt(source, target, mesh));
    EXPECT_EQ(warp.numberOfControlPoints(), 3);
    // The first of the coinciding pair goes, and with it the mark on vertex 5. A mark left behind
    // would give four distance columns for three weights.
    EXPECT_EQ(marked(mesh), (std::vector<vtkIdType>{14, 27, 30}));
    ASSERT_TRUE(warp.solve());
    auto points = rowsOf(vertices(mesh));
    auto result = std::make_shared<Eigen::MatrixXd>(points->rows(), 3);
    ASSERT_TRUE(warp.transform(points, result));
    EXPECT_EQ(warp.evaluationDistances()->cols(), 3);
    // The caller's target matrix still has its four rows, so vertex 30 is compared with row 3
    // although it is now the third control point of the system.
    EXPECT_LT((result->row(30) - target->row(3)).norm(), 1e-10);
}

// The surface distances fail (a spectral budget beyond the mesh): compute says so with the
// filter's reason instead of returning false, and the apply afterwards still refuses.
TEST(KrigingMorvaInterface, ComputeRaisesWhenTheSurfaceDistancesFail)
{
    auto mesh = icosphere(1);
    Points source = {vertex(mesh, 2), vertex(mesh, 11), vertex(mesh, 20), vertex(mesh, 33)};
    KrigingMorvaInterface holder;
    holder.setup(source, shifted(source, {0.02, 0, 0}), {}, mesh, 1);
    // Set after setup and before compute: setup goes through, and the failure appears only once
    // the distances are needed.
    holder.setGeoPrecision(1e9);
    EXPECT_THAT(morva::test::thrownMessage([&] { holder.compute(false, 0.0); }),
                ::testing::AllOf(::testing::HasSubstr("could not be assembled"), ::testing::HasSubstr("eigenpairs")));
    Points out;
    EXPECT_THROW(holder.applyToPoints(vertices(mesh), out), std::runtime_error);
}
