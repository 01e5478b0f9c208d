#include "deformation/vtkSegmentCellLocator.h"

#include <vtkDataSet.h>
#include <vtkIdList.h>
#include <vtkObjectFactory.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

vtkStandardNewMacro(vtkSegmentCellLocator);

namespace {

// At most this many bins along an axis; about this many bins per cell in all (a surface fills
// few of them: a segment meets few cells per bin it walks through).
constexpr int kMostBins = 512;
constexpr double kBinsPerCell = 8.0;
// The cell boxes are widened by this share of the data's size (and of its distance from the
// origin), so that a cell that a segment meets within the rounding of its computation is kept.
constexpr double kRelativeMargin = 1e-9;
// A cell goes into the bins within this share of a bin around its box too: the walk's rounding
// at a bin's faces and corners cannot lose it.
constexpr double kBinMargin = 1e-6;

// The part [enter, leave] of the segment p + t d, t in [0, 1], within the box (`inverse` holds
// 1 / d); false if none.
bool clip(const double p[3], const double d[3], const double inverse[3], const double box[6], double& enter,
          double& leave)
{
    enter = 0.0;
    leave = 1.0;
    for (int k = 0; k < 3; ++k) {
        const double lo = box[2 * k], hi = box[2 * k + 1];
        if (d[k] == 0.0) {
            if (p[k] < lo || p[k] > hi)
                return false;
            continue;
        }
        double t0 = (lo - p[k]) * inverse[k], t1 = (hi - p[k]) * inverse[k];
        if (t0 > t1)
            std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
        if (enter > leave)
            return false;
    }
    return true;
}

} // namespace

int vtkSegmentCellLocator::binOf(double x, int axis) const
{
    const double t = std::floor((x - this->Origin[axis]) / this->BinSize[axis]);
    if (!(t > 0.0))
        return 0;
    return t >= this->Bins[axis] - 1 ? this->Bins[axis] - 1 : static_cast<int>(t);
}

void vtkSegmentCellLocator::BuildLocator()
{
    this->FreeSearchStructure();
    if (!this->DataSet)
        return;
    const vtkIdType count = this->DataSet->GetNumberOfCells();
    double bounds[6];
    this->DataSet->GetBounds(bounds);
    double reach = this->DataSet->GetLength();
    for (double b : bounds)
        reach += std::abs(b);
    this->Margin = kRelativeMargin * reach;

    this->Boxes.resize(static_cast<std::size_t>(6 * count));
    for (vtkIdType c = 0; c < count; ++c) {
        double* box = &this->Boxes[static_cast<std::size_t>(6 * c)];
        this->DataSet->GetCellBounds(c, box);
        for (int k = 0; k < 3; ++k) {
            box[2 * k] -= this->Margin;
            box[2 * k + 1] += this->Margin;
        }
    }

    double extent[3];
    double volume = 1.0;
    for (int k = 0; k < 3; ++k) {
        this->Origin[k] = bounds[2 * k] - this->Margin;
        extent[k] = bounds[2 * k + 1] - bounds[2 * k] + 2.0 * this->Margin;
        volume *= extent[k];
    }
    const double side = std::cbrt(volume / (kBinsPerCell * static_cast<double>(std::max<vtkIdType>(count, 1))));
    for (int k = 0; k < 3; ++k) {
        const double wanted = side > 0.0 ? std::ceil(extent[k] / side) : 1.0;
        this->Bins[k] = static_cast<int>(std::clamp(wanted, 1.0, double(kMostBins)));
        this->BinSize[k] = extent[k] > 0.0 ? extent[k] / this->Bins[k] : 1.0;
    }

    const vtkIdType bins = static_cast<vtkIdType>(this->Bins[0]) * this->Bins[1] * this->Bins[2];
    this->BinStart.assign(static_cast<std::size_t>(bins + 1), 0);
    auto visitBins = [&](vtkIdType c, auto&& visit) {
        const double* box = &this->Boxes[static_cast<std::size_t>(6 * c)];
        int first[3], last[3];
        for (int k = 0; k < 3; ++k) {
            const double widen = kBinMargin * this->BinSize[k];
            first[k] = this->binOf(box[2 * k] - widen, k);
            last[k] = this->binOf(box[2 * k + 1] + widen, k);
        }
        int index[3];
        for (index[0] = first[0]; index[0] <= last[0]; ++index[0])
            for (index[1] = first[1]; index[1] <= last[1]; ++index[1])
                for (index[2] = first[2]; index[2] <= last[2]; ++index[2])
                    visit(this->binIndex(index));
    };
    for (vtkIdType c = 0; c < count; ++c)
        visitBins(c, [&](vtkIdType b) { ++this->BinStart[static_cast<std::size_t>(b + 1)]; });
    this->Occupied.assign(static_cast<std::size_t>(bins / 64 + 1), 0);
    for (std::size_t b = 0; b + 1 < this->BinStart.size(); ++b)
        if (this->BinStart[b + 1] > 0)
            this->Occupied[b / 64] |= std::uint64_t(1) << (b % 64);
    for (std::size_t b = 1; b < this->BinStart.size(); ++b)
        this->BinStart[b] += this->BinStart[b - 1];
    this->BinCells.resize(static_cast<std::size_t>(this->BinStart.back()));
    std::vector<vtkIdType> next(this->BinStart.begin(), this->BinStart.end() - 1);
    for (vtkIdType c = 0; c < count; ++c)
        visitBins(c, [&](vtkIdType b) { this->BinCells[static_cast<std::size_t>(next[b]++)] = c; });
    this->BuildTime.Modified();
}

void vtkSegmentCellLocator::FreeSearchStructure()
{
    this->Bins[0] = this->Bins[1] = this->Bins[2] = 0;
    this->Boxes.clear();
    this->BinStart.clear();
    this->BinCells.clear();
    this->Occupied.clear();
}

void vtkSegmentCellLocator::GenerateRepresentation(int, vtkPolyData*)
{
}

void vtkSegmentCellLocator::FindCellsAlongLine(const double p1[3], const double p2[3], double tolerance,
                                               vtkIdList* cells)
{
    cells->Reset();
    if (this->Bins[0] == 0)
        return;
    const double d[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
    const double inverse[3] = {1.0 / d[0], 1.0 / d[1], 1.0 / d[2]};
    double grid[6];
    for (int k = 0; k < 3; ++k) {
        grid[2 * k] = this->Origin[k];
        grid[2 * k + 1] = this->Origin[k] + this->Bins[k] * this->BinSize[k];
    }
    double enter, leave;
    if (!clip(p1, d, inverse, grid, enter, leave))
        return;

    // Each cell is looked at once per question: it is marked with the question's number.
    struct Marks
    {
        const vtkSegmentCellLocator* locator = nullptr;
        vtkMTimeType built = 0;
        std::vector<std::uint32_t> mark;
        std::uint32_t question = 0;
    };
    thread_local Marks threadMarks;
    Marks& seen = threadMarks;
    const auto cellCount = this->Boxes.size() / 6;
    if (seen.locator != this || seen.built != this->BuildTime.GetMTime() || seen.mark.size() != cellCount) {
        seen.locator = this;
        seen.built = this->BuildTime.GetMTime();
        seen.mark.assign(cellCount, 0);
        seen.question = 0;
    }
    if (++seen.question == 0) {
        std::fill(seen.mark.begin(), seen.mark.end(), 0);
        seen.question = 1;
    }
    // Plain copies: the walk below does not look up the thread's storage again per cell.
    std::uint32_t* const marks = seen.mark.data();
    const std::uint32_t question = seen.question;
    const double widen = std::max(tolerance, 0.0);
    auto look = [&](vtkIdType c) {
        std::uint32_t& mark = marks[c];
        if (mark == question)
            return;
        mark = question;
        double box[6];
        std::copy_n(&this->Boxes[static_cast<std::size_t>(6 * c)], 6, box);
        for (int k = 0; k < 3; ++k) {
            box[2 * k] -= widen;
            box[2 * k + 1] += widen;
        }
        double t0, t1;
        if (clip(p1, d, inverse, box, t0, t1))
            cells->InsertNextId(c);
    };

    // The bins the segment passes through, one face crossing at a time.
    int index[3], step[3];
    double next[3], delta[3];
    for (int k = 0; k < 3; ++k) {
        const double start = p1[k] + enter * d[k];
        index[k] = this->binOf(start, k);
        step[k] = d[k] > 0.0 ? 1 : (d[k] < 0.0 ? -1 : 0);
        if (step[k] == 0) {
            next[k] = delta[k] = HUGE_VAL;
            continue;
        }
        const double face = this->Origin[k] + (index[k] + (step[k] > 0 ? 1 : 0)) * this->BinSize[k];
        next[k] = (face - p1[k]) / d[k];
        delta[k] = this->BinSize[k] / std::abs(d[k]);
    }
    for (;;) {
        const auto b = static_cast<std::size_t>(this->binIndex(index));
        if (this->Occupied[b / 64] >> (b % 64) & 1u)
            for (vtkIdType m = this->BinStart[b]; m < this->BinStart[b + 1]; ++m)
                look(this->BinCells[static_cast<std::size_t>(m)]);
        const int k = next[0] <= next[1] ? (next[0] <= next[2] ? 0 : 2) : (next[1] <= next[2] ? 1 : 2);
        if (next[k] > leave)
            break;
        index[k] += step[k];
        if (index[k] < 0 || index[k] >= this->Bins[k])
            break;
        next[k] += delta[k];
    }
}
