#pragma once

// Shared by the plugin and driver tests: a host started once (Qt application, core, simulation).

#include "core/Init.h"

#include <QCoreApplication>

#include <filesystem>
#include <string>

namespace sofamorvatest {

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
}

inline std::string sampleProject()
{
    return (std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / ".." / "share" / "project" /
            "sample.mpj")
        .lexically_normal()
        .string();
}

} // namespace sofamorvatest
