// The metadata import on mutated files, against a small model: it imports or refuses (leaving the
// metadata as it was), and imported metadata survives an export and import unchanged.
#include "FuzzDriver.h"
#include "KorpoFuzz.h"

#include "korpo/FEModel.h"
#include "korpo/Metadata.h"

using namespace morva::korpo;
using korpofuzz::fault;

namespace {

// Two bricks with parts and a node set, frames and a parameter: what metadata can refer to.
const FEModel& model()
{
    static const FEModel fem = [] {
        FEModel f;
        Id id = 1;
        for (int z = 0; z < 2; ++z)
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 3; ++x)
                    f.getNodes().add(std::make_shared<Node>(id++, double(x), double(y), double(z)));
        f.set(std::make_shared<Element3D>(1, ELT_HEXA, VId{1, 2, 5, 4, 7, 8, 11, 10}));
        f.set(std::make_shared<Element3D>(2, ELT_HEXA, VId{2, 3, 6, 5, 8, 9, 12, 11}));
        f.set(std::make_shared<Element2D>(3, ELT_QUAD, VId{1, 4, 5, 2}));
        f.set(std::make_shared<Element1D>(4, ELT_BAR, VId{1, 12}));
        f.set(std::make_shared<GroupElements3D>(1, "solids", VId{1, 2}));
        f.set(std::make_shared<GroupElements2D>(2, "skin", VId{3}));
        f.set(std::make_shared<GroupElements1D>(3, "bar", VId{4}));
        f.set(std::make_shared<GroupNode>(1, "", VId{1, 2, 3}));
        f.set(std::make_shared<FEFrame>(1, 1, 2, 4));
        f.set(std::make_shared<FEModelParameter>(1, "*SECTION_SHELL"));
        return f;
    }();
    return fem;
}

} // namespace

int morvaFuzzOne(const std::uint8_t* data, std::size_t size)
{
    const korpofuzz::Scratch& scratch = korpofuzz::Scratch::get();
    Metadata m;
    try {
        m.importMetadata(scratch.put("meta.mmr", data, size), model());
    } catch (const std::runtime_error&) {
        if (!m.sameContent(Metadata()))
            fault("a refused metadata file changed the metadata");
        throw;
    }
    const std::string copy = scratch.path("copy.mmr");
    m.exportMetadata(copy, model());
    Metadata back;
    back.importMetadata(copy, model());
    if (!back.sameContent(m))
        fault("metadata changed through an export and import");
    return 0;
}
