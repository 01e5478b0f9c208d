// Oriented-box kriging against one global kriging of the same control points, on a large
// sample body model: time, peak memory above the start of each, and the largest difference
// between the two fields at the nodes.
//
// The intermediate control points (every skin and bone node moved by the skin and bone
// fields) are thinned by the grid decimation to about the requested count; the oriented-box
// kriging of IntermediateTargetsInterface then moves every node, and one kriging of the same
// points does the same in one dense system.
//
// Usage: intermediate_targets_bench --model FOLDER [--points 5000,10000,20000] [--threshold 8000]
//        (FOLDER holds sample.mmr: share/korpo/make_sample_model.py --out FOLDER --nodes 1000000)

#include "deformation/IntermediateTargetsInterface.h"
#include "kriging/KrigingMorvaInterface.h"
#include "korpo/FEModel.h"
#include "korpo/FEModelVTK.h"
#include "korpo/HumanBodyModel.h"
#include "korpo/InteractionControlPoint.h"
#include "korpo/Metadata.h"

#include <vtkIdTypeArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;
using Points = std::vector<Eigen::Vector3d>;

namespace {

double seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double statusMiB(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::stod(line.substr(std::string(key).size())) / 1024.0;
    return 0.0;
}

// Forgets the peak so far: the next VmHWM is the peak from now on.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

Eigen::Vector3d bend(const Eigen::Vector3d& p)
{
    return p + Eigen::Vector3d(15.0 * std::sin(p.z() / 400.0), 0.02 * p.x() + 5.0 * std::cos(p.x() / 150.0),
                               10.0 * std::cos(p.y() / 250.0));
}

void writePoints(const std::string& file, const Points& points)
{
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(points.data()),
              static_cast<std::streamsize>(points.size() * sizeof(Eigen::Vector3d)));
}

Points readPoints(const std::string& file)
{
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    Points points(static_cast<std::size_t>(in.tellg()) / sizeof(Eigen::Vector3d));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(points.data()),
            static_cast<std::streamsize>(points.size() * sizeof(Eigen::Vector3d)));
    return points;
}

struct Measure
{
    double seconds = 0.0;
    double peakMiB = 0.0;
    bool ok = false;
};

// Runs f and measures its time (its return value) and its peak resident memory above the
// resident size at its start (the kernel's peak mark is reset first). In-process: a forked
// child would hang in its first parallel region once the parent's thread pool exists.
template <class F>
Measure measured(F f)
{
    Measure m;
    try {
        const double base = statusMiB("VmRSS:");
        resetPeak();
        m.seconds = f();
        m.peakMiB = statusMiB("VmHWM:") - base;
        m.ok = true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
    }
    return m;
}

// The user's control points: every k-th skin node (skin association 1) and every k-th bone
// node (bone association 1), moved by `bend`.
void setControlPoints(morva::IntermediateTargetsInterface& o, morva::korpo::HumanBodyModel& model)
{
    using morva::korpo::InteractionControlPoint;
    vtkPolyData* skin = model.fem().getFEModelVTK()->getSkin(false, model.metadata().entities(), model.fem());
    auto* nid = vtkIdTypeArray::SafeDownCast(skin->GetPointData()->GetArray("nid"));
    const morva::korpo::VId bones = model.findBoneNodes(true, false, false);
    morva::korpo::VId ids;
    std::vector<double> boneAssociation, skinAssociation;
    const vtkIdType skinStep = std::max<vtkIdType>(1, nid->GetNumberOfValues() / 2000);
    for (vtkIdType i = 0; i < nid->GetNumberOfValues(); i += skinStep) {
        ids.push_back(static_cast<morva::korpo::Id>(nid->GetValue(i)));
        boneAssociation.push_back(0.0);
        skinAssociation.push_back(1.0);
    }
    const std::size_t boneStep = std::max<std::size_t>(1, bones.size() / 500);
    for (std::size_t i = 0; i < bones.size(); i += boneStep) {
        ids.push_back(bones[i]);
        boneAssociation.push_back(1.0);
        skinAssociation.push_back(0.0);
    }
    InteractionControlPoint source("source", ids);
    source.setAssociation(boneAssociation, skinAssociation);
    source.setGlobalWeight(0.0);
    InteractionControlPoint target("target");
    for (auto id : ids)
        target.getControlPt3dCont().push_back(bend(model.fem().getNodes().get(id).get()));
    o.setControlPoints(source, target);
}

} // namespace

int main(int argc, char** argv)
{
    std::string folder;
    std::vector<long> counts = {5000, 10000, 20000};
    unsigned threshold = 8000;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--model" && i + 1 < argc)
            folder = argv[++i];
        else if (arg == "--threshold" && i + 1 < argc)
            threshold = static_cast<unsigned>(std::stoul(argv[++i]));
        else if (arg == "--points" && i + 1 < argc) {
            counts.clear();
            std::stringstream in(argv[++i]);
            std::string item;
            while (std::getline(in, item, ','))
                counts.push_back(std::stol(item));
        }
    }
    if (folder.empty()) {
        std::fprintf(stderr, "usage: %s --model FOLDER [--points 5000,10000,20000] [--threshold 8000]\n", argv[0]);
        return 2;
    }
    const std::string scratch = std::filesystem::temp_directory_path() / ("itbench-" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch);

    auto start = Clock::now();
    morva::korpo::HumanBodyModel model;
    model.initSource(folder + "/sample.mmr", folder);
    model.applySource();
    std::printf("model: %zu nodes, loaded in %.1f s; %d threads; split threshold %u\n", model.fem().getNodes().size(),
                seconds(start), omp_get_max_threads(), threshold);

    std::printf("\n%8s %8s | %10s %10s | %10s %10s | %12s\n", "asked", "points", "boxes s", "boxes MiB", "global s",
                "global MiB", "max |diff|");
    for (long asked : counts) {
        // Thin the intermediate control points to about `asked` (not measured).
        morva::IntermediateTargetsInterface o(&model);
        o.setInfoSink([](const std::string&) {});
        o.setWarningSink([](const std::string& t) { std::fprintf(stderr, "warning: %s\n", t.c_str()); });
        setControlPoints(o, model);
        o.setDecimateHomogeneously(true);
        std::uint32_t lo = 1, hi = 4000;
        long kept = 0;
        while (lo < hi) {
            const std::uint32_t mid = (lo + hi) / 2;
            o.setDecimationGridDivisions(mid);
            o.decimate();
            kept = static_cast<long>(std::count(o.decimated().begin(), o.decimated().end(), 0));
            if (kept < asked)
                lo = mid + 1;
            else
                hi = mid;
        }
        o.setDecimationGridDivisions(lo);
        o.decimate();
        Points sources, targets;
        for (std::size_t k = 0; k < o.decimated().size(); ++k)
            if (o.decimated()[k] == 0) {
                Eigen::Vector3d s, t;
                o.intermediateSourcePoints()->GetPoint(static_cast<vtkIdType>(k), s.data());
                o.intermediateTargetPoints()->GetPoint(static_cast<vtkIdType>(k), t.data());
                sources.push_back(s);
                targets.push_back(t);
            }

        const std::string boxesFile = scratch + "/boxes.bin";
        const std::string globalFile = scratch + "/global.bin";
        const Measure boxes = measured([&] {
            const auto t0 = Clock::now();
            morva::korpo::Nodes out;
            o.applyWithIntermediateTargets(out, threshold, 0.0);
            const double s = seconds(t0);
            Points positions;
            for (const auto& n : out)
                positions.push_back(n->get());
            writePoints(boxesFile, positions);
            return s;
        });
        const Measure global = measured([&] {
            const auto t0 = Clock::now();
            morva::KrigingMorvaInterface field;
            field.setup(sources, targets, {}, true, false);
            field.compute(true, 0.0);
            const morva::korpo::Nodes& in = model.fem().getNodes();
            morva::korpo::Nodes out = in;
            field.applyToNodes(in, out);
            const double s = seconds(t0);
            Points positions;
            for (const auto& n : out)
                positions.push_back(n->get());
            writePoints(globalFile, positions);
            return s;
        });
        double diff = NAN;
        if (boxes.ok && global.ok) {
            const Points a = readPoints(boxesFile);
            const Points b = readPoints(globalFile);
            diff = 0.0;
            for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
                diff = std::max(diff, (a[i] - b[i]).norm());
        }
        std::printf("%8ld %8zu | %10.2f %10.0f | %10.2f %10.0f | %12.4g\n", asked, sources.size(), boxes.seconds,
                    boxes.peakMiB, global.seconds, global.peakMiB, diff);
        std::fflush(stdout);
    }
    std::filesystem::remove_all(scratch);
    std::printf("\nmax |diff|: largest distance (model length unit) between the two positions of a node.\n");
    return 0;
}
