// The model-rules reader (".mmr" with its source deck) on mutated files: it reads or refuses
// (leaving no metadata), and the metadata of accepted rules survives a write and read unchanged.
#include "FuzzDriver.h"
#include "KorpoFuzz.h"

#include "korpo/HumanBodyModel.h"
#include "korpo/XmlUtil.h"

using namespace morva::korpo;
using korpofuzz::fault;

int morvaFuzzOne(const std::uint8_t* data, std::size_t size)
{
    const korpofuzz::Scratch& scratch = korpofuzz::Scratch::get();
    HumanBodyModel m;
    try {
        m.initSource(scratch.put("rules.mmr", data, size));
    } catch (const std::runtime_error&) {
        if (!m.empty() || !m.metadata().sameContent(Metadata()))
            fault("refused model rules left metadata");
        throw;
    }
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* root = xml::newDocument(doc, "ModelRules", "ModelRules.dtd");
    m.metadata().serializeXml(root, MetadataSelection());
    const std::string copy = scratch.put("copy.mmr", xml::print(doc));
    tinyxml2::XMLDocument again;
    xml::load(again, copy);
    Metadata back;
    back.parseXml(xml::root(again, copy, "ModelRules"), MetadataSelection(), copy);
    Metadata expected = m.metadata();
    expected.setSourceModel(back.sourceModel());
    expected.setSourceFormat(back.sourceFormat());
    if (!back.sameContent(expected))
        fault("the metadata of model rules changed through a write and read");
    return 0;
}
