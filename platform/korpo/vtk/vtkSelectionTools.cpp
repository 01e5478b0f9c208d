/*
 * Marks points inside an oriented box and cuts boxes and surfaces into parts. An update writes the
 * marks into the input's own bit array and then shares that array with the output; when a target,
 * a plane or an extraction is set, the update goes to requestRegionData instead. The box splitter
 * works in fractions of the root's edges and turns the final extents back into world boxes linked
 * face to face. The mesh splitter checks the ring, floods the cells on one side of it and builds
 * two new surfaces that remember their source ids.
 */
#include "korpo/vtkSelectionTools.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include <Eigen/Dense>

#include <vtkBitArray.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkDoubleArray.h>
#include <vtkIdList.h>
#include <vtkIdTypeArray.h>
#include <vtkInformation.h>
#include <vtkInformationVector.h>
#include <vtkIntArray.h>
#include <vtkMath.h>
#include <vtkObjectFactory.h>
#include <vtkPointData.h>
#include <vtkPointSet.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

namespace morva {
namespace korpo {

vtkStandardNewMacro(vtkSelectionTools);

namespace {

// Ring ids come from the caller, so they are checked before they reach the link lookups, which
// index by point id.
bool validPoint(vtkPolyData* piece, vtkIdType p)
{
    return p >= 0 && p < piece->GetNumberOfPoints();
}

// Consecutive entries (and the last with the first) are edges of the surface.
bool isEdgeChain(vtkPolyData* piece, vtkIdList* ring)
{
    const vtkIdType n = ring->GetNumberOfIds();
    vtkNew<vtkIdList> cells;
    for (vtkIdType i = 0; i < n; ++i) {
        const vtkIdType a = ring->GetId(i), b = ring->GetId((i + 1) % n);
        if (!validPoint(piece, a) || !validPoint(piece, b) || a == b)
            return false;
        // Cell id -1 excludes no cell, so the list holds the cells on both sides of the edge. The
        // lookup needs the links that SplitMeshByVertexRing builds first.
        piece->GetCellEdgeNeighbors(-1, a, b, cells);
        if (cells->GetNumberOfIds() == 0)
            return false;
    }
    return true;
}

// The ring's points in cycle order, following the surface edges that join two of them; false
// unless every point has exactly two such neighbours and they form one cycle.
bool chainAlongEdges(vtkPolyData* piece, vtkIdList* ring, vtkIdList* out)
{
    const vtkIdType n = ring->GetNumberOfIds();
    std::unordered_map<vtkIdType, std::vector<vtkIdType>> next;
    for (vtkIdType i = 0; i < n; ++i) {
        // The emplace fails on an id already present, so a ring that names a point twice is
        // refused here.
        if (!validPoint(piece, ring->GetId(i)) || !next.emplace(ring->GetId(i), std::vector<vtkIdType>()).second)
            return false;
    }
    vtkNew<vtkIdList> cells, pts;
    for (auto& p : next) {
        piece->GetPointCells(p.first, cells);
        for (vtkIdType c = 0; c < cells->GetNumberOfIds(); ++c) {
            piece->GetCellPoints(cells->GetId(c), pts);
            const vtkIdType k = pts->GetNumberOfIds();
            for (vtkIdType e = 0; e < k; ++e) {
                if (pts->GetId(e) != p.first)
                    continue;
                // Both polygon neighbours of the point are candidates, the one after it and the
                // one before it. Two cells sharing an edge offer the same neighbour twice, hence
                // the search before adding.
                for (vtkIdType q : {pts->GetId((e + 1) % k), pts->GetId((e + k - 1) % k)})
                    if (q != p.first && next.count(q) &&
                        std::find(p.second.begin(), p.second.end(), q) == p.second.end())
                        p.second.push_back(q);
            }
        }
        if (p.second.size() != 2)
            return false;
    }
    out->Reset();
    // With prev at -1 the first step takes nb[0], which fixes the direction; each later step takes
    // the neighbour it did not come from.
    vtkIdType prev = -1, cur = ring->GetId(0);
    for (vtkIdType i = 0; i < n; ++i) {
        out->InsertNextId(cur);
        const std::vector<vtkIdType>& nb = next[cur];
        const vtkIdType step = nb[0] != prev ? nb[0] : nb[1];
        prev = cur;
        cur = step;
    }
    // Returning to the start is not enough. Six points forming two separate triangles are back at
    // the start after six steps but have visited only three distinct points, so the count rejects
    // them.
    return cur == ring->GetId(0) &&
           std::unordered_set<vtkIdType>(out->GetPointer(0), out->GetPointer(0) + n).size() == std::size_t(n);
}

const char* const selectionName = "selected_primitives";

// Finds or makes the bit array for points and cells alike. An array whose length no longer matches
// n is replaced, so its old marks are lost; `reset` matters only for an array that is kept, since
// a new one starts at 0.
vtkBitArray* obtain(vtkDataSetAttributes* attrs, vtkIdType n, bool reset)
{
    auto* a = vtkBitArray::SafeDownCast(attrs->GetArray(selectionName));
    if (!a || a->GetNumberOfTuples() != n) {
        if (a)
            attrs->RemoveArray(selectionName);
        vtkNew<vtkBitArray> na;
        na->SetName(selectionName);
        na->SetNumberOfComponents(1);
        na->SetNumberOfTuples(n);
        na->FillComponent(0, 0);
        // The attributes now hold a reference, which keeps the array alive once the local one is
        // released. The caller gets a borrowed pointer.
        attrs->AddArray(na);
        return na;
    }
    if (reset) {
        a->FillComponent(0, 0);
        a->Modified();
    }
    return a;
}
} // namespace

vtkBitArray* vtkSelectionTools::ObtainSelectionArrayPoints(vtkPointSet* data, bool reset)
{
    return data ? obtain(data->GetPointData(), data->GetNumberOfPoints(), reset) : nullptr;
}

vtkBitArray* vtkSelectionTools::ObtainSelectionArrayCells(vtkPointSet* data, bool reset)
{
    return data ? obtain(data->GetCellData(), data->GetNumberOfCells(), reset) : nullptr;
}

vtkSelectionTools::vtkSelectionTools() = default;
vtkSelectionTools::~vtkSelectionTools() = default;

void vtkSelectionTools::UseSelectByOrientedBox(const double corner[3], const double axes[3][3])
{
    for (int k = 0; k < 3; ++k) {
        Box.Corner[k] = corner[k];
        for (int a = 0; a < 3; ++a)
            Box.Axes[a][k] = axes[a][k];
    }
    BoxSelection = true;
    // Raises the filter's modification time, without which the next update would find nothing to
    // do and keep the old marks.
    Modified();
}

void vtkSelectionTools::UseSelectByOrientedBox(const vtkOBBNodeWNeighbors& box)
{
    // Takes over the corner and the edges only; the neighbour lists of the given box play no part
    // in the selection.
    UseSelectByOrientedBox(box.Corner, box.Axes);
}

int vtkSelectionTools::RequestData(vtkInformation*, vtkInformationVector** inputVector,
                                   vtkInformationVector* outputVector)
{
    vtkPointSet* input = vtkPointSet::GetData(inputVector[0], 0);
    vtkPointSet* output = vtkPointSet::GetData(outputVector, 0);
    if (!input || !output)
        return 0;
    if (SelectionTarget != 0 || PlaneSelection || ExtractUnselectedCells)
        return requestRegionData(input, output);
    // The marks go into the input's own array, which the output shares.
    vtkBitArray* sel = ObtainSelectionArrayPoints(input, !AppendSelection);
    // Without a box the update still runs, and unless marks are appended it leaves the points
    // cleared.
    if (BoxSelection) {
        // A box with three independent axes: one inverse for all points (what Contains does
        // per point); a flat box goes through Contains.
        Eigen::Matrix3d m;
        for (int a = 0; a < 3; ++a)
            m.col(a) = Eigen::Vector3d(Box.Axes[a][0], Box.Axes[a][1], Box.Axes[a][2]);
        Eigen::Matrix3d inverse;
        bool invertible = false;
        double determinant = 0.0;
        m.computeInverseAndDetWithCheck(inverse, determinant, invertible, 1e-300);
        // Dividing out the edge lengths makes the test independent of the box's size: orthogonal
        // edges of 0.001 have determinant 1e-9 and length product 1e-9, ratio 1, and pass. Nearly
        // parallel edges give a ratio near 0 and go through Contains.
        invertible = invertible && std::abs(determinant) > 1e-12 * m.colwise().norm().prod();
        const Eigen::Vector3d corner(Box.Corner[0], Box.Corner[1], Box.Corner[2]);
        const double eps = 1e-9;
        double p[3];
        for (vtkIdType i = 0; i < input->GetNumberOfPoints(); ++i) {
            input->GetPoint(i, p);
            bool inside = false;
            if (invertible) {
                const Eigen::Vector3d stu = inverse * (Eigen::Vector3d(p[0], p[1], p[2]) - corner);
                // Both ends are inclusive with a small slack, so points on any face count as
                // inside.
                inside = (stu.array() >= -eps).all() && (stu.array() <= 1 + eps).all();
            } else {
                inside = Box.Contains(p);
            }
            if (inside)
                sel->SetValue(i, 1);
        }
        // Writing single bits does not raise the array's modification time, so consumers are told
        // here, once for the whole pass.
        sel->Modified();
    }
    // Comes after the marking because the selection array may have just been added to the input; a
    // copy taken earlier would lack it.
    output->ShallowCopy(input);
    return 1;
}

// ---------------------------------------------------------------- box splitting

namespace {

// A box during splitting. `ids` has one list of point ids per request, in request order, so ids[r]
// is measured against the limit of requests[r]. With overlap, one id can sit in several boxes.
struct Cell
{
    double lo[3], hi[3]; // extent in the root's (s, t, u) fractions
    std::vector<std::vector<int>> ids;
};

// Gives the point as fractions of the root's edges: 0 to 1 on each axis is inside the root,
// whatever its rotation or size.
Eigen::Vector3d toLocal(const vtkOBBNodeWNeighbors& root, const Eigen::Matrix3d& inv, const double p[3])
{
    return inv * Eigen::Vector3d(p[0] - root.Corner[0], p[1] - root.Corner[1], p[2] - root.Corner[2]);
}

} // namespace

// Works in three passes: convert the requested points to local fractions, split extents
// recursively into `done`, then build the world boxes with their id arrays and link neighbours.
// Extents stay axis-aligned in fractions throughout, which keeps the containment and contact tests
// to plain comparisons.
boost::container::vector<vtkSelectionTools::Leaf>
vtkSelectionTools::SplitOBBRecursivelyByPoints(std::shared_ptr<vtkOBBNodeWNeighbors> root, vtkPoints* points,
                                               const std::vector<Request>& requests, double overlap)
{
    boost::container::vector<Leaf> leaves;
    if (!root || !points)
        return leaves;
    Eigen::Matrix3d m;
    for (int a = 0; a < 3; ++a) {
        Eigen::Vector3d axis(root->Axes[a][0], root->Axes[a][1], root->Axes[a][2]);
        // a flat root (all points in a plane) gets a unit extent on that axis
        m.col(a) = axis.squaredNorm() > 0 ? axis : Eigen::Vector3d::Unit(a);
    }
    const Eigen::Matrix3d inv = m.inverse();
    // World lengths of the edges, needed to compare extents between axes: half of an edge of
    // length 10 is longer than the whole of an edge of length 1.
    double lengths[3];
    for (int a = 0; a < 3; ++a)
        lengths[a] = m.col(a).norm();

    // Local coordinates of every requested point, by point id (the splits look them up once per
    // point and level: a hash map made that the larger part of the work).
    std::vector<Eigen::Vector3d> local(static_cast<std::size_t>(points->GetNumberOfPoints()));
    // Tells which entries of `local` are filled. A point named by several requests is converted
    // once, and entries of points nobody asked for are left unset and not read.
    std::vector<char> known(local.size(), 0);
    Cell top;
    for (int a = 0; a < 3; ++a) {
        top.lo[a] = 0;
        top.hi[a] = 1;
    }
    // Ids outside `points` are dropped. A null array still adds an empty list, which keeps the
    // lists lined up with the requests.
    for (const auto& r : requests) {
        std::vector<int> ids;
        if (r.first)
            for (vtkIdType i = 0; i < r.first->GetNumberOfTuples(); ++i) {
                const int id = r.first->GetValue(i);
                if (id < 0 || id >= points->GetNumberOfPoints())
                    continue;
                if (!known[static_cast<std::size_t>(id)]) {
                    double p[3];
                    points->GetPoint(id, p);
                    local[static_cast<std::size_t>(id)] = toLocal(*root, inv, p);
                    known[static_cast<std::size_t>(id)] = 1;
                }
                ids.push_back(id);
            }
        top.ids.push_back(std::move(ids));
    }

    // Half-open extents [lo, hi) (closed at the root's far faces), so that without overlap
    // the leaves partition the points.
    auto inside = [&](const Eigen::Vector3d& q, const Cell& c) {
        // The padding follows the size of the box tested, so it shrinks as splitting goes deeper.
        // With overlap 0.1, [0, 0.5) takes points below 0.55 and [0.5, 1] those from 0.45 on, so
        // both hold the band from 0.45 up to 0.55.
        for (int a = 0; a < 3; ++a) {
            const double pad = overlap * (c.hi[a] - c.lo[a]);
            const double lo = c.lo[a] - pad - (c.lo[a] <= 0 ? 1e-12 : 0.0);
            const double hi = c.hi[a] + pad;
            if (q[a] < lo || (c.hi[a] >= 1 ? q[a] > hi + 1e-12 : q[a] >= hi))
                return false;
        }
        return true;
    };
    std::vector<Cell> done;
    // Recursion ends when every request is within its limit. The depth and extent bounds end it as
    // well when the points cannot be separated.
    std::function<void(Cell&&, int)> split = [&](Cell&& c, int depth) {
        bool over = false;
        for (std::size_t r = 0; r < requests.size(); ++r)
            over = over || int(c.ids[r].size()) > requests[r].second;
        int axis = 0;
        for (int a = 1; a < 3; ++a)
            if ((c.hi[a] - c.lo[a]) * lengths[a] > (c.hi[axis] - c.lo[axis]) * lengths[axis])
                axis = a;
        if (!over || depth > 60 || (c.hi[axis] - c.lo[axis]) < 1e-9) {
            done.push_back(std::move(c));
            return;
        }
        // cut at the median of the first request over its limit, so both halves get half
        std::size_t r = 0;
        // Needs no bounds check, because `over` guarantees that some request exceeds its limit.
        while (int(c.ids[r].size()) <= requests[r].second)
            ++r;
        std::vector<double> v;
        for (int id : c.ids[r])
            v.push_back(local[static_cast<std::size_t>(id)][axis]);
        // Only the middle element has to be in place, which avoids a full sort. For 0.1, 0.2, 0.3,
        // 0.4 the cut is 0.3: the lower half is open at the cut and gets the first two, the upper
        // half the others.
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        double cut = v[v.size() / 2];
        // Overlap lets a box hold points beyond its own extent, so the median can fall on or
        // outside a face and would leave a half with no or negative size. In [0.5, 1] a median of
        // 0.45 is replaced by the midpoint 0.75.
        if (cut <= c.lo[axis] + 1e-9 || cut >= c.hi[axis] - 1e-9)
            cut = 0.5 * (c.lo[axis] + c.hi[axis]);
        Cell a = c, b = c;
        a.hi[axis] = cut;
        b.lo[axis] = cut;
        // Filtering the parent's ids is enough: each half's padding is no larger than the
        // parent's, so the enlarged half lies within the enlarged parent.
        for (Cell* h : {&a, &b})
            for (std::size_t q = 0; q < requests.size(); ++q) {
                std::vector<int> kept;
                for (int id : c.ids[q])
                    if (inside(local[static_cast<std::size_t>(id)], *h))
                        kept.push_back(id);
                h->ids[q] = std::move(kept);
            }
        // no progress (coincident points on the cut): stop here
        if (a.ids[r].size() == c.ids[r].size() && b.ids[r].size() == c.ids[r].size()) {
            done.push_back(std::move(c));
            return;
        }
        // The lower half is finished first, which fixes the order of the returned leaves.
        split(std::move(a), depth + 1);
        split(std::move(b), depth + 1);
    };
    split(std::move(top), 0);

    // The leaves live in one block that every returned leaf pointer owns; the neighbour lists
    // hold non-owning pointers into it. Owning neighbour pointers would make cycles between
    // adjacent leaves, and no leaf would ever be freed.
    auto block = std::make_shared<std::vector<vtkOBBNodeWNeighbors>>(done.size());
    std::vector<std::shared_ptr<vtkOBBNodeWNeighbors>> boxes;
    std::vector<std::shared_ptr<vtkOBBNodeWNeighbors>> links;
    for (std::size_t index = 0; index < done.size(); ++index) {
        const Cell& c = done[index];
        vtkOBBNodeWNeighbors* raw = &(*block)[index];
        // Shares ownership of the whole block while pointing at one element. The block gets its
        // full size up front and is not resized, so the element addresses stay valid.
        std::shared_ptr<vtkOBBNodeWNeighbors> box(block, raw);
        // Built from an empty owner: the pointer is usable but counts no reference, so it must not
        // outlive the block.
        links.emplace_back(std::shared_ptr<vtkOBBNodeWNeighbors>(), raw);
        // Scales the root's own edges, not the substituted unit ones, so a flat root yields flat
        // leaves. Extent 0.5 to 1 on an edge (10, 0, 0) moves the corner by 5 and leaves an edge
        // (5, 0, 0). The overlap is not part of the box.
        for (int k = 0; k < 3; ++k) {
            box->Corner[k] = root->Corner[k];
            for (int a = 0; a < 3; ++a) {
                box->Corner[k] += c.lo[a] * root->Axes[a][k];
                box->Axes[a][k] = (c.hi[a] - c.lo[a]) * root->Axes[a][k];
            }
        }
        boxes.push_back(box);
        boost::container::vector<vtkSmartPointer<vtkIntArray>> arrays;
        for (const auto& ids : c.ids) {
            vtkNew<vtkIntArray> arr;
            arr->SetNumberOfComponents(1);
            arr->SetNumberOfTuples(vtkIdType(ids.size()));
            std::vector<int> sorted(ids);
            // Ids come out ascending, whatever order the request listed them in; an id listed
            // twice stays twice.
            std::sort(sorted.begin(), sorted.end());
            for (std::size_t i = 0; i < sorted.size(); ++i)
                arr->SetValue(vtkIdType(i), sorted[i]);
            arrays.push_back(vtkSmartPointer<vtkIntArray>(arr.Get()));
        }
        leaves.push_back(Leaf(box, std::move(arrays)));
    }
    // Neighbours: boxes whose extents meet on a face with a common area.
    const double eps = 1e-9;
    // Every ordered pair is visited, so each contact is entered from both sides. The cost grows
    // with the square of the number of leaves.
    for (std::size_t i = 0; i < done.size(); ++i)
        for (std::size_t j = 0; j < done.size(); ++j) {
            if (i == j)
                continue;
            const Cell& a = done[i];
            const Cell& b = done[j];
            for (int axis = 0; axis < 3; ++axis) {
                bool touch = true;
                // The extents must overlap on both other axes by more than the tolerance; boxes
                // that meet only along an edge or at a corner are not neighbours.
                for (int o = 0; o < 3; ++o)
                    if (o != axis && std::min(a.hi[o], b.hi[o]) - std::max(a.lo[o], b.lo[o]) <= eps)
                        touch = false;
                if (!touch)
                    continue;
                // Uses the face numbering of GetFaceCorners. For [0, 0.5] and [0.5, 1] on axis 0,
                // the first lists the second under face 0 and the second lists the first under
                // face 1.
                if (std::abs(b.lo[axis] - a.hi[axis]) <= eps)
                    boxes[i]->Neighbors[std::size_t(2 * axis)].push_back(links[j]);
                else if (std::abs(b.hi[axis] - a.lo[axis]) <= eps)
                    boxes[i]->Neighbors[std::size_t(2 * axis + 1)].push_back(links[j]);
            }
        }
    return leaves;
}

// ---------------------------------------------------------------- ring splitting

std::pair<vtkSmartPointer<vtkPolyData>, vtkSmartPointer<vtkPolyData>>
vtkSelectionTools::SplitMeshByVertexRing(vtkPolyData* piece, vtkIdList* ring, bool cap)
{
    std::pair<vtkSmartPointer<vtkPolyData>, vtkSmartPointer<vtkPolyData>> none;
    if (!piece || !ring || ring->GetNumberOfIds() < 3)
        return none;
    // Builds the point-to-cell links that the edge and point lookups below depend on, so it has to
    // precede the ring checks.
    piece->BuildLinks();
    const vtkIdType nCells = piece->GetNumberOfCells();
    // Orders the two ids, so an edge is found whichever way a cell or the ring walks it.
    auto key = [](vtkIdType a, vtkIdType b) { return a < b ? std::make_pair(a, b) : std::make_pair(b, a); };
    // A boundary stored as a set of nodes comes in id order: walk it along the surface.
    vtkNew<vtkIdList> ordered;
    if (!isEdgeChain(piece, ring)) {
        if (!chainAlongEdges(piece, ring, ordered))
            return none;
        ring = ordered;
    }

    // The ring's edges, each shared by exactly two cells.
    std::map<std::pair<vtkIdType, vtkIdType>, int> ringEdges;
    const vtkIdType n = ring->GetNumberOfIds();
    for (vtkIdType i = 0; i < n; ++i) {
        const vtkIdType a = ring->GetId(i), b = ring->GetId((i + 1) % n);
        if (a < 0 || b < 0 || a >= piece->GetNumberOfPoints() || b >= piece->GetNumberOfPoints() || a == b)
            return none;
        vtkNew<vtkIdList> cells;
        piece->GetCellEdgeNeighbors(-1, a, b, cells);
        // One cell means the edge is on the surface's border, three or more that sheets branch
        // there; in neither case are there two clear sides.
        if (cells->GetNumberOfIds() != 2)
            return none;
        ringEdges[key(a, b)] = int(i);
    }

    // Flood the cells from cell 0 without crossing the ring.
    std::vector<int> side(std::size_t(nCells), -1);
    std::vector<vtkIdType> stack;
    // Uses its own stack instead of recursion, so large surfaces do not exhaust the call stack. A
    // cell is labelled when pushed, which keeps it from being pushed twice.
    auto flood = [&](vtkIdType seed, int label) {
        stack.push_back(seed);
        side[std::size_t(seed)] = label;
        vtkNew<vtkIdList> pts, nbrs;
        while (!stack.empty()) {
            const vtkIdType c = stack.back();
            stack.pop_back();
            piece->GetCellPoints(c, pts);
            const vtkIdType k = pts->GetNumberOfIds();
            for (vtkIdType e = 0; e < k; ++e) {
                const vtkIdType a = pts->GetId(e), b = pts->GetId((e + 1) % k);
                if (ringEdges.count(key(a, b)))
                    continue;
                piece->GetCellEdgeNeighbors(c, a, b, nbrs);
                for (vtkIdType x = 0; x < nbrs->GetNumberOfIds(); ++x)
                    if (side[std::size_t(nbrs->GetId(x))] < 0) {
                        side[std::size_t(nbrs->GetId(x))] = label;
                        stack.push_back(nbrs->GetId(x));
                    }
            }
        }
    };
    if (nCells == 0)
        return none;
    // Cell 0 belongs to the first half by construction, so which side comes first depends on the
    // cell order of `piece`.
    flood(0, 0);
    bool split = false;
    for (vtkIdType c = 0; c < nCells; ++c)
        if (side[std::size_t(c)] < 0) {
            split = true;
            side[std::size_t(c)] = 1; // everything not reached from cell 0 is the second half
        }
    if (!split)
        return none;

    // Builds one half with its own points. Other point and cell arrays of `piece` are not carried
    // over; the original ids are the way back to them.
    auto half = [&](int label) {
        auto out = vtkSmartPointer<vtkPolyData>::New();
        vtkNew<vtkPoints> pts;
        // Keeps the coordinate precision of `piece`; ring points would otherwise be rounded when
        // it stores doubles.
        pts->SetDataType(piece->GetPoints()->GetDataType());
        vtkNew<vtkCellArray> polys;
        vtkNew<vtkIdTypeArray> origPts, origCells;
        origPts->SetName("vtkOriginalPointIds");
        origCells->SetName("vtkOriginalCellIds");
        std::unordered_map<vtkIdType, vtkIdType> map;
        // Copies a point the first time a cell uses it, so the half has no unused points and ring
        // points exist in both halves. Each new point also appends its original id, since the two
        // arrays must stay equal in length.
        auto pointOf = [&](vtkIdType p) {
            auto it = map.find(p);
            if (it != map.end())
                return it->second;
            const vtkIdType q = pts->InsertNextPoint(piece->GetPoint(p));
            origPts->InsertNextValue(p);
            map[p] = q;
            return q;
        };
        // Orientation of each ring edge as this half's cells walk it, for the cap.
        std::map<std::pair<vtkIdType, vtkIdType>, bool> forward;
        vtkNew<vtkIdList> cp;
        std::vector<vtkIdType> ids;
        for (vtkIdType c = 0; c < nCells; ++c) {
            if (side[std::size_t(c)] != label)
                continue;
            piece->GetCellPoints(c, cp);
            ids.clear();
            const vtkIdType k = cp->GetNumberOfIds();
            for (vtkIdType e = 0; e < k; ++e) {
                ids.push_back(pointOf(cp->GetId(e)));
                const vtkIdType a = cp->GetId(e), b = cp->GetId((e + 1) % k);
                // Records whether the cell walks the edge from the smaller to the larger original
                // id, which does not depend on the direction of the ring.
                if (ringEdges.count(key(a, b)))
                    forward[key(a, b)] = a < b;
            }
            polys->InsertNextCell(vtkIdType(ids.size()), ids.data());
            origCells->InsertNextValue(c);
        }
        if (cap) {
            double centre[3] = {0, 0, 0};
            for (vtkIdType i = 0; i < n; ++i) {
                double p[3];
                piece->GetPoint(ring->GetId(i), p);
                for (int k = 0; k < 3; ++k)
                    centre[k] += p[k] / double(n);
            }
            // The centre has no source point and bypasses pointOf, so its -1 is appended by hand
            // to keep the ids aligned with the points.
            const vtkIdType c = pts->InsertNextPoint(centre);
            origPts->InsertNextValue(-1);
            for (vtkIdType i = 0; i < n; ++i) {
                const vtkIdType a = ring->GetId(i), b = ring->GetId((i + 1) % n);
                // the cap walks each ring edge against the half's own cells
                const bool cellsGoAB = forward[key(a, b)] == (a < b);
                // If the half's cell walks 3 to 7, the triangle is 7, 3, centre, whether the ring
                // lists the edge as 3, 7 or as 7, 3. Opposite walks on a shared edge keep the
                // orientation consistent across the cap.
                vtkIdType tri[3] = {pointOf(cellsGoAB ? b : a), pointOf(cellsGoAB ? a : b), c};
                polys->InsertNextCell(3, tri);
                origCells->InsertNextValue(-1);
            }
        }
        out->SetPoints(pts);
        out->SetPolys(polys);
        out->GetPointData()->AddArray(origPts);
        out->GetCellData()->AddArray(origCells);
        return out;
    };
    return {half(0), half(1)};
}

void vtkSelectionTools::computeNormalizedNormalsInPlace(vtkSmartPointer<vtkPolyData> surface)
{
    if (!surface)
        return;
    const vtkIdType nCells = surface->GetNumberOfCells();
    auto normals = vtkSmartPointer<vtkDoubleArray>::New();
    normals->SetName("Normals");
    normals->SetNumberOfComponents(3);
    normals->SetNumberOfTuples(nCells);
    auto ids = vtkSmartPointer<vtkIdList>::New();
    for (vtkIdType c = 0; c < nCells; ++c) {
        surface->GetCellPoints(c, ids);
        double n[3] = {0, 0, 0};
        const vtkIdType k = ids->GetNumberOfIds();
        // Sums over the edges, the last point joined to the first, so concave polygons work too.
        // The unit square (0,0,0), (1,0,0), (1,1,0), (0,1,0) sums to (0, 0, 2), twice its area,
        // and becomes (0, 0, 1): counter-clockwise points face the viewer.
        for (vtkIdType i = 0; i < k; ++i) {
            double p[3], q[3];
            surface->GetPoint(ids->GetId(i), p);
            surface->GetPoint(ids->GetId((i + 1) % k), q);
            n[0] += (p[1] - q[1]) * (p[2] + q[2]);
            n[1] += (p[2] - q[2]) * (p[0] + q[0]);
            n[2] += (p[0] - q[0]) * (p[1] + q[1]);
        }
        // Normalize returns the length before scaling; 0 marks a cell without area.
        if (vtkMath::Normalize(n) == 0.0)
            n[0] = n[1] = n[2] = 0.0;
        normals->SetTuple(c, n);
    }
    // Makes the array the active cell normals of the caller's surface, replacing those set before.
    surface->GetCellData()->SetNormals(normals);
}

} // namespace korpo
} // namespace morva
