// Kriging benchmark: set-up, solve and evaluation of FieldWarp (Euclidean kernel with a linear
// drift) beside SciPy's RBFInterpolator (kernel "linear", degree 1, global) on the same points,
// SciPy's evaluation once serial (as the library runs it) and once split over as many processes
// as we have threads. Every side runs in its own fresh process and times each phase once (all
// cold); the sides take turns (ours, SciPy serial, SciPy split, then the next case), and each row
// carries the load average read when it ended. Then the solvers on one assembled system, and the
// evaluation's throughput against a plain loop of the same kernel and the square-root limit.
//
// Usage: kriging_bench [--n 1000,4000,8000] [--m 1000000] [--rounds 1] [--no-peer] [--no-split-peer]
//                      [--no-serial-peer] [--no-backends] [--no-eigen-solvers] [--no-throughput]
//        kriging_bench --surface N   (alone: time and peak memory of the surface kernel, N control
//                                     points on a sphere of about 10,000 vertices)
// OMP_NUM_THREADS sets the threads of both sides (OpenMP here, OpenBLAS and the split there);
// OPENBLAS_CORETYPE, when set, picks OpenBLAS's kernels on both sides (they share the library).

#include "kriging/DenseLuSolver.h"
#include "kriging/DriftCholeskySolver.h"
#include "kriging/EuclideanFieldEvaluator.h"
#include "kriging/FieldWarp.h"
#include "kriging/ImplicitDriftSolver.h"
#include "kriging/KrigingMorvaInterface.h"
#include "Roofline.h"

#include <Eigen/Core>

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkSphereSource.h>

#include <dlfcn.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>
#include "MachineInfo.h"

using morva::DenseLuSolver;
using morva::EuclideanFieldEvaluator;
using morva::FieldWarp;
using Clock = std::chrono::steady_clock;

namespace {

// The steady clock cannot jump back or forward with the system time, so an interval stays valid
// when the wall clock is adjusted during a run.
double seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// "1000,4000" gives {1000, 4000}, and an empty text gives an empty list, so the loops over it do
// nothing. std::stol throws on an item that does not start with a number, including the empty one
// between two adjacent commas.
std::vector<long> parseList(const char* text)
{
    std::vector<long> values;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        values.push_back(std::stol(item));
    return values;
}

// Points in a body-sized box (millimetres).
std::shared_ptr<Eigen::MatrixXd> boxPoints(long count, unsigned seed)
{
    // The generator is seeded from the argument alone, so the same count and seed give the same
    // points again and runs can be compared.
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto p = std::make_shared<Eigen::MatrixXd>(count, 3);
    const double size[3] = {1800.0, 600.0, 400.0};
    for (long i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c)
            (*p)(i, c) = size[c] * unit(random);
    return p;
}

// Target positions for the control points: a smooth displacement plus a 2 % stretch in x. The
// offsets are read from s and written to the copy, so the y and z terms see the original x and not
// the one just moved. A point at the origin moves by (0, 20, 0).
std::shared_ptr<Eigen::MatrixXd> displaced(const Eigen::MatrixXd& s)
{
    auto t = std::make_shared<Eigen::MatrixXd>(s);
    for (Eigen::Index i = 0; i < s.rows(); ++i) {
        (*t)(i, 0) += 30.0 * std::sin(s(i, 1) / 200.0) + 0.02 * s(i, 0);
        (*t)(i, 1) += 20.0 * std::cos(s(i, 0) / 300.0);
        (*t)(i, 2) += 10.0 * std::sin(s(i, 0) / 250.0 + s(i, 2) / 100.0);
    }
    return t;
}

// Eigen stores matrices by column by default; the copy into a row-major matrix puts x, y, z of a
// point side by side in the file. The file is raw doubles without a header (1000 points take
// 24,000 bytes), so a reader has to know the shape beforehand.
void writeRowMajor(const std::string& path, const Eigen::MatrixXd& m)
{
    const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> rows = m;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(rows.data()), static_cast<std::streamsize>(sizeof(double) * rows.size()));
}

// The caller sizes m first, because its rows and columns decide how much is read. On failure m
// keeps its old contents. A file longer than expected is not noticed.
bool readRowMajor(const std::string& path, Eigen::MatrixXd& m)
{
    Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> rows(m.rows(), m.cols());
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(rows.data()), static_cast<std::streamsize>(sizeof(double) * rows.size()));
    // One test covers both a file that did not open and one that is too short: a partial read sets
    // the stream's fail bit.
    if (!in)
        return false;
    m = rows;
    return true;
}

// The same system as the kriging's, assembled here for the backend comparison.
Eigen::MatrixXd system(const Eigen::MatrixXd& s)
{
    // Layout is [K P; Pᵀ 0], where K holds the pairwise distances and row i of P is (1, x, y, z)
    // of point i. For 1000 points the matrix is 1004 square. It is symmetric, with a zero
    // diagonal.
    const Eigen::Index n = s.rows();
    Eigen::MatrixXd a(n + 4, n + 4);
#pragma omp parallel for schedule(static)
    // Each thread fills its own columns, so no two threads write the same element, and the inner
    // loop runs down a column, which is contiguous in memory. Both triangles are computed, which
    // makes the work per column equal and suits the static schedule.
    for (Eigen::Index j = 0; j < n; ++j)
        for (Eigen::Index i = 0; i < n; ++i)
            a(i, j) = (s.row(i) - s.row(j)).norm();
    a.block(0, n, n, 1).setOnes();
    a.block(0, n + 1, n, 3) = s;
    a.block(n, 0, 4, n) = a.block(0, n, n, 4).transpose();
    // A new MatrixXd is uninitialised, so the corner has to be zeroed explicitly.
    a.bottomRightCorner(4, 4).setZero();
    return a;
}

std::string executableFolder()
{
    char path[4096];
    // readlink does not add a terminating zero, so the string is built from the returned length.
    // On failure the current folder stands in.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return ".";
    std::string p(path, static_cast<std::size_t>(length));
    return p.substr(0, p.find_last_of('/'));
}

// Peak resident memory of the process so far (VmHWM), and the current one (VmRSS), in MiB.
double statusMiB(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::stod(line.substr(std::string(key).size())) / 1024.0;
    return 0.0;
}

// The surface kernel on a sphere: n control points moved by a smooth field, solved and applied
// to every vertex. Peak memory is measured above the resident size before the set-up.
int surfaceBench(long n)
{
    auto sphere = vtkSmartPointer<vtkSphereSource>::New();
    sphere->SetRadius(300.0);
    // With 100 by 100 divisions the sphere has 98 rings of 100 vertices and two poles, 9802 in
    // total.
    sphere->SetThetaResolution(100);
    sphere->SetPhiResolution(100);
    sphere->Update();
    vtkSmartPointer<vtkPolyData> mesh = sphere->GetOutput();
    const vtkIdType vertices = mesh->GetNumberOfPoints();
    std::mt19937_64 random(11);
    std::vector<vtkIdType> ids(static_cast<std::size_t>(vertices));
    for (vtkIdType v = 0; v < vertices; ++v)
        ids[static_cast<std::size_t>(v)] = v;
    // Taking the first n entries of a shuffled list gives control points spread over the sphere
    // with no vertex picked twice; a repeated point would give the system two equal rows. This
    // needs n to be no larger than the vertex count.
    std::shuffle(ids.begin(), ids.end(), random);
    morva::KrigingMorvaInterface::Points source, target, all;
    for (long k = 0; k < n; ++k) {
        double p[3];
        mesh->GetPoint(ids[static_cast<std::size_t>(k)], p);
        source.emplace_back(p[0], p[1], p[2]);
        target.push_back(source.back() + Eigen::Vector3d(5.0 * std::sin(p[1] / 100.0), 3.0, 0.0));
    }
    for (vtkIdType v = 0; v < vertices; ++v) {
        double p[3];
        mesh->GetPoint(v, p);
        all.emplace_back(p[0], p[1], p[2]);
    }
    // Read after the mesh and the point lists exist, so their memory is not charged to the
    // kriging. The peak it is later subtracted from covers the whole life of the process, which is
    // why this mode runs alone.
    const double base = statusMiB("VmRSS:");
    const auto start = Clock::now();
    morva::KrigingMorvaInterface holder;
    holder.setup(source, target, {}, mesh, 1);
    holder.compute(false, 0.0);
    // Both times count from the same start, so the evaluation alone is the total minus this value.
    const double solved = seconds(start);
    holder.applyToPoints(all, all);
    const double total = seconds(start);
    std::printf("surface kernel: N %ld control points, %lld vertices, %d threads: set-up and solve %.2f s, "
                "with evaluation %.2f s, peak memory above start %.0f MiB\n",
                n, static_cast<long long>(vertices), omp_get_max_threads(), solved, total, statusMiB("VmHWM:") - base);
    return 0;
}

using morvabench::cpuModel;
using morvabench::loadAverage;

// The kernels OpenBLAS picked for this processor when it loaded ("-" without OpenBLAS), and
// the setting that can change them: it is read once, at load time, by both sides.
std::string openBlasCore()
{
    using CoreName = char* (*)();
    // The symbol is looked up at run time among the libraries already loaded, so the benchmark
    // links without OpenBLAS; the result is null when none of them exports it.
    const auto name = reinterpret_cast<CoreName>(dlsym(RTLD_DEFAULT, "openblas_get_corename"));
    const char* forced = std::getenv("OPENBLAS_CORETYPE");
    return std::string(name != nullptr ? name() : "-") + " (OPENBLAS_CORETYPE " +
           (forced != nullptr ? forced : "unset") + ")";
}

// The parent writes its inputs under these names and the child process and the tables read them
// back, so both ends must build the name here. The number is the control point count for "source"
// and "target", and the evaluation point count for "eval": source_1000.bin.
std::string caseName(const std::string& folder, const char* what, long n)
{
    return folder + "/" + what + "_" + std::to_string(n) + ".bin";
}

// Runs a command and reads its "key value" lines; empty when it failed.
std::map<std::string, std::string> runKeyValues(const std::string& command)
{
    // The command's standard output is parsed line by line while it runs; its error output is not
    // captured.
    std::map<std::string, std::string> values;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return values;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        // Splitting at the first space turns "setup 0.123000" into the key "setup" and the value
        // "0.123000". Lines without a space, or starting with one, are ignored, and a repeated key
        // keeps its last value.
        const std::size_t space = text.find(' ');
        if (space != std::string::npos && space > 0)
            values[text.substr(0, space)] = text.substr(space + 1); // the value may hold spaces
    }
    // A non-zero exit status discards what was already read, so callers can take an empty map as
    // failure and never see half a result.
    if (pclose(pipe) != 0)
        values.clear();
    return values;
}

// Our side in a fresh process: every phase once, on inputs the parent wrote.
int oursSide(const std::string& folder, long n, long m)
{
    auto source = std::make_shared<Eigen::MatrixXd>(n, 3);
    auto target = std::make_shared<Eigen::MatrixXd>(n, 3);
    auto points = std::make_shared<Eigen::MatrixXd>(m, 3);
    // Inputs are loaded before the first timer starts, so file reading is in none of the phases.
    // The exit code 1 makes the parent's runKeyValues return an empty map.
    if (!readRowMajor(caseName(folder, "source", n), *source) ||
        !readRowMajor(caseName(folder, "target", n), *target) || !readRowMajor(caseName(folder, "eval", m), *points))
        return 1;
    auto result = std::make_shared<Eigen::MatrixXd>(m, 3);
    FieldWarp warp(source, target, std::make_shared<Eigen::ArrayXd>(), false, true);
    auto start = Clock::now();
    if (!warp.setCtrlPt(source, target))
        return 1;
    const double setup = seconds(start);
    start = Clock::now();
    warp.solve();
    const double solve = seconds(start);
    start = Clock::now();
    if (!warp.transform(points, result))
        return 1;
    const double eval = seconds(start);
    // Written after the last timer has stopped. The name has to match the one main builds from its
    // tag, for example ours_1000_1000000.bin, or the parent finds no field to compare with.
    writeRowMajor(folder + "/ours_" + std::to_string(n) + "_" + std::to_string(m) + ".bin", *result);
    // These keys are the ones main and printSideRow look up, one to a line with a single space
    // after the key; renaming one here without the other makes value() return -1.
    std::printf("setup %.6f\nsolve %.6f\neval %.6f\nsolver %s\n", setup, solve, eval, warp.solverName().c_str());
    return 0;
}

// One benchmarked run: its label in the table, the key and value lines it printed, and where its
// field lies. An empty map of values means the run failed.
struct Side
{
    std::string name;
    std::map<std::string, std::string> values;
    std::string field; // file of the evaluated field
};

// A key that was not reported gives -1, which shows up in the table as a negative time instead of
// a believable zero.
double value(const Side& side, const char* key)
{
    const auto it = side.values.find(key);
    return it == side.values.end() ? -1.0 : std::stod(it->second);
}

// A failed side gets a short row. The field is passed as null for our own row, which leaves "-" in
// the diff column; the same mark appears when the side's field file cannot be read.
void printSideRow(long n, long m, const Side& side, double oursTotal, const Eigen::MatrixXd* oursField)
{
    if (side.values.empty()) {
        std::printf("| %6ld | %8ld | %-22s | failed |\n", n, m, side.name.c_str());
        return;
    }
    const double setup = value(side, "setup"), solve = value(side, "solve"), eval = value(side, "eval");
    const double total = setup + solve + eval;
    std::string diff = "-";
    if (oursField != nullptr) {
        Eigen::MatrixXd field(m, 3);
        if (readRowMajor(side.field, field)) {
            char text[32];
            // Largest difference in a single coordinate over the largest absolute coordinate of
            // our field: 0.0018 against 1800 prints 1.00e-06.
            std::snprintf(text, sizeof text, "%.2e",
                          (field - *oursField).cwiseAbs().maxCoeff() / oursField->cwiseAbs().maxCoeff());
            diff = text;
        }
    }
    // The ratio is this side's total over ours, so 2.0x means it took twice as long, and our own
    // row shows 1.0x.
    std::printf("| %6ld | %8ld | %-22s | %8.3f | %8.3f | %8.3f | %8.3f | %7.1fx | %9s | %s |\n", n, m,
                side.name.c_str(), setup, solve, eval, total, total / oursTotal, diff.c_str(), loadAverage().c_str());
    // Rows can be minutes apart; flushing shows each one as it ends even when the output goes to a
    // file or pipe.
    std::fflush(stdout);
}

// The solvers of the library on one assembled system, in turn (one cold run each).
void solverTable(const std::vector<long>& ns, const std::string& folder, bool lapack, bool eigen)
{
    using Precision = morva::DriftCholeskySolver::Precision;
    std::printf("\nSolve of the assembled (N + 4)-square system, s (each solver once, in turn, same process; "
                "LU: equilibration, factorisation, condition estimate; Cholesky: drift eliminated, reduced "
                "system factorised, condition estimate; mixed: reduced system factorised in single precision, "
                "conjugate gradients in double to the double solve's accuracy, products made in brackets; "
                "diff: largest difference of the mixed weights from the double Cholesky ones over their "
                "largest; from points: the same single precision solve from the points, its own single precision "
                "system built inside, the double one never, and its difference)\n");
    std::printf("| %6s | %10s | %10s | %10s | %10s | %14s | %9s | %14s | %9s | %-14s |\n", "N", "LU LAPACK", "LU Eigen",
                "Chol LAPACK", "Chol Eigen", "Chol mixed", "diff", "from points", "diff", "load");
    std::printf("|--------|------------|------------|------------|------------|----------------|-----------|"
                "----------------|-----------|----------------|\n");
    for (long n : ns) {
        Eigen::MatrixXd s(n, 3);
        if (!readRowMajor(caseName(folder, "source", n), s))
            continue;
        const Eigen::MatrixXd a = system(s);
        // The right-hand side has the target positions in the first n rows and zeros in the last
        // four, which belong to the side conditions on the weights. The three coordinates are
        // solved together as three columns.
        Eigen::MatrixXd b = Eigen::MatrixXd::Zero(n + 4, 3);
        Eigen::MatrixXd t(n, 3);
        readRowMajor(caseName(folder, "target", n), t);
        b.topRows(n) = t;
        // A solver that does not run keeps -1, and its column prints -1.000.
        double times[5] = {-1.0, -1.0, -1.0, -1.0, -1.0};
        Eigen::MatrixXd doubleWeights, mixedWeights;
        int products = 0;
        bool mixedRan = false;
        // The index encodes the solver: 0 and 1 are LU, 2 and 3 Cholesky, 4 mixed precision
        // Cholesky. In the first four an even index means LAPACK and an odd one Eigen. The mixed
        // run takes LAPACK when it is available and Eigen otherwise, so it is not skipped even
        // when the Eigen solvers are switched off.
        for (int k = 0; k < 5; ++k) {
            const bool useLapack = k == 4 ? lapack : k % 2 == 0;
            if (k != 4 && ((useLapack && !lapack) || (!useLapack && !eigen)))
                continue;
            const auto backend = useLapack ? DenseLuSolver::Backend::Lapack : DenseLuSolver::Backend::Eigen;
            // Each solver works in place, so it gets fresh copies, made before the clock starts.
            Eigen::MatrixXd m = a;
            Eigen::MatrixXd x = b;
            const auto start = Clock::now();
            if (k < 2) {
                DenseLuSolver::solveInPlace(m, x, backend);
            } else {
                const auto r = morva::DriftCholeskySolver::solveInPlace(m, x, 4, backend, 0.0,
                                                                        k == 4 ? Precision::Mixed : Precision::Double);
                if (k == 4) {
                    mixedRan = r.mixedPrecision;
                    products = r.products;
                }
            }
            times[k] = seconds(start);
            // The reference for both diff columns is the double precision Cholesky solution, from
            // LAPACK when that ran and from Eigen otherwise. When neither ran it stays empty and
            // the diffs print "-".
            if (k == 2 || (k == 3 && doubleWeights.size() == 0))
                doubleWeights = x;
            if (k == 4)
                mixedWeights = x;
        }
        char fromPoints[32] = "-";
        char pointsDiff[32] = "-";
        {
            Eigen::MatrixXd x = b;
            const auto start = Clock::now();
            // Takes the control points and not the assembled matrix, so the time includes building
            // whatever system it uses, unlike the other columns, where assembly is left out.
            const morva::ImplicitDriftSolver::Result r =
                morva::ImplicitDriftSolver::solve(s, Eigen::ArrayXd::Zero(n), x);
            const double time = seconds(start);
            // The products go in brackets after the time, as in "0.512 (14)". The "declined"
            // format has no place for the count; printf evaluates surplus arguments and ignores
            // them.
            std::snprintf(fromPoints, sizeof fromPoints, r.solved ? "%.3f (%d)" : "%.3f (declined)", time, r.products);
            if (r.solved && doubleWeights.size() > 0)
                std::snprintf(pointsDiff, sizeof pointsDiff, "%.2e",
                              (x - doubleWeights).cwiseAbs().maxCoeff() / doubleWeights.cwiseAbs().maxCoeff());
        }
        char mixed[32] = "-";
        // The solver reports whether it really worked in mixed precision; when it did not, the row
        // says "(double)" and gives no product count.
        if (times[4] >= 0.0)
            std::snprintf(mixed, sizeof mixed, mixedRan ? "%.3f (%d)" : "%.3f (double)", times[4], products);
        char diff[32] = "-";
        if (mixedWeights.size() > 0 && doubleWeights.size() > 0)
            std::snprintf(diff, sizeof diff, "%.2e",
                          (mixedWeights - doubleWeights).cwiseAbs().maxCoeff() / doubleWeights.cwiseAbs().maxCoeff());
        std::printf("| %6ld | %10.3f | %10.3f | %10.3f | %10.3f | %14s | %9s | %14s | %9s | %-14s |\n", n, times[0],
                    times[1], times[2], times[3], mixed, diff, fromPoints, pointsDiff, loadAverage().c_str());
        std::fflush(stdout);
    }
}

// Our evaluation, with exact and with refined square roots, against the plain vectorised loop
// of the same kernel (best of three warm runs each, in turn) and the square-root limit.
void throughputTable(const std::vector<long>& ns, const std::vector<long>& ms, const std::string& folder)
{
    // Measured once, before the rows, so all of them are compared with the same limit.
    const double roots = sqrtPeakGiga();
    const bool refined = EuclideanFieldEvaluator::refinedRootsAvailable();
    std::printf("\nEvaluation throughput, 10^9 kernel terms a second (best of three warm runs, the kernels in turn). "
                "Each exact term takes one square root: %.1f 10^9/s is the square-root limit measured here on %d "
                "threads. Refined roots: %s.\n",
                roots, omp_get_max_threads(), refined ? "AVX-512 estimate + 2 Goldschmidt steps" : "not on this CPU");
    std::printf("| %6s | %8s | %8s | %8s | %8s | %13s | %14s | %-14s |\n", "N", "M", "exact", "refined", "plain",
                "refined/exact", "exact/sqrt lim", "load");
    std::printf(
        "|--------|----------|----------|----------|----------|---------------|----------------|----------------|\n");
    for (long n : ns) {
        auto source = std::make_shared<Eigen::MatrixXd>(n, 3);
        auto target = std::make_shared<Eigen::MatrixXd>(n, 3);
        if (!readRowMajor(caseName(folder, "source", n), *source) ||
            !readRowMajor(caseName(folder, "target", n), *target))
            continue;
        FieldWarp warp(source, target, std::make_shared<Eigen::ArrayXd>(), false, true);
        if (!warp.setCtrlPt(source, target) || !warp.solve())
            continue;
        // The evaluator and the plain loop are both given the weights of this one solve, so their
        // timings are for the same sum.
        const Eigen::MatrixXd& w = warp.solution();
        EuclideanFieldEvaluator evaluator;
        evaluator.build(*source, w, true);
        // The plain loop takes one raw array per coordinate and per weight component, so the
        // points and the first n rows of weights are split up here, outside the timed part.
        std::vector<double> sx(n), sy(n), sz(n), w0(n), w1(n), w2(n);
        for (long j = 0; j < n; ++j) {
            sx[j] = (*source)(j, 0), sy[j] = (*source)(j, 1), sz[j] = (*source)(j, 2);
            w0[j] = w(j, 0), w1[j] = w(j, 1), w2[j] = w(j, 2);
        }
        for (long m : ms) {
            Eigen::MatrixXd p(m, 3);
            if (!readRowMajor(caseName(folder, "eval", m), p))
                continue;
            Eigen::MatrixXd result = Eigen::MatrixXd::Zero(m, 3);
            Eigen::MatrixXd plain = Eigen::MatrixXd::Zero(m, 3);
            // Start values larger than a real timing, so the first run replaces them. The refined
            // one keeps its start value when the processor lacks that path, and its columns then
            // print 0.
            double exact = 1e30, fast = 1e30, loop = 1e30;
            // Running the kernels in turn within each repetition spreads a change in machine load
            // over all of them, and the minimum drops the runs that were disturbed or still cold.
            for (int rep = 0; rep < 3; ++rep) {
                evaluator.setRoots(EuclideanFieldEvaluator::Roots::Exact);
                auto start = Clock::now();
                evaluator.evaluate(p, 0, result, 0, m, false);
                exact = std::min(exact, seconds(start));
                if (refined) {
                    evaluator.setRoots(EuclideanFieldEvaluator::Roots::Refined);
                    start = Clock::now();
                    evaluator.evaluate(p, 0, result, 0, m, false);
                    fast = std::min(fast, seconds(start));
                }
                start = Clock::now();
                // Columns of an Eigen matrix are contiguous, so each pointer addresses m
                // consecutive doubles.
                plainKernelSum(sx.data(), sy.data(), sz.data(), w0.data(), w1.data(), w2.data(), n, p.col(0).data(),
                               p.col(1).data(), p.col(2).data(), m, plain.col(0).data(), plain.col(1).data(),
                               plain.col(2).data());
                loop = std::min(loop, seconds(start));
            }
            // Kernel terms in billions: 4000 control points and 1,000,000 evaluation points make
            // 4.0. Evaluated in 0.5 s that is 8.0 a second, or 40 % of a square-root limit of 20.
            const double terms = double(n) * double(m) / 1e9;
            std::printf("| %6ld | %8ld | %8.2f | %8.2f | %8.2f | %12.2fx | %13.0f%% | %-14s |\n", n, m, terms / exact,
                        refined ? terms / fast : 0.0, terms / loop, refined ? exact / fast : 0.0,
                        100.0 * terms / exact / roots, loadAverage().c_str());
            std::fflush(stdout);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Both single-purpose modes leave before the option loop and before the restart further down.
    if (argc == 3 && std::string(argv[1]) == "--surface")
        return surfaceBench(std::stol(argv[2]));
    // This is how the benchmark calls itself: the parent starts the same program with a folder and
    // the two counts, and reads its output through runKeyValues.
    if (argc == 5 && std::string(argv[1]) == "--ours")
        return oursSide(argv[2], std::stol(argv[3]), std::stol(argv[4]));
    std::vector<long> ns = {1000, 4000, 8000};
    std::vector<long> ms = {1000000};
    int rounds = 1;
    bool peer = true, serialPeer = true, splitPeer = true, backends = true, throughput = true, eigenSolvers = true;
    // An option that takes a value is recognised only when another argument follows it. Unknown
    // arguments are passed over without a message, and a round count that is not a positive number
    // becomes 1.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--n" && i + 1 < argc)
            ns = parseList(argv[++i]);
        else if (arg == "--m" && i + 1 < argc)
            ms = parseList(argv[++i]);
        else if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--no-peer")
            peer = false;
        else if (arg == "--no-split-peer")
            splitPeer = false;
        else if (arg == "--no-serial-peer")
            serialPeer = false;
        else if (arg == "--no-backends")
            backends = false;
        else if (arg == "--no-throughput")
            throughput = false;
        else if (arg == "--no-eigen-solvers")
            eigenSolvers = false;
    }
    const int threads = omp_get_max_threads();
    // OpenBLAS (our LAPACK backend and the peer's) reads its thread count once, at load time;
    // the children inherit the environment.
    if (std::getenv("OPENBLAS_NUM_THREADS") == nullptr) {
        // The thread count is written to both variables, so OpenMP and OpenBLAS agree here and in
        // the children.
        const std::string t = std::to_string(threads);
        setenv("OPENBLAS_NUM_THREADS", t.c_str(), 1);
        setenv("OMP_NUM_THREADS", t.c_str(), 1);
        // Restarting the program makes OpenBLAS load again with the new environment; setting the
        // variable in the running process would come too late. The arguments are passed on
        // unchanged. The second time the variable exists, so the block is skipped and there is no
        // loop. If execv fails it returns, and the run goes on with the environment in place for
        // the children.
        execv("/proc/self/exe", argv);
    }

    char folderTemplate[] = "/tmp/kriging-bench-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable array and not a string literal.
    const std::string folder = mkdtemp(folderTemplate);
    const std::string self = "/proc/self/exe";
    const std::string script = executableFolder() + "/kriging_rbf_peer.py";
    char selfPath[4096];
    // The real path is resolved because the children are started through a shell, where
    // /proc/self/exe would name the shell.
    const ssize_t selfLength = readlink("/proc/self/exe", selfPath, sizeof selfPath - 1);
    const std::string exe = selfLength > 0 ? std::string(selfPath, static_cast<std::size_t>(selfLength)) : self;

    std::printf("CPU: %s; %d threads (OpenMP here; OpenBLAS and the evaluation split on the SciPy side)\n",
                cpuModel().c_str(), threads);
    std::printf("evaluation: kernel copy %s, exact square roots (refined ones %s); optimised LAPACK loaded: %s; "
                "OpenBLAS core %s; load average at start: %s\n",
                EuclideanFieldEvaluator::kernelCopy(),
                EuclideanFieldEvaluator::refinedRootsAvailable() ? "available, timed below" : "not on this CPU",
                DenseLuSolver::optimisedLapackAvailable() ? "yes" : "no", openBlasCore().c_str(),
                loadAverage().c_str());
    std::printf("Timing: every side in its own fresh process, each phase timed once (all cold); the sides take turns.\n"
                "SciPy split: the peer's evaluation over %d forked processes (forks and waits included).\n"
                "x ours: the side's total over ours; diff: largest difference from our field over its largest value.\n"
                "Ours: where the system is solved from the points (the solver says so) it is built in the solve, "
                "in single precision; the set-up then holds no matrix work.\n\n",
                threads);
    // Inputs are written once, before the rounds, so each side and each round reads the same
    // bytes. The seed depends on the count: 1000 points use seed 1007, and 1,000,000 evaluation
    // points use 1009.
    for (long n : ns) {
        auto source = boxPoints(n, 7u + static_cast<unsigned>(n));
        writeRowMajor(caseName(folder, "source", n), *source);
        writeRowMajor(caseName(folder, "target", n), *displaced(*source));
    }
    for (long m : ms)
        writeRowMajor(caseName(folder, "eval", m), *boxPoints(m, 1000u + static_cast<unsigned>(m % 997)));

    std::printf("| %6s | %8s | %-22s | %8s | %8s | %8s | %8s | %8s | %9s | %-14s |\n", "N", "M", "side", "set-up s",
                "solve s", "eval s", "total s", "x ours", "diff", "load");
    std::printf("|--------|----------|------------------------|----------|----------|----------|----------|---------"
                "-|-----------|----------------|\n");
    std::string peerCore;
    for (int round = 0; round < rounds; ++round)
        for (long n : ns)
            for (long m : ms) {
                const std::string tag = std::to_string(n) + "_" + std::to_string(m);
                // The paths are in single quotes because the command goes through a shell, so a
                // folder name with spaces stays one argument.
                Side ours{"ours",
                          runKeyValues("'" + exe + "' --ours '" + folder + "' " + std::to_string(n) + " " +
                                       std::to_string(m)),
                          folder + "/ours_" + tag + ".bin"};
                // Without our result there is no total to divide by and no field to compare with,
                // so the SciPy sides of this case are skipped too.
                if (ours.values.empty()) {
                    std::printf("| %6ld | %8ld | ours failed |\n", n, m);
                    continue;
                }
                ours.name = "ours (" + ours.values["solver"] + ")";
                const double oursTotal = value(ours, "setup") + value(ours, "solve") + value(ours, "eval");
                Eigen::MatrixXd field(m, 3);
                readRowMajor(ours.field, field);
                printSideRow(n, m, ours, oursTotal, nullptr);
                // With 8 threads the peer runs with 1 and then 8 processes. With one thread the
                // split run would repeat the serial one, so it is left out.
                std::vector<int> splits;
                if (peer && serialPeer)
                    splits.push_back(1);
                if (peer && splitPeer && threads > 1)
                    splits.push_back(threads);
                for (int p : splits) {
                    const std::string command = "/usr/bin/python3 '" + script + "' '" + folder + "' " +
                                                std::to_string(n) + " " + std::to_string(m) + " " + std::to_string(p);
                    // The split count is part of the expected file name, which keeps the serial
                    // and the split field of one case apart.
                    Side side{p == 1 ? "SciPy serial eval" : "SciPy eval split " + std::to_string(p),
                              runKeyValues(command), folder + "/peer_" + tag + "_" + std::to_string(p) + ".bin"};
                    printSideRow(n, m, side, oursTotal, &field);
                    // The first peer run that reports its OpenBLAS core supplies the line printed
                    // after the table.
                    if (side.values.count("blas_core") != 0 && peerCore.empty())
                        peerCore = side.values["blas_core"];
                }
            }

    if (!peerCore.empty())
        std::printf("OpenBLAS core on the SciPy side: %s\n", peerCore.c_str());
    // Both tables run in this process and read the input files again, so they have to come before
    // the folder is removed.
    if (backends)
        solverTable(ns, folder, DenseLuSolver::optimisedLapackAvailable(), eigenSolvers);
    if (throughput)
        throughputTable(ns, ms, folder);

    std::system(("rm -rf '" + folder + "'").c_str());
    return 0;
}
