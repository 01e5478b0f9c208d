// Load and save times and peak memory of a body model of about a million nodes, in the native
// format (.mmd) and as a keyword deck, each beside `cat` of the same file (the I/O floor).
// Every step runs in a child process so that its peak resident memory is its own.
//
//   korpo_bench [folder] [nodes]     (defaults: /tmp/korpo-bench, 1000000)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "korpo/HumanBodyModel.h"
#include "korpo/KeywordDeck.h"

using namespace morva::korpo;
namespace fs = std::filesystem;

namespace {

struct Figures {
    double seconds = 0;
    long peakMiB = 0;
    bool ok = false;
};

double since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs the step in a child; the step returns the seconds of its timed part (a step that
// first loads a model times only what follows the load), the child's peak RSS is reported.
Figures measure(const std::function<double()>& step)
{
    std::fflush(stdout); // a child must not print the parent's pending output again
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        try {
            const double s = step();
            if (write(fds[1], &s, sizeof s) != sizeof s)
                _exit(2);
            _exit(0);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "error: %s\n", e.what());
            _exit(1);
        }
    }
    close(fds[1]);
    Figures f;
    if (read(fds[0], &f.seconds, sizeof f.seconds) != sizeof f.seconds)
        f.seconds = -1;
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    f.peakMiB = usage.ru_maxrss / 1024;
    f.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return f;
}

Figures cat(const std::string& file)
{
    std::fflush(stdout);
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "w", stdout))
            _exit(126);
        execl("/bin/cat", "cat", file.c_str(), static_cast<char*>(nullptr));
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

void row(const char* what, const std::string& file, const Figures& f, const Figures& floor)
{
    const double mib = fs::exists(file) ? double(fs::file_size(file)) / (1 << 20) : 0.0;
    std::printf("%-38s %8.1f MiB %9.2f s %7ld MiB   | cat %7.2f s %5ld MiB%s\n", what, mib, f.seconds, f.peakMiB,
                floor.seconds, floor.peakMiB, f.ok ? "" : "   FAILED");
}

} // namespace

int main(int argc, char** argv)
{
    const std::string dir = argc > 1 ? argv[1] : "/tmp/korpo-bench";
    const long nodes = argc > 2 ? std::atol(argv[2]) : 1000000;
    fs::create_directories(dir);
    const std::string share = (fs::path(argv[0]).parent_path() / ".." / "share" / "korpo").string();
    const std::string rules = dir + "/sample.mmr", deck = dir + "/sample.k", native = dir + "/sample.mmd";
    const std::string exportDir = dir + "/export";
    fs::create_directories(exportDir);

    if (!fs::exists(rules)) {
        const std::string cmd = "/usr/bin/python3 " + share + "/make_sample_model.py --out " + dir + " --nodes " +
                                std::to_string(nodes);
        std::printf("generating: %s\n", cmd.c_str());
        if (std::system(cmd.c_str()) != 0)
            return 1;
    }
    const Figures prepare = measure([&] {
        HumanBodyModel m;
        m.initSource(rules);
        m.applySource();
        std::printf("model: %zu nodes, %zu solids, %zu shells, %zu beams, %zu landmarks\n", m.fem().getNbNodes(),
                    m.fem().getElements3D().size(), m.fem().getElements2D().size(), m.fem().getElements1D().size(),
                    m.metadata().landmarks().size());
        std::fflush(stdout);
        m.write(native);
        return 0.0;
    });
    if (!prepare.ok)
        return 1;
    std::printf("%-38s %12s %11s %11s   | %s\n", "step", "file", "time", "peak RSS", "cat of the same file");

    const Figures importDeck = measure([&] {
        const auto t0 = std::chrono::steady_clock::now();
        HumanBodyModel m;
        m.initSource(rules);
        m.applySource();
        return since(t0);
    });
    row("import keyword deck (+rules)", deck, importDeck, cat(deck));

    const Figures readNative = measure([&] {
        const auto t0 = std::chrono::steady_clock::now();
        HumanBodyModel m;
        m.read(native);
        return since(t0);
    });
    row("read native .mmd", native, readNative, cat(native));

    // The saving steps load the model first; the time is the save alone, the peak includes
    // the model held in memory (see the read row).
    const std::string copy = dir + "/copy.mmd";
    const Figures writeNative = measure([&] {
        HumanBodyModel m;
        m.read(native);
        const auto t0 = std::chrono::steady_clock::now();
        m.write(copy);
        return since(t0);
    });
    row("write native .mmd", copy, writeNative, cat(copy));

    const Figures exportDeck = measure([&] {
        HumanBodyModel m;
        m.read(native);
        const auto t0 = std::chrono::steady_clock::now();
        m.exportModel(exportDir, {" bench", "export"});
        return since(t0);
    });
    row("export keyword deck (source + coords)", exportDir + "/sample.k", exportDeck, cat(exportDir + "/sample.k"));

    const Figures generated = measure([&] {
        HumanBodyModel m;
        m.read(native);
        const auto t0 = std::chrono::steady_clock::now();
        KeywordDeck::write(m.fem(), dir + "/generated.k", {"bench"});
        return since(t0);
    });
    row("write generated keyword deck", dir + "/generated.k", generated, cat(dir + "/generated.k"));
    return importDeck.ok && readNative.ok && writeNative.ok && exportDeck.ok && generated.ok ? 0 : 1;
}
