/*
 * Turns lists of control points into shared matrices, has a FieldWarp solve for them and sends
 * points or nodes through the result. Setup comes first: it fills the matrices and makes a new
 * FieldWarp, plain or tied to a mesh once the control points sit on distinct vertices. Compute
 * then assembles and solves, and the apply calls copy the input to scratch matrices, transform and
 * copy back. A vertex map and a marks array on the mesh record which control points were kept, so
 * that later targets can be put in the same order. The face neighbour search uses none of this
 * state.
 */
#include "kriging/KrigingMorvaInterface.h"

#include "kriging/FieldWarp.h"
#include "kriging/PointKdTree.h"
#include "korpo/Nodes.h"
#include "vtkMORVAFilters/vtkMORVAFiltersArrayNames.h"

#include <vtkBitArray.h>
#include <vtkIdList.h>
#include <vtkKdTreePointLocator.h>
#include <vtkMath.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_set>

namespace morva {

namespace {

using filters::ChosenPointsArrayName;
const char* const kMismatch = "Source and Target ControlPoints number do not match or are empty";
const char* const kNotComputed = "srcNodes matrix is empty or compute was not performed";
const char* const kRefused =
    "One or more matrix is empty (srcCtrlPt, destCtrlPt, srcMesh) or compute was not performed";

// Control points closer than this are one: only the one on the highest vertex id is kept.
constexpr double kMergeDistance = 0.01;
// A vertex already taken sends the control point to the nearest free one among these.
constexpr int kCandidateVertices = 10;
// Below this many entries a copy is too short to pay for waking the threads.
constexpr std::size_t kParallelEntries = 16384;

// Runs body(first, last) over `count` entries cut into one block per thread; the last block
// takes the remainder.
template <class Body>
void forEachBlock(std::size_t count, Body body)
{
    const int threads = omp_get_max_threads();
    // With 10 entries and 4 threads the size is 2 and the blocks are [0,2), [2,4), [4,6) and
    // [6,10). With fewer entries than threads the size is 0 and the last block does everything, so
    // body must accept an empty range. Blocks can run at the same time, so body may write only to
    // its own entries.
    const std::size_t size = count / static_cast<std::size_t>(threads);
#pragma omp parallel for schedule(static) if (count >= kParallelEntries)
    for (int k = 0; k < threads; ++k) {
        const std::size_t first = static_cast<std::size_t>(k) * size;
        const std::size_t last = k == threads - 1 ? count : first + size;
        body(first, last);
    }
}

// `present` holds the ids in `ids`: the appended ones are looked up there, not in the list.
void collectFaceNeighboursIn(vtkKdTreePointLocator* locator, int n, const Eigen::Vector3d& p0,
                             const Eigen::Vector3d& p1, const Eigen::Vector3d& p2, const Eigen::Vector3d& p3,
                             vtkIdList* ids, vtkIdList* nearest, std::unordered_set<vtkIdType>& present)
{
    const vtkIdType count = locator->GetDataSet()->GetNumberOfPoints();
    // Asking for at least as many points as there are takes them all without a search, and ends
    // the recursion at once.
    if (n >= count) {
        for (vtkIdType id = 0; id < count; ++id)
            if (present.insert(id).second)
                ids->InsertNextId(id);
        return;
    }
    if (n <= 0)
        return;
    double centre[3] = {p0.x(), p0.y(), p0.z()};
    locator->FindClosestNPoints(n, centre, nearest);
    if (nearest->GetNumberOfIds() == 0)
        return;
    for (vtkIdType k = 0; k < nearest->GetNumberOfIds(); ++k)
        if (present.insert(nearest->GetId(k)).second)
            ids->InsertNextId(nearest->GetId(k));
    // The list is sorted by distance, so its last point gives the radius r already covered around
    // P0. It is read before the recursion, whose calls overwrite the shared list.
    double last[3];
    locator->GetDataSet()->GetPoint(nearest->GetId(nearest->GetNumberOfIds() - 1), last);
    const double r = std::sqrt(vtkMath::Distance2BetweenPoints(centre, last));

    const Eigen::Vector3d a = p1 - p0;
    const Eigen::Vector3d b = p3 - p0;
    const double la = a.norm();
    const double lb = b.norm();
    // With r = 0 (n points on P0) the squares would not shrink the face: stop there.
    if (la == 0.0 || lb == 0.0 || !(r > 0.0))
        return;
    // Steps of length r along the two edges from P0 cut off the corner already searched. On a
    // square of side 10 with r = 4, the calls below get a 6 x 4 strip towards P1, a 4 x 6 strip
    // towards P3 and the 6 x 6 rest at P2. An edge no longer than r has nothing left along it, so
    // its calls are skipped.
    const Eigen::Vector3d as = a * (r / la);
    const Eigen::Vector3d bs = b * (r / lb);
    if (r < la)
        collectFaceNeighboursIn(locator, n, p0 + as, p1, p1 + bs, p0 + as + bs, ids, nearest, present);
    if (r < lb) {
        collectFaceNeighboursIn(locator, n, p0 + bs, p0 + as + bs, p3 + as, p3, ids, nearest, present);
        if (r < la)
            collectFaceNeighboursIn(locator, n, p0 + as + bs, p1 + bs, p2, p3 + as, ids, nearest, present);
    }
}

} // namespace

// The control points as they go into the matrices: one index means the same point in all the
// lists. The nuggets may be empty, and keptMesh tells setup whether the points were placed on the
// mesh.
struct KrigingMorvaInterface::Selection
{
    Points source;
    Points target;
    std::vector<double> nuggets;
    bool keptMesh = false;
};

// The matrices are made once and then resized in place, because FieldWarp is given the same shared
// pointers.
KrigingMorvaInterface::KrigingMorvaInterface()
    : m_source(std::make_shared<Eigen::MatrixXd>()), m_target(std::make_shared<Eigen::MatrixXd>()),
      m_nuggets(std::make_shared<Eigen::ArrayXd>()), m_inputPoints(std::make_shared<Eigen::MatrixXd>()),
      m_outputPoints(std::make_shared<Eigen::MatrixXd>())
{
}

KrigingMorvaInterface::~KrigingMorvaInterface() = default;

// Replaces the contents of the shared matrices. An empty nugget list leaves m_nuggets untouched;
// the mesh setup passes one and writes the nuggets itself afterwards.
void KrigingMorvaInterface::copyIn(const Points& source, const Points& target, const std::vector<double>& nuggets)
{
    try {
        m_source->resize(static_cast<Eigen::Index>(source.size()), 3);
        m_target->resize(static_cast<Eigen::Index>(target.size()), 3);
        if (!nuggets.empty())
            m_nuggets->resize(static_cast<Eigen::Index>(nuggets.size()));
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("Control points not set - allocation of memory failed");
    }
    // All resizing is done before the threads start. Inside the loops a row is written by a single
    // thread, so no lock is needed.
    Eigen::MatrixXd& s = *m_source;
    Eigen::MatrixXd& t = *m_target;
    Eigen::ArrayXd& nu = *m_nuggets;
    const long ns = static_cast<long>(source.size());
    const long nt = static_cast<long>(target.size());
    const long nn = static_cast<long>(nuggets.size());
#pragma omp parallel if (static_cast <std::size_t>(std::max(ns, nt)) >= kParallelEntries)
    {
#pragma omp for schedule(dynamic, 256)
        for (long i = 0; i < ns; ++i)
            s.row(i) = source[static_cast<std::size_t>(i)].transpose();
#pragma omp for schedule(dynamic, 256)
        for (long i = 0; i < nt; ++i)
            t.row(i) = target[static_cast<std::size_t>(i)].transpose();
#pragma omp for schedule(dynamic, 256)
        for (long i = 0; i < nn; ++i)
            nu(i) = nuggets[static_cast<std::size_t>(i)];
    }
}

void KrigingMorvaInterface::setup(const Points& source, const Points& target, const std::vector<double>& nuggets,
                                  bool interpolateDisplacement, bool useDrift)
{
    if (!source.empty() && !target.empty())
        copyIn(source, target, nuggets);
    // Without a mesh, compute takes the overloads that have no surface and updateTargets keeps the
    // order it is given.
    m_mesh = nullptr;
    m_kriging = std::make_unique<FieldWarp>(m_source, m_target, m_nuggets, interpolateDisplacement, useDrift);
}

void KrigingMorvaInterface::setup(const Points& source, const Points& target, const std::vector<double>& nuggets,
                                  vtkSmartPointer<vtkPolyData> mesh, int geoType)
{
    // An empty list leaves the former set-up in place, mesh and FieldWarp included.
    if (source.empty() || target.empty())
        return;
    // Must come before the FieldWarp is made, since the selection is what sets m_mesh.
    const Selection selected = selectGeodesicCtrlPt(mesh, source, target, nuggets);
    copyIn(selected.source, selected.target, {});
    try {
        // Sized even when no nuggets were selected: a size of 0 is how compute recognises that
        // there are none.
        m_nuggets->resize(static_cast<Eigen::Index>(selected.nuggets.size()));
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("Control points not set - allocation of memory failed");
    }
    for (std::size_t i = 0; i < selected.nuggets.size(); ++i)
        (*m_nuggets)(static_cast<Eigen::Index>(i)) = selected.nuggets[i];
    if (selected.keptMesh)
        m_kriging =
            std::make_unique<FieldWarp>(m_source, m_target, m_nuggets, m_mesh, static_cast<unsigned int>(geoType));
    else
        m_kriging = std::make_unique<FieldWarp>(m_source, m_target, m_nuggets, false, true);
}

KrigingMorvaInterface::Selection KrigingMorvaInterface::selectGeodesicCtrlPt(const vtkSmartPointer<vtkPolyData>& mesh,
                                                                             const Points& source, const Points& target,
                                                                             const std::vector<double>& nuggets)
{
    Selection selected;
    const std::size_t n = source.size();
    // Distinct vertices need at least as many vertices as control points, and pairs need lists of
    // equal length. Otherwise the lists pass through unchanged and keptMesh stays false, so setup
    // falls back to a warp without the mesh.
    if (!mesh || mesh->GetNumberOfPoints() < static_cast<vtkIdType>(n) || target.size() != n) {
        m_mesh = nullptr;
        selected.source = source;
        selected.target = target;
        selected.nuggets = nuggets;
        return selected;
    }

    const vtkIdType vertices = mesh->GetNumberOfPoints();
    auto marks = vtkSmartPointer<vtkBitArray>::New();
    marks->SetName(ChosenPointsArrayName);
    marks->SetNumberOfValues(vertices);
    marks->FillComponent(0, 0.0);
    // The array is attached to the caller's mesh and stays there after setup, because
    // updateTargets reads it back by name.
    mesh->GetPointData()->AddArray(marks);
    auto locator = vtkSmartPointer<vtkKdTreePointLocator>::New();
    locator->SetDataSet(mesh);
    locator->BuildLocator();
    m_vertexMap.clear();

    auto candidates = vtkSmartPointer<vtkIdList>::New();
    for (std::size_t i = 0; i < n; ++i) {
        double p[3] = {source[i].x(), source[i].y(), source[i].z()};
        const vtkIdType closest = locator->FindClosestPoint(p);
        // First come, first served in the order of the source list. If points 0 and 1 both lie
        // closest to vertex 7, point 0 gets it and point 1 has to look further.
        if (closest >= 0 && marks->GetValue(closest) == 0) {
            marks->SetValue(closest, 1);
            m_vertexMap[closest] = i;
            continue;
        }
        locator->FindClosestNPoints(kCandidateVertices, p, candidates);
        // Starts at 1 because entry 0 is the closest vertex, which was just found taken.
        for (vtkIdType k = 1; k < candidates->GetNumberOfIds(); ++k) {
            const vtkIdType v = candidates->GetId(k);
            if (marks->GetValue(v) == 0) {
                marks->SetValue(v, 1);
                m_vertexMap[v] = i;
                break;
            }
        }
        // All candidates taken: the control point is dropped.
    }
    m_mesh = mesh;
    mesh->Modified();

    // Of control points closer than the merge distance only the one on the highest vertex id
    // stays: a point goes when a later vertex carries a close one. The k-d tree over the
    // carried points keeps this near-linear.
    const bool withNuggets = nuggets.size() == n;
    // Row r of this matrix and carrier[r] belong to the same control point. The rows follow the
    // order of the map, which is what lets a later row stand for a higher vertex id.
    Eigen::MatrixXd carried(static_cast<Eigen::Index>(m_vertexMap.size()), 3);
    std::vector<vtkIdType> carrier;
    carrier.reserve(m_vertexMap.size());
    for (const auto& [vertex, i] : m_vertexMap) {
        carried.row(static_cast<Eigen::Index>(carrier.size())) = source[i].transpose();
        carrier.push_back(vertex);
    }
    const PointKdTree tree(carried);
    // Bytes rather than std::vector<bool>, whose packed bits could not be written by several
    // threads at once.
    std::vector<char> merged(carrier.size(), 0);
    const auto count = static_cast<Eigen::Index>(carrier.size());
#pragma omp parallel for schedule(dynamic, 256) if (count >= static_cast <Eigen::Index>(kParallelEntries))
    // The test also counts neighbours that are themselves going, so the outcome does not depend on
    // thread order. Take rows 0, 1 and 2 on a line at 0, 0.006 and 0.012: row 0 goes because of
    // row 1, row 1 because of row 2, and only row 2 stays, although rows 0 and 2 are more than
    // 0.01 apart.
    for (Eigen::Index r = 0; r < count; ++r)
        merged[static_cast<std::size_t>(r)] =
            tree.anyWithin(r, kMergeDistance, true, [r](Eigen::Index later) { return later > r; });
    for (std::size_t r = 0; r < carrier.size(); ++r) {
        if (merged[r]) {
            // Mark and map entry go together: updateTargets throws on a marked vertex that the map
            // does not know.
            marks->SetValue(carrier[r], 0);
            m_vertexMap.erase(carrier[r]);
            continue;
        }
        // Translates back to the caller's index. If control points 0 and 1 sit on vertices 9 and
        // 4, the selection holds point 1 first, then point 0.
        const std::size_t i = m_vertexMap[carrier[r]];
        selected.source.push_back(source[i]);
        selected.target.push_back(target[i]);
        if (withNuggets)
            selected.nuggets.push_back(nuggets[i]);
    }
    selected.keptMesh = true;
    return selected;
}

bool KrigingMorvaInterface::compute(bool autoRemoveCtrlPtDuplication, double duplicationThreshold)
{
    // Once filled, both matrices have three columns, so equal sizes mean equal numbers of points.
    if (m_target->size() != m_source->size() || m_source->size() == 0 || !m_kriging)
        throw std::runtime_error(kMismatch);
    try {
        // Both settings are handed over before setCtrlPt, so that they are in place when the
        // system is assembled.
        m_kriging->autoRemoveCtrlPtDuplication = autoRemoveCtrlPtDuplication;
        m_kriging->duplicationThreshold = duplicationThreshold;
        const bool nuggets = m_nuggets->size() != 0;
        bool assembled = false;
        if (nuggets && m_mesh)
            assembled = m_kriging->setCtrlPt(m_source, m_target, m_nuggets, m_mesh);
        else if (nuggets)
            assembled = m_kriging->setCtrlPt(m_source, m_target, m_nuggets);
        else if (m_mesh)
            assembled = m_kriging->setCtrlPt(m_source, m_target, m_mesh);
        else
            assembled = m_kriging->setCtrlPt(m_source, m_target);
        // A set-up that could not build its system (the surface distances failed) is a
        // failure like any other, with its cause.
        if (!assembled)
            throw std::runtime_error("The kriging system could not be assembled: " + m_kriging->lastError());
        // A false result comes back as a return value, while exceptions from either step leave as
        // std::runtime_error with their message.
        return m_kriging->solve();
    } catch (const std::exception& e) {
        throw std::runtime_error(e.what());
    }
}

void KrigingMorvaInterface::updateTargets(const Points& targets)
{
    // With no selection on a mesh the targets already match the source rows one to one.
    if (!m_mesh || m_vertexMap.empty()) {
        setTargets(targets);
        return;
    }
    // The selection put the control points in ascending order of their vertices.
    vtkBitArray* marks = vtkBitArray::SafeDownCast(m_mesh->GetPointData()->GetArray(ChosenPointsArrayName));
    Points ordered;
    ordered.reserve(static_cast<std::size_t>(m_source->rows()));
    // Targets come in the order of the lists given to setup, dropped points included. With points
    // 0 and 1 on vertices 9 and 4, the walk meets vertex 4 first and yields target 1, then target
    // 0. A dropped point has no mark, so its target is passed over.
    for (vtkIdType v = 0; marks != nullptr && v < marks->GetNumberOfValues(); ++v) {
        if (marks->GetValue(v) == 0)
            continue;
        // A list too short for a kept index is refused here, before m_target has been changed.
        const auto it = m_vertexMap.find(v);
        if (it == m_vertexMap.end() || it->second >= targets.size())
            throw std::runtime_error("updateTargets: " + std::to_string(targets.size()) +
                                     " targets do not match the control points given to setup");
        ordered.push_back(targets[it->second]);
    }
    setTargets(ordered);
}

// Rewrites the shared target matrix and solves nothing; compute has to run for the new targets to
// be passed on.
void KrigingMorvaInterface::setTargets(const Points& targets)
{
    try {
        m_target->resize(static_cast<Eigen::Index>(targets.size()), 3);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("Control points not set - allocation of memory failed");
    }
    for (std::size_t i = 0; i < targets.size(); ++i)
        m_target->row(static_cast<Eigen::Index>(i)) = targets[i].transpose();
}

// Has no effect before setup. Each setup makes a new FieldWarp and the value is not stored here,
// so it has to be set again afterwards.
void KrigingMorvaInterface::setGeoPrecision(double precision)
{
    if (m_kriging)
        m_kriging->setGeoPrecision(precision);
}

void KrigingMorvaInterface::setGeoType(unsigned int geoType)
{
    if (m_kriging)
        m_kriging->setGeoType(geoType);
}

// Calls with the same count reuse the memory, and old values stay in it, so the callers fill each
// input row. Both apply methods share these buffers and must not run at the same time on one
// object.
void KrigingMorvaInterface::sizeScratch(std::size_t count)
{
    const auto rows = static_cast<Eigen::Index>(count);
    try {
        if (m_inputPoints->rows() != rows || m_inputPoints->cols() != 3)
            m_inputPoints->resize(rows, 3);
        if (m_outputPoints->rows() != rows || m_outputPoints->cols() != 3)
            m_outputPoints->resize(rows, 3);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("Failed to allocate memory for soure and target mesh nodes.");
    }
}

void KrigingMorvaInterface::evaluate()
{
    // The callers have checked that m_kriging exists.
    if (!m_kriging->transform(m_inputPoints, m_outputPoints))
        throw std::runtime_error(kRefused);
}

void KrigingMorvaInterface::applyToPoints(const Points& input, Points& output)
{
    if (input.empty() || !m_kriging)
        throw std::runtime_error(kNotComputed);
    sizeScratch(input.size());
    Eigen::MatrixXd& in = *m_inputPoints;
    forEachBlock(input.size(), [&](std::size_t first, std::size_t last) {
        for (std::size_t k = first; k < last; ++k)
            in.row(static_cast<Eigen::Index>(k)) = input[k].transpose();
    });
    evaluate();
    const std::size_t count = input.size();
    // Resized after the evaluation, so a refused transform leaves the output as it was. Input and
    // output may be the same vector, as the input was copied to scratch first.
    output.resize(count);
    const Eigen::MatrixXd& out = *m_outputPoints;
    forEachBlock(count, [&](std::size_t first, std::size_t last) {
        for (std::size_t k = first; k < last; ++k)
            output[k] = out.row(static_cast<Eigen::Index>(k)).transpose();
    });
}

void KrigingMorvaInterface::applyToNodes(const korpo::Nodes& input, korpo::Nodes& output)
{
    if (input.empty() || !m_kriging)
        throw std::runtime_error(kNotComputed);
    // The nodes are written in place and none are created here, so the output must already hold
    // one for each input node.
    if (output.size() != input.size())
        throw std::runtime_error("applyToNodes: the output holds " + std::to_string(output.size()) + " nodes for " +
                                 std::to_string(input.size()) + " input nodes");
    sizeScratch(input.size());
    Eigen::MatrixXd& in = *m_inputPoints;
    forEachBlock(input.size(), [&](std::size_t first, std::size_t last) {
        for (std::size_t k = first; k < last; ++k) {
            const korpo::Node& node = *input[k];
            const auto row = static_cast<Eigen::Index>(k);
            in(row, 0) = node.getCoordX();
            in(row, 1) = node.getCoordY();
            in(row, 2) = node.getCoordZ();
        }
    });
    evaluate();
    const Eigen::MatrixXd& out = *m_outputPoints;
    // Entries are written from several threads, so no node may appear twice in the output.
    forEachBlock(output.size(), [&](std::size_t first, std::size_t last) {
        for (std::size_t k = first; k < last; ++k) {
            const auto row = static_cast<Eigen::Index>(k);
            output[k]->setCoord(out(row, 0), out(row, 1), out(row, 2));
        }
    });
}

// Appends to ids the points found near a four-sided face, given as the x, y, z of its corners in
// order around it. Ids already in the list stay and are not added again.
void KrigingMorvaInterface::collectFaceNeighbours(vtkSmartPointer<vtkKdTreePointLocator> locator, int n,
                                                  const double quad[12], vtkSmartPointer<vtkIdList> ids)
{
    if (!locator || !ids || !locator->GetDataSet())
        return;
    const Eigen::Vector3d p0(quad[0], quad[1], quad[2]);
    const Eigen::Vector3d p1(quad[3], quad[4], quad[5]);
    const Eigen::Vector3d p2(quad[6], quad[7], quad[8]);
    const Eigen::Vector3d p3(quad[9], quad[10], quad[11]);
    auto nearest = vtkSmartPointer<vtkIdList>::New();
    std::unordered_set<vtkIdType> present;
    // Seeded from the list: if it holds 3 and the search finds 3 and 8, only 8 is appended.
    for (vtkIdType k = 0; k < ids->GetNumberOfIds(); ++k)
        present.insert(ids->GetId(k));
    collectFaceNeighboursIn(locator, n, p0, p1, p2, p3, ids, nearest, present);
}

// Resets the FieldWarp alone; the control point matrices, the mesh and the vertex map stay as they
// are.
void KrigingMorvaInterface::reset()
{
    if (m_kriging)
        m_kriging->reset();
}

} // namespace morva
