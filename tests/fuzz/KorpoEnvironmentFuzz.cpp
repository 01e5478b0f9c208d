// The environment models of a project file on mutated files (their decks beside the file): they
// load or are refused (leaving no model), and loaded ones survive a write and read unchanged.
#include "FuzzDriver.h"
#include "KorpoFuzz.h"

#include "korpo/EnvironmentModels.h"
#include "korpo/XmlUtil.h"

using namespace morva::korpo;
using korpofuzz::fault;

namespace {

// The static flag writes the decks once per process, into the scratch folder that also receives
// the project file. They must exist before the first read.
void prepareDecks()
{
    static const bool done = [] {
        const korpofuzz::Scratch& s = korpofuzz::Scratch::get();
        // The shell names node 3 twice: a triangle written with four nodes.
        s.put("seat.k", "*KEYWORD\n*NODE\n1,0,0,0\n2,1,0,0\n3,1,1,0\n*ELEMENT_SHELL\n1,1,1,2,3,3\n*END\n");
        s.put("floor.k", "*KEYWORD\n*NODE\n1,0,0,0\n2,9,0,0\n*ELEMENT_BEAM\n5,2,1,2\n*END\n");
        return true;
    }();
    (void)done;
}

} // namespace

int morvaFuzzOne(const std::uint8_t* data, std::size_t size)
{
    const korpofuzz::Scratch& scratch = korpofuzz::Scratch::get();
    prepareDecks();
    EnvironmentModels env;
    try {
        env.read(scratch.put("project.mpj", data, size));
    } catch (const std::runtime_error&) {
        // Checked before the rethrow, since the entry point would otherwise end the input as an
        // ordinary refusal.
        if (env.getNumberenvironment() != 0)
            fault("a refused project file left environment models");
        throw;
    }
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* root = xml::newDocument(doc, "morva", "morva.dtd");
    // Given the folder in which the copy is written, the same one that holds the decks.
    env.serializeXml(root, scratch.path(""));
    const std::string copy = scratch.put("copy.mpj", xml::print(doc));
    EnvironmentModels back;
    back.read(copy);
    // Equal name lists come first: the loop looks up each name in both sets and dereferences the
    // results.
    if (back.getListNames() != env.getListNames())
        fault("environment model names changed through a write and read");
    for (const std::string& name : env.getListNames()) {
        const EnvironmentModel& a = *env.getEnvironmentModel(name);
        const EnvironmentModel& b = *back.getEnvironmentModel(name);
        // The placement values are compared with no tolerance, so the written text must bring back
        // the same numbers.
        if (a.file != b.file || a.formatRules != b.formatRules || a.fileUnit != b.fileUnit || a.unit != b.unit ||
            !a.fem().sameContent(b.fem()) || a.getTranslation() != b.getTranslation() ||
            a.getRotation() != b.getRotation() || a.getScale() != b.getScale())
            fault("environment model " + name + " changed through a write and read");
    }
    return 0;
}
