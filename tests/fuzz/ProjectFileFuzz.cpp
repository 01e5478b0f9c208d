// The project file on mutated files (without a model file): it is read or refused (a file that
// fails validation leaves a cleared project), and what is read survives a write and read.
// Each input runs the validator: the bounded run is short.
#include "FuzzDriver.h"
#include "KorpoFuzz.h"

#include "bodygauge/BodyGauge.h"
#include "core/ModuleParameter.h"
#include "core/Project.h"

#include "korpo/EnvironmentModels.h"
#include "korpo/TargetList.h"

#include <QCoreApplication>

#include <tinyxml2.h>

using korpofuzz::fault;
using morva::Project;

namespace {

// The application object (the validator's document types lie beside the program), without log output.
void application()
{
    static int argc = 1;
    static char name[] = "project_file_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

std::string serialized(const Project& p)
{
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* root = doc.NewElement("root");
    doc.InsertEndChild(root);
    p.anthropometricModel().serialize(root);
    p.moduleParameter().serializeXml(root);
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    return printer.CStr();
}

} // namespace

int morvaFuzzOne(const std::uint8_t* data, std::size_t size)
{
    application();
    const korpofuzz::Scratch& scratch = korpofuzz::Scratch::get();
    Project p;
    p.read(scratch.put("project.mpj", data, size));
    const std::string copy = scratch.path("copy.mpj");
    Project back;
    try {
        p.write(copy);
        back.read(copy);
    } catch (const std::runtime_error& e) {
        fault(std::string("a project read could not be written and read back: ") + e.what());
    }
    if (!(back.target() == p.target()))
        fault("targets changed through a write and read");
    if (serialized(back) != serialized(p))
        fault("anthropometric model or module parameters changed through a write and read");
    if (back.environment().getListNames() != p.environment().getListNames())
        fault("environment models changed through a write and read");
    return 0;
}
