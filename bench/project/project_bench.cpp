// Open and save times and peak memory of the sample project holding a body model of about a
// million nodes, each beside `cat` of the files the step reads or writes (the I/O floor).
// Every step runs in a fresh process (this program run again with the step's name), so that its
// peak resident memory is its own; validation runs in xmllint, whose peak is given apart.
//
//   project_bench [folder] [nodes]     (defaults: /tmp/project-bench, 1000000)

#include "core/LoggingParameter.h"
#include "core/Project.h"

#include "korpo/FEModel.h"
#include "korpo/HumanBodyModel.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Figures
{
    double seconds = 0;
    long peakMiB = 0;
    long childrenPeakMiB = 0; // the largest grandchild (xmllint)
    bool ok = false;
};

double since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs `program args...` with standard output silenced when asked; wall time and peak memory.
Figures run(const std::vector<std::string>& argv, bool quiet)
{
    std::fflush(stdout);
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (quiet && !freopen("/dev/null", "w", stdout))
            _exit(126);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Figures f;
    f.seconds = since(t0);
    f.peakMiB = usage.ru_maxrss / 1024;
    f.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return f;
}

Figures cat(const std::vector<std::string>& files)
{
    std::vector<std::string> argv{"/bin/cat"};
    argv.insert(argv.end(), files.begin(), files.end());
    return run(argv, true);
}

double mib(const std::vector<std::string>& files)
{
    double size = 0;
    for (const std::string& f : files)
        size += fs::exists(f) ? double(fs::file_size(f)) : 0.0;
    return size / (1 << 20);
}

void row(const char* what, const std::vector<std::string>& files, const Figures& f, const Figures& floor)
{
    std::printf("%-30s %8.1f MiB %8.2f s %7ld MiB %7ld MiB  | cat %6.2f s %5ld MiB%s\n", what, mib(files), f.seconds,
                f.peakMiB, f.childrenPeakMiB, floor.seconds, floor.peakMiB, f.ok ? "" : "   FAILED");
}

// --- the steps, each in its own process; each prints its own seconds as its last line

int stepMakeModel(const std::string& rules, const std::string& model)
{
    morva::korpo::HumanBodyModel m;
    m.initSource(rules);
    m.applySource();
    std::printf("model: %zu nodes, %zu solids, %zu shells\n", m.fem().getNbNodes(), m.fem().getElements3D().size(),
                m.fem().getElements2D().size());
    m.write(model);
    return 0;
}

void report(double seconds)
{
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    std::printf("%.6f %ld\n", seconds, children.ru_maxrss / 1024);
}

int stepOpen(const std::string& project)
{
    const auto t0 = std::chrono::steady_clock::now();
    morva::Project p(project);
    report(since(t0));
    return p.model().empty() ? 1 : 0;
}

int stepSave(const std::string& project, const std::string& copy)
{
    morva::Project p(project);
    const auto t0 = std::chrono::steady_clock::now();
    p.write(copy);
    report(since(t0));
    return 0;
}

// Runs a step of this program and reads the seconds (and the xmllint peak) it printed.
Figures step(const std::string& self, const std::vector<std::string>& args)
{
    const std::string out = fs::temp_directory_path() / ("project-bench-" + std::to_string(getpid()) + ".out");
    std::vector<std::string> argv{"/bin/sh", "-c", "\"$0\" \"$@\" > " + out, self};
    argv.insert(argv.end(), args.begin(), args.end());
    Figures f = run(argv, false);
    if (FILE* in = std::fopen(out.c_str(), "r")) {
        double s = 0;
        long peak = 0;
        char line[256];
        while (std::fgets(line, sizeof line, in))
            if (std::sscanf(line, "%lf %ld", &s, &peak) == 2) {
                f.seconds = s;
                f.childrenPeakMiB = peak;
            }
        std::fclose(in);
    }
    fs::remove(out);
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strncmp(argv[1], "--step=", 7) == 0) {
        QCoreApplication app(argc, argv);                          // the document types are found beside the program
        morva::LoggingParameter::instance().clearMessageHandler(); // the figures, not the log
        const std::string s = argv[1] + 7;
        try {
            if (s == "model" && argc == 4)
                return stepMakeModel(argv[2], argv[3]);
            if (s == "open" && argc == 3)
                return stepOpen(argv[2]);
            if (s == "save" && argc == 4)
                return stepSave(argv[2], argv[3]);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "error: %s\n", e.what());
            return 1;
        }
        return 2;
    }

    const std::string dir = argc > 1 ? argv[1] : "/tmp/project-bench";
    const long nodes = argc > 2 ? std::atol(argv[2]) : 1000000;
    const std::string self = fs::canonical("/proc/self/exe").string();
    const fs::path share = fs::path(self).parent_path() / ".." / "share";
    fs::create_directories(dir);
    const std::string rules = dir + "/sample.mmr", project = dir + "/sample.mpj", model = dir + "/sample.mmd";
    const std::string copy = dir + "/copy/sample.mpj", copyModel = dir + "/copy/sample.mmd";
    fs::create_directories(dir + "/copy");

    if (!fs::exists(rules)) {
        const std::string cmd = "/usr/bin/python3 " + (share / "korpo" / "make_sample_model.py").string() + " --out " +
                                dir + " --nodes " + std::to_string(nodes);
        std::printf("generating: %s\n", cmd.c_str());
        if (std::system(cmd.c_str()) != 0)
            return 1;
    }
    if (!fs::exists(model) && !run({self, "--step=model", rules, model}, false).ok)
        return 1;
    fs::copy_file(share / "project" / "sample.mpj", project, fs::copy_options::overwrite_existing);

    std::printf("%-30s %12s %10s %11s %11s  | %s\n", "step (.mpj + .mmd)", "files", "time", "peak RSS", "xmllint",
                "cat of the same files");
    const Figures open = step(self, {"--step=open", project});
    row("open project (validated)", {project, model}, open, cat({project, model}));
    const Figures save = step(self, {"--step=save", project, copy});
    row("save project", {copy, copyModel}, save, cat({copy, copyModel}));
    std::printf("(the save row's peak includes the model opened before the timed save)\n");
    return open.ok && save.ok ? 0 : 1;
}
