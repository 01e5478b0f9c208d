// A project save killed at random moments (SIGKILL, so no clean-up runs) leaves each of its files
// either as it was before or as the save wanted it, never truncated or mixed; one stopped at a
// step between its renames has replaced only the files renamed before it.
#include "ProjectTestSupport.h"

#include "core/ModuleParameter.h"
#include "core/Project.h"
#include "core/ProjectSave.h"

#include "ChildRun.h"
#include "TestHelpers.h"

#include "korpo/FEModel.h"
#include "korpo/HumanBodyModel.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <vector>

#include <unistd.h>

using namespace projecttest;
using morva::Project;

namespace {

// Saves in a child process; kills it after `delay` unless negative (then waits for its end).
// Returns the microseconds the child lived.
long saveInChild(Project& p, const std::string& file, long delayMicroseconds)
{
    const morva::test::ChildRun run = morva::test::runKilledAfter([&] { p.write(file); }, delayMicroseconds);
    if (delayMicroseconds < 0) {
        EXPECT_TRUE(run.succeeded);
    }
    return run.microseconds;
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
        EXPECT_TRUE(projectNow == oldProject || projectNow == newProject)
            << "project file: " << projectNow.size() << " bytes";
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

// Every file of a save is written and synced before the first is renamed: a save stopped at any
// step, by a fault or by the end of its process, has replaced exactly the files renamed before that
// step (project file, model file, mesh side file, in this order). A side file left from the other
// save is named by a warning when the project is opened.
TEST(InterruptedSave, StoppedAtEachStepReplacesOnlyWhatItRenamed)
{
    TempDir dir, reference;
    const std::vector<std::string> names{"p.mpj", "p.mmd", "p.vtu"};
    Project p(sampleProject());
    p.saveModel(dir / "p.mmd");
    p.write(dir / "p.mpj");
    std::vector<std::string> oldFiles, newFiles;
    for (const std::string& n : names)
        oldFiles.push_back(readFile(dir / n));
    for (auto& n : p.model().fem().getNodes())
        n->get() += Eigen::Vector3d(0.5, 0, 0);
    p.moduleParameter().set("Kriging", "geoType", 3);
    p.saveModel(reference / "p.mmd");
    p.write(reference / "p.mpj");
    for (const std::string& n : names)
        newFiles.push_back(readFile(reference / n));

    struct Case
    {
        const char* stopBefore;
        bool killed; // the process ends there, else a fault
        std::size_t replaced;
        const char* fault; // the message's start
    };
    const Case cases[] = {
        {"p.mpj", false, 0, "Failed to save project file: "},
        {"p.mmd", false, 1, "stopped"},
        {"p.vtu", false, 2, "stopped"},
        {"p.mpj", true, 0, ""},
        {"p.mmd", true, 1, ""},
        {"p.vtu", true, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.killed ? "killed" : "fault") + " before renaming " + c.stopBefore);
        for (const auto& entry : fs::directory_iterator(dir.path))
            fs::remove(entry.path());
        for (std::size_t k = 0; k < names.size(); ++k)
            writeFile(dir / names[k], oldFiles[k]);
        const auto save = [&] {
            morva::ProjectSave s;
            s.addProjectFile(dir / "p.mpj", newFiles[0]);
            s.addModel(p.model(), dir / "p.mmd", morva::ProjectSave::SideFile::WhenPresent);
            s.commit([&](const std::string& target) {
                if (target != dir / c.stopBefore)
                    return;
                if (c.killed)
                    _exit(0);
                throw std::runtime_error("stopped");
            });
        };
        if (c.killed) {
            const auto stopped = [&] { // the child ends at the step (0); a save that went on fails (1)
                save();
                throw std::runtime_error("not stopped");
            };
            EXPECT_TRUE(morva::test::runKilledAfter(stopped, -1).succeeded);
        } else {
            const std::string message = morva::test::thrownMessage(save);
            EXPECT_EQ(message.rfind(c.fault, 0), 0u) << message;
            for (const auto& entry : fs::directory_iterator(dir.path))
                EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
        }
        for (std::size_t k = 0; k < names.size(); ++k)
            EXPECT_EQ(readFile(dir / names[k]) == (k < c.replaced ? newFiles : oldFiles)[k], true) << names[k];

        LogCapture log;
        Project opened(dir / "p.mpj");
        const int warned = log.find("The mesh file " + (dir / "p.vtu") + " was not saved with the model");
        EXPECT_EQ(warned >= 0, c.replaced == 2);
        if (warned >= 0) {
            EXPECT_EQ(log.get()[std::size_t(warned)].type, QtWarningMsg);
        }
    }
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    morva::LoggingParameter::instance();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
