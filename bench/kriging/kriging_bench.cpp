// Kriging benchmark: set-up, solve and evaluation times of FieldWarp (Euclidean kernel with a
// linear drift) beside SciPy's RBFInterpolator (kernel "linear", degree 1, global) on the same
// points and the same number of threads, the largest difference between the two fields, the
// factorisation with each LU backend, and the evaluation's throughput against a plain
// vectorised loop of the same kernel (the roofline) and the machine's FMA peak.
//
// Usage: kriging_bench [--n 1000,4000,8000] [--m 100000,1000000] [--no-peer] [--no-backends]
//        kriging_bench --surface N   (alone: time and peak memory of the surface kernel, N control
//                                     points on a sphere of about 10,000 vertices)

#include "kriging/DenseLuSolver.h"
#include "kriging/FieldWarp.h"
#include "kriging/KrigingMorvaInterface.h"
#include "Roofline.h"

#include <Eigen/Core>

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkSphereSource.h>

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

using morva::DenseLuSolver;
using morva::FieldWarp;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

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
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto p = std::make_shared<Eigen::MatrixXd>(count, 3);
    const double size[3] = {1800.0, 600.0, 400.0};
    for (long i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c)
            (*p)(i, c) = size[c] * unit(random);
    return p;
}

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

void writeRowMajor(const std::string& path, const Eigen::MatrixXd& m)
{
    const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> rows = m;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(rows.data()), static_cast<std::streamsize>(sizeof(double) * rows.size()));
}

bool readRowMajor(const std::string& path, Eigen::MatrixXd& m)
{
    Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> rows(m.rows(), m.cols());
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(rows.data()), static_cast<std::streamsize>(sizeof(double) * rows.size()));
    if (!in)
        return false;
    m = rows;
    return true;
}

// The same system as the kriging's, assembled here for the backend comparison.
Eigen::MatrixXd system(const Eigen::MatrixXd& s)
{
    const Eigen::Index n = s.rows();
    Eigen::MatrixXd a(n + 4, n + 4);
#pragma omp parallel for schedule(static)
    for (Eigen::Index j = 0; j < n; ++j)
        for (Eigen::Index i = 0; i < n; ++i)
            a(i, j) = (s.row(i) - s.row(j)).norm();
    a.block(0, n, n, 1).setOnes();
    a.block(0, n + 1, n, 3) = s;
    a.block(n, 0, 4, n) = a.block(0, n, n, 4).transpose();
    a.bottomRightCorner(4, 4).setZero();
    return a;
}

std::map<std::string, std::string> runPeer(const std::string& script, const std::string& folder, long n,
                                           const std::vector<long>& ms)
{
    std::map<std::string, std::string> values;
    std::string list;
    for (long m : ms)
        list += (list.empty() ? "" : ",") + std::to_string(m);
    const std::string command = "/usr/bin/python3 '" + script + "' '" + folder + "' " + std::to_string(n) + " " + list;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return values;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream in(line);
        std::string key, value;
        if (in >> key >> value)
            values[key] = value;
    }
    if (pclose(pipe) != 0)
        values.clear();
    return values;
}

std::string executableFolder()
{
    char path[4096];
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
    sphere->SetThetaResolution(100);
    sphere->SetPhiResolution(100);
    sphere->Update();
    vtkSmartPointer<vtkPolyData> mesh = sphere->GetOutput();
    const vtkIdType vertices = mesh->GetNumberOfPoints();
    std::mt19937_64 random(11);
    std::vector<vtkIdType> ids(static_cast<std::size_t>(vertices));
    for (vtkIdType v = 0; v < vertices; ++v)
        ids[static_cast<std::size_t>(v)] = v;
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
    const double base = statusMiB("VmRSS:");
    const auto start = Clock::now();
    morva::KrigingMorvaInterface holder;
    holder.setup(source, target, {}, mesh, 1);
    holder.compute(false, 0.0);
    const double solved = seconds(start);
    holder.applyToPoints(all, all);
    const double total = seconds(start);
    std::printf("surface kernel: N %ld control points, %lld vertices, %d threads: set-up and solve %.2f s, "
                "with evaluation %.2f s, peak memory above start %.0f MiB\n",
                n, static_cast<long long>(vertices), omp_get_max_threads(), solved, total,
                statusMiB("VmHWM:") - base);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--surface")
        return surfaceBench(std::stol(argv[2]));
    std::vector<long> ns = {1000, 4000, 8000};
    std::vector<long> ms = {100000, 1000000};
    bool peer = true;
    bool backends = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--n" && i + 1 < argc)
            ns = parseList(argv[++i]);
        else if (arg == "--m" && i + 1 < argc)
            ms = parseList(argv[++i]);
        else if (arg == "--no-peer")
            peer = false;
        else if (arg == "--no-backends")
            backends = false;
    }
    const int threads = omp_get_max_threads();
    // OpenBLAS (our LAPACK backend and the peer's) reads its thread count once, at load time.
    if (std::getenv("OPENBLAS_NUM_THREADS") == nullptr) {
        const std::string t = std::to_string(threads);
        setenv("OPENBLAS_NUM_THREADS", t.c_str(), 1);
        setenv("OMP_NUM_THREADS", t.c_str(), 1);
        execv("/proc/self/exe", argv);
    }

    char folderTemplate[] = "/tmp/kriging-bench-XXXXXX";
    const std::string folder = mkdtemp(folderTemplate);
    const std::string script = executableFolder() + "/kriging_rbf_peer.py";

    std::printf("threads %d (OpenMP and OpenBLAS, both sides); optimised LAPACK loaded: %s\n", threads,
                DenseLuSolver::optimisedLapackAvailable() ? "yes" : "no");
    std::map<long, std::shared_ptr<Eigen::MatrixXd>> evalPoints;
    for (long m : ms) {
        evalPoints[m] = boxPoints(m, 1000u + static_cast<unsigned>(m % 997));
        writeRowMajor(folder + "/eval_" + std::to_string(m) + ".bin", *evalPoints[m]);
    }

    std::printf("\n%6s %8s | %9s %9s %9s | %9s %9s %9s | %7s %11s\n", "N", "M", "setup s", "solve s", "eval s",
                "scipy set", "scipy sol", "scipy ev", "speedup", "max |diff|");
    struct Throughput
    {
        long n, m;
        double ours, plain;
    };
    std::vector<Throughput> throughput;
    struct Factor
    {
        long n;
        double lapack, eigen, peer;
    };
    std::vector<Factor> factors;
    std::vector<std::pair<long, double>> conditions;

    for (long n : ns) {
        auto source = boxPoints(n, 7u + static_cast<unsigned>(n));
        auto target = displaced(*source);
        auto nuggets = std::make_shared<Eigen::ArrayXd>();
        FieldWarp warp(source, target, nuggets, false, true);
        // Best of three: the figures are for the code, not for whatever else runs meanwhile.
        double setup = 1e30;
        double solve = 1e30;
        Clock::time_point start;
        for (int rep = 0; rep < 3; ++rep) {
            start = Clock::now();
            if (!warp.setCtrlPt(source, target)) {
                std::printf("set-up failed for N = %ld\n", n);
                return 1;
            }
            setup = std::min(setup, seconds(start));
            start = Clock::now();
            warp.solve();
            solve = std::min(solve, seconds(start));
        }
        conditions.push_back({n, warp.reciprocalCondition()});

        std::map<long, std::shared_ptr<Eigen::MatrixXd>> fields;
        std::map<long, double> evalTimes;
        for (long m : ms) {
            // Touched before timing, as a caller's reused scratch would be.
            auto result = std::make_shared<Eigen::MatrixXd>(Eigen::MatrixXd::Zero(m, 3));
            double best = 1e30;
            for (int rep = 0; rep < 3; ++rep) {
                start = Clock::now();
                warp.transform(evalPoints[m], result);
                best = std::min(best, seconds(start));
            }
            evalTimes[m] = best;
            fields[m] = result;

            // Roofline: the same sums with the plain loop (the drift part costs nothing here).
            const Eigen::MatrixXd& w = warp.solution();
            std::vector<double> sx(n), sy(n), sz(n), w0(n), w1(n), w2(n);
            for (long j = 0; j < n; ++j) {
                sx[j] = (*source)(j, 0), sy[j] = (*source)(j, 1), sz[j] = (*source)(j, 2);
                w0[j] = w(j, 0), w1[j] = w(j, 1), w2[j] = w(j, 2);
            }
            Eigen::MatrixXd plain = Eigen::MatrixXd::Zero(m, 3);
            const Eigen::MatrixXd& p = *evalPoints[m];
            double plainBest = 1e30;
            for (int rep = 0; rep < 3; ++rep) {
                start = Clock::now();
                plainKernelSum(sx.data(), sy.data(), sz.data(), w0.data(), w1.data(), w2.data(), n, p.col(0).data(),
                               p.col(1).data(), p.col(2).data(), m, plain.col(0).data(), plain.col(1).data(),
                               plain.col(2).data());
                plainBest = std::min(plainBest, seconds(start));
            }
            throughput.push_back({n, m, double(n) * m / best / 1e9, double(n) * m / plainBest / 1e9});
        }

        // Both LU backends on the same assembled matrix.
        Factor factor{n, 0.0, 0.0, 0.0};
        if (backends) {
            const Eigen::MatrixXd a = system(*source);
            Eigen::MatrixXd b = Eigen::MatrixXd::Zero(n + 4, 3);
            b.topRows(n) = *target;
            // Eigen first: OpenBLAS's worker threads keep polling for a while after a call.
            for (DenseLuSolver::Backend backend : {DenseLuSolver::Backend::Eigen, DenseLuSolver::Backend::Lapack}) {
                Eigen::MatrixXd lu = a;
                Eigen::MatrixXd x = b;
                start = Clock::now();
                DenseLuSolver::solveInPlace(lu, x, backend);
                (backend == DenseLuSolver::Backend::Eigen ? factor.eigen : factor.lapack) = seconds(start);
            }
        }

        std::map<std::string, std::string> theirs;
        if (peer) {
            writeRowMajor(folder + "/source.bin", *source);
            writeRowMajor(folder + "/target.bin", *target);
            theirs = runPeer(script, folder, n, ms);
            if (theirs.empty())
                std::printf("(the SciPy peer failed for N = %ld)\n", n);
        }
        factor.peer = theirs.count("solve") ? std::stod(theirs["solve"]) : 0.0;
        factors.push_back(factor);
        for (long m : ms) {
            double diff = -1.0;
            std::string peerEval = "-";
            double speedup = 0.0;
            if (theirs.count("eval_" + std::to_string(m))) {
                Eigen::MatrixXd field(m, 3);
                if (readRowMajor(folder + "/peer_" + std::to_string(m) + ".bin", field))
                    diff = (field - *fields[m]).cwiseAbs().maxCoeff();
                peerEval = theirs["eval_" + std::to_string(m)];
                speedup = (std::stod(theirs["setup"]) + std::stod(theirs["solve"]) + std::stod(peerEval))
                          / (setup + solve + evalTimes[m]);
            }
            std::printf("%6ld %8ld | %9.3f %9.3f %9.3f | %9s %9s %9s | %6.1fx %11.3g\n", n, m, setup, solve,
                        evalTimes[m], theirs.count("setup") ? theirs["setup"].substr(0, 9).c_str() : "-",
                        theirs.count("solve") ? theirs["solve"].substr(0, 9).c_str() : "-",
                        peerEval.substr(0, 9).c_str(), speedup, diff);
            std::fflush(stdout);
        }
    }

    std::printf("\nFactorisation and solve of the (N + 4)-square system (s): optimised LAPACK, Eigen blocked LU "
                "(both with the library's equilibration and condition estimate), SciPy's dgesv\n");
    std::printf("%6s %10s %10s %10s %12s\n", "N", "LAPACK", "Eigen", "scipy", "Eigen/LAPACK");
    for (const Factor& f : factors)
        std::printf("%6ld %10.3f %10.3f %10.3f %11.2fx\n", f.n, f.lapack, f.eigen, f.peer, f.eigen / f.lapack);
    for (const auto& c : conditions)
        std::printf("N = %ld: reciprocal condition number of the equilibrated system %.2e\n", c.first, c.second);

    const double peak = fmaPeakGflops();
    const double roots = sqrtPeakGiga();
    std::printf("\nEvaluation throughput (10^9 kernel terms a second; each is 15 flops and 1 square root)\n");
    std::printf("%6s %8s %9s %9s %10s %11s %11s %12s\n", "N", "M", "ours", "plain", "ours/plain", "of sqrt pk",
                "GFLOP/s", "of FMA peak");
    for (const Throughput& t : throughput)
        std::printf("%6ld %8ld %9.2f %9.2f %9.0f%% %10.0f%% %11.0f %11.0f%%\n", t.n, t.m, t.ours, t.plain,
                    100.0 * t.ours / t.plain, 100.0 * t.ours / roots, 15.0 * t.ours, 100.0 * 15.0 * t.ours / peak);
    std::printf("Measured on %d threads: square-root peak %.1f 10^9/s, FMA peak %.0f GFLOP/s\n", threads, roots, peak);

    std::system(("rm -rf '" + folder + "'").c_str());
    return 0;
}
