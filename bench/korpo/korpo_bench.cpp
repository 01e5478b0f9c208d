// Load and save times and peak memory of a body model of about a million nodes, in the native
// format (.mmd) and as a keyword deck, each beside `cat` of the same file (the I/O floor of a read)
// and, for a save, beside the same bytes written at once and synced (the disk's floor).
// Every step runs in a child process so that its peak resident memory is its own; each runs
// `repeats` times and the best wall and processor times are shown (processor time is the steadier
// figure on a loaded machine).
//
//   korpo_bench [folder] [nodes] [repeats] [steps]   (defaults: /tmp/korpo-bench, 1000000, 1, all)
//
// `steps` picks some, comma-separated, from import,read,floor,write,export,moved,generated (to profile
// one step: `perf record -g korpo_bench /tmp/kb 1000000 1 read`); with it, an existing sample
// .mmd is used as it is instead of being written anew.

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "korpo/HumanBodyModel.h"
#include "korpo/KeywordDeck.h"
#include "korpo/Nodes.h"
#include "korpo/Parallel.h"
#include "MachineInfo.h"

using namespace morva::korpo;
namespace fs = std::filesystem;

namespace {

struct Figures
{
    double seconds = 0;
    double cpu = 0; // processor seconds of the timed part (user + system)
    long peakMiB = 0;
    bool ok = false;
};

// Wall and processor time since a start, for the timed part of a step.
struct Clock
{
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    double cpu0 = cpuNow();
    static double cpuNow()
    {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
    }
};

double since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs the step in a child; the step returns the start of its timed part (a step that first
// loads a model times only what follows the load), the child's peak RSS is reported. A step leaves
// its model to the child's exit: releasing a million records is not part of reading or saving.
Figures measureOnce(const std::function<Clock()>& step)
{
    std::fflush(stdout); // a child must not print the parent's pending output again
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        try {
            const Clock c = step();
            const double s[2] = {since(c.wall), Clock::cpuNow() - c.cpu0};
            if (write(fds[1], s, sizeof s) != sizeof s)
                _exit(2);
            _exit(0);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "error: %s\n", e.what());
            _exit(1);
        }
    }
    close(fds[1]);
    Figures f;
    double got[2] = {-1, -1};
    if (read(fds[0], got, sizeof got) != sizeof got)
        got[0] = got[1] = -1;
    f.seconds = got[0];
    f.cpu = got[1];
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    f.peakMiB = usage.ru_maxrss / 1024;
    f.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return f;
}

int repeats = 1;
std::string steps; // empty: every step

bool wanted(const char* step)
{
    if (steps.empty())
        return true;
    const std::string list = "," + steps + ",";
    return list.find("," + std::string(step) + ",") != std::string::npos;
}

Figures measure(const std::function<Clock()>& step)
{
    Figures best;
    for (int i = 0; i < repeats; ++i) {
        const Figures f = measureOnce(step);
        if (i == 0 || !f.ok) {
            best = f;
            if (!f.ok)
                return f;
            continue;
        }
        best.seconds = std::min(best.seconds, f.seconds);
        best.cpu = std::min(best.cpu, f.cpu);
        best.peakMiB = std::max(best.peakMiB, f.peakMiB);
    }
    return best;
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
    f.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    f.peakMiB = usage.ru_maxrss / 1024;
    f.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return f;
}

// The floor of a native read: the node and element blocks of a ".mmd" into flat arrays on one
// thread, without validation or model objects; what reading the file costs at the least.
struct FlatModel
{
    std::vector<std::uint32_t> nodeIds, elementIds, elementNodes;
    std::vector<double> coords;
    std::vector<std::uint32_t> elementStart;
};

// The block's count attribute, to size the arrays once (growing them copies and faults anew).
std::size_t floorCount(std::string_view text, std::size_t at)
{
    const std::size_t c = text.find("count=\"", at);
    std::size_t n = 0;
    if (c != std::string_view::npos && c < text.find('>', at))
        std::from_chars(text.data() + c + 7, text.data() + text.size(), n);
    return n;
}

void floorBlock(std::string_view text, const char* tag, FlatModel& m, bool nodes)
{
    std::size_t at = text.find(std::string("<") + tag);
    if (at == std::string_view::npos)
        return;
    const std::size_t count = floorCount(text, at);
    if (nodes) {
        m.nodeIds.reserve(count);
        m.coords.reserve(3 * count);
    } else {
        m.elementIds.reserve(m.elementIds.size() + count);
        m.elementStart.reserve(m.elementStart.size() + count);
        m.elementNodes.reserve(m.elementNodes.size() + 8 * count);
    }
    const char* p = text.data() + text.find('>', at) + 1;
    const char* const end = text.data() + text.find('<', std::size_t(p - text.data()));
    while (p < end) {
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\r'))
            ++p;
        if (p >= end)
            break;
        std::uint32_t id = 0;
        p = std::from_chars(p, end, id).ptr;
        if (nodes) {
            m.nodeIds.push_back(id);
            for (int k = 0; k < 3; ++k) {
                double v = 0;
                p = std::from_chars(p + 1, end, v).ptr;
                m.coords.push_back(v);
            }
            continue;
        }
        m.elementIds.push_back(id);
        m.elementStart.push_back(std::uint32_t(m.elementNodes.size()));
        ++p;
        while (p < end && *p != ' ')
            ++p; // the type
        while (p < end && *p == ' ') {
            std::uint32_t n = 0;
            p = std::from_chars(p + 1, end, n).ptr;
            m.elementNodes.push_back(n);
        }
    }
}

Clock floorRead(const std::string& file)
{
    const Clock t0;
    // read into a buffer that is not cleared first (a string would be zero-filled, a pass more)
    std::size_t size = 0;
    std::unique_ptr<char[]> buffer;
    if (FILE* f = std::fopen(file.c_str(), "rb")) {
        size = std::size_t(fs::file_size(file));
        buffer.reset(new char[size]);
        if (std::fread(buffer.get(), 1, size, f) != size)
            size = 0;
        std::fclose(f);
    }
    const std::string_view text(buffer.get(), size);
    FlatModel m;
    floorBlock(text, "nodes", m, true);
    for (const char* tag : {"elements1D", "elements2D", "elements3D"})
        floorBlock(text, tag, m, false);
    if (m.nodeIds.empty())
        throw std::runtime_error(file + ": the floor reader found no nodes");
    return t0;
}

// The floor of a save: the bytes of the saved file, already in memory, written to a new file by
// one call and synced (a save must reach the disk before it replaces the old file). On a disk
// slower than the processors, this, not the formatting, is what a save costs at the least (a
// lower bound: without the rename and the sync of the folder that a save adds).
Figures syncedWrite(const std::string& file)
{
    const std::string to = file + ".floor";
    const Figures f = measure([&] {
        std::string bytes(std::size_t(fs::file_size(file)), '\0');
        {
            std::ifstream in(file, std::ios::binary);
            if (!in.read(bytes.data(), std::streamsize(bytes.size())))
                throw std::runtime_error(file + ": cannot read");
        }
        fs::remove(to);
        const Clock t0;
        const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            throw std::runtime_error(to + ": cannot create");
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                throw std::runtime_error(to + ": cannot write");
            done += std::size_t(n);
        }
        if (::fsync(fd) != 0)
            throw std::runtime_error(to + ": cannot sync");
        ::close(fd);
        return t0;
    });
    std::error_code ignored;
    fs::remove(to, ignored);
    return f;
}

// The floor of a save that worked (a failed one may have left no file).
Figures floorOfSave(const Figures& save, const std::string& file)
{
    return save.ok ? syncedWrite(file) : Figures{};
}

void row(const char* what, const std::string& file, const Figures& f, const Figures& floor,
         const Figures& synced = Figures{}) // saves: the synced write of the same bytes
{
    const double mib = fs::exists(file) ? double(fs::file_size(file)) / (1 << 20) : 0.0;
    std::printf("%-38s %8.1f MiB %9.2f s %7.2f s %7ld MiB   | cat %7.2f s %5ld MiB", what, mib, f.seconds, f.cpu,
                f.peakMiB, floor.seconds, floor.peakMiB);
    if (synced.ok)
        std::printf("   | write+fsync %5.2f s", synced.seconds);
    else if (synced.seconds != 0 || synced.cpu != 0)
        std::printf("   | write+fsync failed");
    std::printf("%s\n", f.ok ? "" : "   FAILED");
}

} // namespace

int main(int argc, char** argv)
{
    const std::string dir = argc > 1 ? argv[1] : "/tmp/korpo-bench";
    const long nodes = argc > 2 ? std::atol(argv[2]) : 1000000;
    repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    steps = argc > 4 ? argv[4] : "";
    fs::create_directories(dir);
    const std::string share = (fs::path(argv[0]).parent_path() / ".." / "share" / "korpo").string();
    const std::string rules = dir + "/sample.mmr", deck = dir + "/sample.k", native = dir + "/sample.mmd";
    const std::string exportDir = dir + "/export";
    fs::create_directories(exportDir);

    if (!fs::exists(rules)) {
        const std::string cmd =
            "/usr/bin/python3 " + share + "/make_sample_model.py --out " + dir + " --nodes " + std::to_string(nodes);
        std::printf("generating: %s\n", cmd.c_str());
        if (std::system(cmd.c_str()) != 0)
            return 1;
    }
    const bool prepared = !steps.empty() && fs::exists(native);
    const Figures prepare = prepared ? Figures{0, 0, 0, true} : measure([&] {
        HumanBodyModel m;
        m.initSource(rules);
        m.applySource();
        std::printf("model: %zu nodes, %zu solids, %zu shells, %zu beams, %zu landmarks\n", m.fem().getNbNodes(),
                    m.fem().getElements3D().size(), m.fem().getElements2D().size(), m.fem().getElements1D().size(),
                    m.metadata().landmarks().size());
        std::fflush(stdout);
        m.write(native);
        return Clock();
    });
    if (!prepare.ok)
        return 1;
    const std::string cpu = morvabench::cpuModel(), load = morvabench::loadAverage();
    std::printf("cpu: %s, %u processors; korpo threads: %u; load: %s\n", cpu.c_str(),
                std::thread::hardware_concurrency(), Parallel::threads(), load.c_str());
    std::printf("%-38s %12s %11s %9s %11s   | %s\n", "step", "file", "time", "cpu", "peak RSS",
                "cat of the same file (saves: written at once and synced)");

    const Figures skipped{0, 0, 0, true};
    const auto step = [&](const char* name, const std::function<Clock()>& run) {
        return wanted(name) ? measure(run) : skipped;
    };
    const Figures importDeck = step("import", [&] {
        const Clock t0;
        HumanBodyModel& m = *new HumanBodyModel; // released by the child's exit, untimed
        m.initSource(rules);
        m.applySource();
        return t0;
    });
    if (wanted("import"))
        row("import keyword deck (+rules)", deck, importDeck, cat(deck));

    const Figures readNative = step("read", [&] {
        const Clock t0;
        HumanBodyModel& m = *new HumanBodyModel; // released by the child's exit, untimed
        m.read(native);
        return t0;
    });
    if (wanted("read"))
        row("read native .mmd", native, readNative, cat(native));
    if (wanted("floor"))
        row("  floor: .mmd into flat arrays, 1 thread", native, measure([&] { return floorRead(native); }),
            cat(native));

    // The saving steps load the model first; the time is the save alone, the peak includes
    // the model held in memory (see the read row).
    const std::string copy = dir + "/copy.mmd";
    const Figures writeNative = step("write", [&] {
        HumanBodyModel& m = *new HumanBodyModel; // released by the child's exit, untimed
        m.read(native);
        const Clock t0;
        m.write(copy);
        return t0;
    });
    if (wanted("write"))
        row("write native .mmd", copy, writeNative, cat(copy), floorOfSave(writeNative, copy));

    // An export of the model read; `moved`: every node moved first, as in a positioned model
    // (every node card is then rewritten, its numbers of 17 digits, as kriging leaves them, narrowed
    // to their fields).
    const auto exportStep = [&](const char* name, const std::string& folder, bool moved) {
        fs::create_directories(folder);
        return step(name, [&] {
            HumanBodyModel& m = *new HumanBodyModel; // released by the child's exit, untimed
            m.read(native);
            Nodes& all = m.fem().getNodes();
            for (std::size_t i = 0; moved && i < all.size(); ++i)
                all[i]->get() =
                    all[i]->get() * 1.0137 +
                    1e-3 * Eigen::Vector3d(std::sin(double(i)), std::cos(double(i)), std::sin(0.7 * double(i)));
            const Clock t0;
            m.exportModel(folder, {" bench", "export"});
            return t0;
        });
    };
    const Figures exportDeck = exportStep("export", exportDir, false);
    if (wanted("export"))
        row("export keyword deck (source + coords)", exportDir + "/sample.k", exportDeck, cat(exportDir + "/sample.k"),
            floorOfSave(exportDeck, exportDir + "/sample.k"));
    const std::string movedDir = dir + "/export-moved";
    const Figures exportMoved = exportStep("moved", movedDir, true);
    if (wanted("moved"))
        row("export keyword deck, every node moved", movedDir + "/sample.k", exportMoved, cat(movedDir + "/sample.k"),
            floorOfSave(exportMoved, movedDir + "/sample.k"));

    const Figures generated = step("generated", [&] {
        HumanBodyModel& m = *new HumanBodyModel; // released by the child's exit, untimed
        m.read(native);
        const Clock t0;
        KeywordDeck::write(m.fem(), dir + "/generated.k", {"bench"});
        return t0;
    });
    if (wanted("generated"))
        row("write generated keyword deck", dir + "/generated.k", generated, cat(dir + "/generated.k"),
            floorOfSave(generated, dir + "/generated.k"));
    const bool ok = importDeck.ok && readNative.ok && writeNative.ok && exportDeck.ok && exportMoved.ok && generated.ok;
    return ok ? 0 : 1;
}
