#include "kriging/MixedPrecisionCholesky.h"

#include "kriging/KrigingKernel.h"
#include "kriging/TiledCholesky.h"

#include <Eigen/Cholesky>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace morva {

namespace {

// Below this order the O(m^2) passes are too short to pay for waking the threads.
constexpr Eigen::Index kParallelOrder = 1024;

// Products allowed before giving up; with the factor's floor on the condition each step gains
// about two digits, so a converging solve needs well under ten.
constexpr int kMaxProducts = 30;

// A product computed from the points rounds each of its terms: the true residual of a solution
// as good as a double factorisation's can stay a few times above eps |S| |x| (the double
// factor's own does too). Once the iterations have met the tolerance, the true residual is
// accepted up to this many times it; asking for less only spends the products and declines.
constexpr double kRoundingFactor = 8.0;

using FloatMatrix = Eigen::MatrixXf;

// The lower triangle of s rounded to single precision (the rest of f is not read).
void roundLower(const Eigen::Ref<const Eigen::MatrixXd>& s, FloatMatrix& f)
{
    const Eigen::Index m = s.rows();
#pragma omp parallel for schedule(dynamic, 32) if (m >= kParallelOrder)
    for (Eigen::Index j = 0; j < m; ++j)
        f.col(j).tail(m - j) = s.col(j).tail(m - j).cast<float>();
}

// Row j's dot product with stored column j, and its scatter into the rows below, for the d
// columns of x at once (one pass over the stored column).
template <int D>
void columnProduct(const double* column, const double* x, double* y, Eigen::Index m, Eigen::Index j)
{
    double xj[D], dot[D];
    for (int c = 0; c < D; ++c) {
        xj[c] = x[c * m + j];
        dot[c] = column[j] * xj[c];
    }
    for (Eigen::Index i = j + 1; i < m; ++i) {
        const double a = column[i];
        for (int c = 0; c < D; ++c) {
            dot[c] += a * x[c * m + i];
            y[c * m + i] += a * xj[c];
        }
    }
    for (int c = 0; c < D; ++c)
        y[c * m + j] += dot[c];
}

// y = S x, S held in the lower triangle of s. The scattered parts go to one accumulator per
// thread, summed at the end.
void symmetricProduct(const Eigen::Ref<const Eigen::MatrixXd>& s, const Eigen::MatrixXd& x, Eigen::MatrixXd& y,
                      std::vector<Eigen::MatrixXd>& partial)
{
    const Eigen::Index m = s.rows();
    const Eigen::Index d = x.cols();
    const bool parallel = m >= kParallelOrder;
    const int threads = parallel ? omp_get_max_threads() : 1;
    partial.resize(static_cast<std::size_t>(threads));
    for (Eigen::MatrixXd& p : partial)
        p.resize(m, d);
#pragma omp parallel num_threads(threads) if (parallel)
    {
        Eigen::MatrixXd& acc = partial[static_cast<std::size_t>(omp_get_thread_num())];
        acc.setZero();
#pragma omp for schedule(dynamic, 32)
        for (Eigen::Index j = 0; j < m; ++j) {
            const double* column = s.col(j).data();
            if (d == 3) {
                columnProduct<3>(column, x.data(), acc.data(), m, j);
            } else {
                for (Eigen::Index c = 0; c < d; ++c)
                    columnProduct<1>(column, x.col(c).data(), acc.col(c).data(), m, j);
            }
        }
    }
    y = partial[0];
    for (std::size_t t = 1; t < partial.size(); ++t)
        y += partial[t];
}

class FloatFactor
{
public:
    FloatFactor(Eigen::Ref<FloatMatrix> factor, bool lapack) : m_lapack(lapack), m_factor(factor) {}

    // Factorises the lower triangle in place; false when S is not definite in single precision.
    bool factorise(double oneNorm, double& reciprocalCondition)
    {
        const float anorm = static_cast<float>(oneNorm);
        if (m_lapack) {
            if (!TiledCholesky<float>::factorise(m_factor))
                return false;
            reciprocalCondition = TiledCholesky<float>::reciprocalCondition(m_factor, anorm);
            return true;
        }
        Eigen::LLT<Eigen::Ref<FloatMatrix>, Eigen::Lower> llt(m_factor);
        if (llt.info() != Eigen::Success)
            return false;
        reciprocalCondition = llt.rcond();
        return true;
    }

    // z = M^-1 r, M the product of the single precision factors. Each column is scaled to unit
    // size first: a residual far below one must not fall out of the single precision range.
    void apply(const Eigen::MatrixXd& r, Eigen::MatrixXd& z)
    {
        const Eigen::Index d = r.cols();
        Eigen::VectorXd scale(d);
        for (Eigen::Index c = 0; c < d; ++c) {
            const double largest = r.col(c).cwiseAbs().maxCoeff();
            scale(c) = largest > 0.0 ? largest : 1.0;
        }
        m_work = (r * scale.cwiseInverse().asDiagonal()).cast<float>();
        if (m_lapack) {
            TiledCholesky<float>::solve(m_factor, m_work.data(), static_cast<int>(m_work.outerStride()),
                                        static_cast<int>(d));
            z = m_work.cast<double>() * scale.asDiagonal();
            return;
        }
        const Eigen::Ref<const FloatMatrix> factor = m_factor;
        const auto l = factor.triangularView<Eigen::Lower>();
        l.solveInPlace(m_work);
        l.transpose().solveInPlace(m_work);
        z = m_work.cast<double>() * scale.asDiagonal();
    }

private:
    bool m_lapack;
    Eigen::Ref<FloatMatrix> m_factor;
    FloatMatrix m_work;
};

// Per column: the residual small enough, at the backward error of a double factorisation.
bool converged(const Eigen::MatrixXd& r, const Eigen::MatrixXd& x, double tolerance, Eigen::Index c)
{
    return r.col(c).cwiseAbs().maxCoeff() <= tolerance * x.col(c).cwiseAbs().maxCoeff();
}

// Columns are summed in this many interleaved groups, each into its own accumulator, and the
// groups added in order: the norm (and so the solvers' tolerances) is the same bits whatever
// the threads and their schedule.
constexpr Eigen::Index kNormGroups = 64;

template <typename Lower>
double lowerTriangleOneNorm(const Lower& lower)
{
    const Eigen::Index m = lower.rows();
    const Eigen::Index groups = m >= kParallelOrder ? kNormGroups : 1;
    Eigen::MatrixXd sums = Eigen::MatrixXd::Zero(m, groups);
#pragma omp parallel for schedule(dynamic, 1) if (groups > 1)
    for (Eigen::Index group = 0; group < groups; ++group) {
        auto own = sums.col(group);
        for (Eigen::Index j = group; j < m; j += groups) {
            const auto* column = lower.col(j).data();
            double sum = std::abs(double(column[j]));
            for (Eigen::Index i = j + 1; i < m; ++i) {
                const double a = std::abs(double(column[i]));
                sum += a;
                own(i) += a;
            }
            own(j) += sum;
        }
    }
    double largest = 0.0;
    for (Eigen::Index i = 0; i < m; ++i) {
        double row = 0.0;
        for (Eigen::Index group = 0; group < groups; ++group)
            row += sums(i, group);
        largest = std::max(largest, row);
    }
    return largest;
}

} // namespace

MixedPrecisionCholesky::Result MixedPrecisionCholesky::solve(const Eigen::Ref<const Eigen::MatrixXd>& s, double oneNorm,
                                                             Eigen::Ref<Eigen::MatrixXd> b, bool lapack)
{
    const Eigen::Index m = s.rows();
    if (m == 0 || b.cols() == 0 || !(oneNorm > 0.0) || !std::isfinite(oneNorm))
        return Result();
    FloatMatrix lower(m, m);
    adviseHugePages(lower.data(), sizeof(float) * static_cast<std::size_t>(lower.size()));
    roundLower(s, lower);
    std::vector<Eigen::MatrixXd> partial;
    return solve(
        lower, oneNorm, [&](const Eigen::MatrixXd& x, Eigen::MatrixXd& y) { symmetricProduct(s, x, y, partial); }, b,
        lapack);
}

double MixedPrecisionCholesky::symmetricOneNorm(const Eigen::Ref<const Eigen::MatrixXf>& lower)
{
    return lowerTriangleOneNorm(lower);
}

double MixedPrecisionCholesky::symmetricOneNorm(const Eigen::Ref<const Eigen::MatrixXd>& lower)
{
    return lowerTriangleOneNorm(lower);
}

MixedPrecisionCholesky::Result MixedPrecisionCholesky::solve(Eigen::Ref<Eigen::MatrixXf> lower, double oneNorm,
                                                             const Product& product, Eigen::Ref<Eigen::MatrixXd> b,
                                                             bool lapack)
{
    Result result;
    const Eigen::Index m = lower.rows();
    const Eigen::Index d = b.cols();
    if (m == 0 || d == 0 || lower.cols() != m || b.rows() != m || !(oneNorm > 0.0) || !std::isfinite(oneNorm))
        return result;
    FloatFactor factor(lower, lapack);
    double rcond = 0.0;
    if (!factor.factorise(oneNorm, rcond))
        return result;
    result.reciprocalCondition = rcond;
    if (!(rcond >= kMinReciprocalCondition))
        return result;

    // A backward error of eps |S| |x|: what a double factorisation reaches on these systems,
    // and below the sqrt(m) eps |S| |x| bound usually quoted for it.
    const double tolerance = std::numeric_limits<double>::epsilon() * oneNorm;
    const Eigen::MatrixXd rhs = b;
    Eigen::MatrixXd x = Eigen::MatrixXd::Zero(m, d);
    Eigen::MatrixXd r = rhs, z, p, q;
    // A zero column of b has the solution zero: it takes no part in the iterations.
    std::vector<bool> active(static_cast<std::size_t>(d));
    bool any = false;
    for (Eigen::Index c = 0; c < d; ++c)
        any |= (active[static_cast<std::size_t>(c)] = !(rhs.col(c).array() == 0.0).all());
    if (!any) {
        b.setZero();
        result.solved = true;
        return result;
    }
    // Conjugate gradients, restarted from the true residual: a column is done when its true
    // residual meets the tolerance, not the recurrence's, which drifts below it.
    while (any && result.products < kMaxProducts) {
        factor.apply(r, z);
        p = z;
        Eigen::VectorXd rz = (r.array() * z.array()).colwise().sum().transpose();
        while (result.products < kMaxProducts) {
            product(p, q);
            ++result.products;
            for (Eigen::Index c = 0; c < d; ++c) {
                if (!active[static_cast<std::size_t>(c)])
                    continue;
                const double curvature = p.col(c).dot(q.col(c));
                if (!(curvature > 0.0))
                    return result; // not definite in double precision, or stagnated on rounding
                const double alpha = rz(c) / curvature;
                x.col(c) += alpha * p.col(c);
                r.col(c) -= alpha * q.col(c);
            }
            any = false;
            for (Eigen::Index c = 0; c < d; ++c)
                any |= (active[static_cast<std::size_t>(c)] =
                            active[static_cast<std::size_t>(c)] && !converged(r, x, tolerance, c));
            if (!any)
                break;
            factor.apply(r, z);
            for (Eigen::Index c = 0; c < d; ++c) {
                if (!active[static_cast<std::size_t>(c)])
                    continue;
                const double next = r.col(c).dot(z.col(c));
                p.col(c) = z.col(c) + (next / rz(c)) * p.col(c);
                rz(c) = next;
            }
        }
        if (any)
            break; // out of products
        product(x, q);
        ++result.products;
        r = rhs - q;
        for (Eigen::Index c = 0; c < d; ++c)
            any |= (active[static_cast<std::size_t>(c)] = !converged(r, x, kRoundingFactor * tolerance, c));
        if (!any) {
            b = x;
            result.solved = true;
        }
    }
    return result;
}

} // namespace morva
