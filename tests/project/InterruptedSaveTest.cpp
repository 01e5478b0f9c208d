// A project save killed at random moments (SIGKILL, so no clean-up runs) leaves each of its files
// either as it was before or as the save wanted it, never truncated or mixed.
#include "ProjectTestSupport.h"

#include "core/ModuleParameter.h"
#include "core/Project.h"

#include "korpo/FEModel.h"
#include "korpo/HumanBodyModel.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <random>

#include <sys/wait.h>
#include <unistd.h>

using namespace projecttest;
using morva::Project;

namespace {

// Saves in a child process; kills it after `delay` unless negative (then waits for its end).
// Returns the microseconds the child lived.
long saveInChild(Project& p, const std::string& file, long delayMicroseconds)
{
    std::fflush(nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        try {
            p.write(file);
        } catch (...) {
            _exit(1);
        }
        _exit(0);
    }
    if (delayMicroseconds >= 0) {
        if (delayMicroseconds > 0)
            usleep(useconds_t(delayMicroseconds));
        kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (delayMicroseconds < 0) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    return long(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
}

} // namespace

TEST(InterruptedSave, EveryFileIsOldOrNew)
{
    TempDir dir;
    const std::string file = dir / "p.mpj", model = dir / "p.mmd";

    // The old files, then the new ones: a moved model and other module parameters.
    Project p(sampleProject());
    p.write(file);
    const std::string oldProject = readFile(file), oldModel = readFile(model);
    for (auto& n : p.model().fem().getNodes())
        n->get() += Eigen::Vector3d(1.5, 0, -2);
    p.moduleParameter().set("Kriging", "geoType", 3);
    TempDir reference;
    p.write(reference / "p.mpj");
    const std::string newProject = readFile(reference / "p.mpj"), newModel = readFile(reference / "p.mmd");
    ASSERT_NE(oldProject, newProject);
    ASSERT_NE(oldModel, newModel);

    // How long a whole save takes here (in a child too, fork included): the kills spread over it.
    writeFile(file, oldProject);
    writeFile(model, oldModel);
    long full = 0;
    for (int i = 0; i < 3; ++i)
        full = std::max(full, saveInChild(p, dir / "timing.mpj", -1));

    std::mt19937 random(20261217);
    std::uniform_int_distribution<long> delay(0, full + full / 4);
    int oldSeen = 0, newSeen = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        writeFile(file, oldProject);
        writeFile(model, oldModel);
        saveInChild(p, file, delay(random));
        const std::string projectNow = readFile(file), modelNow = readFile(model);
        EXPECT_TRUE(projectNow == oldProject || projectNow == newProject) << "project file: " << projectNow.size()
                                                                          << " bytes";
        EXPECT_TRUE(modelNow == oldModel || modelNow == newModel) << "model file: " << modelNow.size() << " bytes";
        // The model follows the project file: a new model only after the new project file.
        if (modelNow == newModel) {
            EXPECT_EQ(projectNow, newProject);
        }
        (projectNow == newProject ? newSeen : oldSeen)++;
        for (const auto& entry : fs::directory_iterator(dir.path)) // temporary files of a killed save
            if (entry.path().filename().string().find(".tmp") != std::string::npos)
                fs::remove(entry.path());
    }
    // Both outcomes happened, so the kills did land inside the save.
    std::printf("killed saves: %d left the old project file, %d the new one (save takes %ld us)\n", oldSeen, newSeen,
                full);
    EXPECT_GT(oldSeen, 0);
    EXPECT_GT(newSeen, 0);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    morva::LoggingParameter::instance();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
