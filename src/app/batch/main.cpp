// morva-batch SCRIPT [ARGS...]: runs a Python script with the core started and no front end.
// Exit status: 0 when the script succeeded, 1 when it failed, 2 for a usage error, 3 when start-up failed.
#include "core/Init.h"
#include "core/PythonScript.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QStringList>

#include <cstdio>
#include <exception>

namespace {

int runBatch(const QString& script, const QStringList& arguments)
{
    try {
        morva::init();
        morva::sofaInit();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "morva-batch: start-up failed: %s\n", e.what());
        morva::cleanup();
        return 3;
    }
    bool success = false;
    try {
        morva::PythonScript runner;
        success = runner.run(script, arguments);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "morva-batch: %s\n", e.what());
    }
    morva::cleanup();
    return success ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Set before anything reads it: the context refuses batch jobs, which work on projects directly.
    qputenv("MORVA_BATCH_MODE", "1");
    // A batch job needs no display; an explicit choice of the user still wins.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2 || args.at(1) == QLatin1String("-h") || args.at(1) == QLatin1String("--help")) {
        std::fprintf(stderr, "usage: morva-batch SCRIPT [ARGS...]\n");
        return 2;
    }
    const QString script = args.at(1);
    if (!QFileInfo(script).isFile()) {
        std::fprintf(stderr, "morva-batch: no such script: %s\n", qPrintable(script));
        return 2;
    }
    return runBatch(script, args.mid(2));
}
