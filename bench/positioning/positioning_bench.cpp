// Physics-based positioning, timed: the sample project's left knee flexed to 20, 45, 60 and 90 degrees
// and the seated posture (share/project/seated.mtt), then a model of about a million nodes, its left
// knee alone (one limb moves) and seated (three limbs move). Every posture runs in a process of its
// own, so that its peak memory is its own. A row shows the angles reached, the run's wall and
// processor time, its iterations and the soundness of the soft tissue read back from the exported
// deck: inverted solids, solids whose smallest scaled corner Jacobian is below 0.2, and the smallest
// one. The large runs also show each step (scene built and targets sent, run, positions written
// back, deck exported) with the peak resident memory reached by its end.
//
//   positioning_bench [sample|large|all] [folder] [nodes]   (defaults: all, /tmp/positioning-bench, 1000000)

#include "SoftTissueQuality.h"

#include "MachineInfo.h"
#include "core/Init.h"
#include "core/LoggingParameter.h"
#include "core/Project.h"
#include "deformation/PhysPosiDeform.h"
#include "korpo/HumanBodyModel.h"
#include "korpo/TargetList.h"

#include <QCoreApplication>
#include <QString>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace morva;
using namespace morvatest;
namespace fs = std::filesystem;

namespace {

double wallNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double cpuNow()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

long peakMiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

// One step of a run: when it ended, its time since the previous one, the peak memory so far.
struct Step
{
    std::string name;
    double wall = 0, cpu = 0;
    long peak = 0;
};

struct Run
{
    std::vector<Step> steps;
    double wall0 = wallNow(), cpu0 = cpuNow();
    std::string iterations = "?";

    void mark(const std::string& name)
    {
        const double w = wallNow(), c = cpuNow();
        steps.push_back({name, w - wall0, c - cpu0, peakMiB()});
        wall0 = w;
        cpu0 = c;
    }
};

Run* current = nullptr;

// The driver's log lines end its steps: targets sent (scene built), run done, model updated.
void logSteps(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (!current)
        return;
    const std::string text = message.toStdString();
    if (text.find("Added targets: ") != std::string::npos)
        current->mark("scene built, targets sent");
    const auto at = text.find("iterations: ");
    if (at != std::string::npos) {
        current->mark("run");
        current->iterations = text.substr(at + 12, text.find(' ', at + 12) - at - 12);
    }
    if (text.find("Model updated") != std::string::npos)
        current->mark("positions written back");
}

struct Turn
{
    const char *first, *second;
    double degrees;
};

// The worst difference, in degrees, between a joint's turn and its target (a turn about +y).
double worstTurnError(const HumanBodyModel& m, const std::map<std::string, Coords>& before,
                      const std::vector<Turn>& turns, std::string& reached)
{
    double worst = 0;
    for (const Turn& t : turns) {
        const auto now = [&](const std::string& e) {
            return coordinates(m, m.metadata().entity(e).getNodeIdVec(m.fem()));
        };
        const Eigen::AngleAxisd turn(fittedRotation(before.at(t.first), now(t.first)).transpose() *
                                     fittedRotation(before.at(t.second), now(t.second)));
        const double degrees = turn.angle() * 180 / M_PI * (turn.axis().y() > 0 ? 1 : -1);
        worst = std::max(worst, std::fabs(degrees - t.degrees));
        char text[32];
        std::snprintf(text, sizeof text, "%s%.2f", reached.empty() ? "" : " ", degrees);
        reached += text;
    }
    return worst;
}

// One posture in this process: prints one line "result ..." for the parent, and the steps.
int runPosture(const std::string& posture, const std::string& project, const std::string& share)
{
    Run run;
    Project p;
    p.read(project);
    run.mark("project read");
    korpo::TargetList targets;
    std::vector<Turn> turns;
    if (posture == "seated") {
        const std::string problems = targets.read(share + "/project/seated.mtt");
        if (!problems.empty()) {
            std::fprintf(stderr, "seated.mtt: %s\n", problems.c_str());
            return 1;
        }
        for (const Turn& t : {Turn{"Left_hip_bone", "Left_femur", -90}, Turn{"Right_hip_bone", "Right_femur", -90},
                              Turn{"Left_femur", "Left_tibia", 90}, Turn{"Right_femur", "Right_tibia", 90},
                              Turn{"Left_humerus", "Left_ulna", -90}})
            turns.push_back(t);
    } else {
        const double degrees = std::atof(posture.c_str());
        korpo::JointTarget knee("knee flexion", "Left_knee_joint");
        knee.getValue()[4] = degrees * M_PI / 180;
        targets.add(knee);
        targets.add(korpo::FixedBoneTarget("pelvis", "Sacrum"));
        turns.push_back(Turn{"Left_femur", "Left_tibia", degrees});
    }
    HumanBodyModel& model = p.model();
    std::map<std::string, Coords> before;
    for (const Turn& t : turns)
        for (const char* e : {t.first, t.second})
            before[e] = coordinates(model, model.metadata().entity(e).getNodeIdVec(model.fem()));
    run.mark("bones noted");

    const double wall0 = wallNow(), cpu0 = cpuNow();
    current = &run;
    physPosiDeform(p, targets);
    current = nullptr;
    const double wall = wallNow() - wall0, cpu = cpuNow() - cpu0;

    const fs::path out = fs::temp_directory_path() / ("positioning-bench-" + std::to_string(::getpid()));
    fs::create_directories(out);
    const std::string deck = model.exportModel(out.string(), {});
    run.mark("deck exported");
    HumanBodyModel exported;
    exported.initSource((fs::path(project).parent_path() / "sample.mmr").string());
    exported.applySource(deck);
    std::size_t inverted = 0, below = 0;
    double smallest = 1;
    for (const auto& [name, entity] : exported.metadata().entities()) {
        if (name.rfind("Flesh_of_", 0) != 0)
            continue;
        const Quality q = quality(exported, name);
        inverted += q.inverted;
        below += q.below02;
        smallest = std::min(smallest, q.minScaledJacobian);
    }
    fs::remove_all(out);
    std::string reached;
    const double worst = worstTurnError(model, before, turns, reached);
    std::printf("result|%s|%.3f|%.1f|%.1f|%s|%zu|%zu|%.3f|%ld\n", reached.c_str(), worst, wall, cpu,
                run.iterations.c_str(), inverted, below, smallest, peakMiB());
    for (const Step& s : run.steps)
        std::printf("step|%s|%.2f|%.2f|%ld\n", s.name.c_str(), s.wall, s.cpu, s.peak);
    return 0;
}

// Runs a posture in a child process and prints its row (and, when asked, its steps).
bool posture(const std::string& self, const std::string& name, const std::string& project, bool steps)
{
    const std::string cmd = self + " --posture=" + name + " " + project + " 2>/dev/null";
    FILE* in = popen(cmd.c_str(), "r");
    if (!in)
        return false;
    char line[4096];
    bool ok = false;
    std::vector<std::string> stepLines;
    while (std::fgets(line, sizeof line, in)) {
        std::string l(line);
        if (!l.empty() && l.back() == '\n')
            l.pop_back();
        std::vector<std::string> f;
        for (std::size_t a = 0, b; a <= l.size(); a = b + 1) {
            b = l.find('|', a);
            if (b == std::string::npos)
                b = l.size();
            f.push_back(l.substr(a, b - a));
        }
        if (f[0] == "result" && f.size() == 10) {
            std::printf("%-22s %-34s %7s %8s %8s %6s %9s %9s %8s %9s\n", name.c_str(), f[1].c_str(), f[2].c_str(),
                        f[3].c_str(), f[4].c_str(), f[5].c_str(), f[6].c_str(), f[7].c_str(), f[8].c_str(),
                        (f[9] + " MiB").c_str());
            ok = true;
        } else if (f[0] == "step" && f.size() == 5) {
            stepLines.push_back("    " + f[1] + std::string(28 - std::min<std::size_t>(28, f[1].size()), ' ') + f[2] +
                                " s wall, " + f[3] + " s CPU, peak RSS so far " + f[4] + " MiB");
        }
    }
    const int status = pclose(in);
    if (!ok)
        std::printf("%-22s failed (status %d)\n", name.c_str(), status);
    if (steps)
        for (const std::string& s : stepLines)
            std::printf("%s\n", s.c_str());
    return ok && status == 0;
}

void header()
{
    std::printf("%-22s %-34s %7s %8s %8s %6s %9s %9s %8s %9s\n", "posture", "turns reached (deg)", "worst", "wall s",
                "CPU s", "iter", "inverted", "SJ < 0.2", "min SJ", "peak RSS");
}

} // namespace

int main(int argc, char** argv)
{
    const std::string self = fs::canonical("/proc/self/exe").string();
    const std::string share = (fs::path(self).parent_path() / ".." / "share").lexically_normal().string();
    if (argc == 3 && std::strncmp(argv[1], "--posture=", 10) == 0) {
        QCoreApplication app(argc, argv);
        init();
        sofaInit();
        LoggingParameter::instance().clearMessageHandler(); // the figures, not the log
        LoggingParameter::instance().addMessageHandler(&logSteps);
        try {
            return runPosture(argv[1] + 10, argv[2], share);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "error: %s\n", e.what());
            return 1;
        }
    }
    const std::string what = argc > 1 ? argv[1] : "all";
    const std::string dir = argc > 2 ? argv[2] : "/tmp/positioning-bench";
    const long nodes = argc > 3 ? std::atol(argv[3]) : 1000000;
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    const char* coretype = std::getenv("OPENBLAS_CORETYPE");
    std::printf("CPU: %s\nthreads: %u in the machine, %d usable by this process\nload average: %s\n"
                "OPENBLAS_CORETYPE: %s\n",
                morvabench::cpuModel().c_str(), std::thread::hardware_concurrency(), CPU_COUNT(&set),
                morvabench::loadAverage().c_str(), coretype ? coretype : "(unset)");
    bool ok = true;
    if (what == "sample" || what == "all") {
        std::printf("\nsample project (share/project/sample.mpj); knee rows: left knee flexion, sacrum fixed\n");
        header();
        for (const char* p : {"20", "45", "60", "90", "seated"})
            ok = posture(self, p, share + "/project/sample.mpj", false) && ok;
    }
    if (what == "large" || what == "all") {
        fs::create_directories(dir);
        const std::string rules = dir + "/sample.mmr", model = dir + "/sample.mmd", project = dir + "/sample.mpj";
        if (!fs::exists(rules)) {
            const std::string gen = "/usr/bin/python3 " + share + "/korpo/make_sample_model.py --out " + dir +
                                    " --nodes " + std::to_string(nodes);
            std::printf("\ngenerating: %s\n", gen.c_str());
            if (std::system(gen.c_str()) != 0)
                return 1;
        }
        if (!fs::exists(model)) {
            const std::string make = (fs::path(self).parent_path() / ".." / "tools" / "make_sample_project").string() +
                                     " " + rules + " " + model;
            if (std::system(make.c_str()) != 0)
                return 1;
        }
        fs::copy_file(share + "/project/sample.mpj", project, fs::copy_options::overwrite_existing);
        std::printf("\nabout %ld nodes (%s): the left knee alone, then the seated posture; steps with the peak "
                    "memory reached by their end:\n",
                    nodes, dir.c_str());
        header();
        ok = posture(self, "90", project, true) && ok;
        ok = posture(self, "seated", project, true) && ok;
    }
    std::printf("\nload average after: %s\n", morvabench::loadAverage().c_str());
    return ok ? 0 : 1;
}
