// Times the heat-method and spectral surface distances of vtkSurfaceDistance on icospheres
// of 10k to 160k vertices, side by side with CGAL's heat method on the same meshes (ours, then
// CGAL, mesh by mesh, each side in a fresh process so that neither finds the heap the other
// warmed), and measures each against exact great-circle distances. Then the factorisations of
// the heat method's matrices alone: the supernodal one beside the simplicial one and beside
// CHOLMOD's own numeric factorisation over the same analysis (when the build has the supernodal
// one), in turn on the same matrices.
//
// Per source, ours is timed both ways its callers run it: one source at a time (the source-map
// mode) and many sources in one run (the points-to-chosen mode, which solves them in blocks of
// right-hand sides); CGAL one source at a time, the only way it offers distances per source.
//
// Usage: bench_surface_distance [--rounds N] [frequency...]
//   frequencies default to 32 45 64 90 128 (10242 to 163842 vertices); with N rounds the sides run
//   N times in turn (every run printed) and the ratios come from each side's best figures.
//        bench_surface_distance --singly frequency count   (ours only: count sources one at a time, for profiling)
//        bench_surface_distance --pieces count frequency   (spectral distances on `count` separate spheres)
// OMP_NUM_THREADS sets the threads (default 1: both sides then run on one thread).

#include "CgalHeatPeer.h"
#include "TestSurfaces.h"
#include "sparsefactor/SparseLdlFactor.h"
#include "vtkMORVAFilters/vtkLaplacianPolyData.h"
#include "vtkMORVAFilters/vtkSurfaceDistance.h"

#include <vtkBitArray.h>
#include <vtkDoubleArray.h>
#include <vtkIdList.h>
#include <vtkPointData.h>

#include <omp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>
#include "MachineInfo.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int NumberOfSources = 16;   // compared with the peer, one at a time
constexpr int NumberOfParallel = 256; // solved together, in blocks
constexpr double NearSource = 0.1;    // rad: relative errors closer to a source say little

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

struct ErrorStats
{
    double MeanRelative = 0.0; // over points farther than NearSource from the source
    double MaxAbsolute = 0.0;  // rad, on the unit sphere
};

// `distance(k, i)`: distance from source k to point i.
template <typename Distance>
ErrorStats Compare(vtkPolyData* sphere, const std::vector<int>& sources, Distance distance, double scale = 1.0)
{
    ErrorStats stats;
    long count = 0;
    for (std::size_t k = 0; k < sources.size(); ++k) {
        double s[3];
        sphere->GetPoint(sources[k], s);
        for (vtkIdType i = 0; i < sphere->GetNumberOfPoints(); ++i) {
            double p[3];
            sphere->GetPoint(i, p);
            const double exact = morva::testing::GreatCircle(p, s);
            const double error = std::abs(scale * distance(k, i) - exact);
            stats.MaxAbsolute = std::max(stats.MaxAbsolute, error);
            if (exact > NearSource) {
                stats.MeanRelative += error / exact;
                ++count;
            }
        }
    }
    stats.MeanRelative /= static_cast<double>(count);
    return stats;
}

// Spectral distances carry no length unit: they are compared after the least-squares scale.
template <typename Distance>
double FitScale(vtkPolyData* sphere, const std::vector<int>& sources, Distance distance)
{
    double dg = 0.0, dd = 0.0;
    for (std::size_t k = 0; k < sources.size(); ++k) {
        double s[3];
        sphere->GetPoint(sources[k], s);
        for (vtkIdType i = 0; i < sphere->GetNumberOfPoints(); ++i) {
            double p[3];
            sphere->GetPoint(i, p);
            const double d = distance(k, i);
            dg += d * morva::testing::GreatCircle(p, s);
            dd += d * d;
        }
    }
    return dd > 0.0 ? dg / dd : 0.0;
}

void Mark(vtkPolyData* surface, const std::vector<int>& ids)
{
    auto bits = vtkSmartPointer<vtkBitArray>::New();
    bits->SetName(morva::filters::ChosenPointsArrayName);
    bits->SetNumberOfValues(surface->GetNumberOfPoints());
    bits->FillComponent(0, 0);
    for (int id : ids) {
        bits->SetValue(id, 1);
    }
    surface->GetPointData()->AddArray(bits);
    surface->Modified();
}

std::vector<int> PickSources(vtkIdType n, unsigned seed, std::size_t count = NumberOfSources)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<vtkIdType> pick(0, n - 1);
    std::vector<int> ids;
    while (ids.size() < count) {
        const int id = static_cast<int>(pick(random));
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
            ids.push_back(id);
        }
    }
    std::sort(ids.begin(), ids.end()); // the matrix columns follow ascending ids
    return ids;
}

struct Row
{
    std::string Method;
    double Precompute, PerSourceSequential, PerSourceParallel; // PerSourceParallel < 0: not offered
    ErrorStats Errors;
};

void Print(vtkIdType n, const Row& r)
{
    char blocks[32] = "not offered";
    if (r.PerSourceParallel >= 0.0) {
        std::snprintf(blocks, sizeof blocks, "%.2f", 1e3 * r.PerSourceParallel);
    }
    std::printf("| %7lld | %-26s | %10.3f | %12.2f | %12s | %9.2f %% | %8.4f | %-14s |\n", static_cast<long long>(n),
                r.Method.c_str(), r.Precompute, 1e3 * r.PerSourceSequential, blocks, 100.0 * r.Errors.MeanRelative,
                r.Errors.MaxAbsolute, morvabench::loadAverage().c_str());
    std::fflush(stdout);
}

// The heat method's three factorisations (Laplacian, A + t L with t the squared mean edge
// length) with each method in turn, one cold run each, one thread each as the filter runs them
// side by side.
struct FactorTimes
{
    vtkIdType Points;
    double Simplicial = -1.0, Supernodal = -1.0, Reference = -1.0;
    std::size_t SimplicialEntries = 0, SupernodalEntries = 0;
    std::string Load;
};

FactorTimes TimeFactorisations(vtkPolyData* sphere, bool simplicial, bool supernodal, bool reference)
{
    using morva::filters::detail::SparseLdlFactor;
    auto laplacian = vtkSmartPointer<vtkLaplacianPolyData>::New();
    laplacian->SetSurface(sphere);
    const SparseLdlFactor::SparseMatrix l = *laplacian->GetLaplacian(false);
    const double h = laplacian->GetMeanEdgeLength();
    SparseLdlFactor::SparseMatrix heat = h * h * l;
    const double* area =
        vtkDoubleArray::SafeDownCast(laplacian->GetPointData()->GetArray(morva::filters::PointAreasArrayName))
            ->GetPointer(0);
    heat.diagonal() += Eigen::Map<const Eigen::VectorXd>(area, heat.rows());
    FactorTimes times;
    times.Points = sphere->GetNumberOfPoints();
    for (auto method : {SparseLdlFactor::Method::Simplicial, SparseLdlFactor::Method::Supernodal,
                        SparseLdlFactor::Method::SupernodalReference}) {
        const bool wanted = method == SparseLdlFactor::Method::Simplicial   ? simplicial
                            : method == SparseLdlFactor::Method::Supernodal ? supernodal
                                                                            : reference;
        if (!wanted || (method != SparseLdlFactor::Method::Simplicial && !SparseLdlFactor::SupernodalAvailable())) {
            continue;
        }
        SparseLdlFactor a, b;
        const auto start = Clock::now();
        const bool ok = a.Compute(l, method) && b.Compute(heat, method);
        const double t = ok ? Seconds(start) : -1.0;
        const std::size_t entries = a.GetNumberOfNonZeros() + b.GetNumberOfNonZeros();
        if (method == SparseLdlFactor::Method::SupernodalReference) {
            times.Reference = t;
        } else if (method == SparseLdlFactor::Method::Simplicial) {
            times.Simplicial = t;
            times.SimplicialEntries = entries;
        } else {
            times.Supernodal = t;
            times.SupernodalEntries = entries;
        }
    }
    times.Load = morvabench::loadAverage();
    return times;
}

// The heat-method filter in the one-source mode, from `first` (the filter does not hold its
// sources: the list stays the caller's).
vtkSmartPointer<vtkSurfaceDistance> HeatSourceMap(vtkPolyData* sphere, vtkIdList* first)
{
    auto heat = vtkSmartPointer<vtkSurfaceDistance>::New();
    heat->SetInputData(sphere);
    heat->SetDistanceType(vtkSurfaceDistance::HEAT);
    heat->SetComputeMode(vtkSurfaceDistance::SOURCE_MAP);
    heat->SetSources(first);
    return heat;
}

std::vector<Row> RunOurs(vtkPolyData* sphere, const std::vector<int>& sources, const std::vector<int>& warmup,
                         const std::vector<int>& many)
{
    std::vector<Row> rows;

    // Heat method. First run: copy, cotangent data, factorisations and one solve.
    vtkNew<vtkIdList> one;
    one->InsertNextId(warmup[0]);
    const auto heat = HeatSourceMap(sphere, one);
    auto start = Clock::now();
    heat->Update();
    const double first = Seconds(start);
    // One source at a time on the calling thread (the source-map mode).
    double sequential = 0.0;
    std::vector<vtkSmartPointer<vtkIdList>> lists; // the filter does not hold its sources
    for (int s : sources) {
        lists.push_back(vtkSmartPointer<vtkIdList>::New());
        lists.back()->InsertNextId(s);
        heat->SetSources(lists.back());
        start = Clock::now();
        heat->Update();
        sequential += Seconds(start);
    }
    sequential /= static_cast<double>(sources.size());
    // Many sources at once: the points-to-chosen mode, as the kriging runs it for its control
    // points; it solves them in blocks of right-hand sides (over the threads when there are more).
    Mark(sphere, many);
    heat->SetComputeMode(vtkSurfaceDistance::POINTS_TO_CHOSEN);
    start = Clock::now();
    heat->Update();
    const double parallel = Seconds(start) / static_cast<double>(many.size());
    Mark(sphere, sources);
    heat->Update();
    if (!heat->GetLastError().empty() || heat->GetNumberOfPrecomputations() != 1) {
        std::fprintf(stderr, "heat run failed: %s\n", heat->GetLastError().c_str());
        std::exit(1);
    }
    const Eigen::MatrixXd& d = *heat->GetDistanceMatrix();
    rows.push_back({"heat (vtkSurfaceDistance)", first - sequential, sequential, parallel,
                    Compare(sphere, sources, [&](std::size_t k, vtkIdType i) { return d(i, k); })});

    // Spectral, default precision (10 eigenpairs). First run: eigenpairs and the distances.
    auto spectral = vtkSmartPointer<vtkSurfaceDistance>::New();
    spectral->SetInputData(sphere);
    spectral->SetDistanceType(vtkSurfaceDistance::SPECTRAL);
    spectral->SetComputeMode(vtkSurfaceDistance::POINTS_TO_CHOSEN);
    Mark(sphere, warmup);
    start = Clock::now();
    spectral->Update();
    const double spectralFirst = Seconds(start);
    Mark(sphere, sources);
    start = Clock::now();
    spectral->Update();
    const double spectralAll = Seconds(start);
    const Eigen::MatrixXd e = *spectral->GetDistanceMatrix();
    Mark(sphere, many);
    start = Clock::now();
    spectral->Update();
    const double spectralParallel = Seconds(start) / static_cast<double>(many.size());
    spectral->SetComputeMode(vtkSurfaceDistance::SOURCE_MAP);
    double spectralSequential = 0.0;
    for (const auto& list : lists) {
        spectral->SetSources(list);
        start = Clock::now();
        spectral->Update();
        spectralSequential += Seconds(start);
    }
    spectralSequential /= static_cast<double>(lists.size());
    if (!spectral->GetLastError().empty() || spectral->GetNumberOfPrecomputations() != 1) {
        std::fprintf(stderr, "spectral run failed: %s\n", spectral->GetLastError().c_str());
        std::exit(1);
    }
    auto spectralDistance = [&](std::size_t k, vtkIdType i) { return e(i, k); };
    const double scale = FitScale(sphere, sources, spectralDistance);
    rows.push_back({"spectral (scaled to fit)", spectralFirst - spectralAll, spectralSequential, spectralParallel,
                    Compare(sphere, sources, spectralDistance, scale)});
    return rows;
}

Row RunCgal(vtkPolyData* sphere, const std::vector<int>& sources)
{
    std::vector<std::array<double, 3>> points(sphere->GetNumberOfPoints());
    for (vtkIdType i = 0; i < sphere->GetNumberOfPoints(); ++i) {
        sphere->GetPoint(i, points[i].data());
    }
    std::vector<std::array<int, 3>> triangles;
    vtkCellArray* polys = sphere->GetPolys();
    vtkNew<vtkIdList> cell;
    for (vtkIdType c = 0; c < polys->GetNumberOfCells(); ++c) {
        polys->GetCellAtId(c, cell);
        triangles.push_back(
            {static_cast<int>(cell->GetId(0)), static_cast<int>(cell->GetId(1)), static_cast<int>(cell->GetId(2))});
    }
    const CgalHeatResult peer = RunCgalHeat(points, triangles, sources);
    return {"heat (CGAL Heat_method_3)", peer.Precompute, peer.PerSource, -1.0,
            Compare(sphere, sources, [&](std::size_t k, vtkIdType i) { return peer.Distances[k][i]; })};
}

// Ours only, many sources one at a time after the precompute, for profiling the per-source path:
// prints the mean wall time per source.
int RunSingly(int frequency, int count)
{
    auto sphere = morva::testing::MakeIcosphere(frequency);
    const vtkIdType n = sphere->GetNumberOfPoints();
    const std::vector<int> sources = PickSources(n, 99u, static_cast<std::size_t>(count));
    vtkNew<vtkIdList> list;
    list->InsertNextId(sources[0]);
    const auto heat = HeatSourceMap(sphere, list);
    heat->Update();
    const auto start = Clock::now();
    for (int s : sources) {
        list->SetId(0, s);
        heat->Modified();
        heat->Update();
    }
    std::printf("%lld points, %d sources one at a time: %.3f ms per source, load %s\n", static_cast<long long>(n),
                count, 1e3 * Seconds(start) / count, morvabench::loadAverage().c_str());
    return heat->GetLastError().empty() ? 0 : 1;
}

// One side on one sphere in this process, its rows on stdout as "row|method|precompute|
// sequential|parallel|mean relative|max absolute", or the factorisation times as "factor|...".
int RunSide(const std::string& side, int frequency)
{
    auto sphere = morva::testing::MakeIcosphere(frequency);
    const vtkIdType n = sphere->GetNumberOfPoints();
    const std::vector<int> sources = PickSources(n, 12345u);
    std::vector<Row> rows;
    if (side == "ours") {
        rows = RunOurs(sphere, sources, PickSources(n, 777u), PickSources(n, 4242u, NumberOfParallel));
    } else if (side == "cgal") {
        rows.push_back(RunCgal(sphere, sources));
    } else if (side == "simplicial" || side == "supernodal" || side == "reference") {
        const FactorTimes t =
            TimeFactorisations(sphere, side == "simplicial", side == "supernodal", side == "reference");
        std::printf("factor|%.17g|%.17g|%zu|%zu|%.17g\n", t.Simplicial, t.Supernodal, t.SimplicialEntries,
                    t.SupernodalEntries, t.Reference);
        return 0;
    } else {
        return 1;
    }
    for (const Row& r : rows) {
        std::printf("row|%s|%.17g|%.17g|%.17g|%.17g|%.17g\n", r.Method.c_str(), r.Precompute, r.PerSourceSequential,
                    r.PerSourceParallel, r.Errors.MeanRelative, r.Errors.MaxAbsolute);
    }
    return 0;
}

// Runs `self --side side frequency` and reads its lines split at '|'; empty when it failed.
std::vector<std::vector<std::string>> RunChild(const std::string& self, const std::string& side, int frequency)
{
    std::vector<std::vector<std::string>> lines;
    const std::string command = "'" + self + "' --side " + side + " " + std::to_string(frequency);
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return lines;
    }
    char buffer[1024];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        std::string text(buffer);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        std::vector<std::string> fields;
        std::size_t from = 0;
        for (std::size_t bar = text.find('|'); bar != std::string::npos; bar = text.find('|', from)) {
            fields.push_back(text.substr(from, bar - from));
            from = bar + 1;
        }
        fields.push_back(text.substr(from));
        lines.push_back(fields);
    }
    if (pclose(pipe) != 0) {
        lines.clear();
    }
    return lines;
}

std::string SelfPath()
{
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string("/proc/self/exe");
}

// Spectral distances on a surface of many separate pieces, as a skeleton's bones are: `count`
// icospheres side by side, each solved on its own with the whole budget. Prints the time of the
// eigenpairs and the distances to 16 chosen points, and the process's peak memory.
int RunPieces(int count, int frequency)
{
    std::vector<vtkSmartPointer<vtkPolyData>> spheres;
    for (int k = 0; k < count; ++k) {
        spheres.push_back(morva::testing::MakeIcosphere(frequency));
        vtkPoints* points = spheres.back()->GetPoints();
        for (vtkIdType i = 0; i < points->GetNumberOfPoints(); ++i) {
            double p[3];
            points->GetPoint(i, p);
            points->SetPoint(i, p[0] + 3.0 * k, p[1], p[2]);
        }
    }
    const vtkIdType size = spheres.front()->GetNumberOfPoints();
    const vtkSmartPointer<vtkPolyData> surface = morva::testing::JoinedSurfaces(spheres);
    const vtkIdType n = surface->GetNumberOfPoints();
    Mark(surface, PickSources(n, 7u));
    auto spectral = vtkSmartPointer<vtkSurfaceDistance>::New();
    spectral->SetInputData(surface);
    spectral->SetDistanceType(vtkSurfaceDistance::SPECTRAL);
    spectral->SetComputeMode(vtkSurfaceDistance::POINTS_TO_CHOSEN);
    const auto start = Clock::now();
    spectral->Update();
    const double seconds = Seconds(start);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%d pieces of %lld points (%lld in all), spectral distances to %d chosen points: %.3f s, "
                "peak %ld MiB, load %s\n",
                count, static_cast<long long>(size), static_cast<long long>(n), NumberOfSources, seconds,
                usage.ru_maxrss / 1024, morvabench::loadAverage().c_str());
    if (!spectral->GetLastError().empty()) {
        std::printf("failed: %s\n", spectral->GetLastError().c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("OMP_NUM_THREADS")) {
        omp_set_num_threads(1);
        setenv("OMP_NUM_THREADS", "1", 1); // for the sides, run as child processes
    }
    if (argc == 4 && std::string(argv[1]) == "--pieces") {
        return RunPieces(std::atoi(argv[2]), std::atoi(argv[3]));
    }
    if (argc == 4 && std::string(argv[1]) == "--singly") {
        return RunSingly(std::atoi(argv[2]), std::atoi(argv[3]));
    }
    if (argc == 4 && std::string(argv[1]) == "--side") {
        return RunSide(argv[2], std::atoi(argv[3]));
    }
    std::vector<int> frequencies;
    int rounds = 1;
    for (int a = 1; a < argc; ++a) {
        if (std::string(argv[a]) == "--rounds" && a + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++a]));
            continue;
        }
        frequencies.push_back(std::atoi(argv[a]));
    }
    if (frequencies.empty()) {
        frequencies = {32, 45, 64, 90, 128};
    }
    const std::string self = SelfPath();

    std::printf("CPU: %s; %d thread(s) for every side; the filter factorises by simplicial LDL^T (Eigen) "
                "below %d points and by supernodal Cholesky (own numeric factorisation over CHOLMOD's analysis, one "
                "thread) from there when the build "
                "has it; supernodal Cholesky in this build: %s; load average at start: %s\n",
                morvabench::cpuModel().c_str(), omp_get_max_threads(),
                morva::filters::detail::SparseLdlFactor::kSupernodalRows,
                morva::filters::detail::SparseLdlFactor::SupernodalAvailable() ? "yes, timed in the last table" : "no",
                morvabench::loadAverage().c_str());
    std::printf(
        "Surface distances on unit icospheres, %d sources compared. Both sides timed the same way: each in its\n"
        "own fresh process (ours, then CGAL, mesh by mesh, %d round(s) in turn), the precompute once (cold), the\n"
        "per-source time the mean of the same %d sources one after the other.\n",
        NumberOfSources, rounds, NumberOfSources);
    std::printf("precompute: factorisations or eigenpairs (with the surface copy and the matrices); per source: wall\n"
                "time of one source alone (the source-map mode; CGAL: one source added, solved and removed), and\n"
                "amortised over %d sources solved in one run (the points-to-chosen mode: blocks of right-hand sides).\n"
                "Errors against exact great-circle distances: mean relative error beyond %.1f rad of the\n"
                "source, maximum absolute error in rad.\n\n",
                NumberOfParallel, NearSource);
    std::printf("| points  | method                     | precompute | per source   | per source   | mean rel.   | max "
                "abs  | load           |\n");
    std::printf("|         |                            | s          | ms, singly   | ms, blocks   | error       | "
                "err, rad |                |\n");
    std::printf("|---------|----------------------------|------------|--------------|--------------|-------------|-----"
                "-----|----------------|\n");
    std::vector<FactorTimes> factorTimes;
    std::map<vtkIdType, Row> heatOurs, heatPeer;
    for (int f : frequencies) {
        const vtkIdType n = 10 * static_cast<vtkIdType>(f) * f + 2; // vertices of the icosphere
        for (int round = 0; round < rounds; ++round)
            for (const char* side : {"ours", "cgal"}) {
                const auto lines = RunChild(self, side, f);
                if (lines.empty()) {
                    std::printf("| %7lld | %-26s | failed |\n", static_cast<long long>(n), side);
                }
                for (const auto& l : lines) {
                    if (l.size() == 7 && l[0] == "row") {
                        const Row r{l[1],
                                    std::stod(l[2]),
                                    std::stod(l[3]),
                                    std::stod(l[4]),
                                    {std::stod(l[5]), std::stod(l[6])}};
                        Print(n, r);
                        if (r.Method.rfind("heat", 0) == 0) {
                            auto& best = std::string(side) == "ours" ? heatOurs : heatPeer;
                            const auto known = best.find(n);
                            if (known == best.end()) {
                                best[n] = r;
                            } else {
                                Row& b = known->second;
                                b.Precompute = std::min(b.Precompute, r.Precompute);
                                b.PerSourceSequential = std::min(b.PerSourceSequential, r.PerSourceSequential);
                                b.PerSourceParallel = std::min(b.PerSourceParallel, r.PerSourceParallel);
                            }
                        }
                    }
                }
            }
        FactorTimes t;
        t.Points = n;
        for (const char* method : {"simplicial", "supernodal", "reference"}) {
            for (const auto& l : RunChild(self, method, f)) {
                if (l.size() == 6 && l[0] == "factor" && std::string(method) == "reference") {
                    t.Reference = std::stod(l[5]);
                } else if (l.size() == 6 && l[0] == "factor") {
                    const bool simplicial = std::string(method) == "simplicial";
                    (simplicial ? t.Simplicial : t.Supernodal) = std::stod(l[simplicial ? 1 : 2]);
                    (simplicial ? t.SimplicialEntries : t.SupernodalEntries) = std::stoul(l[simplicial ? 3 : 4]);
                }
            }
        }
        t.Load = morvabench::loadAverage();
        factorTimes.push_back(t);
    }
    std::printf("\nHeat method, CGAL over ours (how many times faster ours is)%s; errors side by side\n",
                rounds > 1 ? ", from each side's best figure of its rounds" : "");
    std::printf("| points  | precompute | per source, singly | per source, blocks | mean rel. error ours / CGAL |\n");
    std::printf("|---------|------------|--------------------|--------------------|-----------------------------|\n");
    for (const auto& entry : heatOurs) {
        const auto peer = heatPeer.find(entry.first);
        if (peer == heatPeer.end()) {
            continue;
        }
        const Row& o = entry.second;
        const Row& p = peer->second;
        std::printf("| %7lld | %9.2fx | %17.2fx | %17.2fx | %10.2f %% / %10.2f %% |\n",
                    static_cast<long long>(entry.first), p.Precompute / o.Precompute,
                    p.PerSourceSequential / o.PerSourceSequential, p.PerSourceSequential / o.PerSourceParallel,
                    100.0 * o.Errors.MeanRelative, 100.0 * p.Errors.MeanRelative);
    }
    std::printf(
        "\nFactorisations of the Laplacian and of A + t L (one thread, one cold run of each method in a process\n"
        "of its own, in turn), s, and the entries of their L factors (millions, the supernodal ones as stored and read "
        "by the solves, explicit zeros included)\n");
    std::printf("| points  | simplicial | supernodal | simplicial/supernodal | CHOLMOD numeric | CHOLMOD/supernodal | "
                "entries simpl. | entries supern. | load           |\n");
    std::printf("|---------|------------|------------|-----------------------|-----------------|--------------------|--"
                "--------------|-----------------|----------------|\n");
    for (const FactorTimes& t : factorTimes) {
        std::printf("| %7lld | %10.3f | %10.3f | %20.2fx | %15.3f | %17.2fx | %14.2f | %15.2f | %-14s |\n",
                    static_cast<long long>(t.Points), t.Simplicial, t.Supernodal,
                    t.Supernodal > 0.0 ? t.Simplicial / t.Supernodal : 0.0, t.Reference,
                    t.Supernodal > 0.0 ? t.Reference / t.Supernodal : 0.0,
                    1e-6 * static_cast<double>(t.SimplicialEntries), 1e-6 * static_cast<double>(t.SupernodalEntries),
                    t.Load.c_str());
    }
    return 0;
}
