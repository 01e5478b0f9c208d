/*
 * Cuts solver deck text into lines, fields and numbers, writes numbers back into fixed-width
 * fields, and locates included files. Lines hands out one line at a time, split cuts it into
 * fields, and toId and toNumber convert those, using Error to throw a message with deck and line.
 * Lines and fields are views, so the text they come from must outlive them. IncludeTree keeps a
 * stack of open files, against which resolve detects cycles; each enter needs a matching leave.
 */
#include "korpo/DeckText.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "korpo/NumberFormat.h"
#include "korpo/TextScanner.h"

namespace fs = std::filesystem;

namespace morva {
namespace korpo {
namespace deck {

// A '\r' is dropped only at the back, where a line end can leave it. A blank field becomes an
// empty view.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool startsWith(std::string_view s, const std::string& p)
{
    return s.size() >= p.size() && s.compare(0, p.size(), p) == 0;
}

// The first keyword line starting in [b, e) (from `from` on), or npos.
std::size_t keywordLineIn(std::string_view text, std::size_t from, std::size_t b, std::size_t e, const std::string& prefix)
{
    // memchr jumps to the prefix's first character; a hit counts only at from or right after a
    // line feed. The position from is taken as a line start whatever precedes it.
    for (std::size_t at = b; at < e;) {
        const void* hit = std::memchr(text.data() + at, prefix[0], e - at);
        if (!hit)
            return std::string_view::npos;
        const std::size_t k = std::size_t(static_cast<const char*>(hit) - text.data());
        if ((k == from || text[k - 1] == '\n') && startsWith(text.substr(k), prefix))
            return k;
        at = k + 1;
    }
    return std::string_view::npos;
}

std::size_t sectionEnd(std::string_view text, std::size_t from, const std::string& keywordPrefix, int& lines)
{
    // With no prefix there is no section to pass: from comes back and lines is unchanged.
    if (keywordPrefix.empty())
        return from;
    // One pass on this thread: it runs at the speed of memory, where the threads cost more to
    // start than they save on most sections (parts, sets: a few lines).
    const char* const base = text.data();
    const char* const stop = base + text.size();
    const char* p = base + std::min(from, text.size());
    std::size_t lineFeeds = 0;
    // lineStart is true for the first search only. After a rejected hit, p stands one past a
    // line's first character, so the search goes on from mid-line.
    for (bool lineStart = true;; lineStart = false) {
        p = TextScanner::findAtLineStart(p, stop, keywordPrefix[0], lineStart, lineFeeds);
        if (p == stop || startsWith(text.substr(std::size_t(p - base)), keywordPrefix))
            break;
        ++p; // the prefix's first character only
    }
    const std::size_t end = std::size_t(p - base);
    // Adds to the caller's count instead of setting it.
    lines += linesPassed(text, from, end, lineFeeds);
    return end;
}

// "a\nb" and "a\nb\n", each passed to its end, both count as two lines: one line feed plus the
// open last line, or two line feeds.
int linesPassed(std::string_view text, std::size_t from, std::size_t end, std::size_t lineFeeds)
{
    // a last line without a line end is passed too
    const bool unterminated = end > from && end == text.size() && text[end - 1] != '\n';
    return int(lineFeeds) + (unterminated ? 1 : 0);
}

// The layout is chosen per line: a separator anywhere wins, then the widths if there are any, then
// blanks. So one deck can mix fixed-width and separated lines.
void split(std::string_view line, const std::vector<int>& widths, char sep, Fields& out)
{
    out.clear();
    if (line.find(sep) != std::string_view::npos) {
        // Empty fields are kept, as their position matters: "1,,3," split at ',' gives "1", "",
        // "3" and "".
        std::size_t b = 0;
        for (;;) {
            const std::size_t e = line.find(sep, b);
            out.push_back(trim(line.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b)));
            if (e == std::string_view::npos)
                break;
            b = e + 1;
        }
        return;
    }
    if (!widths.empty()) {
        std::size_t pos = 0;
        // A short line gives fewer fields: widths 8, 8, 8 on ten characters give one field of
        // eight and one of two. Text beyond the last width is ignored.
        for (int w : widths) {
            if (pos >= line.size())
                break;
            out.push_back(trim(line.substr(pos, std::size_t(w))));
            pos += std::size_t(w);
        }
        return;
    }
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r')
            ++j;
        if (j > i)
            out.push_back(line.substr(i, j - i));
        i = j;
    }
}

// Does not return, and callers build on that: toId and toNumber have no other way out for a bad
// field.
void Error::operator()(const std::string& msg) const
{
    throw std::runtime_error(deck + ", line " + std::to_string(line) + ": " + msg);
}

Id toId(std::string_view f, const char* what, const Error& err)
{
    Id v = 0;
    auto r = std::from_chars(f.data(), f.data() + f.size(), v);
    // from_chars stops at the first character it cannot use, so r.ptr must reach the end: "12a" is
    // refused, as are a leading blank and a number too large for Id.
    if (f.empty() || r.ec != std::errc() || r.ptr != f.data() + f.size())
        err(std::string("bad ") + what + " \"" + std::string(f) + "\"");
    return v;
}

namespace {
bool whole(std::string_view f, double& v)
{
    auto r = std::from_chars(f.data(), f.data() + f.size(), v);
    return r.ec == std::errc() && r.ptr == f.data() + f.size();
}

// "7.34-4" -> "7.34e-4", "2.0D3" -> "2.0e3": the exponent forms of fixed-width Fortran output.
bool fortran(std::string_view f, double& v)
{
    char buf[64];
    if (f.size() + 2 > sizeof buf)
        return false;
    std::size_t n = 0;
    for (std::size_t i = 0; i < f.size(); ++i) {
        const char c = f[i];
        if (c == 'd' || c == 'D') {
            buf[n++] = 'e';
            continue;
        }
        const bool sign = c == '+' || c == '-';
        // A sign starts an exponent only after a digit or a point. In "-7.34-4" the first sign
        // stays bare and the second becomes "e-"; in "1.0D-3" the letter has already given the
        // 'e'.
        if (sign && i > 0 && (std::isdigit(static_cast<unsigned char>(f[i - 1])) || f[i - 1] == '.'))
            buf[n++] = 'e';
        buf[n++] = c;
    }
    return whole(std::string_view(buf, n), v);
}
} // namespace

bool parseNumber(std::string_view f, double& v)
{
    if (f.empty()) {
        v = 0.0; // a blank field is the solver's default, zero
        return true;
    }
    // from_chars does not take a leading '+'. A lone "+" is empty after this and is refused below,
    // unlike a blank field.
    if (f.front() == '+')
        f.remove_prefix(1);
    // The plain form goes first; "2.5+3" fails it, as parsing stops at the '+', and is then read
    // as 2.5e+3.
    if (f.empty() || !(whole(f, v) || fortran(f, v)))
        return false;
    // from_chars also reads "inf" and "nan", which are refused here.
    return std::isfinite(v);
}

double toNumber(std::string_view f, const char* what, const Error& err)
{
    double v = 0;
    if (!parseNumber(f, v))
        err(std::string("bad ") + what + " \"" + std::string(f) + "\"");
    return v;
}

void appendFitted(std::string& out, double v, int width)
{
    const std::size_t w = std::size_t(std::max(width, 0));
    char buf[32];
    // Without a precision, to_chars writes the shortest text that reads back as the same double.
    std::size_t n = std::size_t(std::to_chars(buf, buf + sizeof buf, v).ptr - buf);
    // too long for the field: fewer significant digits, keeping a leading blank (to_chars with a
    // precision writes what "%.*g" writes, without the C library's slow exact arithmetic:
    // positioned models have a 17-digit number in every coordinate field)
    char fewer[32];
    // A text that just fills the field is shortened too, to keep the blank. For width 8, 1.2345678
    // has nine characters, seven digits give eight, and six digits give "1.23457", which fits with
    // one blank before it.
    for (int prec = 16; n >= w && prec > 0; --prec) {
        const std::size_t k =
            std::size_t(std::to_chars(fewer, fewer + sizeof fewer, v, std::chars_format::general, prec).ptr - fewer);
        if (k < w) {
            std::memcpy(buf, fewer, k);
            n = k;
        }
    }
    // If even one digit does not fit, buf still holds the full text, which is written without
    // padding.
    if (n < w)
        out.append(w - n, ' ');
    out.append(buf, n);
}

// line and end together give back the text unchanged: "a\r\nb" yields "a" with "\r\n", then "b"
// with an empty end.
bool Lines::next(std::string_view& line, std::string_view& end)
{
    if (m_pos >= m_text.size())
        return false;
    std::size_t e = m_text.find('\n', m_pos);
    const std::size_t stop = e == std::string_view::npos ? m_text.size() : e + 1;
    if (e == std::string_view::npos)
        e = m_text.size();
    std::size_t b = e;
    if (b > m_pos && m_text[b - 1] == '\r')
        --b;
    line = m_text.substr(m_pos, b - m_pos);
    end = m_text.substr(b, stop - b);
    m_pos = stop;
    ++m_line;
    return true;
}

namespace {
// A path as one spelling, for recognising a file that is already open.
std::string normalised(const fs::path& p)
{
    // Links and ".." are resolved as far as the path exists; if that fails, the absolute path is
    // tidied as text only.
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec);
    return (ec ? fs::absolute(p, ec).lexically_normal() : c).string();
}

bool isFile(const fs::path& p)
{
    // The error_code form makes a missing or unreadable path a plain false instead of an
    // exception.
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}
} // namespace

IncludeTree::IncludeTree(const FormatRules& rules, const std::string& mainDeck) : m_rules(rules)
{
    std::error_code ec;
    m_mainFolder = fs::absolute(mainDeck, ec).parent_path().string();
}

std::string IncludeTree::resolve(const std::string& name, const std::string& from, int line) const
{
    const Error err{from, line};
    if (name.empty())
        err("include card names no file");
    // The including file's folder comes first, then the added folders in the order they were
    // added; the first regular file wins.
    std::vector<fs::path> tried;
    const fs::path n(name);
    if (n.is_absolute()) {
        tried.push_back(n);
    } else {
        std::error_code ec;
        tried.push_back(fs::absolute(from, ec).parent_path() / n);
        for (const std::string& f : m_folders)
            tried.push_back(fs::path(f) / n);
    }
    for (const fs::path& p : tried)
        if (isFile(p)) {
            const std::string file = normalised(p);
            for (std::size_t i = 0; i < m_open.size(); ++i)
                if (m_open[i] == file) {
                    // With a.k open and b.k open below it, including a.k from b.k gives "a.k ->
                    // b.k -> a.k".
                    std::string chain;
                    for (std::size_t k = i; k < m_open.size(); ++k)
                        chain += fs::path(m_open[k]).filename().string() + " -> ";
                    err("including \"" + name + "\" makes a cycle: " + chain + fs::path(file).filename().string());
                }
            // Returns the path as it was found, with links unresolved; the normalised form serves
            // for comparison only.
            return p.lexically_normal().string();
        }
    std::string where;
    for (const fs::path& p : tried)
        where += (where.empty() ? "" : ", ") + p.parent_path().lexically_normal().string();
    err("included file \"" + name + "\" not found (looked in " + where + ")");
}

void IncludeTree::addFolder(const std::string& folder, const std::string& from, bool relative)
{
    const fs::path f(folder);
    std::error_code ec;
    // An absolute folder ignores this base. A relative one starts at the including file's folder
    // or at the main deck's, as the flag says.
    const fs::path base = relative ? fs::absolute(from, ec).parent_path() : fs::path(m_mainFolder);
    m_folders.push_back((f.is_absolute() ? f : base / f).lexically_normal().string());
}

void IncludeTree::enter(const std::string& file)
{
    // Stored in the same normalised form that resolve compares. Only open files count, so a file
    // may be included again after leave.
    m_open.push_back(normalised(file));
}

void IncludeTree::leave()
{
    // The stack must not be empty: pop_back on an empty vector is undefined.
    m_open.pop_back();
}

} // namespace deck
} // namespace korpo
} // namespace morva
