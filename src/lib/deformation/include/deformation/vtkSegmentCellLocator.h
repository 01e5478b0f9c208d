#pragma once

#include <vtkAbstractCellLocator.h>

#include <cstdint>
#include <vector>

/**
 * A cell locator for one question: which cells a line segment may meet. The cells are sorted
 * into a uniform grid of bins; a segment walks the bins it passes through and keeps the cells
 * whose bounding boxes (slightly widened) it meets, each once. Once built it answers any
 * number of threads at once; each thread keeps one mark per cell, so that a question costs
 * what the segment walks through, not the number of cells.
 *
 * The other questions of vtkAbstractCellLocator are not answered (FindCell returns -1, the
 * intersections report none).
 */
class vtkSegmentCellLocator : public vtkAbstractCellLocator
{
public:
    static vtkSegmentCellLocator* New();
    vtkTypeMacro(vtkSegmentCellLocator, vtkAbstractCellLocator);

    void BuildLocator() override;
    void FreeSearchStructure() override;
    void GenerateRepresentation(int level, vtkPolyData* pd) override;

    void FindCellsAlongLine(const double p1[3], const double p2[3], double tolerance, vtkIdList* cells) override;

protected:
    vtkSegmentCellLocator() = default;
    ~vtkSegmentCellLocator() override = default;

private:
    vtkSegmentCellLocator(const vtkSegmentCellLocator&) = delete;
    void operator=(const vtkSegmentCellLocator&) = delete;

    vtkIdType binIndex(const int index[3]) const { return (index[0] * Bins[1] + index[1]) * Bins[2] + index[2]; }
    int binOf(double x, int axis) const;

    double Origin[3] = {0, 0, 0};
    double BinSize[3] = {1, 1, 1};
    int Bins[3] = {0, 0, 0};
    double Margin = 0.0;             // widening of the cell boxes
    std::vector<double> Boxes;       // 6 per cell: widened bounds
    std::vector<vtkIdType> BinStart; // cells of bin b: BinCells[BinStart[b] .. BinStart[b + 1])
    std::vector<vtkIdType> BinCells;
    std::vector<std::uint64_t> Occupied; // one bit per bin that holds cells: the walk reads little
};
