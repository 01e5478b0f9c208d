#pragma once

// Shared by the plugin and driver tests: a host started once (Qt application, core, simulation).

#include "core/Init.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace sofamorvatest {

// Ends the host after the last test, as a host does before it exits: the per-process temporary
// directory goes with it.
class HostCleanup : public ::testing::Environment
{
public:
    void TearDown() override { morva::cleanup(); }
};

inline void startHost()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    static int argc = 1;
    static char name[] = "sofamorva_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    morva::init();
    morva::sofaInit();
    ::testing::AddGlobalTestEnvironment(new HostCleanup); // gtest owns and runs it
}

inline std::string sampleProject()
{
    return (std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / ".." / "share" / "project" /
            "sample.mpj")
        .lexically_normal()
        .string();
}

} // namespace sofamorvatest
