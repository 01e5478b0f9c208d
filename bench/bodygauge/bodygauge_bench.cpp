// Time to measure every section and segment of the sample anthropometric model on the sample body
// model at its default size and at about a million nodes, and where the time goes: the cut (the
// merged surface of the entities when it is missing, the plane cut and the choice of the contour),
// the measures of the sections, the segments, and the targets (the circumference fit). Each part is
// timed here, around the calls that run it.
//
//   bodygauge_bench [folder] [nodes]     (defaults: /tmp/bodygauge-bench, 1000000)

#include "bodygauge/AbstractAnthropoComponentNode.h"
#include "bodygauge/AnthropoBodyDimension.h"
#include "bodygauge/AnthropoBodySection.h"
#include "bodygauge/BodyGauge.h"

#include "korpo/HumanBodyModel.h"
#include "ontobase/ontobase.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include "MachineInfo.h"

using namespace morva;
using namespace morva::anthropometricmodel;
namespace fs = std::filesystem;

namespace {

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Pass
{
    double cut = 0, measure = 0, segments = 0, targets = 0;
};

// Cuts every section (its contour is computed at its first use, alone), measures it (width, depth,
// circumference) and every segment (length, multi-length), then computes the targets of every
// section with circumference targets 5% above the current values.
Pass measureAll(BodyGauge& gauge, korpo::HumanBodyModel* model)
{
    Pass pass;
    auto start = std::chrono::steady_clock::now();
    for (const std::string& name : gauge.listAnthropoBodySection())
        gauge.getAnthropoComponent(name)->getComponentCoord(model);
    pass.cut = since(start);
    start = std::chrono::steady_clock::now();
    for (const std::string& name : gauge.listAnthropoBodySection())
        for (AnthropoDimensionType type : {SECTION_WIDTH, SECTION_DEPTH, SECTION_CIRC})
            gauge.getAnthropoComponent(name)->getValue(model, type);
    pass.measure = since(start);
    start = std::chrono::steady_clock::now();
    for (const std::string& name : gauge.listAnthropoBodySegment())
        for (AnthropoDimensionType type : {SEGMENT_LENGTH, SEGMENT_MULTILENGTH})
            gauge.getAnthropoComponent(name)->getValue(model, type);
    pass.segments = since(start);
    for (const std::string& name : gauge.listAnthropoBodyDimension()) {
        AnthropoBodyDimension* d = gauge.getAnthropoBodyDimension(name);
        if (d->getType() == SECTION_CIRC || d->getType() == SECTION_DEPTH)
            d->setTargetValue(d->isScalingRelative() ? 1.05 : 1.05 * d->getValue(model));
    }
    start = std::chrono::steady_clock::now();
    for (const std::string& name : gauge.listAnthropoBodySection())
        gauge.getAnthropoComponent(name)->getValueTarget(model, SECTION_CIRC);
    pass.targets = since(start);
    return pass;
}

void report(const char* label, const Pass& p)
{
    std::printf("  %-28s sections: cut %8.4f s  measure %8.5f s | segments %8.5f s | targets %8.4f s\n", label, p.cut,
                p.measure, p.segments, p.targets);
}

void run(const char* title, korpo::HumanBodyModel& model)
{
    std::printf("%s: %zu nodes\n", title, model.fem().getNodes().size());
    BodyGauge gauge;
    gauge.read(std::string(MORVA_SHARE_DIR) + "/bodygauge/sample_anthropometricModel.xml");
    gauge.setModel(&model);
    std::printf("  %zu sections, %zu segments\n", gauge.listAnthropoBodySection().size(),
                gauge.listAnthropoBodySegment().size());
    report("first (surfaces built)", measureAll(gauge, &model));
    gauge.clearTargetsValue();
    // Moved nodes: the caller resets the model, which drops the merged surfaces too.
    gauge.resetModel();
    report("after resetModel", measureAll(gauge, &model));
    gauge.clearTargetsValue();
    // Only the angles changed: the surfaces are reused, only the cut runs again.
    for (const std::string& name : gauge.listAnthropoBodySection())
        gauge.getAnthropoBodySection(name)->setTiltangle(1.0);
    report("new tilt (surfaces kept)", measureAll(gauge, &model));
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path folder = argc > 1 ? argv[1] : "/tmp/bodygauge-bench";
    const long nodes = argc > 2 ? std::atol(argv[2]) : 1000000;
    try {
        ontobase::init(MORVA_BIN_DIR);
        std::printf("bodygauge_bench on %s, one thread (VTK filters run serially), %u hardware threads, load %s\n",
                    morvabench::cpuModel().c_str(), std::thread::hardware_concurrency(),
                    morvabench::loadAverage().c_str());

        korpo::HumanBodyModel sample;
        sample.read(std::string(MORVA_SHARE_DIR) + "/project/sample.mmd");
        run("default sample", sample);

        fs::create_directories(folder);
        const std::string generate = "/usr/bin/python3 " + std::string(MORVA_SHARE_DIR) +
                                     "/korpo/make_sample_model.py --out " + folder.string() + " --nodes " +
                                     std::to_string(nodes) + " > /dev/null";
        if (std::system(generate.c_str()) != 0) {
            std::fprintf(stderr, "cannot generate the large sample model into %s\n", folder.c_str());
            return 1;
        }
        korpo::HumanBodyModel large;
        const auto start = std::chrono::steady_clock::now();
        large.initSource((folder / "sample.mmr").string());
        large.applySource();
        std::printf("(large model imported in %.1f s)\n", since(start));
        run("large sample", large);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
