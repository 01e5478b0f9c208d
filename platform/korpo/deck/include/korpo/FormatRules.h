#pragma once

#include <map>
#include <string>
#include <vector>

namespace morva {
namespace korpo {

// How a solver's keyword deck is written: comment and keyword prefixes, the free-format
// separator, the long-format switches, and for each keyword the model data it holds and its
// fixed field widths (document type "FormatRules.dtd").
class FormatRules
{
public:
    // NODESET_GENERATE: cards of inclusive node-id ranges "first last first last ...".
    // IGNORE: a keyword that looks like geometry but is left out of the model on purpose.
    enum Kind { NODE, ELEMENT1D, ELEMENT2D, ELEMENT3D, PART, NODESET, NODESET_GENERATE, FRAME, PARAMETER, END, IGNORE };
    struct Keyword
    {
        std::string name;
        Kind kind = NODE;
        std::vector<std::vector<int>> widths;        // per card line (the last one repeats); empty: blank-separated
        std::vector<int> longWidths;                 // in long format; empty: every field is `longWidth` wide
        bool titleLine = false;                      // a title line precedes each card (it may be blank)
        std::vector<std::vector<std::string>> cards; // field names, per card line
        // Element cards' fields as codes, per card line: 'i' id, 'p' part, 'n' node, '-' unused.
        std::vector<std::string> elementFields;

        // Field widths of the card line `card` (0-based), in standard or long format.
        const std::vector<int>& widthsOf(std::size_t card, bool longFormat) const;

    private:
        friend class FormatRules;
        std::vector<std::vector<int>> m_long; // long widths per card, filled by FormatRules
    };

    FormatRules();
    // Reads a rules file; throws std::runtime_error naming the file and the fault.
    static FormatRules read(const std::string& file);
    // The rules of the deck format this library writes when it generates a deck.
    static FormatRules defaults();

    // The keyword a keyword line starts (any case); null when the rules do not hold it.
    const Keyword* find(const std::string& keywordLine) const;
    // Keyed by upper-case name.
    const std::map<std::string, Keyword>& keywords() const { return m_keywords; }
    // First keyword of a kind (for generated decks).
    const Keyword* first(Kind kind) const;

    // Keywords that bring other files in: "<prefix>INCLUDE", "<prefix>INCLUDE_PATH" (folders, relative
    // to the main deck's) and "<prefix>INCLUDE_PATH_RELATIVE" (relative to the file holding the card).
    enum Include { NOT_INCLUDE, INCLUDE, INCLUDE_PATH, INCLUDE_PATH_RELATIVE };
    Include includeKind(const std::string& keywordLine) const;
    // True when a keyword line that the rules do not hold names geometry (nodes, elements, node
    // sets, included geometry) that the model would then silently lack.
    bool isGeometry(const std::string& keywordLine) const;
    // Whether the keyword line asks for long format: the suffix after the name ("*NODE +").
    bool hasLongSuffix(const std::string& keywordLine) const;
    // The long-format switch a "<prefix>KEYWORD" line sets: 1 on ("LONG=Y"), 0 off ("LONG=S"), -1 none.
    int longOption(const std::string& keywordLine) const;

    std::string comment = "$";
    std::string keywordPrefix = "*";
    char separator = ',';
    std::string longSuffix = "+";
    int longWidth = 20;
    std::vector<std::string> geometry = {"NODE", "ELEMENT", "SET_NODE", "INCLUDE"}; // name starts, after the prefix

private:
    void add(Keyword k, const std::string& where);
    std::map<std::string, Keyword> m_keywords;
};

} // namespace korpo
} // namespace morva
