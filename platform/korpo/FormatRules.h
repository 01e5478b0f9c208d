#ifndef MORVA_KORPO_FORMATRULES_H
#define MORVA_KORPO_FORMATRULES_H

#include <map>
#include <string>
#include <vector>

namespace morva {
namespace korpo {

// How a solver's keyword deck is written: comment and keyword prefixes, the free-format
// separator, and for each keyword the model data it holds and its fixed field widths
// (document type "FormatRules.dtd").
class FormatRules {
public:
    enum Kind { NODE, ELEMENT1D, ELEMENT2D, ELEMENT3D, PART, NODESET, FRAME, PARAMETER, END };
    struct Keyword {
        std::string name;
        Kind kind = NODE;
        std::vector<int> widths;                     // empty: blank-separated fields
        bool titleLine = false;                      // a title line precedes each card
        std::vector<std::vector<std::string>> cards; // parameter field names, per card line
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

    std::string comment = "$";
    std::string keywordPrefix = "*";
    char separator = ',';

private:
    std::map<std::string, Keyword> m_keywords;
};

} // namespace korpo
} // namespace morva

#endif
