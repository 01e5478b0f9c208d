// Temporary: native files and deck import land in the next increment.
#include <stdexcept>

#include "korpo/HumanBodyModel.h"

namespace morva {
namespace korpo {

namespace {
// Being [[noreturn]] lets exportModel below, which must return a string, end in this call without
// a return statement. The argument lands mid-message: "deck import" gives "korpo: deck import is
// not available in this build".
[[noreturn]] void notYet(const char* what)
{
    throw std::runtime_error(std::string("korpo: ") + what + " is not available in this build");
}
} // namespace

// clear() runs before the throw, so a caller that catches the exception no longer has the previous
// content.
void HumanBodyModel::read(const std::string&) { clear(); notYet("reading .mmd"); }
void HumanBodyModel::write(const std::string&) const { notYet("writing .mmd"); }
void HumanBodyModel::initSource(const std::string&, const std::string&) { notYet("deck import"); }
void HumanBodyModel::applySource(const std::string&) { notYet("deck import"); }
void HumanBodyModel::reloadFEMesh() { notYet("deck import"); }
std::string HumanBodyModel::exportModel(const std::string&, const std::vector<std::string>&) const { notYet("deck export"); }

void Metadata::importMetadata(const std::string& file, const FEModel& fem, bool a, bool e, bool l, bool g, bool c,
                              bool j, bool aj, bool cp, bool kp)
{
    // The braces fill the selection by position and every flag is a bool, so a swapped pair would
    // still compile; keep this order in step with the struct's members.
    MetadataSelection s{a, e, l, g, c, j, aj, cp, kp};
    importMetadata(file, fem, s);
}
void Metadata::importMetadata(const std::string&, const FEModel&, const MetadataSelection&) { notYet("reading .mmr"); }
void Metadata::exportMetadata(const std::string& file, const FEModel& fem, bool a, bool e, bool l, bool g, bool c,
                              bool j, bool cp, bool kp) const
{
    // This overload has no aj parameter: the seventh value is fixed at true, which keeps cp and kp
    // in eighth and ninth place as on import.
    MetadataSelection s{a, e, l, g, c, j, true, cp, kp};
    exportMetadata(file, fem, s);
}
void Metadata::exportMetadata(const std::string&, const FEModel&, const MetadataSelection&) const { notYet("writing .mmr"); }
void Metadata::parseXml(const tinyxml2::XMLElement*, const MetadataSelection&, const std::string&) { notYet("metadata XML"); }
void Metadata::serializeXml(tinyxml2::XMLElement*, const MetadataSelection&) const { notYet("metadata XML"); }
void Metadata::checkReferences(const FEModel&, const std::string&) const {}

} // namespace korpo
} // namespace morva
