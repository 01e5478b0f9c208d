#include "vtkMORVAFilters/HeatDivergence.h"

#include "korpo/InstructionSetClones.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The per-triangle arithmetic (a square root, two divisions) is most of a source's time after
// the solves: it runs in chunks, first the sums of a chunk of triangles in a loop without writes
// to shared points (so the roots and divisions of successive triangles overlap), then their
// addition to the points in order; with copies for newer instruction sets chosen at load.

namespace morva {
namespace filters {
namespace detail {

namespace {

constexpr int Chunk = 256; // triangles a chunk: its sums stay in the first-level cache (up to four columns)

// s (3 x count, rows Chunk apart) := the three edge sums of the triangles [first, first + count)
// for heat column c. A triangle without heat gets sums that are not numbers (0 times an infinite
// reciprocal), so the addition skips it as it skips a degenerate one.
template <int W>
MORVA_ALWAYS_INLINE void EdgeSums(const HeatDivergence::Surface& surface, const double* u, vtkIdType first, int count,
                                  int c, double* s)
{
    const vtkIdType* p = surface.Triangles + 3 * first;
    const double* en = surface.EdgeNormals + 9 * first;
    const double* we = surface.WeightedEdges + 9 * first;
    constexpr double smallest = std::numeric_limits<double>::min();
    constexpr double up = 0x1p600; // brings subnormal heat into range, exactly
    for (int k = 0; k < count; ++k) {
        double g0 = std::abs(u[W * p[3 * k] + c]);
        double g1 = std::abs(u[W * p[3 * k + 1] + c]);
        double g2 = std::abs(u[W * p[3 * k + 2] + c]);
        // Only the direction of the gradient counts: the heat is brought to [0, 1] by its largest
        // value, which keeps its squares from underflowing far from the source (where the heat
        // falls below 1e-154) and its reciprocal from overflowing (subnormal heat, scaled up
        // exactly first).
        const double gm = std::max(g0, std::max(g1, g2));
        const double scale = gm >= smallest ? 1.0 : up;
        const double gi = 1.0 / (gm * scale);
        g0 = g0 * scale * gi;
        g1 = g1 * scale * gi;
        g2 = g2 * scale * gi;
        const double* e = en + 9 * k;
        double x0 = g0 * e[0] + g1 * e[3] + g2 * e[6];
        double x1 = g0 * e[1] + g1 * e[4] + g2 * e[7];
        double x2 = g0 * e[2] + g1 * e[5] + g2 * e[8];
        const double xn = std::sqrt(x0 * x0 + x1 * x1 + x2 * x2);
        const double xi = 1.0 / (xn > 0.0 ? xn : 1.0); // a zero vector stays zero
        x0 *= xi;
        x1 *= xi;
        x2 *= xi;
        const double* w = we + 9 * k;
        s[k] = w[0] * x0 + w[1] * x1 + w[2] * x2;
        s[Chunk + k] = w[3] * x0 + w[4] * x1 + w[5] * x2;
        s[2 * Chunk + k] = w[6] * x0 + w[7] * x1 + w[8] * x2;
    }
}

template <int W>
MORVA_ALWAYS_INLINE void AddAll(const HeatDivergence::Surface& surface, const double* u, double* div)
{
    double sums[W][3 * Chunk];
    for (vtkIdType first = 0; first < surface.NumberOfTriangles; first += Chunk) {
        const int count = static_cast<int>(std::min<vtkIdType>(Chunk, surface.NumberOfTriangles - first));
        for (int c = 0; c < W; ++c) {
            EdgeSums<W>(surface, u, first, count, c, sums[c]);
        }
        const vtkIdType* p = surface.Triangles + 3 * first;
        for (int k = 0; k < count; ++k) {
            double* d0 = div + W * p[3 * k];
            double* d1 = div + W * p[3 * k + 1];
            double* d2 = div + W * p[3 * k + 2];
            for (int c = 0; c < W; ++c) {
                const double s0 = sums[c][k];
                const double s1 = sums[c][Chunk + k];
                const double s2 = sums[c][2 * Chunk + k];
                const double v0 = d0[c] + s2 - s1;
                const double v1 = d1[c] + s0 - s2;
                const double v2 = d2[c] + s1 - s0;
                if (!std::isnan(v0) && !std::isnan(v1) && !std::isnan(v2)) {
                    d0[c] = v0;
                    d1[c] = v1;
                    d2[c] = v2;
                }
            }
        }
    }
}

MORVA_INSTRUCTION_SET_CLONES void Add1(const HeatDivergence::Surface& surface, const double* u, double* div)
{
    AddAll<1>(surface, u, div);
}

MORVA_INSTRUCTION_SET_CLONES void Add2(const HeatDivergence::Surface& surface, const double* u, double* div)
{
    AddAll<2>(surface, u, div);
}

MORVA_INSTRUCTION_SET_CLONES void Add4(const HeatDivergence::Surface& surface, const double* u, double* div)
{
    AddAll<4>(surface, u, div);
}

MORVA_INSTRUCTION_SET_CLONES void Add8(const HeatDivergence::Surface& surface, const double* u, double* div)
{
    AddAll<8>(surface, u, div);
}

} // namespace

template <int W>
void HeatDivergence::Add(const Surface& surface, const double* u, double* div)
{
    static_assert(W == 1 || W == 2 || W == 4 || W == 8, "panel widths are 1, 2, 4 or 8");
    // The clones are plain functions: a template cannot carry several instruction-set copies.
    if constexpr (W == 1)
        Add1(surface, u, div);
    else if constexpr (W == 2)
        Add2(surface, u, div);
    else if constexpr (W == 4)
        Add4(surface, u, div);
    else
        Add8(surface, u, div);
}

template void HeatDivergence::Add<1>(const Surface&, const double*, double*);
template void HeatDivergence::Add<2>(const Surface&, const double*, double*);
template void HeatDivergence::Add<4>(const Surface&, const double*, double*);
template void HeatDivergence::Add<8>(const Surface&, const double*, double*);

} // namespace detail
} // namespace filters
} // namespace morva
