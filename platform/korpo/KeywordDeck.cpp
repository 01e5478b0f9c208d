/*
 * Reads keyword decks into a finite-element model, puts a model's values back into an existing
 * deck, and generates a deck from a model alone. Reading and exporting walk the lines alike: a
 * keyword line selects the rules for the data lines below it, and data under a keyword the rules
 * do not hold is skipped or copied. read() gathers part membership and line numbers on the way,
 * then checks references and builds the element groups at the end. Split fields are views into the
 * file's text, which must stay unchanged while they are in use.
 */
#include "korpo/KeywordDeck.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "korpo/AtomicFile.h"
#include "korpo/FEModel.h"
#include "korpo/NodeIdSet.h"
#include "korpo/NumberFormat.h"

namespace morva {
namespace korpo {

namespace {

using Fields = std::vector<std::string_view>;

// The result is a view into the caller's text. A field of blanks becomes empty, which is how later
// code recognises a blank field.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Splits a data line: on the separator when it holds one (free format), else by the keyword's
// fixed widths, else on blanks.
void split(std::string_view line, const FormatRules::Keyword& kw, char sep, Fields& out)
{
    out.clear();
    // A separator anywhere in the line selects free format, even for a keyword with fixed widths.
    // Empty fields are kept so that positions hold: "1,,3," gives "1", "", "3" and "".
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
    if (!kw.widths.empty()) {
        std::size_t pos = 0;
        // A short line gives fewer fields, not empty ones: with widths 8, 16, 16, 16 a line of 40
        // characters yields three, since the fourth would start at 40. Text past the last width is
        // left out.
        for (int w : kw.widths) {
            if (pos >= line.size())
                break;
            out.push_back(trim(line.substr(pos, std::size_t(w))));
            pos += std::size_t(w);
        }
        return;
    }
    // A run of blanks is one gap, so this format cannot express an empty field.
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

// Refers to the deck's name without copying it, so that string must outlive this object. The
// reading loop sets the line number before it handles a line, and a helper given this object can
// then stop with the right position.
struct DeckError {
    const std::string& deck;
    int line = 0;
    [[noreturn]] void operator()(const std::string& msg) const
    {
        throw std::runtime_error(deck + ", line " + std::to_string(line) + ": " + msg);
    }
};

Id toId(std::string_view f, const char* what, const DeckError& err)
{
    Id v = 0;
    auto r = std::from_chars(f.data(), f.data() + f.size(), v);
    // The parse must use up the whole field: "12a" stops at the letter and fails, as do an empty
    // field and a number too large for Id.
    if (f.empty() || r.ec != std::errc() || r.ptr != f.data() + f.size())
        err(std::string("bad ") + what + " \"" + std::string(f) + "\"");
    return v;
}

double toNumber(std::string_view f, const char* what, const DeckError& err)
{
    if (f.empty())
        return 0.0; // a blank field is the solver's default, zero
    // from_chars refuses a leading plus sign, so "+1.5" is parsed as "1.5".
    if (f.front() == '+')
        f.remove_prefix(1);
    double v = 0;
    auto r = std::from_chars(f.data(), f.data() + f.size(), v);
    if (r.ec != std::errc() || r.ptr != f.data() + f.size())
        err(std::string("bad ") + what + " \"" + std::string(f) + "\"");
    return v;
}

// Counts fields only. One that is present may still be empty, and the later conversion decides
// whether that is accepted.
const Fields& need(const Fields& f, std::size_t n, const char* what, const DeckError& err)
{
    if (f.size() < n)
        err(std::string(what) + " card has " + std::to_string(f.size()) + " fields, needs " + std::to_string(n));
    return f;
}

// Solids are written as eight nodes; repeated nodes mark the lower-order shapes: a tetrahedron
// 1 2 3 4 4 4 4 4, a pyramid 1 2 3 4 5 5 5 5, a wedge as a brick whose top face collapsed to
// an edge, 1 2 3 4 5 5 6 6 (also read: 1 2 3 4 5 6 6 6, the wedge's own order).
ElementType solidShape(VId& n)
{
    // The order of the tests matters, since a lower shape also meets later conditions: 1 2 3 4 4 4
    // 4 4 would pass as a pyramid, and 1 2 3 4 5 5 5 5 as a wedge.
    if (n[4] == n[3] && n[5] == n[3] && n[6] == n[3] && n[7] == n[3]) {
        n.resize(4);
        return ELT_TETRA;
    }
    if (n[5] == n[4] && n[6] == n[4] && n[7] == n[4]) {
        n.resize(5);
        return ELT_PYRA;
    }
    // The card 1 2 3 4 5 5 6 6 becomes the six nodes 2 1 5 3 4 6.
    if (n[5] == n[4] && n[7] == n[6]) {
        // triangles (2 1 5) and (3 4 7), so that the first points towards the second
        n = VId{n[1], n[0], n[4], n[2], n[3], n[6]};
        return ELT_PENTA;
    }
    if (n[6] == n[5] && n[7] == n[5]) {
        n.resize(6);
        return ELT_PENTA;
    }
    return ELT_HEXA;
}

// The eight node fields of a solid card (inverse of solidShape).
VId solidCard(const Element3D& e)
{
    const VId& n = e.get();
    // Undoes the reordering of solidShape: nodes 2 1 5 3 4 6 go out as 1 2 3 4 5 5 6 6. A wedge
    // that was read in its own order is written in this form too, and reading it again gives the
    // same six nodes.
    if (e.getType() == ELT_PENTA && n.size() == 6)
        return VId{n[1], n[0], n[3], n[4], n[2], n[2], n[5], n[5]};
    VId card(8);
    // Shapes with fewer nodes repeat their last one, so a pyramid 1 2 3 4 5 fills the card as 1 2
    // 3 4 5 5 5 5.
    for (std::size_t k = 0; k < 8; ++k)
        card[k] = n[std::min(k, n.size() - 1)];
    return card;
}

// Line iteration over a whole file held in memory.
class Lines {
public:
    explicit Lines(const std::string& text) : m_text(text) {}
    // Hands out a view without the line end. A last line that lacks a newline still counts, while
    // a newline at the very end of the text does not start another, empty line.
    bool next(std::string_view& line)
    {
        if (m_pos >= m_text.size())
            return false;
        std::size_t e = m_text.find('\n', m_pos);
        if (e == std::string::npos)
            e = m_text.size();
        line = std::string_view(m_text).substr(m_pos, e - m_pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        m_pos = e + 1;
        ++m_line;
        return true;
    }
    // Number of the line last handed out, counted from 1. Blank and comment lines count too, so it
    // is the position in the file.
    int number() const { return m_line; }

private:
    const std::string& m_text;
    std::size_t m_pos = 0;
    int m_line = 0;
};

bool startsWith(std::string_view s, const std::string& p)
{
    return s.size() >= p.size() && s.compare(0, p.size(), p) == 0;
}

// The text must be shorter than the width, so that right-aligned neighbours stay at least one
// blank apart. For 0.123456789 in a width of 10, eight digits give "0.12345679", which is ten
// characters and too long; seven give "0.1234568", which fits. If no precision fits, the full text
// is returned.
std::string fitNumber(double v, int width)
{
    std::string s;
    appendNumber(s, v);
    if (int(s.size()) < width)
        return s;
    // too long for the field: fewer significant digits, keeping a leading blank
    char buf[64];
    for (int prec = 16; prec > 0; --prec) {
        std::snprintf(buf, sizeof buf, "%.*g", prec, v);
        if (int(std::strlen(buf)) < width)
            return buf;
    }
    return s;
}

// Text as wide as the field or wider is returned whole, since an id with a digit cut off would
// name another record. The test also keeps the subtraction from wrapping.
std::string rightAligned(const std::string& s, int width)
{
    return int(s.size()) >= width ? s : std::string(std::size_t(width) - s.size(), ' ') + s;
}

} // namespace

void KeywordDeck::read(const std::string& deck, const FormatRules& rules, FEModel& fem)
{
    // Cleared before the file is read, so a deck that cannot be opened leaves an empty model too.
    fem.clear();
    const std::string text = readWholeFile(deck);
    try {
        Lines lines(text);
        std::string_view line;
        DeckError err{deck};
        // Null until the first keyword and after one the rules do not hold; data lines are skipped
        // meanwhile.
        const FormatRules::Keyword* kw = nullptr;
        Fields f;
        bool expectTitle = false, expectSetHeader = false;
        std::string title;
        std::size_t card = 0;
        std::shared_ptr<FEModelParameter> param;
        GroupNode* set = nullptr;
        // Indexed by dimension less one: 0 for 1D, 1 for 2D, 2 for 3D elements. Part cards may
        // come before or after the elements that name them, so titles and members are collected
        // apart and joined at the end.
        std::map<Id, VId> parts[3];
        std::map<Id, std::string> partTitles;
        std::vector<std::pair<Id, int>> elementLines[3];
        std::vector<std::pair<Id, int>> frameLines;

        while (lines.next(line)) {
            err.line = lines.number();
            // Comments are tested before keywords, so with a comment prefix "**" and a keyword
            // prefix "*" a comment line is not taken for a keyword.
            if (startsWith(line, rules.comment) || trim(line).empty())
                continue;
            if (startsWith(line, rules.keywordPrefix)) {
                kw = rules.find(std::string(trim(line)));
                // A keyword line resets all the state that belongs to the block before it. A
                // parameter still waiting for cards is let go here and does not enter the model.
                expectTitle = kw && kw->titleLine;
                expectSetHeader = kw && kw->kind == FormatRules::NODESET;
                card = 0;
                param.reset();
                set = nullptr;
                // Leaves the reading loop: later lines are ignored, but the reference checks below
                // still run.
                if (kw && kw->kind == FormatRules::END)
                    break;
                continue;
            }
            if (!kw)
                continue;
            if (expectTitle) {
                title = std::string(trim(line));
                expectTitle = false;
                continue;
            }
            split(line, *kw, rules.separator, f);
            switch (kw->kind) {
            case FormatRules::NODE: {
                need(f, 4, "node", err);
                const Id id = toId(f[0], "node id", err);
                const Nodes& nodes = fem.getNodes();
                // add() replaces a record with the same id, so a duplicate has to be caught first.
                // Comparing with the last id spares the search when the deck is in ascending
                // order.
                if (!nodes.empty() && id <= nodes.back()->getId() && nodes.has(id))
                    err("duplicate node id " + std::to_string(id));
                fem.getNodes().add(std::make_shared<Node>(id, toNumber(f[1], "x", err), toNumber(f[2], "y", err),
                                                          toNumber(f[3], "z", err)));
                break;
            }
            case FormatRules::ELEMENT1D:
            case FormatRules::ELEMENT2D:
            case FormatRules::ELEMENT3D: {
                const int dim = kw->kind == FormatRules::ELEMENT1D ? 1 : kw->kind == FormatRules::ELEMENT2D ? 2 : 3;
                const std::size_t nn = dim == 1 ? 2 : dim == 2 ? 4 : 8;
                // The first two fields are the element id and the part id. A shell may leave out
                // its fourth node, so five fields are enough for it, while a 1D element needs four
                // and a solid ten.
                need(f, 2 + (dim == 2 ? 3 : nn), "element", err);
                const Id id = toId(f[0], "element id", err);
                const Id part = f[1].empty() ? 0 : toId(f[1], "part id", err);
                VId n(nn);
                // A missing or blank node field becomes 0, which the steps below treat as absent.
                for (std::size_t k = 0; k < nn; ++k)
                    n[k] = (k + 2 < f.size() && !f[k + 2].empty()) ? toId(f[k + 2], "node id", err) : 0;
                // A shell with nodes 10 11 12 becomes 10 11 12 12, the repeated form that is cut
                // to a triangle below. This has to come before the test for zeros, which would
                // refuse the element.
                if (dim == 2 && n[3] == 0)
                    n[3] = n[2];
                for (Id v : n)
                    if (v == 0)
                        err("element " + std::to_string(id) + " lacks a node");
                if (dim == 1) {
                    if (fem.getElements1D().has(id))
                        err("duplicate 1D element id " + std::to_string(id));
                    fem.getElements1D().add(std::make_shared<Element1D>(id, ELT_BAR, n));
                } else if (dim == 2) {
                    ElementType t = ELT_QUAD;
                    if (n[3] == n[2]) {
                        n.resize(3);
                        t = ELT_TRI;
                    }
                    // Ids need to be unique within one dimension only; a shell and a solid may
                    // share one.
                    const auto& es = fem.getElements2D();
                    if (!es.empty() && id <= es.back()->getId() && es.has(id))
                        err("duplicate 2D element id " + std::to_string(id));
                    fem.getElements2D().add(std::make_shared<Element2D>(id, t, n));
                } else {
                    const ElementType t = solidShape(n);
                    const auto& es = fem.getElements3D();
                    if (!es.empty() && id <= es.back()->getId() && es.has(id))
                        err("duplicate 3D element id " + std::to_string(id));
                    fem.getElements3D().add(std::make_shared<Element3D>(id, t, n));
                }
                parts[dim - 1][part].push_back(id);
                elementLines[dim - 1].emplace_back(id, err.line);
                break;
            }
            case FormatRules::PART: {
                need(f, 1, "part", err);
                const Id pid = toId(f[0], "part id", err);
                partTitles[pid] = title;
                title.clear();
                // Several part cards may follow one keyword line, each with its own title line.
                expectTitle = kw->titleLine;
                break;
            }
            case FormatRules::NODESET: {
                // The first card after the keyword names the set and the following ones list its
                // nodes, so a second set needs a keyword line of its own.
                if (expectSetHeader) {
                    need(f, 1, "node set", err);
                    const Id sid = toId(f[0], "set id", err);
                    if (fem.get<GroupNode>(sid))
                        err("duplicate node set id " + std::to_string(sid));
                    auto g = std::make_shared<GroupNode>(sid);
                    fem.set(g);
                    // The raw pointer relies on the model to keep the group alive, since g ends
                    // with this block.
                    set = g.get();
                    expectSetHeader = false;
                    break;
                }
                for (std::string_view v : f)
                    if (!v.empty()) {
                        const Id id = toId(v, "node id", err);
                        // A zero is taken as filler in an unused field, not as a node.
                        if (id != 0)
                            set->addInGroup(id);
                    }
                break;
            }
            case FormatRules::FRAME: {
                need(f, 4, "frame", err);
                const Id cid = toId(f[0], "frame id", err);
                if (fem.get<FEFrame>(cid))
                    err("duplicate frame id " + std::to_string(cid));
                fem.set(std::make_shared<FEFrame>(cid, toId(f[1], "node id", err), toId(f[2], "node id", err),
                                                  toId(f[3], "node id", err)));
                frameLines.emplace_back(cid, err.line);
                break;
            }
            case FormatRules::PARAMETER: {
                const auto& names = kw->cards[card];
                if (card == 0) {
                    // This object is replaced once the id field is found, which may stand at any
                    // position on the first card.
                    param = std::make_shared<FEModelParameter>(0);
                    for (std::size_t k = 0; k < names.size(); ++k)
                        if (names[k] == "id") {
                            if (k >= f.size())
                                err("parameter card lacks its id");
                            param = std::make_shared<FEModelParameter>(toId(f[k], "parameter id", err), kw->name);
                        }
                }
                for (std::size_t k = 0; k < names.size() && k < f.size(); ++k) {
                    if (names[k] == "-" || names[k] == "id")
                        continue;
                    // Values are appended to those the name already holds, so a name repeated on
                    // one card or on later ones collects a single array: thickness fields 1.5 1.5
                    // 2 2 give four values in that order. A blank field counts as zero, while
                    // fields missing at the end of a short card add nothing.
                    auto values = param->get(names[k]);
                    values.push_back(toNumber(f[k], names[k].c_str(), err));
                    param->set(names[k], values);
                }
                // The parameter enters the model only with its last card; the next data line then
                // starts a new one.
                if (++card == kw->cards.size()) {
                    if (fem.get<FEModelParameter>(param->getId()))
                        err("duplicate parameter id " + std::to_string(param->getId()));
                    fem.set(param);
                    card = 0;
                }
                break;
            }
            case FormatRules::END: break;
            }
        }

        // References are checked once everything is read: decks may list elements first.
        const NodeIdSet ids(fem.getNodes());
        auto check = [&](const auto& elements, const std::vector<std::pair<Id, int>>& where) {
            std::unordered_map<Id, int> lineOf;
            for (const auto& e : elements)
                for (Id n : e->get())
                    if (!ids.has(n)) {
                        // The table from element id to line is built only when a fault is found,
                        // so a deck without one does not pay for it.
                        if (lineOf.empty())
                            lineOf.insert(where.begin(), where.end());
                        err.line = lineOf[e->getId()];
                        err("element " + std::to_string(e->getId()) + " uses unknown node id " + std::to_string(n));
                    }
        };
        check(fem.getElements1D(), elementLines[0]);
        check(fem.getElements2D(), elementLines[1]);
        check(fem.getElements3D(), elementLines[2]);
        for (const auto& fl : frameLines) {
            const FEFrame& fr = *fem.get<FEFrame>(fl.first);
            // A frame may give 0 for a node, which is not looked up.
            for (Id n : {fr.getOriginNode(), fr.getXAxisNode(), fr.getXYPlaneNode()})
                if (n && !ids.has(n)) {
                    err.line = fl.second;
                    err("frame " + std::to_string(fl.first) + " uses unknown node id " + std::to_string(n));
                }
        }
        // No line numbers are kept for set members, so the message names the set instead.
        for (const auto& g : fem.getGroupNodes())
            for (Id n : g->get())
                if (!ids.has(n))
                    throw std::runtime_error(deck + ": node set " + std::to_string(g->getId()) +
                                             " holds unknown node id " + std::to_string(n));

        // Groups come from the part ids on the elements: a part card without elements makes none,
        // and a part id without a card gets an empty name. A part holding shells and solids makes
        // one group in each of the two dimensions.
        for (auto& p : parts[0])
            fem.set(std::make_shared<GroupElements1D>(p.first, partTitles[p.first], p.second));
        for (auto& p : parts[1])
            fem.set(std::make_shared<GroupElements2D>(p.first, partTitles[p.first], p.second));
        for (auto& p : parts[2])
            fem.set(std::make_shared<GroupElements3D>(p.first, partTitles[p.first], p.second));
        fem.touchMesh();
    } catch (...) {
        // A failed read must not leave a half-filled model. The bare throw passes the exception on
        // with its own type.
        fem.clear();
        throw;
    }
}

// Copies the source line by line and changes only node coordinates and parameter values that the
// model holds. Comments, unknown keywords and other cards keep their text, though line ends come
// out as plain newlines.
void KeywordDeck::exportFrom(const std::string& source, const FormatRules& rules, const FEModel& fem,
                             const std::string& target, const std::vector<std::string>& header)
{
    const std::string text = readWholeFile(source);
    AtomicFile out(target);
    std::string buf;
    buf.reserve(1 << 20);
    for (const auto& h : header)
        buf += rules.comment + h + '\n';

    Lines lines(text);
    std::string_view line;
    DeckError err{source};
    const FormatRules::Keyword* kw = nullptr;
    Fields f;
    std::size_t card = 0;
    std::shared_ptr<FEModelParameter> param;
    std::map<std::string, std::size_t> used;
    auto flush = [&] {
        // Writing out 512 bytes before the reserved megabyte is full lets an ordinary line be
        // added without the buffer growing.
        if (buf.size() > (1u << 20) - 512) {
            out.write(buf);
            buf.clear();
        }
    };
    while (lines.next(line)) {
        err.line = lines.number();
        flush();
        if (startsWith(line, rules.keywordPrefix)) {
            kw = rules.find(std::string(trim(line)));
            card = 0;
        } else if (kw && !startsWith(line, rules.comment) && !trim(line).empty()) {
            const bool free = line.find(rules.separator) != std::string_view::npos;
            if (kw->kind == FormatRules::NODE || kw->kind == FormatRules::PARAMETER) {
                split(line, *kw, rules.separator, f);
                // (field index -> new value) for this line
                std::vector<std::pair<std::size_t, double>> repl;
                if (kw->kind == FormatRules::NODE && f.size() >= 4) {
                    // For a node the model does not hold, repl stays empty and the line is copied
                    // as it stands.
                    if (auto n = fem.get<Node>(toId(f[0], "node id", err)))
                        repl = {{1, n->get().x()}, {2, n->get().y()}, {3, n->get().z()}};
                } else if (kw->kind == FormatRules::PARAMETER) {
                    const auto& names = kw->cards[card];
                    if (card == 0) {
                        // The counts tell how many values of each name have been placed. They run
                        // on across the cards of one parameter, matching the order in which read()
                        // appended the values, and start again with the next parameter.
                        used.clear();
                        param.reset();
                        for (std::size_t k = 0; k < names.size() && k < f.size(); ++k)
                            if (names[k] == "id")
                                param = fem.get<FEModelParameter>(toId(f[k], "parameter id", err));
                    }
                    for (std::size_t k = 0; param && k < names.size() && k < f.size(); ++k) {
                        if (names[k] == "-" || names[k] == "id")
                            continue;
                        const std::vector<double> values = param->get(names[k]);
                        const std::size_t i = used[names[k]]++;
                        // With fewer values in the model than fields in the deck, the remaining
                        // fields keep their text: two thickness values change the first two fields
                        // and leave the last two.
                        if (i < values.size())
                            repl.emplace_back(k, values[i]);
                    }
                    // Advances even when nothing is replaced, or the next line would be matched
                    // with the wrong field names. After the last card it returns to 0.
                    card = (card + 1) % kw->cards.size();
                }
                if (!repl.empty()) {
                    std::string rebuilt;
                    if (free) {
                        // The fields were trimmed by split(), so blanks around the separators are
                        // lost. New values need no shortening here, as no column limits them.
                        std::vector<std::string> parts(f.begin(), f.end());
                        for (const auto& r : repl)
                            parts[r.first].clear(), appendNumber(parts[r.first], r.second);
                        for (std::size_t k = 0; k < parts.size(); ++k)
                            rebuilt += (k ? std::string(1, rules.separator) : std::string()) + parts[k];
                    } else {
                        std::size_t pos = 0;
                        // The replacements are in ascending field order, so one index can step
                        // through them alongside the widths.
                        std::size_t r = 0;
                        for (std::size_t k = 0; k < kw->widths.size() && pos < line.size(); ++k) {
                            const int w = kw->widths[k];
                            if (r < repl.size() && repl[r].first == k) {
                                rebuilt += rightAligned(fitNumber(repl[r].second, w), w);
                                ++r;
                            } else {
                                // A field that is not replaced is copied as raw columns, with its
                                // blanks.
                                rebuilt += std::string(line.substr(pos, std::size_t(w)));
                            }
                            // Counts columns of the source line, so it moves by the field's width
                            // whatever text was put in.
                            pos += std::size_t(w);
                        }
                        // Text beyond the last field width is carried over unchanged.
                        if (pos < line.size())
                            rebuilt += std::string(line.substr(pos));
                    }
                    buf += rebuilt;
                    buf += '\n';
                    continue;
                }
            }
        }
        buf.append(line.data(), line.size());
        buf += '\n';
    }
    out.write(buf);
    out.commit();
}

// Writes the fixed columns described by FormatRules::defaults(), so the result can be read back
// with those rules. The section order is free as far as read() is concerned, since it checks
// references last.
void KeywordDeck::write(const FEModel& fem, const std::string& target, const std::vector<std::string>& header)
{
    AtomicFile out(target);
    std::string b;
    auto flush = [&] {
        if (b.size() > (1u << 20)) {
            out.write(b);
            b.clear();
        }
    };
    auto field = [&](const std::string& s, int w) { b += rightAligned(s, w); };
    auto idField = [&](Id v, int w) { field(std::to_string(v), w); };
    for (const auto& h : header)
        b += "$" + h + '\n';
    b += "*KEYWORD\n";

    std::unordered_map<Id, Id> partOf[3];
    std::map<Id, std::string> titles;
    auto collect = [&](const auto& groups, int d) {
        for (const auto& g : groups) {
            // emplace keeps the first entry. A part id used in several dimensions takes the name
            // of its 1D group before its 2D and 3D ones, and an element in several groups goes to
            // the first, as its card has room for one part.
            titles.emplace(g->getId(), g->getName());
            for (Id e : g->get())
                partOf[d].emplace(e, g->getId());
        }
    };
    collect(fem.getGroupsElements1D(), 0);
    collect(fem.getGroupsElements2D(), 1);
    collect(fem.getGroupsElements3D(), 2);
    for (const auto& t : titles) {
        // A nameless part still needs a title: read() skips blank lines and would take the id card
        // below for the title.
        b += "*PART\n" + (t.second.empty() ? "part " + std::to_string(t.first) : t.second) + '\n';
        idField(t.first, 10);
        b += '\n';
    }
    for (const auto& p : fem.getFEModelParameters()) {
        const auto thickness = p->get("thickness");
        if (thickness.empty())
            continue;
        b += "*SECTION_SHELL\n";
        idField(p->getId(), 10);
        b += '\n';
        // The card has four thickness fields, and a shorter array repeats its last value: a single
        // 1.5 is written four times. Values after the fourth are not written.
        for (std::size_t k = 0; k < 4; ++k)
            field(fitNumber(thickness[std::min(k, thickness.size() - 1)], 10), 10);
        b += '\n';
    }
    b += "*NODE\n";
    for (const auto& n : fem.getNodes()) {
        idField(n->getId(), 8);
        for (int k = 0; k < 3; ++k)
            field(fitNumber(n->get()[k], 16), 16);
        b += '\n';
        flush();
    }
    // An element in no group is written with part 0, the value read() also gives to a blank part
    // field.
    auto part = [&](int d, Id e) {
        auto it = partOf[d].find(e);
        return it == partOf[d].end() ? Id(0) : it->second;
    };
    if (!fem.getElements1D().empty()) {
        b += "*ELEMENT_BEAM\n";
        for (const auto& e : fem.getElements1D()) {
            idField(e->getId(), 8);
            idField(part(0, e->getId()), 8);
            for (Id n : e->get())
                idField(n, 8);
            b += '\n';
            flush();
        }
    }
    if (!fem.getElements2D().empty()) {
        b += "*ELEMENT_SHELL\n";
        for (const auto& e : fem.getElements2D()) {
            idField(e->getId(), 8);
            idField(part(1, e->getId()), 8);
            const VId& n = e->get();
            // A triangle repeats its third node, 10 11 12 12, which read() turns back into a
            // triangle.
            for (std::size_t k = 0; k < 4; ++k)
                idField(n[std::min(k, n.size() - 1)], 8);
            b += '\n';
            flush();
        }
    }
    if (!fem.getElements3D().empty()) {
        b += "*ELEMENT_SOLID\n";
        for (const auto& e : fem.getElements3D()) {
            idField(e->getId(), 8);
            idField(part(2, e->getId()), 8);
            for (Id n : solidCard(*e))
                idField(n, 8);
            b += '\n';
            flush();
        }
    }
    for (const auto& g : fem.getGroupNodes()) {
        b += "*SET_NODE_LIST\n";
        idField(g->getId(), 10);
        b += '\n';
        const VId& ids = g->get();
        for (std::size_t i = 0; i < ids.size(); ++i) {
            idField(ids[i], 10);
            // Ends the line after eight ids and after the last one, so ten ids give lines of eight
            // and two, and exactly eight leave no blank line behind.
            if (i % 8 == 7 || i + 1 == ids.size())
                b += '\n';
        }
    }
    for (const auto& fr : fem.getFrames()) {
        b += "*DEFINE_COORDINATE_NODES\n";
        // The order matches the frame card in read(): id, origin, x axis node, then the node in
        // the xy plane.
        for (Id v : {fr->getId(), fr->getOriginNode(), fr->getXAxisNode(), fr->getXYPlaneNode()})
            idField(v, 10);
        b += '\n';
    }
    b += "*END\n";
    out.write(b);
    out.commit();
}

} // namespace korpo
} // namespace morva
