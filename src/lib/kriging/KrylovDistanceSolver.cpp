#include "kriging/KrylovDistanceSolver.h"

#include "kriging/DistanceOperator.h"
#include "kriging/DriftBasis.h"
#include "kriging/LoadAwareThreads.h"
#include "kriging/ThreadShare.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace morva {

namespace {

// Steps before a restart (the basis takes 2 x kRestart vectors of n x d). A restart also
// computes the residual from the points again, which the recurrence drifts away from.
constexpr int kRestart = 30;
// A column within the final margin whose residual has not halved over this many steps stops.
constexpr int kStall = 4;
// Products allowed before declining; a converging solve needs a few tens.
constexpr int kMaxProducts = 200;
// The true residual of a solution as good as a double factorisation's can stay a few times
// above eps |A| |w|: the products round their terms (as in MixedPrecisionCholesky).
constexpr double kRoundingFactor = 8.0;
// The whole system's residual at the end, as the other solvers from the points check it.
constexpr double kResidualFactor = 64.0;
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
// Drift columns: the constant and three coordinates.
constexpr Eigen::Index kDrift = 4;

double largest(const Eigen::Ref<const Eigen::VectorXd>& v)
{
    return v.size() == 0 ? 0.0 : v.cwiseAbs().maxCoeff();
}

// The system restricted to the vectors orthogonal to the drift columns: Pi A on the range of
// Pi, Pi the orthogonal projector, with its preconditioner, |A| (the largest row sum of absolute
// values; distances are not negative) and its counts.
class ProjectedSystem
{
public:
    ProjectedSystem(const detail::DriftBasis& q, const Eigen::MatrixXd& sources, const Eigen::ArrayXd& nuggets,
                    const SchwarzPreconditioner::Options& options)
        : m_q(q), m_a(sources, nuggets), m_m(sources, nuggets, options)
    {
        if (!m_m.valid())
            return;
        rowSums = product(Eigen::MatrixXd::Ones(sources.rows(), 1));
        norm = rowSums.cwiseAbs().maxCoeff() + 2.0 * nuggets.abs().maxCoeff();
    }

    /// False when the preconditioner cannot be built: nothing else is.
    bool valid() const { return m_m.valid(); }

    Eigen::MatrixXd project(const Eigen::MatrixXd& x) const
    {
        Eigen::MatrixXd t = detail::applyQTransposed(m_q, x);
        t.topRows(m_q.V.cols()).setZero();
        return detail::applyQ(m_q, t);
    }

    Eigen::MatrixXd product(const Eigen::MatrixXd& x)
    {
        ++products;
        return m_a.product(x);
    }

    // Restarted flexible GMRES for Pi A x = f from x = 0, the columns side by side (one product
    // for all). `ax` receives A x. False when a column did not converge within the products.
    bool solve(const Eigen::MatrixXd& f, Eigen::MatrixXd& x, Eigen::MatrixXd& ax);

    int products = 0;
    int iterations = 0;
    Eigen::VectorXd rowSums; ///< A 1
    double norm = 0.0;       ///< |A|

    /// Checks the whole system's residual, as the other solvers from the points do.
    bool acceptable(const Eigen::MatrixXd& residual, const Eigen::MatrixXd& w) const
    {
        const double tolerance = kResidualFactor * kEpsilon * norm;
        for (Eigen::Index c = 0; c < w.cols(); ++c)
            if (!(largest(residual.col(c)) <= tolerance * largest(w.col(c))) || !w.col(c).allFinite())
                return false;
        return true;
    }

private:
    bool done(const Eigen::Ref<const Eigen::VectorXd>& r, const Eigen::Ref<const Eigen::VectorXd>& x,
              double factor) const
    {
        return largest(r) <= factor * kEpsilon * norm * largest(x);
    }

    // One cycle of at most kRestart steps from residual r; x and r are updated for the columns in
    // `active`, which loses the columns whose recurrence residual meets the tolerance.
    void cycle(Eigen::MatrixXd& x, Eigen::MatrixXd& r, std::vector<char>& active);

    const detail::DriftBasis& m_q;
    DistanceOperator m_a;
    SchwarzPreconditioner m_m;
};

// One column's Hessenberg matrix, its Givens rotations and the rotated right-hand side.
struct ColumnState
{
    Eigen::MatrixXd h = Eigen::MatrixXd::Zero(kRestart + 1, kRestart);
    Eigen::VectorXd cs = Eigen::VectorXd::Zero(kRestart), sn = Eigen::VectorXd::Zero(kRestart);
    Eigen::VectorXd g = Eigen::VectorXd::Zero(kRestart + 1);
    std::vector<double> residuals; // largest entry of the residual after each step

    // Rotates column j of h (after its entries were set) and g.
    void rotate(int j)
    {
        for (int i = 0; i < j; ++i) {
            const double a = h(i, j), b = h(i + 1, j);
            h(i, j) = cs(i) * a + sn(i) * b;
            h(i + 1, j) = -sn(i) * a + cs(i) * b;
        }
        const double a = h(j, j), b = h(j + 1, j);
        const double rho = std::hypot(a, b);
        cs(j) = rho > 0.0 ? a / rho : 1.0;
        sn(j) = rho > 0.0 ? b / rho : 0.0;
        h(j, j) = rho;
        h(j + 1, j) = 0.0;
        g(j + 1) = -sn(j) * g(j);
        g(j) = cs(j) * g(j);
    }

    Eigen::VectorXd coefficients(int steps) const
    {
        return h.topLeftCorner(steps, steps).triangularView<Eigen::Upper>().solve(g.head(steps));
    }
};

void ProjectedSystem::cycle(Eigen::MatrixXd& x, Eigen::MatrixXd& r, std::vector<char>& active)
{
    const Eigen::Index n = r.rows();
    const Eigen::Index d = r.cols();
    std::vector<ColumnState> state(static_cast<std::size_t>(d));
    std::vector<Eigen::MatrixXd> v(1, Eigen::MatrixXd::Zero(n, d)), z, w;
    for (Eigen::Index c = 0; c < d; ++c) {
        const double beta = r.col(c).norm();
        if (!active[static_cast<std::size_t>(c)] || !(beta > 0.0)) {
            active[static_cast<std::size_t>(c)] = 0;
            continue;
        }
        state[static_cast<std::size_t>(c)].g(0) = beta;
        v[0].col(c) = r.col(c) / beta;
    }
    const Eigen::MatrixXd x0 = x, r0 = r;
    for (int j = 0; j < kRestart && products < kMaxProducts; ++j) {
        ThreadShare::refresh(); // side by side, the threads of the solves that ended
        Eigen::MatrixXd pz;
        m_m.apply(v[static_cast<std::size_t>(j)], pz);
        z.push_back(project(pz));
        w.push_back(project(product(z.back())));
        ++iterations;
        Eigen::MatrixXd next = w.back();
        bool any = false;
        for (Eigen::Index c = 0; c < d; ++c) {
            if (!active[static_cast<std::size_t>(c)]) {
                next.col(c).setZero();
                continue;
            }
            ColumnState& s = state[static_cast<std::size_t>(c)];
            // Classical Gram-Schmidt, twice: as stable as the modified one, in two passes.
            for (int pass = 0; pass < 2; ++pass)
                for (int i = 0; i <= j; ++i) {
                    const double hij = v[static_cast<std::size_t>(i)].col(c).dot(next.col(c));
                    s.h(i, j) += hij;
                    next.col(c) -= hij * v[static_cast<std::size_t>(i)].col(c);
                }
            const double norm = next.col(c).norm();
            s.h(j + 1, j) = norm;
            next.col(c) = norm > 0.0 ? Eigen::VectorXd(next.col(c) / norm) : Eigen::VectorXd::Zero(n);
            s.rotate(j);
            // The candidate and its residual from the products already made.
            const Eigen::VectorXd y = s.coefficients(j + 1);
            Eigen::VectorXd xc = x0.col(c), rc = r0.col(c);
            for (int i = 0; i <= j; ++i) {
                xc += y(i) * z[static_cast<std::size_t>(i)].col(c);
                rc -= y(i) * w[static_cast<std::size_t>(i)].col(c);
            }
            x.col(c) = xc;
            r.col(c) = rc;
            // Near the rounding of the products the recurrence can no longer lower the residual
            // they give: there a column stops once that has stalled within the final margin.
            const double now = largest(rc);
            const bool stalled = j >= kStall && now > 0.5 * s.residuals[static_cast<std::size_t>(j - kStall)] &&
                                 done(rc, xc, kRoundingFactor);
            s.residuals.push_back(now);
            if (done(rc, xc, 1.0) || stalled || norm == 0.0)
                active[static_cast<std::size_t>(c)] = 0;
            else
                any = true;
        }
        if (!any)
            return;
        v.push_back(std::move(next));
    }
}

bool ProjectedSystem::solve(const Eigen::MatrixXd& f, Eigen::MatrixXd& x, Eigen::MatrixXd& ax)
{
    const Eigen::Index d = f.cols();
    x = Eigen::MatrixXd::Zero(f.rows(), d);
    ax = x;
    Eigen::MatrixXd r = f;
    std::vector<char> pending(static_cast<std::size_t>(d));
    for (Eigen::Index c = 0; c < d; ++c)
        pending[static_cast<std::size_t>(c)] = largest(f.col(c)) > 0.0;
    while (products < kMaxProducts) {
        std::vector<char> active = pending;
        const Eigen::MatrixXd before = r;
        cycle(x, r, active);
        // The true residual, from the points: the recurrence's drifts below it.
        ax = product(x);
        r = f - project(ax);
        bool any = false, progress = false;
        for (Eigen::Index c = 0; c < d; ++c) {
            if (!pending[static_cast<std::size_t>(c)])
                continue;
            progress = progress || largest(r.col(c)) <= 0.5 * largest(before.col(c));
            pending[static_cast<std::size_t>(c)] = !done(r.col(c), x.col(c), kRoundingFactor);
            any = any || pending[static_cast<std::size_t>(c)];
        }
        if (!any)
            return true;
        // A cycle that halves no column's residual means the preconditioner does not serve this
        // system (nuggets that make it nearly singular): the factorisations will do better.
        if (!progress)
            return false;
    }
    return false;
}

void checkShapes(const Eigen::MatrixXd& sources, const Eigen::ArrayXd& nuggets, Eigen::Index rows, Eigen::Index extra)
{
    const Eigen::Index n = sources.rows();
    if (sources.cols() != 3 || nuggets.size() != n || rows != n + extra)
        throw std::invalid_argument("KrylovDistanceSolver: three-dimensional points, a nugget each and a right-hand "
                                    "side of as many rows as the system are needed");
}

} // namespace

KrylovDistanceSolver::Result KrylovDistanceSolver::solveWithDrift(const Eigen::MatrixXd& sources,
                                                                  const Eigen::ArrayXd& nuggets,
                                                                  Eigen::Ref<Eigen::MatrixXd> b,
                                                                  const SchwarzPreconditioner::Options& options)
{
    checkShapes(sources, nuggets, b.rows(), kDrift);
    const LoadAwareThreads threads;
    if (!(b.bottomRows(kDrift).array() == 0.0).all())
        throw std::invalid_argument("KrylovDistanceSolver: the drift rows of the right-hand side must be zero");
    Result result;
    const Eigen::Index n = sources.rows();
    if (n <= kDrift || b.cols() == 0)
        return result;
    Eigen::MatrixXd p(n, kDrift);
    p.col(0).setOnes();
    p.rightCols(3) = sources;
    const detail::DriftBasis q = detail::driftBasis(p);
    if (!(q.reciprocalCondition >= detail::kMinDriftReciprocalCondition))
        return result;
    ProjectedSystem system(q, sources, nuggets, options);
    if (!system.valid())
        return result;

    // The drift's least-squares part of y first: what is left, y0, is what the weights carry, and
    // the residual is judged against it, not against the affine part's size.
    const Eigen::MatrixXd c0 = detail::driftLeastSquares(q, b.topRows(n));
    const Eigen::MatrixXd y0 = detail::driftResidual(b.topRows(n), p, c0);
    Eigen::MatrixXd w, aw;
    const bool converged = system.solve(system.project(y0), w, aw);
    result.products = system.products;
    result.iterations = system.iterations;
    if (!converged)
        return result;
    const Eigen::MatrixXd left = y0 - aw;
    const Eigen::MatrixXd c = detail::driftLeastSquares(q, left);
    if (!system.acceptable(detail::driftResidual(left, p, c), w) || !c.allFinite())
        return result;
    b.topRows(n) = w;
    b.bottomRows(kDrift) = c0 + c;
    result.solved = true;
    return result;
}

KrylovDistanceSolver::Result KrylovDistanceSolver::solveWithoutDrift(const Eigen::MatrixXd& sources,
                                                                     const Eigen::ArrayXd& nuggets,
                                                                     Eigen::Ref<Eigen::MatrixXd> b,
                                                                     const SchwarzPreconditioner::Options& options)
{
    checkShapes(sources, nuggets, b.rows(), 0);
    const LoadAwareThreads threads;
    Result result;
    const Eigen::Index n = sources.rows();
    const Eigen::Index d = b.cols();
    if (n < 2 || d == 0)
        return result;
    const detail::DriftBasis q = detail::driftBasis(Eigen::MatrixXd::Ones(n, 1));
    ProjectedSystem system(q, sources, nuggets, options);
    if (!system.valid())
        return result;

    // Columns: y with the constant drift, then v = 1/n + u with 1^T u = 0 and a zero right-hand side.
    const double share = 1.0 / double(n);
    Eigen::MatrixXd f(n, d + 1);
    f.leftCols(d) = b;
    f.col(d) = -share * system.rowSums;
    Eigen::MatrixXd u, au;
    const bool converged = system.solve(system.project(f), u, au);
    result.products = system.products;
    result.iterations = system.iterations;
    if (!converged)
        return result;
    const Eigen::VectorXd v = u.col(d).array() + share;
    Eigen::MatrixXd left(n, d + 1);
    left.leftCols(d) = b - au.leftCols(d);
    left.col(d) = -(au.col(d) + share * system.rowSums);
    const Eigen::MatrixXd c = detail::driftLeastSquares(q, left); // 1 x (d + 1)
    const double cv = c(0, d);
    // cv = -1 / (1^T A^-1 1): far from zero for a sound system.
    if (!(std::abs(cv) > 0.0) || !std::isfinite(cv))
        return result;
    const Eigen::MatrixXd w = u.leftCols(d) - v * (c.leftCols(d) / cv);
    const Eigen::MatrixXd check = system.product(w);
    result.products = system.products;
    if (!system.acceptable(b - check, w))
        return result;
    b = w;
    result.solved = true;
    return result;
}

} // namespace morva
