// Export of a keyword deck tree: every file copied line by line, with the lines of moved nodes
// and changed parameters rewritten field by field.
#include "korpo/KeywordDeck.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>

#include "korpo/AtomicFile.h"
#include "korpo/DeckText.h"
#include "korpo/FEModel.h"
#include "korpo/MappedFile.h"
#include "korpo/NumberFormat.h"
#include "korpo/Parallel.h"

namespace fs = std::filesystem;

namespace morva {
namespace korpo {

using namespace deck;

namespace {

using Changes = std::vector<std::pair<std::size_t, double>>; // field index -> new value, ascending

// Appends the line with the changed fields replaced and every other character kept.
void replaceFields(std::string& out, std::string_view line, const std::vector<int>& widths, char sep,
                   const Changes& changes)
{
    std::size_t c = 0;
    if (line.find(sep) != std::string_view::npos || widths.empty()) {
        // free format or blank-separated: replace the text of the k-th field in place
        std::size_t k = 0, pos = 0;
        const bool free = line.find(sep) != std::string_view::npos;
        while (pos <= line.size() && c < changes.size()) {
            std::size_t b = pos, e;
            if (free) {
                e = line.find(sep, pos);
                if (e == std::string_view::npos)
                    e = line.size();
            } else {
                while (b < line.size() && (line[b] == ' ' || line[b] == '\t'))
                    ++b;
                if (b >= line.size())
                    break;
                e = b;
                while (e < line.size() && line[e] != ' ' && line[e] != '\t')
                    ++e;
            }
            out.append(line.substr(pos, b - pos));
            std::string_view field = line.substr(b, e - b);
            if (changes[c].first == k) {
                const std::string_view t = trim(field);
                const std::size_t lead = t.empty() ? 0 : std::size_t(t.data() - field.data());
                out.append(field.substr(0, lead));
                appendNumber(out, changes[c].second);
                out.append(field.substr(lead + t.size()));
                ++c;
            } else {
                out.append(field);
            }
            ++k;
            pos = e;
            if (free && pos < line.size()) {
                out += sep;
                ++pos;
            } else if (free) {
                pos = line.size() + 1;
            }
        }
        if (pos < line.size())
            out.append(line.substr(pos));
        return;
    }
    const std::size_t start = out.size(); // where the line begins in `out`
    std::size_t pos = 0;
    for (std::size_t k = 0; k < widths.size() && c < changes.size(); ++k) {
        const std::size_t w = std::size_t(widths[k]);
        if (changes[c].first == k) {
            if (out.size() - start < pos)
                out.append(pos - (out.size() - start), ' ');
            appendFitted(out, changes[c].second, int(w));
            ++c;
        } else if (pos < line.size()) {
            out.append(line.substr(pos, w));
        }
        pos += w;
    }
    if (pos < line.size())
        out.append(line.substr(pos));
}

// Where the lines of one file go: a new file (streamed), or, for a file that must not be
// written, a buffer compared with the original at the end.
class Sink
{
public:
    explicit Sink(const std::string& target) : m_file(target.empty() ? nullptr : new AtomicFile(target)) {}
    void append(std::string_view s)
    {
        m_buf.append(s.data(), s.size());
        if (m_file && m_buf.size() > (1u << 20)) {
            m_file->write(m_buf);
            m_buf.clear();
        }
    }
    // The source file, open (-1: none), and where its text is in memory, for copy().
    void copiesFrom(int source, const char* text)
    {
        m_source = source;
        m_text = text;
    }
    // A long run of the source: copied by the system from file to file where it can, else through
    // the buffer a mebibyte at a time (written straight from a mapped source, the same bytes took
    // the system two to eight times longer to write).
    void copy(std::string_view s)
    {
        if (m_file && m_source >= 0 && s.size() >= (1u << 18)) {
            m_file->write(m_buf);
            m_buf.clear();
            m_file->copy(m_source, s.data() - m_text, s.data(), s.size());
            return;
        }
        constexpr std::size_t piece = 1u << 20;
        for (std::size_t at = 0; at < s.size(); at += piece)
            append(s.substr(at, piece));
    }
    // A large piece, written as it is after what is buffered.
    void appendLarge(std::string_view s)
    {
        if (!m_file || s.size() < (1u << 16)) {
            append(s);
            return;
        }
        m_file->write(m_buf);
        m_buf.clear();
        m_file->write(s.data(), s.size());
    }
    // Commits the file; for a file not written, true when its text is unchanged.
    bool finish(std::string_view original)
    {
        if (!m_file)
            return m_buf == original;
        m_file->write(m_buf);
        m_file->commit();
        return true;
    }

private:
    std::unique_ptr<AtomicFile> m_file;
    std::string m_buf;
    int m_source = -1;
    const char* m_text = nullptr;
};

class DeckExporter
{
public:
    DeckExporter(const std::string& source, const FormatRules& rules, const FEModel& fem, const std::string& target,
                 const std::vector<std::string>& header)
        : m_rules(rules), m_fem(fem), m_header(header), m_tree(rules, source),
          m_root(fs::absolute(target).parent_path().lexically_normal())
    {
    }

    void exportFile(const std::string& source, const std::string& target, bool longFile)
    {
        const MappedFile map(source, MappedFile::Load::read);
        const std::string_view text(map.data(), map.size());
        m_tree.enter(source);
        Sink out(target);
        out.copiesFrom(map.descriptor(), text.data());
        if (!target.empty())
            for (const auto& h : m_header)
                out.append(m_rules.comment + h + '\n');
        Lines lines(text);
        std::string_view line, end;
        Error err{source};
        State s;
        s.longFile = longFile;
        while (lines.next(line, end)) {
            err.line = lines.number();
            if (s.ended ||
                (!s.kw && s.include == FormatRules::NOT_INCLUDE && !startsWith(line, m_rules.keywordPrefix))) {
                // cards nothing rewrites (elements, parts, sets: most of a deck) are copied as they
                // are, up to the next keyword line; after the end keyword, to the end of the file
                int count = 1;
                const std::size_t from = std::size_t(line.data() - text.data());
                const std::size_t to =
                    s.ended ? text.size() : sectionEnd(text, lines.position(), m_rules.keywordPrefix, count);
                out.copy(text.substr(from, to - from));
                lines.skip(to, count - 1);
                continue;
            }
            if (s.kw && s.kw->kind == FormatRules::NODE && !s.ended && !s.expectTitle && !s.lineByLine &&
                !startsWith(line, m_rules.keywordPrefix)) {
                if (nodeSection(text, lines, line, s, out, source))
                    continue;        // the section, or the batches before a faulty card, written
                s.lineByLine = true; // the quick path failed: not again for every line
            }
            std::string rebuilt;
            if (s.ended || startsWith(line, m_rules.comment)) {
                // kept: the reader stops at the end keyword
            } else if (startsWith(line, m_rules.keywordPrefix)) {
                keywordLine(std::string(trim(line)), s);
            } else if (s.expectTitle) {
                s.expectTitle = false;
            } else if (!trim(line).empty()) {
                if (s.include != FormatRules::NOT_INCLUDE) {
                    includeLine(std::string(trim(line)), s, source, target, err);
                } else if (s.kw) {
                    rebuilt = dataLine(line, s, err);
                }
            }
            if (!rebuilt.empty())
                out.append(rebuilt);
            else
                out.append(line);
            out.append(end);
        }
        m_tree.leave();
        if (!out.finish(text))
            throw std::runtime_error(source +
                                     ": holds changed nodes or parameters, but is included by an absolute name; the "
                                     "export writes only files it can place in the export folder");
    }

private:
    struct State
    {
        const FormatRules::Keyword* kw = nullptr;
        FormatRules::Include include = FormatRules::NOT_INCLUDE;
        bool longFile = false, longCard = false, expectTitle = false, ended = false;
        bool lineByLine = false; // the section's lines are taken one by one
        std::size_t card = 0;
        std::shared_ptr<FEModelParameter> param;
        std::map<std::string, std::size_t> used; // values of the parameter taken, per field
    };

    void keywordLine(const std::string& line, State& s)
    {
        const int longOption = m_rules.longOption(line);
        if (longOption >= 0)
            s.longFile = longOption == 1;
        s.kw = m_rules.find(line);
        s.ended = s.kw && s.kw->kind == FormatRules::END;
        s.include = s.kw ? FormatRules::NOT_INCLUDE : m_rules.includeKind(line);
        if (s.kw && s.kw->kind != FormatRules::NODE && s.kw->kind != FormatRules::PARAMETER)
            s.kw = nullptr; // nothing else is rewritten
        s.longCard = s.longFile || m_rules.hasLongSuffix(line);
        s.expectTitle = s.kw && s.kw->titleLine;
        s.card = 0;
        s.lineByLine = false;
        s.param.reset();
        s.used.clear();
    }

    void includeLine(const std::string& name, State& s, const std::string& source, const std::string& target,
                     const Error& err)
    {
        if (s.include != FormatRules::INCLUDE) {
            m_tree.addFolder(name, source, s.include == FormatRules::INCLUDE_PATH_RELATIVE);
            return;
        }
        const std::string child = m_tree.resolve(name, source, err.line);
        std::string childTarget;
        if (!target.empty() && !fs::path(name).is_absolute()) {
            const fs::path t = (fs::absolute(target).parent_path() / name).lexically_normal();
            const fs::path rel = t.lexically_relative(m_root);
            if (rel.empty() || *rel.begin() == "..")
                err("included file \"" + name + "\" would be written outside the export folder " + m_root.string());
            if (fs::exists(t) && fs::equivalent(t, child))
                err(t.string() + ": is a file of the model's source deck; export into another folder");
            fs::create_directories(t.parent_path());
            childTarget = t.string();
        }
        exportFile(child, childTarget, s.longFile);
    }

    // The rewritten line, or empty when the line stays as it is.
    std::string dataLine(std::string_view line, State& s, const Error& err)
    {
        const std::vector<int>& widths = s.kw->widthsOf(s.card, s.longCard);
        std::string rebuilt;
        Changes changes;
        if (s.kw->kind == FormatRules::NODE) {
            nodeLine(line, widths, m_f, changes, m_hint, err, rebuilt);
            return rebuilt;
        }
        split(line, widths, m_rules.separator, m_f);
        parameterChanges(s, err, changes);
        if (!changes.empty())
            replaceFields(rebuilt, line, widths, m_rules.separator, changes);
        return rebuilt;
    }

    // The node of that id, or null. Cards mostly follow the model's node order, so the node after
    // the last one found (`hint`) is tried before a bisection. No shared pointer is copied: the
    // nodes read from a file share one count, which the threads would pass between them.
    const Node* nodeOf(Id id, std::size_t& hint) const
    {
        const Nodes& nodes = m_fem.getNodes();
        std::size_t i = hint;
        if (i >= nodes.size() || nodes[i]->getId() != id) {
            i = nodes.indexOf(id);
            if (i == nodes.size())
                return nullptr;
        }
        hint = i + 1;
        return nodes[i].get();
    }

    // Appends the node card with its node's coordinates to `out` and returns true; false, with
    // nothing appended, when the card stays as it is. `f` and `changes` are the caller's, reused
    // from card to card (a section holds millions).
    bool nodeLine(std::string_view line, const std::vector<int>& widths, Fields& f, Changes& changes, std::size_t& hint,
                  const Error& err, std::string& out) const
    {
        split(line, widths, m_rules.separator, f);
        if (f.size() < 4)
            return false;
        const Node* n = nodeOf(toId(f[0], "node id", err), hint);
        if (!n)
            return false;
        changes.clear();
        for (std::size_t k = 0; k < 3; ++k) {
            double before = 0;
            const double now = n->get()[Eigen::Index(k)];
            if (!parseNumber(f[k + 1], before) || before != now)
                changes.emplace_back(k + 1, now);
        }
        if (changes.empty())
            return false;
        replaceFields(out, line, widths, m_rules.separator, changes);
        return true;
    }

    // The node cards from `first` to the next keyword line, rewritten in pieces on the pool and
    // written in order as each is ready (the text of a whole section is never held). A piece
    // holding a faulty card stops it: the pieces before it are written, and its lines are then
    // taken one by one, which reports the fault at its line. False when the first piece fails
    // (nothing written); when a later one does, `lines` is moved to its first line and the
    // section goes on line by line.
    bool nodeSection(std::string_view text, Lines& lines, std::string_view first, State& s, Sink& out,
                     const std::string& source)
    {
        struct FaultyCard
        {
        };
        const std::size_t begin = std::size_t(first.data() - text.data());
        int count = 1;
        const std::size_t end = sectionEnd(text, lines.position(), m_rules.keywordPrefix, count);
        const std::vector<int>& widths = s.kw->widthsOf(s.card, s.longCard);
        // pieces of a quarter mebibyte: the file is written while the rest is rewritten
        const auto ranges = Parallel::cutLines(text.data() + begin, text.data() + end,
                                               std::min<std::size_t>(Parallel::minChunk(), 1 << 18));
        std::size_t written = 0;
        try {
            Parallel::ordered(
                ranges.size(),
                [&](std::size_t i, std::string& o) {
                    if (!rewriteNodes(ranges[i], widths, source, o))
                        throw FaultyCard();
                },
                [&](const std::string& o) {
                    out.appendLarge(o);
                    ++written;
                });
        } catch (const FaultyCard&) {
            if (written == 0)
                return false;
            const char* at = ranges[written].first;
            lines.skip(std::size_t(at - text.data()), int(std::count(text.data() + begin, at, '\n')) - 1);
            s.lineByLine = true;
            return true;
        }
        lines.skip(end, count - 1);
        return true;
    }

    // Node cards of the range rewritten into `o`; false for a faulty card.
    bool rewriteNodes(const Parallel::Range& range, const std::vector<int>& widths, const std::string& source,
                      std::string& o) const
    {
        const std::string_view chunk(range.first, std::size_t(range.second - range.first));
        o.clear();
        o.reserve(chunk.size());
        Fields f;
        Changes changes;
        std::size_t hint = 0;
        const Error err{source, 0};
        try {
            for (std::size_t pos = 0; pos < chunk.size();) {
                const std::size_t nl = chunk.find('\n', pos);
                const std::size_t stop = nl == std::string_view::npos ? chunk.size() : nl + 1;
                std::string_view l = chunk.substr(pos, (nl == std::string_view::npos ? chunk.size() : nl) - pos);
                if (!l.empty() && l.back() == '\r')
                    l.remove_suffix(1);
                const std::string_view lineEnd = chunk.substr(pos + l.size(), stop - pos - l.size());
                pos = stop;
                const bool card = !startsWith(l, m_rules.comment) && !trim(l).empty();
                if (!card || !nodeLine(l, widths, f, changes, hint, err, o))
                    o.append(l);
                o.append(lineEnd);
            }
        } catch (const std::runtime_error&) {
            return false;
        }
        return true;
    }

    void parameterChanges(State& s, const Error& err, Changes& changes)
    {
        const auto& names = s.kw->cards[s.card];
        if (s.card == 0) {
            s.used.clear();
            s.param.reset();
            for (std::size_t k = 0; k < names.size() && k < m_f.size(); ++k)
                if (names[k] == "id")
                    s.param = m_fem.get<FEModelParameter>(toId(m_f[k], "parameter id", err));
        }
        for (std::size_t k = 0; s.param && k < names.size() && k < m_f.size(); ++k) {
            if (names[k] == "-" || names[k] == "id")
                continue;
            const std::vector<double> values = s.param->get(names[k]);
            const std::size_t i = s.used[names[k]]++;
            double before = 0;
            if (i < values.size() && (!parseNumber(m_f[k], before) || before != values[i]))
                changes.emplace_back(k, values[i]);
        }
        s.card = (s.card + 1) % s.kw->cards.size();
    }

    const FormatRules& m_rules;
    const FEModel& m_fem;
    const std::vector<std::string>& m_header;
    IncludeTree m_tree;
    fs::path m_root;
    Fields m_f;
    std::size_t m_hint = 0; // see nodeOf
};

} // namespace

void KeywordDeck::exportFrom(const std::string& source, const FormatRules& rules, const FEModel& fem,
                             const std::string& target, const std::vector<std::string>& header)
{
    try {
        DeckExporter(source, rules, fem, target, header).exportFile(source, target, false);
    } catch (const fs::filesystem_error& e) {
        throw std::runtime_error(target + ": cannot export (" + e.what() + ")");
    }
}

} // namespace korpo
} // namespace morva
