#include "korpo/DeckText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "korpo/LineBuffer.h"
#include "korpo/NumberFormat.h"
#include "korpo/TextScanner.h"

namespace fs = std::filesystem;

namespace morva {
namespace korpo {
namespace deck {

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
std::size_t keywordLineIn(std::string_view text, std::size_t from, std::size_t b, std::size_t e,
                          const std::string& prefix)
{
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
    if (keywordPrefix.empty())
        return from;
    // One pass on this thread: it runs at the speed of memory, where the threads cost more to
    // start than they save on most sections (parts, sets: a few lines).
    const char* const base = text.data();
    const char* const stop = base + text.size();
    const char* p = base + std::min(from, text.size());
    std::size_t lineFeeds = 0;
    for (bool lineStart = true;; lineStart = false) {
        p = TextScanner::findAtLineStart(p, stop, keywordPrefix[0], lineStart, lineFeeds);
        if (p == stop || startsWith(text.substr(std::size_t(p - base)), keywordPrefix))
            break;
        ++p; // the prefix's first character only
    }
    const std::size_t end = std::size_t(p - base);
    lines += linesPassed(text, from, end, lineFeeds);
    return end;
}

int linesPassed(std::string_view text, std::size_t from, std::size_t end, std::size_t lineFeeds)
{
    // a last line without a line end is passed too
    const bool unterminated = end > from && end == text.size() && text[end - 1] != '\n';
    return int(lineFeeds) + (unterminated ? 1 : 0);
}

void split(std::string_view line, const std::vector<int>& widths, char sep, Fields& out)
{
    out.clear();
    if (line.find(sep) != std::string_view::npos) {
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

void Error::operator()(const std::string& msg) const
{
    throw std::runtime_error(deck + ", line " + std::to_string(line) + ": " + msg);
}

Id toId(std::string_view f, const char* what, const Error& err)
{
    Id v = 0;
    auto r = std::from_chars(f.data(), f.data() + f.size(), v);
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
    if (f.front() == '+')
        f.remove_prefix(1);
    if (f.empty() || !(whole(f, v) || fortran(f, v)))
        return false;
    return std::isfinite(v);
}

double toNumber(std::string_view f, const char* what, const Error& err)
{
    double v = 0;
    if (!parseNumber(f, v))
        err(std::string("bad ") + what + " \"" + std::string(f) + "\"");
    return v;
}

namespace {
// A number's leading decimal digits, exact: the integer part of |v| x 10^k for a k that gives 18
// or 19 of them (enough for "%.*g" up to precision 16), and whether a fraction was left over.
struct ExactDigits
{
    bool negative = false;
    char d[20] = {};
    int count = 0;
    bool inexact = false;
    int x = 0; // exponent of the first digit: |v| = d0.d1d2... x 10^x
};

__extension__ typedef unsigned __int128 Wide;

constexpr std::array<Wide, 23> tenToThe()
{
    std::array<Wide, 23> p{};
    p[0] = 1;
    for (std::size_t k = 1; k < p.size(); ++k)
        p[k] = p[k - 1] * 10;
    return p;
}
constexpr std::array<Wide, 23> powersOfTen = tenToThe();

// False for numbers outside about 1e-5 to 4e15 (and zero, subnormal or not finite): their digits
// would not fit the 128-bit product; they are left to the general formatting.
bool exactDigits(double v, ExactDigits& r)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    const int biased = int((bits >> 52) & 0x7ff);
    if (biased == 0 || biased == 0x7ff)
        return false;
    const std::uint64_t m = (bits & ((std::uint64_t(1) << 52) - 1)) | (std::uint64_t(1) << 52);
    const int e = biased - 1075; // |v| = m x 2^e, m of 53 bits
    if (e >= 0)
        return false;
    // 10^x0 <= 2^(e + 52) <= |v| < 2 x 10^(x0 + 1): with 17 - x0 decimals the digits are an
    // integer of 18 or 19 digits, below 2 x 10^18
    const int x0 = int(std::floor((e + 52) * 0.30102999566398119521));
    const int decimals = 17 - x0;
    if (decimals < 0 || decimals > 22 || -e >= 128)
        return false;
    const Wide scaled = Wide(m) * powersOfTen[decimals]; // below 2^53 x 10^22 < 2^127
    const int shift = -e;
    const std::uint64_t q = std::uint64_t(scaled >> shift);
    r.inexact = (scaled & ((Wide(1) << shift) - 1)) != 0;
    r.negative = (bits >> 63) != 0;
    r.count = int(std::to_chars(r.d, r.d + sizeof r.d, q).ptr - r.d);
    r.x = r.count - 1 - decimals;
    return true;
}

// "%.*g" of the number at precision p (1 to 16) into `out` (32 bytes), from its exact digits; its
// length, or 0 for a tie (the digits past p exactly a half), which is left to the library's own
// rounding.
std::size_t generalText(const ExactDigits& g, int p, char* out)
{
    char r[17];
    std::memcpy(r, g.d, std::size_t(p));
    int x = g.x;
    const bool rest = g.inexact || std::any_of(g.d + p + 1, g.d + g.count, [](char c) { return c != '0'; });
    if (g.d[p] == '5' && !rest)
        return 0;
    if (g.d[p] >= '5') {
        int k = p - 1;
        for (; k >= 0 && r[k] == '9'; --k)
            r[k] = '0';
        if (k >= 0) {
            ++r[k];
        } else { // 9.99... became 10.0...
            r[0] = '1';
            ++x;
        }
    }
    int sig = p; // trailing zeros are dropped
    while (sig > 1 && r[sig - 1] == '0')
        --sig;
    char* o = out;
    if (g.negative)
        *o++ = '-';
    if (x < -4 || x >= p) { // d[.ddd]e+XX
        *o++ = r[0];
        if (sig > 1) {
            *o++ = '.';
            o = std::copy(r + 1, r + sig, o);
        }
        *o++ = 'e';
        *o++ = x < 0 ? '-' : '+';
        const int ax = std::abs(x);
        if (ax < 10)
            *o++ = '0';
        o = std::to_chars(o, o + 4, ax).ptr;
    } else if (x >= 0) { // ddd[.ddd], digits up to the point padded with zeros
        for (int k = 0; k <= x; ++k)
            *o++ = k < sig ? r[k] : '0';
        if (sig > x + 1) {
            *o++ = '.';
            o = std::copy(r + x + 1, r + sig, o);
        }
    } else { // 0.000ddd
        *o++ = '0';
        *o++ = '.';
        o = std::fill_n(o, -x - 1, '0');
        o = std::copy(r, r + sig, o);
    }
    return std::size_t(o - out);
}

// What "%.*g" writes at the largest precision of at most 16 whose text is shorter than `width`,
// into `out` (32 bytes): its length; 0 when no precision is; -1 when the exact digits cannot tell.
long fittedText(double v, std::size_t width, char* out)
{
    ExactDigits g;
    if (!exactDigits(v, g))
        return -1;
    for (int p = 16; p > 0; --p) {
        const std::size_t n = generalText(g, p, out);
        if (n == 0)
            return -1;
        if (n < width)
            return long(n);
    }
    return 0;
}
} // namespace

void appendFitted(std::string& out, double v, int width)
{
    const std::size_t w = std::size_t(std::max(width, 0));
    char buf[32];
    std::size_t n = std::size_t(std::to_chars(buf, buf + sizeof buf, v).ptr - buf);
    // too long for the field: fewer significant digits, keeping a leading blank ("%.*g" at the
    // largest precision that fits). Positioned models have a 17-digit number in every coordinate
    // field: the text is worked out from the number's exact digits (formatting each precision in
    // turn, even with to_chars, cost some 0.6 us a number); numbers it does not cover, and ties,
    // are formatted by to_chars with each precision, which writes what "%.*g" writes.
    LineBuffer field(out); // the padding and the text in one append
    if (n < w) {
        field.aligned(buf, n, w);
        field.flush();
        return;
    }
    char fewer[32];
    const long known = fittedText(v, w, fewer);
    if (known > 0) {
        std::memcpy(buf, fewer, std::size_t(known));
        n = std::size_t(known);
    }
    for (int prec = 16; n >= w && known < 0 && prec > 0; --prec) {
        const std::size_t k =
            std::size_t(std::to_chars(fewer, fewer + sizeof fewer, v, std::chars_format::general, prec).ptr - fewer);
        if (k < w) {
            std::memcpy(buf, fewer, k);
            n = k;
        }
    }
    field.aligned(buf, n, w);
    field.flush();
}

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
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec);
    return (ec ? fs::absolute(p, ec).lexically_normal() : c).string();
}

bool isFile(const fs::path& p)
{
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
                    std::string chain;
                    for (std::size_t k = i; k < m_open.size(); ++k)
                        chain += fs::path(m_open[k]).filename().string() + " -> ";
                    err("including \"" + name + "\" makes a cycle: " + chain + fs::path(file).filename().string());
                }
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
    const fs::path base = relative ? fs::absolute(from, ec).parent_path() : fs::path(m_mainFolder);
    m_folders.push_back((f.is_absolute() ? f : base / f).lexically_normal().string());
}

void IncludeTree::enter(const std::string& file)
{
    m_open.push_back(normalised(file));
}

void IncludeTree::leave()
{
    m_open.pop_back();
}

} // namespace deck
} // namespace korpo
} // namespace morva
