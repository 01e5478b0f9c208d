// Anthropometric scaling of the sample body model at about a million nodes, end to end, step by
// step: import, measuring the anthropometric model, targets to control points (a stature target
// spread over the segment lengths), the kriging through intermediate skin and bone targets, the
// node update, and measuring again. Each step prints its wall and processor time, the peak of the
// resident memory during the step (the high-water mark, reset before the step) and the load.
// The steps are those of applyAnthropoScalingTarget, called one by one so that each can be timed;
// --driver runs the driver itself once more at the end, on the scaled model.
//
// After the kriging it lists how each box system was solved: control points, points moved,
// the solver, the products its iterations made, its reciprocal condition and its wall time.
//
//   scaling_bench [folder] [nodes] [--reuse] [--driver] [--serial] [--save-nodes FILE] [--compare FILE]
//       folder   where the large sample is generated (default /tmp/scaling-bench)
//       nodes    its size (default 1000000)
//       --reuse  keep a model already generated in the folder
//       --serial solve the boxes one after the other (default: side by side when that pays)
//       --save-nodes FILE   write the kriged node positions (x y z doubles, node order) to FILE
//       --compare FILE      compare them with those of FILE: the largest node difference against
//                           the largest displacement

#include "bodygauge/AnthropoBodyDimension.h"
#include "bodygauge/BodyGauge.h"
#include "core/ModuleParameter.h"
#include "core/Project.h"
#include "deformation/IntermediateTargetsInterface.h"
#include "deformation/ScalingDrivers.h"

#include "korpo/AnthropometricDimensionTarget.h"
#include "korpo/FEModel.h"
#include "korpo/HumanBodyModel.h"
#include "korpo/TargetList.h"
#include "ontobase/ontobase.h"

#include "MachineInfo.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>

using namespace morva;
namespace fs = std::filesystem;

namespace {

// VmHWM or VmRSS of this process, in MiB.
double statusMiB(const char* key)
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0)
            return std::atof(line.c_str() + std::strlen(key)) / 1024.0;
    return -1.0;
}

// Resets the high-water mark to the current resident size (Linux: "5" into clear_refs).
bool resetPeak()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    return static_cast<bool>(out.flush());
}

double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

bool peakResets = true;

void step(const char* name, const std::function<void()>& work)
{
    peakResets = resetPeak() && peakResets;
    const double cpu = processorSeconds();
    const auto start = std::chrono::steady_clock::now();
    work();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("  %-34s %9.2f %9.2f %11.0f %10.0f   %s\n", name, wall, processorSeconds() - cpu, statusMiB("VmHWM:"),
                statusMiB("VmRSS:"), morvabench::loadAverage().c_str());
    std::fflush(stdout);
}

// The box systems of the last kriging: one line each, then the totals per solver.
void printBoxSolves(const IntermediateTargetsInterface& kriging)
{
    const auto& solves = kriging.lastBoxSolves();
    std::printf("  box systems: %zu, %u side by side\n", solves.size(), kriging.lastBoxConcurrency());
    std::printf("    %4s %8s %9s %8s %10s %8s  %s\n", "box", "control", "points", "products", "rcond", "wall s",
                "solver");
    std::map<std::string, int> perSolver;
    for (std::size_t b = 0; b < solves.size(); ++b) {
        const auto& r = solves[b];
        // The iterations estimate no condition number: they check the residual instead.
        char rcond[32] = "-";
        if (r.reciprocalCondition > 0.0)
            std::snprintf(rcond, sizeof rcond, "%.2e", r.reciprocalCondition);
        std::printf("    %4zu %8zu %9zu %8d %10s %8.2f  %s\n", b, r.controlPoints, r.points, r.products, rcond,
                    r.seconds, r.solver.c_str());
        ++perSolver[r.solver];
    }
    for (const auto& [solver, count] : perSolver)
        std::printf("    %d box(es): %s\n", count, solver.c_str());
    std::fflush(stdout);
}

bool writeNodes(const std::string& path, const korpo::Nodes& nodes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const auto& node : nodes) {
        const Eigen::Vector3d p = node->get();
        out.write(reinterpret_cast<const char*>(p.data()), sizeof(double) * 3);
    }
    return static_cast<bool>(out.flush());
}

// The largest coordinate difference of the kriged nodes from those saved in `path` (same model,
// same node order), against the largest displacement of the kriging.
void compareWith(const std::string& path, const korpo::Nodes& original, const korpo::Nodes& moved)
{
    std::ifstream in(path, std::ios::binary);
    double largestDifference = 0.0, largestDisplacement = 0.0;
    std::size_t count = 0, identical = 0;
    for (const auto& node : moved) {
        Eigen::Vector3d saved;
        if (!in.read(reinterpret_cast<char*>(saved.data()), sizeof(double) * 3))
            break;
        const Eigen::Vector3d p = node->get();
        largestDifference = std::max(largestDifference, (p - saved).cwiseAbs().maxCoeff());
        largestDisplacement = std::max(largestDisplacement, (p - original.get(node->getId()).get()).norm());
        identical += p == saved;
        ++count;
    }
    std::printf("  against %s: %zu of %zu nodes compared, %zu identical, largest difference %.3e mm, largest "
                "displacement %.3f mm, ratio %.2e\n",
                path.c_str(), count, moved.size(), identical, largestDifference, largestDisplacement,
                largestDisplacement > 0.0 ? largestDifference / largestDisplacement : 0.0);
}

double dimension(Project& project, const std::string& name)
{
    return project.anthropometricModel().getAnthropoBodyDimension(name)->getValue(&project.model());
}

} // namespace

int main(int argc, char** argv)
{
    fs::path folder = "/tmp/scaling-bench";
    long nodes = 1000000;
    bool reuse = false, driver = false, serial = false;
    std::string saveNodes, compareNodes;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--reuse")
            reuse = true;
        else if (a == "--driver")
            driver = true;
        else if (a == "--serial")
            serial = true;
        else if (a == "--save-nodes" && i + 1 < argc)
            saveNodes = argv[++i];
        else if (a == "--compare" && i + 1 < argc)
            compareNodes = argv[++i];
        else if (positional++ == 0)
            folder = a;
        else
            nodes = std::atol(a.c_str());
    }
    const char* omp = std::getenv("OMP_NUM_THREADS");
    const char* blas = std::getenv("OPENBLAS_NUM_THREADS");
    std::printf("scaling_bench on %s, %u hardware threads, OMP_NUM_THREADS=%s, OPENBLAS_NUM_THREADS=%s\n",
                morvabench::cpuModel().c_str(), std::thread::hardware_concurrency(), omp ? omp : "(unset)",
                blas ? blas : "(unset)");
    try {
        ontobase::init(MORVA_BIN_DIR);
        const fs::path rules = folder / "sample.mmr";
        if (!reuse || !fs::exists(rules)) {
            fs::create_directories(folder);
            const std::string generate = "/usr/bin/python3 " + std::string(MORVA_SHARE_DIR) +
                                         "/korpo/make_sample_model.py --out " + folder.string() + " --nodes " +
                                         std::to_string(nodes) + " > /dev/null";
            std::printf("generating the sample with about %ld nodes into %s\n", nodes, folder.c_str());
            if (std::system(generate.c_str()) != 0) {
                std::fprintf(stderr, "cannot generate the large sample model into %s\n", folder.c_str());
                return 1;
            }
        }
        std::printf("  %-34s %9s %9s %11s %10s   %s\n", "step", "wall s", "cpu s", "peak MiB", "rss MiB",
                    "load 1/5/15 min");
        std::printf("  %-34s %9s %9s %11.0f %10.0f   %s\n", "(start)", "", "", statusMiB("VmHWM:"), statusMiB("VmRSS:"),
                    morvabench::loadAverage().c_str());

        Project project;
        korpo::HumanBodyModel& model = project.model();
        anthropometricmodel::BodyGauge& gauge = project.anthropometricModel();
        step("import the body model", [&] {
            model.initSource(rules.string());
            model.applySource();
        });
        std::printf("  (%zu nodes)\n", model.fem().getNodes().size());
        double stature = 0.0;
        step("anthropometric model, measures", [&] {
            importSimplifiedScalableModel(project,
                                          std::string(MORVA_SHARE_DIR) + "/bodygauge/sample_anthropometricModel.xml");
            for (const std::string& name : gauge.listAnthropoBodyDimension())
                gauge.getAnthropoBodyDimension(name)->getValue(&model);
            stature = dimension(project, "Stature");
        });
        const double target = 1.05 * stature;
        step("targets to control points", [&] {
            gauge.clearTargetsValue();
            gauge.getAnthropoBodyDimension("Stature")->setTargetValue(target);
            for (const auto& record : gauge.spreadStatureTargets())
                if (!record.failure.empty())
                    throw std::runtime_error("stature not spread: " + record.failure);
            gauge.setGlobalNugget(project.moduleParameter().getDouble("Kriging", "defaultNugget"));
            gauge.updateControlPoints();
        });
        std::printf("  (%u control points)\n", gauge.getControlPointsSource().getNbControlPt());
        korpo::Nodes moved;
        // The kriging's own messages, each with the time since the step began: where its time goes.
        auto begun = std::chrono::steady_clock::now();
        auto stamped = [&](const std::string& text) {
            std::printf("    %8.2f s  %s\n",
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count(), text.c_str());
            std::fflush(stdout);
        };
        gauge.getKrigingInterface()->setInfoSink(stamped);
        gauge.getKrigingInterface()->setWarningSink(stamped);
        step("kriging (intermediate targets)", [&] {
            begun = std::chrono::steady_clock::now();
            IntermediateTargetsInterface& kriging = *gauge.getKrigingInterface();
            kriging.setUseGeodesicSkin(true);
            kriging.setUseIntermediateDomains(true);
            kriging.setUseIntermediateBones(true);
            kriging.setUseIntermediateSkin(true);
            kriging.setBoxConcurrency(serial ? 1 : 0);
            kriging.applyWithIntermediateTargets(moved,
                                                 project.moduleParameter().getUInt("Kriging", "splitThresholdCP"), 0.0);
        });
        printBoxSolves(*gauge.getKrigingInterface());
        if (!saveNodes.empty() && !writeNodes(saveNodes, moved))
            throw std::runtime_error("cannot write the nodes to " + saveNodes);
        if (!compareNodes.empty())
            compareWith(compareNodes, model.fem().getNodes(), moved);
        {
            // Nodes the kriging left where they were, although every part of the body moves.
            const korpo::Nodes& original = model.fem().getNodes();
            std::size_t still = 0;
            double low = 1e300, high = -1e300;
            for (const auto& node : moved) {
                const Eigen::Vector3d p = node->get();
                if ((p - original.get(node->getId()).get()).norm() > 0.0)
                    continue;
                ++still;
                low = std::min(low, p.z());
                high = std::max(high, p.z());
            }
            if (still)
                std::printf("  (%zu nodes not moved, between z = %.1f and %.1f)\n", still, low, high);
        }
        step("node update", [&] {
            model.fem().getNodes() = moved;
            model.fem().updateVTKRepresentation();
            gauge.resetModel();
            moved = korpo::Nodes();
        });
        double after = 0.0;
        step("measures again", [&] { after = dimension(project, "Stature"); });
        std::printf("  stature %.1f mm, target %.1f mm, reached %.1f mm (%+.3f%%)\n", stature, target, after,
                    100.0 * (after - target) / target);
        if (driver) {
            korpo::TargetList targets;
            korpo::AnthropometricDimensionTarget t("Stature");
            t.setAbsoluteValue(after / 1.05);
            targets.add(t);
            step("whole driver, back to the stature", [&] { applyAnthropoScalingTarget(project, targets); });
            std::printf("  stature now %.1f mm (target %.1f mm)\n", dimension(project, "Stature"), after / 1.05);
        }
        if (!peakResets)
            std::printf("  (the peak could not be reset: each peak is the process's since its start)\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
