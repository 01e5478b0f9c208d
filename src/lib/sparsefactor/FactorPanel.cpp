#include "sparsefactor/FactorPanel.h"

#include "korpo/InstructionSetClones.h"

#include <algorithm>
#include <cstddef>
#include <vector>

// The supernodal solves are bound by arithmetic as much as by memory once the factor streams
// well: each has a copy for the processors with FMA and wide vectors, chosen when the library is
// loaded. The column solves keep one copy: the spectral shift-invert iterations on indefinite
// factors are sensitive to how their sums are rounded.

namespace morva {
namespace filters {
namespace detail {

namespace {

// sum[c] += sum_i column[i] * t[W i + c].
template <int W>
MORVA_ALWAYS_INLINE void AddDots(const double* column, const double* t, int m, double* sum)
{
    if (W == 1) {
        double s0 = 0.0;
#pragma omp simd reduction(+ : s0)
        for (int i = 0; i < m; ++i) {
            s0 += column[i] * t[i];
        }
        sum[0] += s0;
        return;
    }
    for (int i = 0; i < m; ++i) {
        const double l = column[i];
        for (int c = 0; c < W; ++c) {
            sum[c] += l * t[W * i + c];
        }
    }
}

// t (m x W) += X (m x nc, columns nr apart) ys (nc x W); four columns of X per sweep over t,
// so that t is read and written a quarter as often.
template <int W>
MORVA_ALWAYS_INLINE void MultiplyAdd(const double* x, int nr, int nc, const double* ys, double* t, int m)
{
    int j = 0;
    for (; j + 4 <= nc; j += 4) {
        const double* c0 = x + static_cast<std::size_t>(j) * nr;
        const double* c1 = c0 + nr;
        const double* c2 = c1 + nr;
        const double* c3 = c2 + nr;
        double y0[W], y1[W], y2[W], y3[W];
        for (int c = 0; c < W; ++c) {
            y0[c] = ys[W * j + c];
            y1[c] = ys[W * (j + 1) + c];
            y2[c] = ys[W * (j + 2) + c];
            y3[c] = ys[W * (j + 3) + c];
        }
        for (int i = 0; i < m; ++i) {
            for (int c = 0; c < W; ++c) {
                t[W * i + c] += c0[i] * y0[c] + c1[i] * y1[c] + c2[i] * y2[c] + c3[i] * y3[c];
            }
        }
    }
    for (; j < nc; ++j) {
        const double* c0 = x + static_cast<std::size_t>(j) * nr;
        double y0[W];
        for (int c = 0; c < W; ++c) {
            y0[c] = ys[W * j + c];
        }
        for (int i = 0; i < m; ++i) {
            for (int c = 0; c < W; ++c) {
                t[W * i + c] += c0[i] * y0[c];
            }
        }
    }
}

// ys (nc x W) -= X^T t, X as above, t (m x W); four columns of X per sweep over t.
template <int W>
MORVA_ALWAYS_INLINE void SubtractTransposed(const double* x, int nr, int nc, const double* t, int m, double* ys)
{
    int j = 0;
    for (; j + 4 <= nc; j += 4) {
        const double* c0 = x + static_cast<std::size_t>(j) * nr;
        const double* c1 = c0 + nr;
        const double* c2 = c1 + nr;
        const double* c3 = c2 + nr;
        double s0[W] = {}, s1[W] = {}, s2[W] = {}, s3[W] = {};
        if (W == 1) {
            double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
#pragma omp simd reduction(+ : a0, a1, a2, a3)
            for (int i = 0; i < m; ++i) {
                a0 += c0[i] * t[i];
                a1 += c1[i] * t[i];
                a2 += c2[i] * t[i];
                a3 += c3[i] * t[i];
            }
            s0[0] = a0;
            s1[0] = a1;
            s2[0] = a2;
            s3[0] = a3;
        } else {
            for (int i = 0; i < m; ++i) {
                for (int c = 0; c < W; ++c) {
                    const double ti = t[W * i + c];
                    s0[c] += c0[i] * ti;
                    s1[c] += c1[i] * ti;
                    s2[c] += c2[i] * ti;
                    s3[c] += c3[i] * ti;
                }
            }
        }
        for (int c = 0; c < W; ++c) {
            ys[W * j + c] -= s0[c];
            ys[W * (j + 1) + c] -= s1[c];
            ys[W * (j + 2) + c] -= s2[c];
            ys[W * (j + 3) + c] -= s3[c];
        }
    }
    for (; j < nc; ++j) {
        double sum[W] = {};
        AddDots<W>(x + static_cast<std::size_t>(j) * nr, t, m, sum);
        for (int c = 0; c < W; ++c) {
            ys[W * j + c] -= sum[c];
        }
    }
}

// Software prefetch of the factor's blocks ahead of a solve sweep. A surface's factor is mostly
// small supernodes of a few kilobytes each: too short for the hardware prefetcher to find the
// stream before the block ends, so each solve waited on memory at every block (measured at 81k
// points: a solve ran at a third of the machine's streaming rate). The cursor walks the blocks
// in the sweep's direction a fixed distance ahead of the block being read.
class BlockPrefetch
{
public:
    static constexpr std::ptrdiff_t Distance = 4096; // bytes ahead; 2-8 KiB measured alike
    static constexpr std::ptrdiff_t Line = 64;
    // Blocks from this size on (the separators near the root) are left to the hardware: their
    // columns are long streams, and a whole-block prefetch would also fetch the unused upper
    // triangle of their diagonal block (measured a few per cent faster at 164k points).
    static constexpr std::ptrdiff_t Large = 32768;

    explicit BlockPrefetch(const SparseLdlFactor::Supernodes& b)
        : Base(reinterpret_cast<const char*>(b.Values)),
          Size(static_cast<std::ptrdiff_t>(sizeof(double)) * static_cast<std::ptrdiff_t>(b.ValueStart[b.Count]))
    {
    }

    // Before reading the block [begin, end) of a sweep towards higher addresses.
    void Forward(const double* begin, const double* end)
    {
        if (Bytes(begin, end) >= Large) {
            return;
        }
        // offsets in the values, so that no address outside them is ever formed
        const std::ptrdiff_t to = std::min(this->Size, this->Offset(end) + Distance);
        this->Cursor = std::max(this->Cursor, this->Offset(begin));
        for (; this->Cursor < to; this->Cursor += Line) {
            __builtin_prefetch(this->Base + this->Cursor, 0, 3);
        }
    }

    // Before reading the block [begin, end) of a sweep towards lower addresses.
    void Backward(const double* begin, const double* end)
    {
        if (Bytes(begin, end) >= Large) {
            return;
        }
        const std::ptrdiff_t from = std::max<std::ptrdiff_t>(0, this->Offset(begin) - Distance);
        this->Cursor = std::min(this->Cursor, this->Offset(end));
        while (this->Cursor > from) {
            this->Cursor = std::max<std::ptrdiff_t>(0, this->Cursor - Line);
            __builtin_prefetch(this->Base + this->Cursor, 0, 3);
        }
    }

    void StartBackward() { this->Cursor = this->Size; }

private:
    static std::ptrdiff_t Bytes(const double* begin, const double* end)
    {
        return static_cast<std::ptrdiff_t>(sizeof(double)) * (end - begin);
    }
    std::ptrdiff_t Offset(const double* p) const { return reinterpret_cast<const char*>(p) - this->Base; }

    const char* Base;
    std::ptrdiff_t Size; // bytes
    std::ptrdiff_t Cursor = 0;
};

// L L^T by dense column blocks: each block's rows below its own columns are gathered once
// into a contiguous panel, so the inner loops run over contiguous memory. The forward sweep
// visits the `count` supernodes `visit` (ascending), or all when `visit` is null.
template <int W>
MORVA_ALWAYS_INLINE void SolveSupernodal(const SparseLdlFactor& factor, double* y, const int* visit, int count)
{
    const SparseLdlFactor::Supernodes& b = factor.GetSupernodes();
    const double* inverse = factor.InverseDiagonal();
    std::vector<double> below(static_cast<std::size_t>(b.MaxRowsBelow) * W);
    double* t = below.data();
    BlockPrefetch prefetch(b);
    if (visit == nullptr) {
        count = b.Count;
    }
    for (int q = 0; q < count; ++q) {
        const int s = visit == nullptr ? q : visit[q];
        const int k1 = b.FirstColumn[s];
        const int nc = b.FirstColumn[s + 1] - k1;
        const int nr = b.RowStart[s + 1] - b.RowStart[s];
        const int m = nr - nc;
        const double* x = b.Values + b.ValueStart[s];
        const int* rows = b.Rows + b.RowStart[s] + nc;
        double* ys = y + W * static_cast<vtkIdType>(k1);
        bool zero = true;
        for (int k = 0; k < nc * W && zero; ++k) {
            zero = ys[k] == 0.0;
        }
        if (zero) {
            continue; // unit heat fills the rows below its source only along the elimination tree
        }
        prefetch.Forward(x, x + static_cast<std::size_t>(nr) * nc);
        for (int j = 0; j < nc; ++j) {
            const double* column = x + static_cast<std::size_t>(j) * nr;
            double yj[W];
            for (int c = 0; c < W; ++c) {
                yj[c] = ys[W * j + c] *= inverse[k1 + j];
            }
            for (int i = j + 1; i < nc; ++i) {
                for (int c = 0; c < W; ++c) {
                    ys[W * i + c] -= column[i] * yj[c];
                }
            }
        }
        if (m == 0) {
            continue;
        }
        std::fill(t, t + static_cast<std::size_t>(m) * W, 0.0);
        MultiplyAdd<W>(x + nc, nr, nc, ys, t, m);
        for (int i = 0; i < m; ++i) {
            double* yi = y + W * static_cast<vtkIdType>(rows[i]);
            for (int c = 0; c < W; ++c) {
                yi[c] -= t[W * i + c];
            }
        }
    }
    prefetch.StartBackward();
    for (int s = b.Count - 1; s >= 0; --s) {
        const int k1 = b.FirstColumn[s];
        const int nc = b.FirstColumn[s + 1] - k1;
        const int nr = b.RowStart[s + 1] - b.RowStart[s];
        const int m = nr - nc;
        const double* x = b.Values + b.ValueStart[s];
        const int* rows = b.Rows + b.RowStart[s] + nc;
        double* ys = y + W * static_cast<vtkIdType>(k1);
        prefetch.Backward(x, x + static_cast<std::size_t>(nr) * nc);
        if (m > 0) {
            for (int i = 0; i < m; ++i) {
                const double* yi = y + W * static_cast<vtkIdType>(rows[i]);
                for (int c = 0; c < W; ++c) {
                    t[W * i + c] = yi[c];
                }
            }
            SubtractTransposed<W>(x + nc, nr, nc, t, m, ys);
        }
        for (int j = nc - 1; j >= 0; --j) {
            double sum[W] = {};
            AddDots<W>(x + static_cast<std::size_t>(j) * nr + j + 1, ys + W * (j + 1), nc - j - 1, sum);
            for (int c = 0; c < W; ++c) {
                ys[W * j + c] = (ys[W * j + c] - sum[c]) * inverse[k1 + j];
            }
        }
    }
}

// L D L^T by columns.
template <int W>
MORVA_ALWAYS_INLINE void SolveColumns(const SparseLdlFactor& factor, double* y)
{
    const vtkIdType Size = factor.GetSize();
    const int* outer = factor.Outer();
    const int* inner = factor.Inner();
    const double* values = factor.Entries();
    const double* inverseDiagonal = factor.InverseDiagonal();
    for (vtkIdType j = 0; j < Size; ++j) {
        // A local copy of row j tells the compiler that the updated rows cannot alias it.
        double yj[W];
        bool zero = true;
        for (int c = 0; c < W; ++c) {
            yj[c] = y[W * j + c];
            zero = zero && yj[c] == 0.0;
        }
        if (zero) {
            continue; // unit heat fills the rows below its source only along the elimination tree
        }
        const int end = outer[j + 1];
        for (int p = outer[j]; p < end; ++p) {
            double* yi = y + W * static_cast<vtkIdType>(inner[p]);
            const double l = values[p];
            for (int c = 0; c < W; ++c) {
                yi[c] -= l * yj[c];
            }
        }
    }
    for (vtkIdType j = 0; j < Size; ++j) {
        const double inverse = inverseDiagonal[j];
        for (int c = 0; c < W; ++c) {
            y[W * j + c] *= inverse;
        }
    }
    for (vtkIdType j = Size - 1; j >= 0; --j) {
        double* yj = y + W * j;
        double sum[W];
        for (int c = 0; c < W; ++c) {
            sum[c] = yj[c];
        }
        const int end = outer[j + 1];
        for (int p = outer[j]; p < end; ++p) {
            const double* yi = y + W * static_cast<vtkIdType>(inner[p]);
            const double l = values[p];
            for (int c = 0; c < W; ++c) {
                sum[c] -= l * yi[c];
            }
        }
        for (int c = 0; c < W; ++c) {
            yj[c] = sum[c];
        }
    }
}

template <int W>
void SolveColumnsOnce(const SparseLdlFactor& factor, double* y)
{
    SolveColumns<W>(factor, y);
}

MORVA_INSTRUCTION_SET_CLONES void SolveSupernodal1(const SparseLdlFactor& factor, double* y, const int* visit,
                                                   int count)
{
    SolveSupernodal<1>(factor, y, visit, count);
}

MORVA_INSTRUCTION_SET_CLONES void SolveSupernodal2(const SparseLdlFactor& factor, double* y, const int* visit,
                                                   int count)
{
    SolveSupernodal<2>(factor, y, visit, count);
}

MORVA_INSTRUCTION_SET_CLONES void SolveSupernodal4(const SparseLdlFactor& factor, double* y, const int* visit,
                                                   int count)
{
    SolveSupernodal<4>(factor, y, visit, count);
}

MORVA_INSTRUCTION_SET_CLONES void SolveSupernodal8(const SparseLdlFactor& factor, double* y, const int* visit,
                                                   int count)
{
    SolveSupernodal<8>(factor, y, visit, count);
}

} // namespace

template <int W>
void FactorPanel::Solve(double* y, const int* visit, int count) const
{
    static_assert(W == 1 || W == 2 || W == 4 || W == 8, "panel widths are 1, 2, 4 or 8");
    if (!this->Factor.IsSupernodal()) {
        SolveColumnsOnce<W>(this->Factor, y);
        return;
    }
    // The clones are plain functions: a template cannot carry several instruction-set copies.
    if constexpr (W == 1)
        SolveSupernodal1(this->Factor, y, visit, count);
    else if constexpr (W == 2)
        SolveSupernodal2(this->Factor, y, visit, count);
    else if constexpr (W == 4)
        SolveSupernodal4(this->Factor, y, visit, count);
    else
        SolveSupernodal8(this->Factor, y, visit, count);
}

template <int W>
void FactorPanel::SolvePermuted(double* y) const
{
    this->Solve<W>(y, nullptr, 0);
}

template <int W>
void FactorPanel::SolvePermutedFrom(double* y, const int* from, int count) const
{
    if (!this->Factor.IsSupernodal()) {
        this->Solve<W>(y, nullptr, 0);
        return;
    }
    const std::vector<int> path = this->PathsToRoot(from, count);
    this->Solve<W>(y, path.data(), static_cast<int>(path.size()));
}

std::vector<int> FactorPanel::PathsToRoot(const int* from, int count) const
{
    const SparseLdlFactor::Supernodes& b = this->Factor.GetSupernodes();
    const int* first = b.FirstColumn;
    const auto supernodeOf = [first, &b](int column) {
        return static_cast<int>(std::upper_bound(first, first + b.Count + 1, column) - first) - 1;
    };
    // The parent of a supernode is the one holding the first row below its own columns; paths
    // meet, so each walk stops at the first supernode already marked.
    std::vector<unsigned char> marked(static_cast<std::size_t>(b.Count), 0);
    int marks = 0;
    for (int k = 0; k < count; ++k) {
        for (int s = supernodeOf(from[k]); s >= 0 && !marked[s];) {
            marked[s] = 1;
            ++marks;
            const int nc = first[s + 1] - first[s];
            const int* rows = b.Rows + b.RowStart[s] + nc;
            const int* end = b.Rows + b.RowStart[s + 1];
            s = rows == end ? -1 : supernodeOf(*std::min_element(rows, end));
        }
    }
    std::vector<int> path;
    path.reserve(static_cast<std::size_t>(marks));
    for (int s = 0; s < b.Count; ++s) {
        if (marked[s]) {
            path.push_back(s);
        }
    }
    return path;
}

template void FactorPanel::SolvePermuted<1>(double* y) const;
template void FactorPanel::SolvePermuted<2>(double* y) const;
template void FactorPanel::SolvePermuted<4>(double* y) const;
template void FactorPanel::SolvePermuted<8>(double* y) const;
template void FactorPanel::SolvePermutedFrom<1>(double* y, const int* from, int count) const;
template void FactorPanel::SolvePermutedFrom<2>(double* y, const int* from, int count) const;
template void FactorPanel::SolvePermutedFrom<4>(double* y, const int* from, int count) const;
template void FactorPanel::SolvePermutedFrom<8>(double* y, const int* from, int count) const;

} // namespace detail
} // namespace filters
} // namespace morva
