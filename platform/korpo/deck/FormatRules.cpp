/*
 * Describes how the lines of a keyword deck are laid out: which keywords exist, what kind of
 * record each one starts, and how wide and in what order its fields are. The rules come from an
 * XML file through read or from the built-in set in defaults, and both pass every keyword through
 * add, which checks it and derives the tables the deck reader uses. The syntax settings must be in
 * place before the first add, because the long-format widths are computed there. Afterwards the
 * query methods classify a keyword line by its upper-cased name.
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
// The lookup is by exact spelling, so "Node" is an unknown kind.
const std::map<std::string, FormatRules::Kind> kindNames = {
    {"node", FormatRules::NODE},
    {"element1D", FormatRules::ELEMENT1D},
    {"element2D", FormatRules::ELEMENT2D},
    {"element3D", FormatRules::ELEMENT3D},
    {"part", FormatRules::PART},
    {"nodeSet", FormatRules::NODESET},
    {"nodeSetGenerate", FormatRules::NODESET_GENERATE},
    {"frame", FormatRules::FRAME},
    {"parameter", FormatRules::PARAMETER},
    {"end", FormatRules::END},
    {"ignore", FormatRules::IGNORE},
};

// Wider fields than any card line holds are a fault of the rules, not a layout.
constexpr int maxWidth = 1000;

std::vector<std::string> words(const std::string& text)
{
    std::stringstream all(text);
    std::vector<std::string> out;
    std::string w;
    while (all >> w)
        out.push_back(w);
    return out;
}

// "id - -; thickness" gives two cards of three names and one name. Blank cards are dropped, so a
// trailing semicolon does no harm, but "a;;b" is two cards, not three.
std::vector<std::vector<std::string>> parseCards(const std::string& text)
{
    std::vector<std::vector<std::string>> cards;
    std::stringstream all(text);
    std::string card;
    while (std::getline(all, card, ';')) {
        std::vector<std::string> names = words(card);
        if (!names.empty())
            cards.push_back(names);
    }
    return cards;
}

// "8 16 16; 8 8" -> one list per card line; `fail` reports a bad width.
template <class Fail>
std::vector<std::vector<int>> parseWidths(const std::string& text, Fail fail)
{
    std::vector<std::vector<int>> out;
    std::stringstream all(text);
    std::string card;
    while (std::getline(all, card, ';')) {
        std::vector<int> widths;
        for (const std::string& w : words(card)) {
            // The digit and length tests come before std::stoi, so it cannot throw or overflow
            // here. "0008" passes as 8, "1001" and "0" do not. `fail` has to throw, or the bad
            // width would be kept.
            if (w.find_first_not_of("0123456789") != std::string::npos || w.size() > 4 || std::stoi(w) == 0 ||
                std::stoi(w) > maxWidth)
                fail("has a field width \"" + w + "\" that is not a number from 1 to " + std::to_string(maxWidth));
            widths.push_back(std::stoi(w));
        }
        if (!widths.empty())
            out.push_back(widths);
    }
    return out;
}

// Solvers read keywords in any case.
std::string upper(std::string s)
{
    // std::toupper is undefined for negative values, which a plain char can hold for non-ASCII
    // text.
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The keyword's name: up to the first blank or separator.
std::string nameOf(const std::string& keywordLine)
{
    return upper(keywordLine.substr(0, keywordLine.find_first_of(" \t\r,")));
}

// The largest number of node fields a record may have. Kinds that are not elements would get 8
// too, so ask isElement first.
std::size_t nodeFields(FormatRules::Kind kind)
{
    return kind == FormatRules::ELEMENT1D ? 2 : kind == FormatRules::ELEMENT2D ? 4 : 8;
}

bool isElement(FormatRules::Kind kind)
{
    return kind == FormatRules::ELEMENT1D || kind == FormatRules::ELEMENT2D || kind == FormatRules::ELEMENT3D;
}
} // namespace

// The last row serves all later card lines: with two rows, cards 1, 2 and 7 (counted from 0) use
// row 1. The empty list is static so that the returned reference stays valid.
const std::vector<int>& FormatRules::Keyword::widthsOf(std::size_t card, bool longFormat) const
{
    static const std::vector<int> none;
    const auto& table = longFormat ? m_long : widths;
    if (table.empty())
        return none;
    return table[std::min(card, table.size() - 1)];
}

FormatRules::FormatRules() = default;

// Takes the keyword by value because it completes it: default element cards, the one-letter field
// codes and the long-format widths. Nothing is stored when a check fails.
void FormatRules::add(Keyword kw, const std::string& where)
{
    auto fail = [&](const std::string& msg) { throw std::runtime_error(where + " " + msg); };
    if (isElement(kw.kind)) {
        const std::size_t nn = nodeFields(kw.kind);
        if (kw.cards.empty()) {
            // Without a field list an element is one card; a 2D element gets id, part and four
            // nodes.
            kw.cards.push_back({"id", "part"});
            kw.cards.back().insert(kw.cards.back().end(), nn, "node");
        }
        // Counted over all cards of the record, since the nodes may be spread over several lines.
        std::size_t ids = 0, nodes = 0;
        for (const auto& c : kw.cards)
            for (const auto& n : c) {
                if (n != "id" && n != "part" && n != "node" && n != "-")
                    fail("names an element field \"" + n + "\" (fields are id, part, node and -)");
                ids += n == "id";
                nodes += n == "node";
            }
        // One string per card with a letter per column, so "id part node node" becomes "ipnn". The
        // deck reader switches on these letters instead of comparing names for every line.
        kw.elementFields.clear();
        for (const auto& c : kw.cards) {
            kw.elementFields.emplace_back();
            for (const auto& n : c)
                kw.elementFields.back() += n == "id" ? 'i' : n == "part" ? 'p' : n == "node" ? 'n' : '-';
        }
        // Fewer nodes than the full count are accepted down to a triangle or tetrahedron; the deck
        // reader then fills up by repeating the last node.
        const std::size_t least = kw.kind == ELEMENT1D ? 2 : kw.kind == ELEMENT2D ? 3 : 4;
        if (ids != 1 || nodes < least || nodes > nn)
            fail("describes element cards that need one \"id\" and " + std::to_string(least) + " to " +
                 std::to_string(nn) + " \"node\" fields");
    }
    if (kw.kind == PARAMETER) {
        // This also rejects a parameter without any cards, so the reader can rely on a first card
        // being there.
        bool hasId = false;
        for (const auto& c : kw.cards)
            for (const auto& n : c)
                hasId = hasId || n == "id";
        if (!hasId)
            fail("describes parameter cards without an \"id\" field");
    }
    // An explicit long row applies to every card line. Otherwise each normal row keeps its field
    // count with uniform widths: "8 16 16" with a longWidth of 20 becomes "20 20 20".
    kw.m_long.clear();
    if (!kw.longWidths.empty()) {
        kw.m_long.push_back(kw.longWidths);
    } else {
        for (const auto& card : kw.widths)
            kw.m_long.emplace_back(card.size(), longWidth);
    }
    // The key is upper-cased to match nameOf, so "*Node" and "*NODE" count as a repeat; the name
    // keeps its spelling for messages.
    const std::string key = upper(kw.name);
    if (m_keywords.count(key))
        fail("repeats the keyword " + kw.name);
    m_keywords[key] = std::move(kw);
}

FormatRules FormatRules::read(const std::string& file)
{
    tinyxml2::XMLDocument doc;
    xml::load(doc, file);
    XMLElement* root = xml::root(doc, file, "FormatRules");
    FormatRules r;
    // Read ahead of the keywords, which are checked against the prefix and take longWidth.
    // Attributes left out keep their defaults.
    if (const XMLElement* s = root->FirstChildElement("syntax")) {
        if (s->Attribute("comment"))
            r.comment = s->Attribute("comment");
        if (s->Attribute("keyword"))
            r.keywordPrefix = s->Attribute("keyword");
        if (const char* sep = s->Attribute("separator")) {
            if (std::string(sep).size() != 1)
                xml::fail(file, s, "needs a one-character separator");
            r.separator = sep[0];
        }
        // Every line begins with an empty prefix, so the reader would take all of them for
        // comments or keywords.
        if (r.comment.empty() || r.keywordPrefix.empty())
            xml::fail(file, s, "needs non-empty comment and keyword prefixes");
        if (const char* suffix = s->Attribute("longSuffix"))
            r.longSuffix = suffix;
        // Goes through parseWidths to get the same range check, then insists on a single number.
        if (const char* w = s->Attribute("longWidth")) {
            const auto widths = parseWidths(w, [&](const std::string& msg) { xml::fail(file, s, msg); });
            if (widths.size() != 1 || widths[0].size() != 1)
                xml::fail(file, s, "needs one long-format field width");
            r.longWidth = widths[0][0];
        }
        if (const char* g = s->Attribute("geometry")) {
            // The list replaces the default one; an empty attribute leaves no entries, and
            // isGeometry then answers false for every keyword.
            r.geometry.clear();
            for (const std::string& w : words(g))
                r.geometry.push_back(upper(w));
        }
    }
    for (const XMLElement* k = root->FirstChildElement("keyword"); k; k = k->NextSiblingElement("keyword")) {
        auto fail = [&](const std::string& msg) { xml::fail(file, k, msg); };
        Keyword kw;
        kw.name = xml::attr(k, "name", file);
        if (kw.name.compare(0, r.keywordPrefix.size(), r.keywordPrefix) != 0)
            fail("names a keyword \"" + kw.name + "\" without the prefix " + r.keywordPrefix);
        const std::string kind = xml::attr(k, "kind", file);
        auto it = kindNames.find(kind);
        if (it == kindNames.end())
            fail("has an unknown kind \"" + kind + "\"");
        kw.kind = it->second;
        kw.widths = parseWidths(xml::attr(k, "widths", file, false), fail);
        const auto longWidths = parseWidths(xml::attr(k, "longWidths", file, false), fail);
        if (longWidths.size() > 1)
            fail("has long-format widths for more than one card line");
        if (!longWidths.empty())
            kw.longWidths = longWidths[0];
        // Only the text "1" turns the title line on; "true" does not.
        kw.titleLine = xml::attr(k, "titleLine", file, false) == "1";
        kw.cards = parseCards(xml::attr(k, "fields", file, false));
        r.add(std::move(kw), xml::at(file, k) + ": <keyword>");
    }
    // A mesh cannot be read without nodes, so such rules are refused here and not at the first
    // deck.
    if (!r.first(NODE))
        throw std::runtime_error(file + ": no keyword of kind node");
    return r;
}

FormatRules FormatRules::defaults()
{
    FormatRules r;
    auto add = [&](const char* name, Kind kind, std::vector<int> widths, bool title = false,
                   const std::string& cards = std::string()) {
        Keyword k;
        k.name = name;
        k.kind = kind;
        // With no widths the table stays empty instead of holding one empty row; *END relies on
        // this.
        if (!widths.empty())
            k.widths.push_back(std::move(widths));
        k.titleLine = title;
        k.cards = parseCards(cards);
        r.add(std::move(k), "built-in rules: keyword");
    };
    add("*NODE", NODE, {8, 16, 16, 16, 8, 8});
    add("*ELEMENT_BEAM", ELEMENT1D, {8, 8, 8, 8, 8});
    add("*ELEMENT_SHELL", ELEMENT2D, {8, 8, 8, 8, 8, 8});
    add("*ELEMENT_SOLID", ELEMENT3D, {8, 8, 8, 8, 8, 8, 8, 8, 8, 8});
    add("*PART", PART, {10, 10, 10, 10, 10, 10, 10, 10}, true);
    add("*SET_NODE_LIST", NODESET, {10, 10, 10, 10, 10, 10, 10, 10});
    add("*DEFINE_COORDINATE_NODES", FRAME, {10, 10, 10, 10});
    // Both cards share the single row of widths. The four thickness columns have one name, under
    // which the reader collects their values in order.
    add("*SECTION_SHELL", PARAMETER, {10, 10, 10, 10, 10, 10, 10, 10}, false,
        "id - - - - - - -; thickness thickness thickness thickness - - - -");
    add("*END", END, {});
    return r;
}

// Matches the whole name, so "*NODE_EXTRA" does not find "*NODE". The pointer refers into this
// object and must not outlive it.
const FormatRules::Keyword* FormatRules::find(const std::string& keywordLine) const
{
    auto it = m_keywords.find(nameOf(keywordLine));
    return it == m_keywords.end() ? nullptr : &it->second;
}

// The map is sorted by upper-cased name, so with several keywords of a kind the alphabetically
// first is returned, not the first in the file.
const FormatRules::Keyword* FormatRules::first(Kind kind) const
{
    for (const auto& k : m_keywords)
        if (k.second.kind == kind)
            return &k.second;
    return nullptr;
}

// Names are compared whole, which keeps INCLUDE_PATH from passing as INCLUDE. The deck reader asks
// only after find has failed, so a rule of the same name takes precedence.
FormatRules::Include FormatRules::includeKind(const std::string& keywordLine) const
{
    const std::string name = nameOf(keywordLine);
    const std::string p = upper(keywordPrefix);
    if (name == p + "INCLUDE")
        return INCLUDE;
    if (name == p + "INCLUDE_PATH")
        return INCLUDE_PATH;
    if (name == p + "INCLUDE_PATH_RELATIVE")
        return INCLUDE_PATH_RELATIVE;
    return NOT_INCLUDE;
}

// Here a matching start is enough: an entry NODE also covers "*NODE_EXTRA". The reader stops at
// such a keyword when no rule maps it, instead of silently losing part of the mesh.
bool FormatRules::isGeometry(const std::string& keywordLine) const
{
    const std::string name = nameOf(keywordLine);
    for (const std::string& g : geometry) {
        const std::string start = upper(keywordPrefix) + g;
        if (name.compare(0, start.size(), start) == 0)
            return true;
    }
    return false;
}

// The suffix must stand as a separate word after the name and in the same case: with "+", "*NODE
// +" counts and "*NODE+" does not.
bool FormatRules::hasLongSuffix(const std::string& keywordLine) const
{
    const std::size_t end = keywordLine.find_first_of(" \t");
    if (end == std::string::npos || longSuffix.empty())
        return false;
    for (const std::string& w : words(keywordLine.substr(end)))
        if (w == longSuffix)
            return true;
    return false;
}

// Returns 1 for long, 0 for standard and -1 for no statement, on which the reader keeps its
// current setting.
int FormatRules::longOption(const std::string& keywordLine) const
{
    if (nameOf(keywordLine) != upper(keywordPrefix) + "KEYWORD")
        return -1;
    const std::string line = upper(keywordLine);
    const std::size_t at = line.find("LONG=");
    if (at == std::string::npos || at + 5 >= line.size())
        return -1;
    // Only the character right after "LONG=" counts, so "LONG=YES" gives 1 and "LONG= Y" gives -1.
    return line[at + 5] == 'Y' ? 1 : line[at + 5] == 'S' ? 0 : -1;
}

} // namespace korpo
} // namespace morva
