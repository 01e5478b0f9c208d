#pragma once

// Internal: the text level of keyword decks shared by the reader, the exporter and the writer:
// lines with their own line ends, card splitting, the solver's number forms, and include trees.

#include <string>
#include <string_view>
#include <vector>

#include "korpo/FormatRules.h"
#include "korpo/Types.h"

namespace morva {
namespace korpo {
namespace deck {

using Fields = std::vector<std::string_view>;

std::string_view trim(std::string_view s);
bool startsWith(std::string_view s, const std::string& prefix);

// The cards of a section run from `from` to the next keyword line or the end of the text. Returns
// where they end; `lines` grows by the number of lines passed.
std::size_t sectionEnd(std::string_view text, std::size_t from, const std::string& keywordPrefix, int& lines);
// The first keyword line (a line starting with the prefix, or `from` itself) starting in [b, e),
// b >= from, or npos.
std::size_t keywordLineIn(std::string_view text, std::size_t from, std::size_t b, std::size_t e,
                          const std::string& keywordPrefix);
// The lines passed from `from` to `end`, which hold `lineFeeds` line feeds.
int linesPassed(std::string_view text, std::size_t from, std::size_t end, std::size_t lineFeeds);

// Splits a data line: on the separator when it holds one (free format), else by the fixed
// widths, else on blanks.
void split(std::string_view line, const std::vector<int>& widths, char separator, Fields& out);

// A fault at a line of a deck: "<deck>, line N: <message>".
struct Error
{
    const std::string& deck;
    int line = 0;
    [[noreturn]] void operator()(const std::string& msg) const;
};

Id toId(std::string_view field, const char* what, const Error& err);
// A number as the solver reads it: blank is zero, a leading '+' is allowed, and so are Fortran
// exponents ("7.34000-4", "1.5+3", "2.0D-3"). Non-finite values are refused.
double toNumber(std::string_view field, const char* what, const Error& err);
// The same without an error: false when the field is no number.
bool parseNumber(std::string_view field, double& value);

// Appends a number right-aligned in `width` columns, with a leading blank where it can: its
// shortest text (which reads back exactly) when that fits, else as many significant digits as fit
// ("%.*g"), else the shortest text, overflowing the field.
void appendFitted(std::string& out, double v, int width);

// Line iteration over a whole file held in memory; each line comes with its own line end
// ("\n", "\r\n" or none at the end of the file) so that a copy can be byte-identical.
class Lines
{
public:
    explicit Lines(std::string_view text) : m_text(text) {}
    bool next(std::string_view& line, std::string_view& end);
    int number() const { return m_line; }
    // Offset of the next line, and a jump there over lines read by other means.
    std::size_t position() const { return m_pos; }
    void skip(std::size_t position, int lines)
    {
        m_pos = position;
        m_line += lines;
    }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
    int m_line = 0;
};

// The files of an include tree being walked: the stack of open files (to refuse cycles) and the
// include folders met so far.
class IncludeTree
{
public:
    IncludeTree(const FormatRules& rules, const std::string& mainDeck);
    // The file an include card names, looked up beside the including file, then in the include
    // folders. Throws "<from>, line N: ..." when it is missing or already open (a cycle).
    std::string resolve(const std::string& name, const std::string& from, int line) const;
    // An include folder card; `relative` folders are relative to the file holding the card, the
    // others to the main deck's folder.
    void addFolder(const std::string& folder, const std::string& from, bool relative);
    void enter(const std::string& file);
    void leave();
    const FormatRules& rules() const { return m_rules; }

private:
    const FormatRules& m_rules;
    std::string m_mainFolder;
    std::vector<std::string> m_folders;
    std::vector<std::string> m_open; // normalised paths, outermost first
};

} // namespace deck
} // namespace korpo
} // namespace morva
