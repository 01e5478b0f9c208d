/*
 * Builds the keyword table that deck lines are looked up in, either from an XML rules file or from
 * a built-in list. Both routes fill one map keyed by upper-case name, so find() can match a
 * keyword line whatever its case. read() takes the prefixes before the keywords, since the names
 * are tested against the keyword prefix, and throws at the first fault it meets.
 */
#include "korpo/FormatRules.h"

#include <cctype>
#include <sstream>
#include <stdexcept>

#include "korpo/XmlUtil.h"

using tinyxml2::XMLElement;

namespace morva {
namespace korpo {

namespace {
const std::map<std::string, FormatRules::Kind> kindNames = {
    {"node", FormatRules::NODE},       {"element1D", FormatRules::ELEMENT1D}, {"element2D", FormatRules::ELEMENT2D},
    {"element3D", FormatRules::ELEMENT3D}, {"part", FormatRules::PART},   {"nodeSet", FormatRules::NODESET},
    {"frame", FormatRules::FRAME},     {"parameter", FormatRules::PARAMETER}, {"end", FormatRules::END},
};

// Cards are split at semicolons and names at blanks, so "id -; t t" gives {id, -} and {t, t}.
// Empty cards are dropped: a trailing semicolon adds none.
std::vector<std::vector<std::string>> parseCards(const std::string& text)
{
    std::vector<std::vector<std::string>> cards;
    std::stringstream all(text);
    std::string card;
    while (std::getline(all, card, ';')) {
        std::stringstream words(card);
        std::vector<std::string> names;
        std::string w;
        while (words >> w)
            names.push_back(w);
        if (!names.empty())
            cards.push_back(names);
    }
    return cards;
}
} // namespace

FormatRules::FormatRules() = default;

namespace {
// Solvers read keywords in any case.
std::string upper(std::string s)
{
    // toupper is undefined for a negative char, hence the cast.
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
} // namespace

FormatRules FormatRules::read(const std::string& file)
{
    tinyxml2::XMLDocument doc;
    xml::load(doc, file);
    XMLElement* root = xml::root(doc, file, "FormatRules");
    FormatRules r;
    if (const XMLElement* s = root->FirstChildElement("syntax")) {
        if (s->Attribute("comment"))
            r.comment = s->Attribute("comment");
        if (s->Attribute("keyword"))
            r.keywordPrefix = s->Attribute("keyword");
        if (const char* sep = s->Attribute("separator")) {
            // The separator is kept as a single char, so an empty text is refused as well as a
            // longer one.
            if (std::string(sep).size() != 1)
                xml::fail(file, s, "needs a one-character separator");
            r.separator = sep[0];
        }
        // An empty prefix matches the start of any line, so every line would pass for a comment or
        // a keyword.
        if (r.comment.empty() || r.keywordPrefix.empty())
            xml::fail(file, s, "needs non-empty comment and keyword prefixes");
    }
    for (const XMLElement* k = root->FirstChildElement("keyword"); k; k = k->NextSiblingElement("keyword")) {
        Keyword kw;
        kw.name = xml::attr(k, "name", file);
        // The deck reader looks up only lines that start with the prefix, so a name without it
        // could not be found.
        if (kw.name.compare(0, r.keywordPrefix.size(), r.keywordPrefix) != 0)
            xml::fail(file, k, "names a keyword \"" + kw.name + "\" without the prefix " + r.keywordPrefix);
        const std::string kind = xml::attr(k, "kind", file);
        auto it = kindNames.find(kind);
        if (it == kindNames.end())
            xml::fail(file, k, "has an unknown kind \"" + kind + "\"");
        kw.kind = it->second;
        if (const char* w = k->Attribute("widths")) {
            TextScanner s(w, xml::at(file, k));
            while (s.more()) {
                const Id width = s.id("width");
                // A zero width would add an empty field without moving along the line, and so
                // shift the fields after it.
                if (width == 0)
                    xml::fail(file, k, "has a zero field width");
                kw.widths.push_back(int(width));
            }
        }
        kw.titleLine = xml::attr(k, "titleLine", file, false) == "1";
        kw.cards = parseCards(xml::attr(k, "fields", file, false));
        // The deck reader indexes the cards without a range test; demanding an id also rules out
        // an empty card list.
        if (kw.kind == PARAMETER) {
            bool hasId = false;
            for (const auto& c : kw.cards)
                for (const auto& n : c)
                    hasId = hasId || n == "id";
            if (!hasId)
                xml::fail(file, k, "describes parameter cards without an \"id\" field");
        }
        // Compared in upper case, so "*Node" after "*NODE" is a repeat and does not silently
        // replace the first.
        if (r.m_keywords.count(upper(kw.name)))
            xml::fail(file, k, "repeats the keyword " + kw.name);
        r.m_keywords[upper(kw.name)] = kw;
    }
    if (!r.first(NODE))
        throw std::runtime_error(file + ": no keyword of kind node");
    return r;
}

// The widths are the columns KeywordDeck::write fills: a node card has an id of 8 and coordinates
// of 16.
FormatRules FormatRules::defaults()
{
    FormatRules r;
    auto add = [&](const char* name, Kind kind, std::vector<int> widths, bool title = false,
                   const std::string& cards = std::string()) {
        Keyword k;
        k.name = name;
        k.kind = kind;
        k.widths = std::move(widths);
        k.titleLine = title;
        k.cards = parseCards(cards);
        r.m_keywords[name] = k;
    };
    add("*NODE", NODE, {8, 16, 16, 16, 8, 8});
    add("*ELEMENT_BEAM", ELEMENT1D, {8, 8, 8, 8, 8});
    add("*ELEMENT_SHELL", ELEMENT2D, {8, 8, 8, 8, 8, 8});
    add("*ELEMENT_SOLID", ELEMENT3D, {8, 8, 8, 8, 8, 8, 8, 8, 8, 8});
    add("*PART", PART, {10, 10, 10, 10, 10, 10, 10, 10}, true);
    add("*SET_NODE_LIST", NODESET, {10, 10, 10, 10, 10, 10, 10, 10});
    add("*DEFINE_COORDINATE_NODES", FRAME, {10, 10, 10, 10});
    // The repeated name gathers four fields into one array of values; "-" marks a field to skip.
    add("*SECTION_SHELL", PARAMETER, {10, 10, 10, 10, 10, 10, 10, 10}, false,
        "id - - - - - - -; thickness thickness thickness thickness - - - -");
    add("*END", END, {});
    return r;
}

const FormatRules::Keyword* FormatRules::find(const std::string& keywordLine) const
{
    // The name ends at a blank, tab, carriage return or comma, so "*node, x" looks up "*NODE".
    std::size_t end = keywordLine.find_first_of(" \t\r,");
    const std::string name = upper(keywordLine.substr(0, end));
    auto it = m_keywords.find(name);
    return it == m_keywords.end() ? nullptr : &it->second;
}

// The map is ordered by name, so among several keywords of one kind the alphabetically first is
// returned, not the first in the rules file.
const FormatRules::Keyword* FormatRules::first(Kind kind) const
{
    for (const auto& k : m_keywords)
        if (k.second.kind == kind)
            return &k.second;
    return nullptr;
}

} // namespace korpo
} // namespace morva
