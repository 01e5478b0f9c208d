// The keyword-deck reader on mutated decks: it reads or refuses (leaving no model), an export of an
// accepted deck without change is byte-identical to it, and a generated deck of the model reads back
// with the same nodes, elements and node sets.
#include "FuzzDriver.h"
#include "KorpoFuzz.h"

#include <cmath>

#include "korpo/AtomicFile.h"
#include "korpo/FEModel.h"
#include "korpo/KeywordDeck.h"

using namespace morva::korpo;
using korpofuzz::fault;

namespace {

const FormatRules& rules()
{
    // Written and parsed once per process, on the first call, so that later inputs pay only for
    // their own deck. The reference stays valid for the following inputs.
    static const FormatRules r = [] {
        const std::string file = korpofuzz::Scratch::get().put("rules.xml", R"(<FormatRules>
  <keyword name="*NODE" kind="node" widths="8 16 16 16 8 8"/>
  <keyword name="*ELEMENT_SOLID" kind="element3D" widths="8 8 8 8 8 8 8 8 8 8"/>
  <keyword name="*ELEMENT_SOLID_TWO" kind="element3D" widths="8 8; 8 8 8 8 8 8 8 8"
           fields="id part; node node node node node node node node"/>
  <keyword name="*ELEMENT_SHELL" kind="element2D" widths="8 8 8 8 8 8"/>
  <keyword name="*ELEMENT_BEAM" kind="element1D" widths="8 8 8 8"/>
  <keyword name="*ELEMENT_MASS" kind="ignore"/>
  <keyword name="*PART" kind="part" widths="10 10 10" titleLine="1"/>
  <keyword name="*SET_NODE_LIST" kind="nodeSet" widths="10 10 10 10 10 10 10 10"/>
  <keyword name="*SET_NODE_LIST_GENERATE" kind="nodeSetGenerate" widths="10 10 10 10 10 10 10 10"/>
  <keyword name="*DEFINE_COORDINATE_NODES" kind="frame" widths="10 10 10 10"/>
  <keyword name="*SECTION_SHELL" kind="parameter" widths="10 10 10 10 10 10 10 10"
           fields="id - - - - - - -; thickness thickness thickness thickness - - - -"/>
  <keyword name="*END" kind="end"/>
</FormatRules>)");
        return FormatRules::read(file);
    }();
    return r;
}

// The tolerance is absolute up to magnitude 1 and relative above it: near 1000 it is 1e-6, so 1000
// and 1000.0000005 agree. A NaN on either side, or two equal infinities, compares as different,
// because the difference is then NaN.
bool near(double a, double b)
{
    return std::abs(a - b) <= 1e-9 * std::max({1.0, std::abs(a), std::abs(b)});
}

// Compares the pointed-to elements position by position, so a changed order counts as a change
// too. The size check comes first because the loop indexes both containers with one counter.
template <class C>
void sameElements(const C& a, const C& b, const char* what)
{
    if (a.size() != b.size())
        fault(std::string("generated deck has another number of ") + what);
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(*a[i] == *b[i]))
            fault(std::string("generated deck changed ") + what + " " + std::to_string(a[i]->getId()));
}

void checkGenerated(const FEModel& fem)
{
    const std::string file = korpofuzz::Scratch::get().path("generated.k");
    KeywordDeck::write(fem, file, {"fuzz"});
    FEModel back;
    // Read with the default rules, not with those the input deck was read with.
    KeywordDeck::read(file, FormatRules::defaults(), back);
    // Must come before the coordinate loop, which uses the same index in both node lists.
    if (back.getNodes().ids() != fem.getNodes().ids())
        fault("generated deck changed the node ids");
    for (std::size_t i = 0; i < fem.getNbNodes(); ++i)
        for (int k = 0; k < 3; ++k)
            if (!near(back.getNodes()[i]->get()[k], fem.getNodes()[i]->get()[k]))
                fault("generated deck moved node " + std::to_string(fem.getNodes()[i]->getId()));
    sameElements(fem.getElements1D(), back.getElements1D(), "1D elements");
    sameElements(fem.getElements2D(), back.getElements2D(), "2D elements");
    sameElements(fem.getElements3D(), back.getElements3D(), "3D elements");
    // Sets are looked up by id, so their order may differ; a set that is absent after reading
    // fails like one with other members.
    for (const auto& g : fem.getGroupNodes()) {
        const auto b = back.get<GroupNode>(g->getId());
        if (!b || b->get() != g->get())
            fault("generated deck changed node set " + std::to_string(g->getId()));
    }
}

} // namespace

int morvaFuzzOne(const std::uint8_t* data, std::size_t size)
{
    const korpofuzz::Scratch& scratch = korpofuzz::Scratch::get();
    const std::string deck = scratch.put("deck.k", data, size);
    FEModel fem;
    try {
        KeywordDeck::read(deck, rules(), fem);
    } catch (const std::runtime_error&) {
        // A failed check throws std::logic_error, which the entry point lets out as a fault; the
        // rethrow below passes the refusal on as an accepted outcome.
        if (!fem.empty() || fem.getNbNodes() != 0)
            fault("a refused deck left a model");
        throw;
    }
    // The export keeps the deck's file name but goes to a subfolder, so it cannot overwrite the
    // deck it is made from.
    const std::string exported = scratch.path("export/deck.k");
    std::filesystem::create_directories(scratch.path("export"));
    KeywordDeck::exportFrom(deck, rules(), fem, exported, {});
    // Compared with the input bytes in memory rather than with the deck file. The explicit size
    // keeps NUL bytes in the comparison.
    if (readWholeFile(exported) != std::string(reinterpret_cast<const char*>(data), size))
        fault("an export without change differs from the deck");
    checkGenerated(fem);
    return 0;
}
