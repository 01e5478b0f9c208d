// Project saves killed at random moments (SIGKILL, so no clean-up runs): how often the files left
// behind come from different saves. The folder holds the files of save A (project file, model
// file and the model's mesh side file); a child process saves state B over them with
// Project::write and is killed after a random delay spread over a whole save. Each file left is
// then told to be A's, B's or neither (a torn or foreign file), and the pairs project/model and
// model/side file that came from different saves are counted.
//
//   save_kill_bench [folder] [nodes] [kills]     (defaults: /tmp/save-kill-bench, 200000, 220)

#include "../MachineInfo.h"
#include "ChildRun.h"

#include "core/LoggingParameter.h"
#include "core/ModuleParameter.h"
#include "core/Project.h"

#include "korpo/FEModel.h"
#include "korpo/HumanBodyModel.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include <sched.h>

namespace fs = std::filesystem;

namespace {

const char* const fileNames[3] = {"sample.mpj", "sample.mmd", "sample.vtu"};

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The three files of one save, made in `folder`: the model saved with its side file, then the
// project saved over it.
struct SaveFiles
{
    std::string text[3];
};

SaveFiles saveInto(morva::Project& p, const fs::path& folder)
{
    fs::create_directories(folder);
    p.saveModel((folder / fileNames[1]).string());
    p.write((folder / fileNames[0]).string());
    SaveFiles s;
    for (int k = 0; k < 3; ++k)
        s.text[k] = readFile(folder / fileNames[k]);
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv); // the document types are found beside the program
    morva::LoggingParameter::instance().clearMessageHandler();
    const fs::path dir = argc > 1 ? argv[1] : "/tmp/save-kill-bench";
    const long nodes = argc > 2 ? std::atol(argv[2]) : 200000;
    const int kills = argc > 3 ? std::atoi(argv[3]) : 220;
    const fs::path share = fs::path(QCoreApplication::applicationDirPath().toStdString()) / ".." / "share";

    cpu_set_t usable;
    CPU_ZERO(&usable);
    sched_getaffinity(0, sizeof usable, &usable);
    std::printf("cpu: %s, %u threads, %d usable by this process, load %s\n", morvabench::cpuModel().c_str(),
                std::thread::hardware_concurrency(), CPU_COUNT(&usable), morvabench::loadAverage().c_str());
    fs::create_directories(dir);
    const fs::path rules = dir / "sample.mmr", model = dir / "model" / "sample.mmd";
    if (!fs::exists(rules)) {
        const std::string cmd = "/usr/bin/python3 " + (share / "korpo" / "make_sample_model.py").string() + " --out " +
                                dir.string() + " --nodes " + std::to_string(nodes) + " > /dev/null";
        if (std::system(cmd.c_str()) != 0)
            return 1;
    }
    morva::Project p;
    try {
        if (!fs::exists(model)) {
            fs::create_directories(model.parent_path());
            p.model().initSource(rules.string());
            p.model().applySource();
            p.model().write(model.string());
            fs::copy_file(share / "project" / "sample.mpj", model.parent_path() / "sample.mpj",
                          fs::copy_options::overwrite_existing);
        }
        p.read((model.parent_path() / "sample.mpj").string());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }

    // Save A, then save B: a moved model and another module parameter.
    const SaveFiles a = saveInto(p, dir / "a");
    for (auto& n : p.model().fem().getNodes())
        n->get() += Eigen::Vector3d(1.5, 0, -2);
    p.moduleParameter().set("Kriging", "geoType", 3);
    const SaveFiles b = saveInto(p, dir / "b");
    const fs::path work = dir / "work";
    const auto reset = [&] {
        fs::remove_all(work);
        fs::create_directories(work);
        for (int k = 0; k < 3; ++k)
            std::ofstream(work / fileNames[k], std::ios::binary) << a.text[k];
    };
    const std::function<void()> save = [&] { p.write((work / fileNames[0]).string()); };
    long full = 0;
    for (int i = 0; i < 3; ++i) {
        reset();
        full = std::max(full, morva::test::runKilledAfter(save, -1).microseconds);
    }
    long withoutSide = 0; // the same save where no side file lies beside the model
    for (int i = 0; i < 3; ++i) {
        reset();
        fs::remove(work / fileNames[2]);
        withoutSide = std::max(withoutSide, morva::test::runKilledAfter(save, -1).microseconds);
    }
    std::printf("model: %zu nodes; one save in a child process (slowest of 3): %.1f ms, %.1f ms where no side file "
                "lies beside the model\n",
                p.model().fem().getNbNodes(), full / 1000.0, withoutSide / 1000.0);

    std::mt19937 random(20261217);
    std::uniform_int_distribution<long> delay(0, full + full / 4);
    int projectModel = 0, modelSide = 0, neither = 0, allA = 0, allB = 0;
    for (int round = 0; round < kills; ++round) {
        reset();
        morva::test::runKilledAfter(save, delay(random));
        char from[3];
        for (int k = 0; k < 3; ++k) {
            const std::string now = readFile(work / fileNames[k]);
            from[k] = now == a.text[k] ? 'A' : now == b.text[k] ? 'B' : '?';
            neither += from[k] == '?';
        }
        projectModel += from[0] != from[1];
        modelSide += from[1] != from[2];
        allA += from[0] == 'A' && from[1] == 'A' && from[2] == 'A';
        allB += from[0] == 'B' && from[1] == 'B' && from[2] == 'B';
    }
    std::printf("%d kills: all of save A %d, all of save B %d; files of neither save %d\n", kills, allA, allB, neither);
    std::printf("pairs from different saves: project/model %d, model/side file %d\n", projectModel, modelSide);
    fs::remove_all(work);
    return 0;
}
