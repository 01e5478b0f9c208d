// Spectral distances: the points are embedded by the smallest non-trivial eigenpairs of
// the cotangent Laplacian, and distances are Euclidean distances in that embedding.

#include "vtkMORVAFilters/vtkLaplacianPolyData.h"
#include "vtkMORVAFilters/vtkSurfaceDistance.h"
#include "vtkMORVAFilters/vtkSurfaceDistanceInternals.h"

#include <Eigen/Eigenvalues>
#include <Spectra/SymEigsShiftSolver.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

using SparseMatrix = vtkSurfaceDistance::Internals::SparseMatrix;

// Element-wise passes over fewer entries than this run on the calling thread: waking a
// team costs more than the pass (a source map touches one column only).
constexpr Eigen::Index ParallelEntries = Eigen::Index(1) << 18;

// Eigenvalues below this are the Laplacian's constant mode, lifted only by its tiny
// diagonal shift; they carry no geometry.
constexpr double NullEigenvalue = 1e-5;

// Shift-and-invert operator (L - sigma I)^-1 over a sparse LDLT factorisation. Asking the
// Lanczos iteration for the largest eigenvalues of this operator converges in a few
// restarts on the smallest ones of L, where iterating on L itself stalls on large meshes
// because the low end of its spectrum is tightly clustered.
class ShiftInvertOperator
{
public:
    using Scalar = double;

    explicit ShiftInvertOperator(const SparseMatrix& matrix) : Matrix(matrix) {}
    Eigen::Index rows() const { return Matrix.rows(); }
    Eigen::Index cols() const { return Matrix.cols(); }

    void set_shift(double sigma)
    {
        SparseMatrix shifted = Matrix;
        shifted.diagonal().array() -= sigma;
        // The shift may make it indefinite: the simplicial LDLT takes that, a Cholesky would not.
        if (!Factor.Compute(shifted)) {
            throw std::runtime_error("the factorisation of the shifted Laplacian failed: it is singular");
        }
        Work.resize(Matrix.rows());
    }

    void perform_op(const double* in, double* out) const
    {
        const morva::filters::detail::FactorPanel panel(Factor);
        const Eigen::Index n = Matrix.rows();
        for (Eigen::Index a = 0; a < n; ++a) {
            Work[panel.Permuted(a)] = in[a];
        }
        panel.SolvePermuted<1>(Work.data());
        for (Eigen::Index a = 0; a < n; ++a) {
            out[a] = Work[panel.Permuted(a)];
        }
    }

private:
    const SparseMatrix& Matrix;
    morva::filters::detail::SparseLdlFactor Factor;
    mutable Eigen::VectorXd Work; // the solver calls perform_op from one thread
};

// Eigenpairs of one connected piece, eigenvalues decreasing.
struct PieceEigenpairs
{
    Eigen::VectorXd Values;
    Eigen::MatrixXd Vectors;
};

// Points joined by triangles, each piece's ids ascending; a point of no triangle is a
// piece of its own.
std::vector<std::vector<vtkIdType>> ConnectedPieces(vtkIdType n, const std::vector<vtkIdType>& triangles)
{
    std::vector<vtkIdType> parent(static_cast<std::size_t>(n));
    for (vtkIdType i = 0; i < n; ++i) {
        parent[i] = i;
    }
    auto root = [&parent](vtkIdType i) {
        while (parent[i] != i) {
            parent[i] = parent[parent[i]];
            i = parent[i];
        }
        return i;
    };
    for (std::size_t t = 0; t + 2 < triangles.size(); t += 3) {
        for (int e = 1; e < 3; ++e) {
            const vtkIdType a = root(triangles[t]);
            const vtkIdType b = root(triangles[t + e]);
            if (a != b) {
                parent[std::max(a, b)] = std::min(a, b);
            }
        }
    }
    std::vector<std::vector<vtkIdType>> pieces;
    std::vector<vtkIdType> pieceOfRoot(static_cast<std::size_t>(n), -1);
    for (vtkIdType i = 0; i < n; ++i) {
        const vtkIdType r = root(i);
        if (pieceOfRoot[r] < 0) {
            pieceOfRoot[r] = static_cast<vtkIdType>(pieces.size());
            pieces.emplace_back();
        }
        pieces[pieceOfRoot[r]].push_back(i);
    }
    return pieces;
}

// The rows and columns of `ids` (ascending) of a fully stored matrix, its columns' rows sorted
// (as the Laplacian's are). Written straight in compressed form (the ids ascend, so each
// column's rows stay sorted, as the triplets' sort left them): the pieces are restricted
// side by side, and a list of triplets per piece, grown and sorted, made them wait on the
// allocator and on page faults.
SparseMatrix Restrict(const SparseMatrix& matrix, const std::vector<vtkIdType>& ids)
{
    std::vector<int> local(static_cast<std::size_t>(matrix.rows()), -1);
    for (std::size_t a = 0; a < ids.size(); ++a) {
        local[ids[a]] = static_cast<int>(a);
    }
    const auto size = static_cast<Eigen::Index>(ids.size());
    SparseMatrix piece(size, size);
    int* outer = piece.outerIndexPtr();
    outer[0] = 0;
    for (Eigen::Index a = 0; a < size; ++a) {
        int count = 0;
        for (SparseMatrix::InnerIterator it(matrix, static_cast<Eigen::Index>(ids[a])); it; ++it) {
            count += local[it.row()] >= 0;
        }
        outer[a + 1] = outer[a] + count;
    }
    piece.resizeNonZeros(outer[size]);
    int* inner = piece.innerIndexPtr();
    double* values = piece.valuePtr();
    for (Eigen::Index a = 0; a < size; ++a) {
        int place = outer[a];
        for (SparseMatrix::InnerIterator it(matrix, static_cast<Eigen::Index>(ids[a])); it; ++it) {
            const int row = local[it.row()];
            if (row >= 0) {
                inner[place] = row;
                values[place++] = it.value();
            }
        }
    }
    return piece;
}

// The nev smallest eigenpairs by shift-and-invert Lanczos with ncv vectors; false when the
// iteration did not converge.
bool SolveLanczos(const SparseMatrix& laplacian, Eigen::Index nev, Eigen::Index ncv, PieceEigenpairs& out)
{
    // A shift just below 0 keeps the shifted matrix positive definite and well away from
    // the first non-trivial eigenvalue, which is of the order of the mean diagonal over n.
    const Eigen::Index n = laplacian.rows();
    const double meanDiagonal = laplacian.diagonal().sum() / static_cast<double>(n);
    const double sigma = -1e-8 * std::max(meanDiagonal, 1e-300);
    ShiftInvertOperator op(laplacian);
    Spectra::SymEigsShiftSolver<ShiftInvertOperator> solver(op, nev, ncv, sigma);
    solver.init();
    const Eigen::Index converged =
        solver.compute(Spectra::SortRule::LargestMagn, 1000, 1e-10, Spectra::SortRule::LargestAlge);
    if (converged == 0) {
        return false;
    }
    out.Values = solver.eigenvalues();
    out.Vectors = solver.eigenvectors();
    return true;
}

// The nev smallest eigenpairs of a piece too small for the Lanczos iteration.
void SolveDense(const SparseMatrix& laplacian, Eigen::Index nev, PieceEigenpairs& out)
{
    const Eigen::MatrixXd dense(laplacian);
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(dense);
    out.Values = solver.eigenvalues().head(nev).reverse();
    out.Vectors = solver.eigenvectors().leftCols(nev).rowwise().reverse();
}

// The eigenpairs of one piece (`whole`: the piece is the whole surface); false when the
// iteration did not converge.
bool SolvePiece(const SparseMatrix& laplacian, const std::vector<vtkIdType>& points, bool whole, Eigen::Index nev,
                Eigen::Index ncv, PieceEigenpairs& out)
{
    const auto size = static_cast<Eigen::Index>(points.size());
    if (size < 2) {
        return true; // a point of no triangle has no geometry
    }
    if (whole) {
        return SolveLanczos(laplacian, nev, ncv, out);
    }
    const SparseMatrix piece = Restrict(laplacian, points);
    const Eigen::Index pieceNev = std::min(nev, size - 1);
    const Eigen::Index pieceNcv = std::min(size, 3 * pieceNev);
    if (pieceNcv < size) {
        return SolveLanczos(piece, pieceNev, pieceNcv, out);
    }
    SolveDense(piece, pieceNev, out);
    return true;
}

} // namespace

bool vtkSurfaceDistance::EnsureSpectral()
{
    Internals& in = *this->Internal;
    if (in.SpectralValid && in.SpectralSurfaceTime == this->Laplacian->GetSurfaceTime() &&
        in.SpectralPrecision == this->Precision) {
        return true;
    }
    return this->PrecomputeSpectral();
}

const Eigen::VectorXd& vtkSurfaceDistance::GetSpectralEigenValues() const
{
    static const Eigen::VectorXd none;
    return this->Internal->SpectralValid ? this->Internal->EigenValues : none;
}

bool vtkSurfaceDistance::PrecomputeSpectral()
{
    Internals& in = *this->Internal;
    in.SpectralValid = false;
    ++this->NumberOfPrecomputations;

    const SparseMatrix& laplacian = *this->Laplacian->GetLaplacian(true);
    const Eigen::Index n = laplacian.rows();
    const double budget = std::trunc(this->Precision / static_cast<double>(n));
    const Eigen::Index base = std::min<Eigen::Index>(n, 10);
    const Eigen::Index nev =
        budget < static_cast<double>(n) ? std::max(base, static_cast<Eigen::Index>(std::max(budget, 0.0))) : n;
    const Eigen::Index ncv = std::min(n, 3 * nev);
    if (!(nev <= n - 1 && nev < ncv && ncv <= n)) {
        std::ostringstream msg;
        msg << "Spectral distances need fewer eigenpairs than points: " << nev << " eigenpairs (" << ncv
            << " Lanczos vectors) were asked for a surface of " << n
            << " points; lower the precision or use the heat method.";
        return this->Fail(msg.str());
    }

    // Each connected piece has its own constant mode. Solved as one, the pieces' null modes
    // would fill the budget and leave the points of a piece without a usable eigenvector at
    // distance 0 from each other; so every piece is solved on its own, with the budget.
    const std::vector<std::vector<vtkIdType>> pieces =
        ConnectedPieces(static_cast<vtkIdType>(n), this->Laplacian->GetTriangleIds());
    // The pieces are independent: they are solved side by side, the largest first, each by one
    // thread, so the eigenpairs are those of the serial order bit for bit. Failures are raised
    // after the loop (an exception must not leave a parallel region), the first piece's first.
    std::vector<PieceEigenpairs> solved(pieces.size());
    std::vector<char> converged(pieces.size(), 1);
    std::vector<std::exception_ptr> raised(pieces.size());
    std::vector<std::size_t> largestFirst(pieces.size());
    std::iota(largestFirst.begin(), largestFirst.end(), std::size_t(0));
    std::stable_sort(largestFirst.begin(), largestFirst.end(),
                     [&pieces](std::size_t a, std::size_t b) { return pieces[a].size() > pieces[b].size(); });
    const auto pieceCount = static_cast<std::ptrdiff_t>(pieces.size());
#pragma omp parallel for schedule(dynamic, 1) if (pieceCount > 1)
    for (std::ptrdiff_t k = 0; k < pieceCount; ++k) {
        const std::size_t p = largestFirst[static_cast<std::size_t>(k)];
        try {
            converged[p] = SolvePiece(laplacian, pieces[p], pieces.size() == 1, nev, ncv, solved[p]);
        } catch (...) {
            raised[p] = std::current_exception();
        }
    }
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        if (raised[p]) {
            std::rethrow_exception(raised[p]);
        }
        if (!converged[p]) {
            return this->Fail("The eigen-solver of the spectral distances did not converge.");
        }
    }

    // Keep the non-null pairs of every piece, in decreasing order over all pieces.
    struct Pick
    {
        double Value;
        std::size_t Piece;
        Eigen::Index Column;
    };
    std::vector<Pick> picks;
    for (std::size_t p = 0; p < solved.size(); ++p) {
        for (Eigen::Index c = 0; c < solved[p].Values.size(); ++c) {
            if (solved[p].Values[c] >= NullEigenvalue) {
                picks.push_back({solved[p].Values[c], p, c});
            }
        }
    }
    if (picks.empty()) {
        return this->Fail("The eigen-solver of the spectral distances found no usable eigenpair.");
    }
    std::stable_sort(picks.begin(), picks.end(), [](const Pick& a, const Pick& b) { return a.Value > b.Value; });
    const auto kept = static_cast<Eigen::Index>(picks.size());
    in.EigenValues.resize(kept);
    std::vector<std::vector<Eigen::Index>> columns(pieces.size()); // each piece's kept columns, in order
    std::vector<std::vector<Eigen::Index>> places(pieces.size());
    for (Eigen::Index col = 0; col < kept; ++col) {
        const Pick& pick = picks[col];
        in.EigenValues[col] = pick.Value;
        columns[pick.Piece].push_back(pick.Column);
        places[pick.Piece].push_back(col);
    }
    in.SpectralPieces.clear();
    in.PieceOf.assign(static_cast<std::size_t>(n), -1);
    in.RowOf.assign(static_cast<std::size_t>(n), 0);
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        if (columns[p].empty()) {
            continue; // at the embedding's origin
        }
        Internals::SpectralPiece piece;
        piece.Points = pieces[p];
        piece.Kept = std::move(places[p]);
        piece.Vectors = solved[p].Vectors(Eigen::all, columns[p]);
        const int index = static_cast<int>(in.SpectralPieces.size());
        for (std::size_t a = 0; a < piece.Points.size(); ++a) {
            in.PieceOf[piece.Points[a]] = index;
            in.RowOf[piece.Points[a]] = static_cast<Eigen::Index>(a);
        }
        in.SpectralPieces.push_back(std::move(piece));
        solved[p] = PieceEigenpairs(); // each piece's solution is let go once kept
    }
    in.Embeddings[0].Valid = in.Embeddings[1].Valid = false;
    in.SpectralValid = true;
    in.SpectralSurfaceTime = this->Laplacian->GetSurfaceTime();
    in.SpectralPrecision = this->Precision;
    return true;
}

namespace {

// The points of a piece as one run of ids, or -1 when they are not consecutive.
vtkIdType FirstOfRun(const std::vector<vtkIdType>& points)
{
    return points.back() - points.front() + 1 == static_cast<vtkIdType>(points.size()) ? points.front() : -1;
}

// d(rows[a], cols[b]) = block(a, b); `rowRun` is the first of consecutive rows, or -1.
void Scatter(const Eigen::MatrixXd& block, const std::vector<vtkIdType>& rows, vtkIdType rowRun,
             const std::vector<Eigen::Index>& cols, Eigen::MatrixXd& d)
{
    for (Eigen::Index b = 0; b < block.cols(); ++b) {
        if (rowRun >= 0) {
            d.col(cols[b]).segment(rowRun, block.rows()) = block.col(b);
            continue;
        }
        for (Eigen::Index a = 0; a < block.rows(); ++a) {
            d(rows[a], cols[b]) = block(a, b);
        }
    }
}

// The products of one piece's points in the embedding (the products between pieces are zero),
// into d: all pairs of the piece, all its points against its sources (`cols`: their columns of
// d, `sources` indexed by them), or those sources against each other.
void PieceProducts(const vtkSurfaceDistance::Internals::SpectralPiece& piece, const Eigen::MatrixXd& embedding,
                   const std::vector<Eigen::Index>& rowOf, const std::vector<vtkIdType>& sources,
                   const std::vector<Eigen::Index>& cols, bool allPairs, bool allRows, Eigen::MatrixXd& d)
{
    const vtkIdType run = FirstOfRun(piece.Points);
    if (allPairs) {
        const auto size = static_cast<Eigen::Index>(piece.Points.size());
        if (run >= 0) {
            d.block(run, run, size, size).noalias() = embedding * embedding.transpose();
        } else {
            const std::vector<Eigen::Index> all(piece.Points.begin(), piece.Points.end());
            Scatter(embedding * embedding.transpose(), piece.Points, -1, all, d);
        }
        return;
    }
    if (cols.empty()) {
        return;
    }
    Eigen::MatrixXd picked(static_cast<Eigen::Index>(cols.size()), embedding.cols());
    std::vector<vtkIdType> pickedRows(cols.size());
    for (std::size_t b = 0; b < cols.size(); ++b) {
        picked.row(static_cast<Eigen::Index>(b)) = embedding.row(rowOf[sources[cols[b]]]);
        pickedRows[b] = static_cast<vtkIdType>(cols[b]);
    }
    if (allRows) {
        Scatter(embedding * picked.transpose(), piece.Points, run, cols, d);
    } else {
        Scatter(picked * picked.transpose(), pickedRows, -1, cols, d);
    }
}

} // namespace

void vtkSurfaceDistance::SpectralPass(const std::vector<vtkIdType>& sources, bool inverse, Eigen::MatrixXd& d)
{
    Internals& in = *this->Internal;
    const auto n = static_cast<Eigen::Index>(in.PieceOf.size());
    const auto pieceCount = in.SpectralPieces.size();

    // The embedding of each scaling is built once per eigen-decomposition: a source map or a
    // new set of chosen points then costs small products.
    Internals::Embedding& cached = in.Embeddings[inverse ? 1 : 0];
    if (!cached.Valid) {
        cached.Pieces.resize(pieceCount);
        cached.SquaredNorms.setZero(n);
        // The pieces side by side (their points are disjoint); a shortage is raised after the loop.
        std::vector<std::exception_ptr> raised(pieceCount);
        const auto pieces = static_cast<std::ptrdiff_t>(pieceCount);
#pragma omp parallel for schedule(dynamic, 1) if (pieces > 1 && n > ParallelEntries / 16)
        for (std::ptrdiff_t p = 0; p < pieces; ++p) {
            try {
                const Internals::SpectralPiece& piece = in.SpectralPieces[p];
                const auto k = static_cast<Eigen::Index>(piece.Kept.size());
                Eigen::VectorXd scale(k);
                for (Eigen::Index c = 0; c < k; ++c) {
                    const double lambda = in.EigenValues[piece.Kept[c]];
                    scale[c] = inverse ? 1.0 / lambda : 1.0 / std::sqrt(lambda);
                }
                Eigen::MatrixXd& points = cached.Pieces[p];
                points.noalias() = piece.Vectors * scale.asDiagonal();
                const Eigen::VectorXd norms = points.rowwise().squaredNorm();
                for (std::size_t a = 0; a < piece.Points.size(); ++a) {
                    cached.SquaredNorms[piece.Points[a]] = norms[static_cast<Eigen::Index>(a)];
                }
            } catch (...) {
                raised[p] = std::current_exception();
            }
        }
        for (const std::exception_ptr& e : raised) {
            if (e) {
                std::rethrow_exception(e);
            }
        }
        cached.Valid = true;
    }
    const Eigen::VectorXd& q = cached.SquaredNorms;

    const auto s = static_cast<Eigen::Index>(sources.size());
    Eigen::VectorXd pickedNorms(s);
    std::vector<std::vector<Eigen::Index>> sourcesOf(pieceCount); // columns of d, by piece
    for (Eigen::Index j = 0; j < s; ++j) {
        pickedNorms[j] = q[sources[j]];
        const int p = in.PieceOf[sources[j]];
        if (p >= 0) {
            sourcesOf[p].push_back(j);
        }
    }

    // Squared distances |e_i|^2 + |e_j|^2 - 2 e_i . e_j; the products are zero between pieces,
    // so they are taken piece by piece.
    const bool allPairs = sources.empty();
    const bool allRows = allPairs || d.rows() == n;
    const Eigen::VectorXd& rowNorms = allRows ? q : pickedNorms;
    const Eigen::VectorXd& colNorms = allPairs ? q : pickedNorms;
    if (pieceCount == 1 && static_cast<Eigen::Index>(in.SpectralPieces[0].Points.size()) == n) {
        // one piece of every point (most surfaces): its rows are the point ids, one product each
        const Eigen::MatrixXd& embedding = cached.Pieces[0];
        Eigen::MatrixXd picked(s, embedding.cols());
        for (Eigen::Index j = 0; j < s; ++j) {
            picked.row(j) = embedding.row(sources[j]);
        }
        if (allPairs) {
            d.noalias() = embedding * embedding.transpose();
        } else if (allRows) {
            d.noalias() = embedding * picked.transpose();
        } else {
            d.noalias() = picked * picked.transpose();
        }
    } else {
        // Zeroed on the threads: the matrix is fresh memory, its pages first touched here.
        const Eigen::Index zeroed = d.cols();
#pragma omp parallel for schedule(static) if (d.size() > ParallelEntries)
        for (Eigen::Index j = 0; j < zeroed; ++j) {
            d.col(j).setZero();
        }
        for (std::size_t p = 0; p < pieceCount; ++p) {
            PieceProducts(in.SpectralPieces[p], cached.Pieces[p], in.RowOf, sources, sourcesOf[p], allPairs, allRows,
                          d);
        }
    }
    const Eigen::Index cols = d.cols();
#pragma omp parallel for schedule(static) if (d.size() > ParallelEntries)
    for (Eigen::Index j = 0; j < cols; ++j) {
        d.col(j) = (rowNorms.array() + colNorms[j]) - 2.0 * d.col(j).array();
    }
    // Subtracting the smallest entry (a self distance, zero up to rounding) keeps every
    // square root real.
    const double smallest = d.minCoeff();
#pragma omp parallel for schedule(static) if (d.size() > ParallelEntries)
    for (Eigen::Index j = 0; j < cols; ++j) {
        d.col(j) = (d.col(j).array() - smallest).sqrt();
    }
}

bool vtkSurfaceDistance::ComputeSpectralDistances(const std::vector<vtkIdType>& sources, Eigen::MatrixXd& d)
{
    if (this->DistanceType != SPECTRAL_BLEND) {
        this->SpectralPass(sources, this->DistanceType == SPECTRAL, d);
        return true;
    }
    // Short distances follow the 1/sqrt(lambda) scaling, long ones the 1/lambda scaling.
    Eigen::MatrixXd inverse(d.rows(), d.cols());
    this->SpectralPass(sources, false, d);
    this->SpectralPass(sources, true, inverse);
    const double largest = inverse.size() ? inverse.maxCoeff() : 0.0;
    if (!(largest > 0.0)) {
        return true; // no long-range information: the 1/sqrt(lambda) distances stand
    }
    const Eigen::Index cols = d.cols();
#pragma omp parallel for schedule(static) if (d.size() > ParallelEntries)
    for (Eigen::Index j = 0; j < cols; ++j) {
        const auto weight = inverse.col(j).array() / largest; // expression, no temporary
        d.col(j) = (1.0 - weight) * d.col(j).array() + weight * inverse.col(j).array();
    }
    return true;
}
