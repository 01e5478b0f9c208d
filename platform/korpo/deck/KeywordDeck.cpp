#include "korpo/KeywordDeck.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <deque>
#include <map>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <unordered_map>

#include "korpo/AtomicFile.h"
#include "korpo/DeckText.h"
#include "korpo/FEModel.h"
#include "korpo/MappedFile.h"
#include "korpo/NodeIdSet.h"
#include "korpo/Parallel.h"
#include "korpo/RecordArrays.h"

namespace morva {
namespace korpo {

using namespace deck;

namespace {

const Fields& need(const Fields& f, std::size_t n, const char* what, const Error& err)
{
    if (f.size() < n)
        err(std::string(what) + " card has " + std::to_string(f.size()) + " fields, needs " + std::to_string(n));
    return f;
}

// Solids are written as eight nodes; repeated nodes mark the lower-order shapes: a tetrahedron
// 1 2 3 4 4 4 4 4, a pyramid 1 2 3 4 5 5 5 5, a wedge as a brick whose top face collapsed to
// an edge, 1 2 3 4 5 5 6 6 (also read: 1 2 3 4 5 6 6 6, the wedge's own order).
ElementType solidShape(NodeList& n)
{
    if (n[4] == n[3] && n[5] == n[3] && n[6] == n[3] && n[7] == n[3]) {
        n.resize(4);
        return ELT_TETRA;
    }
    if (n[5] == n[4] && n[6] == n[4] && n[7] == n[4]) {
        n.resize(5);
        return ELT_PYRA;
    }
    if (n[5] == n[4] && n[7] == n[6]) {
        // triangles (2 1 5) and (3 4 7), so that the first points towards the second
        n = NodeList{n[1], n[0], n[4], n[2], n[3], n[6]};
        return ELT_PENTA;
    }
    if (n[6] == n[5] && n[7] == n[5]) {
        n.resize(6);
        return ELT_PENTA;
    }
    return ELT_HEXA;
}

// Where a record was read, for faults found once the whole tree is read.
struct Origin
{
    Id id;
    std::uint32_t file;
    int line;
};

// An inclusive node-id range of a generated node set, expanded once all nodes are known.
struct Range
{
    GroupNode* set;
    Id first, last;
};

// One element being assembled from its card lines.
struct PendingElement
{
    Id id = 0, part = 0;
    NodeList nodes;
};

// Where the elements of a chunk read in bulk were found: the chunk's records (ids ascending) and
// its first line; record k is on line firstLine + k + the shift of the last entry of `shifts` at
// or before k (cards on consecutive lines need none; comments and blank lines between shift).
template <class E>
struct BulkOrigins
{
    std::uint32_t file;
    int firstLine;
    RecordArray<E> records;
    std::vector<std::pair<std::size_t, int>> shifts; // record index, lines skipped before it

    // The line of the record of that id, or 0 when the chunk lacks it.
    int lineOf(Id id) const
    {
        const auto it =
            std::lower_bound(records->begin(), records->end(), id, [](const E& e, Id v) { return e.getId() < v; });
        if (it == records->end() || it->getId() != id)
            return 0;
        const std::size_t k = std::size_t(it - records->begin());
        const auto s =
            std::upper_bound(shifts.begin(), shifts.end(), k,
                             [](std::size_t v, const std::pair<std::size_t, int>& e) { return v < e.first; });
        return firstLine + int(k) + (s == shifts.begin() ? 0 : std::prev(s)->second);
    }
};

// A section's cards cut into chunks at line ends, with the line feeds of each.
// A section's cards from `begin` (a line start) to the next keyword line from `from` on (or the end
// of the text), cut into chunks at line ends, with the line feeds of each: found in one pass on the
// threads, through pieces of the rest of the text taken in order (a piece after the one holding
// the keyword line is not looked at).
struct Chunks
{
    Chunks(std::string_view text, std::size_t begin, std::size_t from, const std::string& keywordPrefix)
    {
        const char* const base = text.data();
        ranges = Parallel::cutLines(base + begin, base + text.size(), Parallel::minChunk());
        lineFeeds.assign(ranges.size(), 0);
        std::vector<std::size_t> found(ranges.size(), std::string_view::npos);
        std::atomic<std::size_t> first{ranges.size()};
        Parallel::run(ranges.size(), [&](std::size_t i) {
            if (i > first.load(std::memory_order_relaxed))
                return;
            const std::size_t b = std::size_t(ranges[i].first - base), e = std::size_t(ranges[i].second - base);
            const std::size_t k = keywordPrefix.empty()
                                      ? std::string_view::npos
                                      : keywordLineIn(text, from, std::max(b, from), e, keywordPrefix);
            found[i] = k;
            lineFeeds[i] =
                TextScanner::countLineFeeds(ranges[i].first, k == std::string_view::npos ? ranges[i].second : base + k);
            if (k == std::string_view::npos)
                return;
            for (std::size_t cur = first.load(); i < cur && !first.compare_exchange_weak(cur, i);) {
            }
        });
        end = text.size();
        const std::size_t last = first.load();
        if (keywordPrefix.empty()) {
            end = from; // as sectionEnd: no keyword, no cards
            ranges.assign(1, {base + begin, base + from});
            lineFeeds.assign(1, TextScanner::countLineFeeds(base + begin, base + from));
        } else if (last < ranges.size()) {
            end = found[last];
            ranges.resize(last + 1);
            lineFeeds.resize(last + 1);
            ranges[last].second = base + end;
        }
    }
    std::size_t end = 0;
    std::vector<Parallel::Range> ranges;
    std::vector<std::size_t> lineFeeds;
};

class DeckReader
{
public:
    DeckReader(const std::string& deck, const FormatRules& rules, FEModel& fem)
        : m_rules(rules), m_fem(fem), m_tree(rules, deck)
    {
    }

    void run(const std::string& deck)
    {
        readFile(deck);
        checkReferences();
        expandRanges();
        makeParts();
        m_fem.touchMesh();
    }

private:
    // What the lines after a keyword line are.
    enum Mode { SKIP, MAPPED, INCLUDE_FILE, INCLUDE_FOLDER, INCLUDE_FOLDER_RELATIVE };

    struct FileState
    {
        Mode mode = SKIP;
        const FormatRules::Keyword* kw = nullptr;
        bool longFile = false, longCard = false;
        bool expectTitle = false, expectSetHeader = false;
        bool lineByLine = false; // the section's cards are read one by one
        std::string title;
        std::size_t card = 0;
        std::shared_ptr<FEModelParameter> param;
        GroupNode* set = nullptr;
        PendingElement element;
    };

    void readFile(const std::string& path)
    {
        m_files.push_back(path);
        const std::uint32_t index = std::uint32_t(m_files.size() - 1);
        // pages first touched by the sections' passes on the threads
        const MappedFile map(path, MappedFile::Load::mappedUntouched);
        const std::string_view text(map.data(), map.size());
        m_tree.enter(path);
        Lines lines(text);
        std::string_view line, end;
        Error err{m_files[index]};
        FileState s;
        s.longFile = m_longFile;
        while (lines.next(line, end)) {
            err.line = lines.number();
            if (startsWith(line, m_rules.comment))
                continue;
            if (startsWith(line, m_rules.keywordPrefix)) {
                if (keywordLine(std::string(trim(line)), s, err))
                    break;
                continue;
            }
            if (s.expectTitle) { // a title may be blank
                s.title = std::string(trim(line));
                s.expectTitle = false;
                continue;
            }
            if (trim(line).empty())
                continue;
            switch (s.mode) {
            case SKIP:
                break;
            case MAPPED:
                if (s.card == 0 && !s.lineByLine && bulkSection(text, lines, line, s, index))
                    break;
                s.lineByLine = true; // the quick path failed: not again for every line
                card(line, s, index, err);
                break;
            case INCLUDE_FILE: {
                const std::string file = m_tree.resolve(std::string(trim(line)), m_files[index], err.line);
                m_longFile = s.longFile;
                readFile(file);
                break;
            }
            case INCLUDE_FOLDER:
            case INCLUDE_FOLDER_RELATIVE:
                m_tree.addFolder(std::string(trim(line)), m_files[index], s.mode == INCLUDE_FOLDER_RELATIVE);
                break;
            }
        }
        if (s.mode == MAPPED && s.card != 0)
            err("the cards of " + s.kw->name + " end before the last line of the record");
        m_tree.leave();
    }

    // Returns true at the end keyword.
    bool keywordLine(const std::string& line, FileState& s, const Error& err)
    {
        if (s.mode == MAPPED && s.card != 0)
            err("the cards of " + s.kw->name + " end before the last line of the record");
        const bool longFile = s.longFile;
        s = FileState();
        s.longFile = longFile;
        const int longOption = m_rules.longOption(line);
        if (longOption >= 0)
            s.longFile = longOption == 1;
        s.kw = m_rules.find(line);
        if (!s.kw) {
            switch (m_rules.includeKind(line)) {
            case FormatRules::INCLUDE:
                s.mode = INCLUDE_FILE;
                return false;
            case FormatRules::INCLUDE_PATH:
                s.mode = INCLUDE_FOLDER;
                return false;
            case FormatRules::INCLUDE_PATH_RELATIVE:
                s.mode = INCLUDE_FOLDER_RELATIVE;
                return false;
            case FormatRules::NOT_INCLUDE:
                break;
            }
            if (m_rules.isGeometry(line))
                err("keyword " + line.substr(0, line.find_first_of(" \t,")) +
                    " is not in the format rules; it would bring nodes, elements or node sets that the model "
                    "would lack (map it, or list it with kind \"ignore\")");
            return false;
        }
        if (s.kw->kind == FormatRules::END)
            return true;
        if (s.kw->kind == FormatRules::IGNORE) {
            s.kw = nullptr;
            return false;
        }
        const std::size_t name = line.find_first_of(" \t");
        if (name != std::string::npos) {
            const std::string options(trim(std::string_view(line).substr(name)));
            if (!options.empty() && options != m_rules.longSuffix)
                err("keyword line \"" + line + "\" has options the format rules do not describe");
        }
        s.mode = MAPPED;
        s.longCard = s.longFile || m_rules.hasLongSuffix(line);
        s.expectTitle = s.kw->titleLine;
        s.expectSetHeader = s.kw->kind == FormatRules::NODESET || s.kw->kind == FormatRules::NODESET_GENERATE;
        return false;
    }

    // The cards of a node or one-line element keyword up to the next keyword line, parsed in
    // chunks on the pool. False (nothing read) where the section is not plain: a fault, ids
    // not above the ones read before; the lines are then read one by one as usual.
    bool bulkSection(std::string_view text, Lines& lines, std::string_view first, const FileState& s,
                     std::uint32_t file)
    {
        const FormatRules::Keyword& kw = *s.kw;
        const bool node = kw.kind == FormatRules::NODE;
        const bool element = (kw.kind == FormatRules::ELEMENT1D || kw.kind == FormatRules::ELEMENT2D ||
                              kw.kind == FormatRules::ELEMENT3D) &&
                             kw.elementFields.size() == 1;
        if ((!node && !element) || kw.titleLine)
            return false;
        const std::size_t begin = std::size_t(first.data() - text.data()), from = lines.position();
        const Chunks chunks(text, begin, from, m_rules.keywordPrefix);
        const std::size_t end = chunks.end;
        const std::vector<int>& widths = kw.widthsOf(0, s.longCard);
        const int dim = kw.kind == FormatRules::ELEMENT1D ? 1 : kw.kind == FormatRules::ELEMENT2D ? 2 : 3;
        bool ok = false;
        if (node)
            ok = bulkNodes(chunks, widths);
        else if (dim == 1)
            ok = bulkElements(m_fem.getElements1D(), std::get<0>(m_bulkElements), chunks, widths, kw.elementFields[0],
                              1, file, lines.number());
        else if (dim == 2)
            ok = bulkElements(m_fem.getElements2D(), std::get<1>(m_bulkElements), chunks, widths, kw.elementFields[0],
                              2, file, lines.number());
        else
            ok = bulkElements(m_fem.getElements3D(), std::get<2>(m_bulkElements), chunks, widths, kw.elementFields[0],
                              3, file, lines.number());
        if (!ok)
            return false;
        std::size_t lineFeeds = 0;
        for (std::size_t n : chunks.lineFeeds)
            lineFeeds += n;
        if (from > begin && text[from - 1] == '\n')
            --lineFeeds; // the first line's, passed already
        lines.skip(end, linesPassed(text, from, end, lineFeeds));
        return true;
    }

    // Calls card(fields, lineOffset) for every data line of the range; false when a card fails.
    template <class Card>
    bool eachCard(const Parallel::Range& r, const std::vector<int>& widths, Fields& f, const Card& card) const
    {
        const std::string_view text(r.first, std::size_t(r.second - r.first));
        std::size_t pos = 0;
        for (int line = 0; pos < text.size(); ++line) {
            const std::size_t nl = text.find('\n', pos);
            const std::size_t stop = nl == std::string_view::npos ? text.size() : nl;
            std::string_view l = text.substr(pos, stop - pos);
            pos = stop + 1;
            if (!l.empty() && l.back() == '\r')
                l.remove_suffix(1);
            if (startsWith(l, m_rules.comment) || trim(l).empty())
                continue;
            split(l, widths, m_rules.separator, f);
            if (!card(f, line))
                return false;
        }
        return true;
    }

    static bool idOf(std::string_view f, Id& v)
    {
        const auto r = std::from_chars(f.data(), f.data() + f.size(), v);
        return !f.empty() && r.ec == std::errc() && r.ptr == f.data() + f.size();
    }

    bool bulkNodes(const Chunks& chunks, const std::vector<int>& widths)
    {
        Nodes& nodes = m_fem.getNodes();
        std::vector<RecordArray<Node>> arrays;
        const bool plain =
            parseChunks<Node>(chunks.ranges, chunks.lineFeeds, arrays, [&](std::size_t i, RecordSlice<Node>& out) {
                Fields f;
                return eachCard(chunks.ranges[i], widths, f, [&](const Fields& c, int) {
                    Id id = 0;
                    double x = 0, y = 0, z = 0;
                    if (c.size() < 4 || !idOf(c[0], id) || !parseNumber(c[1], x) || !parseNumber(c[2], y) ||
                        !parseNumber(c[3], z) || (!out.empty() && id <= out.back().getId()))
                        return false;
                    out.emplace_back(Node::BatchCounted(), id, x, y, z);
                    return true;
                });
            });
        if (!plain || !ascendingArrays(nodes, arrays))
            return false;
        appendArrays(nodes, arrays);
        return true;
    }

    template <class C, class E = typename C::Ptr::element_type>
    bool bulkElements(C& elements, std::vector<BulkOrigins<E>>& origins, const Chunks& chunks,
                      const std::vector<int>& widths, const std::string& fields, int dim, std::uint32_t file,
                      int firstLine)
    {
        // what a chunk adds besides its records: the runs of elements of one part, and where the
        // elements were read, kept for the reference check
        struct Extra
        {
            std::vector<std::pair<Id, std::size_t>> parts; // part, elements in the run
            std::vector<std::pair<std::size_t, int>> shifts;
            bool verified = true; // every node it uses was read before
        };
        // decks mostly list nodes first: their elements are checked as they are read, and the
        // check once the whole tree is read is left out where it would find nothing new
        const NodeIdSet* known = knownNodes();
        const std::vector<Parallel::Range>& ranges = chunks.ranges;
        std::vector<Extra> extra(ranges.size());
        std::vector<RecordArray<E>> arrays;
        const bool plain = parseChunks<E>(ranges, chunks.lineFeeds, arrays, [&](std::size_t i, RecordSlice<E>& out) {
            Extra& x = extra[i];
            Fields f;
            NodeList n;
            int shift = 0;
            return eachCard(ranges[i], widths, f, [&](const Fields& c, int line) {
                Id id = 0, part = 0;
                if (!elementFields(c, fields, id, part, n) || (!out.empty() && id <= out.back().getId()))
                    return false;
                ElementType t = ELT_BAR;
                if (!shape(dim, n, t))
                    return false;
                if (line - int(out.size()) != shift) {
                    shift = line - int(out.size());
                    x.shifts.emplace_back(out.size(), shift);
                }
                if (x.verified)
                    for (Id v : n)
                        if (!known || !known->has(v)) {
                            x.verified = false;
                            break;
                        }
                out.emplace_back(typename E::BatchCounted(), id, t, n);
                if (x.parts.empty() || x.parts.back().first != part)
                    x.parts.emplace_back(part, 0);
                ++x.parts.back().second;
                return true;
            });
        });
        if (!plain || !ascendingArrays(elements, arrays))
            return false;
        // the part lists, each sized once and filled on the threads (one part may hold most of
        // the model's elements)
        struct Run
        {
            const RecordSlice<E>* records;
            std::size_t first, count;
        };
        std::map<Id, std::vector<Run>> runs;
        for (std::size_t i = 0; i < arrays.size(); ++i) {
            std::size_t first = 0;
            for (const auto& run : extra[i].parts) {
                runs[run.first].push_back({arrays[i].get(), first, run.second});
                first += run.second;
            }
        }
        std::vector<std::pair<VId*, const std::vector<Run>*>> lists;
        for (const auto& r : runs) {
            VId& list = m_parts[dim - 1][r.first];
            std::size_t size = list.size();
            for (const Run& run : r.second)
                size += run.count;
            list.reserve(size);
            lists.emplace_back(&list, &r.second);
        }
        Parallel::run(lists.size(), [&](std::size_t k) {
            VId& list = *lists[k].first;
            for (const Run& run : *lists[k].second)
                for (std::size_t j = run.first; j < run.first + run.count; ++j)
                    list.push_back((*run.records)[j].getId());
        });
        int line = firstLine;
        for (std::size_t i = 0; i < arrays.size(); ++i) {
            if (!arrays[i]->empty())
                origins.push_back({file, line, arrays[i], std::move(extra[i].shifts)});
            line += int(chunks.lineFeeds[i]);
            if (extra[i].verified)
                m_verified[dim - 1] += arrays[i]->size();
        }
        appendArrays(elements, arrays);
        return true;
    }

    // The ids of the nodes read so far (null when none), made again when nodes were added.
    const NodeIdSet* knownNodes()
    {
        const Nodes& nodes = m_fem.getNodes();
        if (nodes.empty())
            return nullptr;
        if (!m_known || m_knownCount != nodes.size()) {
            m_known.emplace(nodes);
            m_knownCount = nodes.size();
        }
        return &*m_known;
    }

    // The id, part and node fields of a one-line element card (nodes as read, blank ones 0);
    // false when a field is not an id or the card has no id or no node.
    static bool elementFields(const Fields& c, const std::string& fields, Id& id, Id& part, NodeList& nodes)
    {
        bool hasId = false;
        nodes.clear();
        for (std::size_t k = 0; k < fields.size(); ++k) {
            const char code = fields[k];
            if (code != 'i' && code != 'p' && code != 'n')
                continue;
            const std::string_view v = k < c.size() ? c[k] : std::string_view();
            Id x = 0;
            if ((code == 'i' || !v.empty()) && !idOf(v, x))
                return false; // an id is never blank
            if (code == 'i') {
                id = x;
                hasId = true;
            } else if (code == 'p') {
                part = x;
            } else {
                nodes.push_back(x);
            }
        }
        return hasId && !nodes.empty();
    }

    // The node list completed and the element's shape, as addElement does; false for an
    // element that lacks a node.
    static bool shape(int dim, NodeList& n, ElementType& type)
    {
        const std::size_t nn = dim == 1 ? 2 : dim == 2 ? 4 : 8;
        if (dim == 2 && n.size() == 4 && n[3] == 0)
            n[3] = n[2];
        while (n.size() < nn)
            n.push_back(n.back());
        for (Id v : n)
            if (v == 0)
                return false;
        if (dim == 1) {
            type = ELT_BAR;
        } else if (dim == 2) {
            type = ELT_QUAD;
            if (n[3] == n[2]) {
                n.resize(3);
                type = ELT_TRI;
            }
        } else {
            type = solidShape(n);
        }
        return true;
    }

    void card(std::string_view line, FileState& s, std::uint32_t file, const Error& err)
    {
        const FormatRules::Keyword& kw = *s.kw;
        split(line, kw.widthsOf(s.card, s.longCard), m_rules.separator, m_f);
        switch (kw.kind) {
        case FormatRules::NODE:
            node(err);
            break;
        case FormatRules::ELEMENT1D:
        case FormatRules::ELEMENT2D:
        case FormatRules::ELEMENT3D:
            elementCard(s, file, err);
            break;
        case FormatRules::PART: {
            need(m_f, 1, "part", err);
            const Id pid = toId(m_f[0], "part id", err);
            m_partTitles[pid] = s.title;
            s.title.clear();
            s.expectTitle = kw.titleLine;
            break;
        }
        case FormatRules::NODESET:
        case FormatRules::NODESET_GENERATE:
            setCard(s, err);
            break;
        case FormatRules::FRAME: {
            need(m_f, 4, "frame", err);
            const Id cid = toId(m_f[0], "frame id", err);
            if (m_fem.get<FEFrame>(cid))
                err("duplicate frame id " + std::to_string(cid));
            m_fem.set(std::make_shared<FEFrame>(cid, toId(m_f[1], "node id", err), toId(m_f[2], "node id", err),
                                                toId(m_f[3], "node id", err)));
            m_frames.push_back({cid, file, err.line});
            break;
        }
        case FormatRules::PARAMETER:
            parameterCard(s, err);
            break;
        case FormatRules::END:
        case FormatRules::IGNORE:
            break;
        }
    }

    void node(const Error& err)
    {
        need(m_f, 4, "node", err);
        const Id id = toId(m_f[0], "node id", err);
        Nodes& nodes = m_fem.getNodes();
        if (!nodes.empty() && id <= nodes.back()->getId() && nodes.has(id))
            err("duplicate node id " + std::to_string(id));
        nodes.add(std::make_shared<Node>(id, toNumber(m_f[1], "x", err), toNumber(m_f[2], "y", err),
                                         toNumber(m_f[3], "z", err)));
    }

    void elementCard(FileState& s, std::uint32_t file, const Error& err)
    {
        const FormatRules::Keyword& kw = *s.kw;
        const std::string& fields = kw.elementFields[s.card];
        PendingElement& e = s.element;
        if (s.card == 0) {
            e.id = e.part = 0;
            e.nodes.clear();
            e.nodes.reserve(8);
        }
        for (std::size_t k = 0; k < fields.size(); ++k) {
            const std::string_view v = k < m_f.size() ? m_f[k] : std::string_view();
            switch (fields[k]) {
            case 'i':
                if (k >= m_f.size())
                    need(m_f, k + 1, "element", err);
                e.id = toId(v, "element id", err);
                break;
            case 'p':
                e.part = v.empty() ? 0 : toId(v, "part id", err);
                break;
            case 'n':
                e.nodes.push_back(v.empty() ? 0 : toId(v, "node id", err));
                break;
            default:
                break;
            }
        }
        if (++s.card < kw.cards.size())
            return;
        s.card = 0;
        addElement(kw.kind, e, file, err);
    }

    void addElement(FormatRules::Kind kind, PendingElement& e, std::uint32_t file, const Error& err)
    {
        const int dim = kind == FormatRules::ELEMENT1D ? 1 : kind == FormatRules::ELEMENT2D ? 2 : 3;
        const std::size_t nn = dim == 1 ? 2 : dim == 2 ? 4 : 8;
        NodeList& n = e.nodes;
        if (dim == 2 && n.size() == 4 && n[3] == 0)
            n[3] = n[2];
        while (n.size() < nn) // layouts with fewer node fields: a triangle, a tetrahedron
            n.push_back(n.back());
        for (Id v : n)
            if (v == 0)
                err("element " + std::to_string(e.id) + " lacks a node");
        if (dim == 1) {
            if (m_fem.getElements1D().has(e.id))
                err("duplicate 1D element id " + std::to_string(e.id));
            m_fem.getElements1D().add(std::make_shared<Element1D>(e.id, ELT_BAR, std::move(n)));
        } else if (dim == 2) {
            ElementType t = ELT_QUAD;
            if (n[3] == n[2]) {
                n.resize(3);
                t = ELT_TRI;
            }
            const auto& es = m_fem.getElements2D();
            if (!es.empty() && e.id <= es.back()->getId() && es.has(e.id))
                err("duplicate 2D element id " + std::to_string(e.id));
            m_fem.getElements2D().add(std::make_shared<Element2D>(e.id, t, std::move(n)));
        } else {
            const ElementType t = solidShape(n);
            const auto& es = m_fem.getElements3D();
            if (!es.empty() && e.id <= es.back()->getId() && es.has(e.id))
                err("duplicate 3D element id " + std::to_string(e.id));
            m_fem.getElements3D().add(std::make_shared<Element3D>(e.id, t, std::move(n)));
        }
        m_parts[dim - 1][e.part].push_back(e.id);
        m_elements[dim - 1].push_back({e.id, file, err.line});
    }

    void setCard(FileState& s, const Error& err)
    {
        if (s.expectSetHeader) {
            need(m_f, 1, "node set", err);
            const Id sid = toId(m_f[0], "set id", err);
            if (m_fem.get<GroupNode>(sid))
                err("duplicate node set id " + std::to_string(sid));
            auto g = std::make_shared<GroupNode>(sid);
            m_fem.set(g);
            s.set = g.get();
            s.expectSetHeader = false;
            return;
        }
        if (s.kw->kind == FormatRules::NODESET) {
            for (std::string_view v : m_f)
                if (!v.empty()) {
                    const Id id = toId(v, "node id", err);
                    if (id != 0)
                        s.set->addInGroup(id);
                }
            return;
        }
        for (std::size_t k = 0; k < m_f.size(); k += 2) {
            const Id first = m_f[k].empty() ? 0 : toId(m_f[k], "range start", err);
            const Id last = k + 1 >= m_f.size() || m_f[k + 1].empty() ? 0 : toId(m_f[k + 1], "range end", err);
            if (first == 0 && last == 0)
                continue;
            if (first == 0 || last == 0 || first > last)
                err("node set " + std::to_string(s.set->getId()) + " has a range " + std::to_string(first) + " to " +
                    std::to_string(last) + " that is not two ascending node ids");
            m_ranges.push_back({s.set, first, last});
        }
    }

    void parameterCard(FileState& s, const Error& err)
    {
        const FormatRules::Keyword& kw = *s.kw;
        const auto& names = kw.cards[s.card];
        if (s.card == 0) {
            s.param = std::make_shared<FEModelParameter>(0);
            for (std::size_t k = 0; k < names.size(); ++k)
                if (names[k] == "id") {
                    if (k >= m_f.size())
                        err("parameter card lacks its id");
                    s.param = std::make_shared<FEModelParameter>(toId(m_f[k], "parameter id", err), kw.name);
                }
        }
        for (std::size_t k = 0; k < names.size() && k < m_f.size(); ++k) {
            if (names[k] == "-" || names[k] == "id")
                continue;
            auto values = s.param->get(names[k]);
            values.push_back(toNumber(m_f[k], names[k].c_str(), err));
            s.param->set(names[k], values);
        }
        if (++s.card == kw.cards.size()) {
            if (m_fem.get<FEModelParameter>(s.param->getId()))
                err("duplicate parameter id " + std::to_string(s.param->getId()));
            m_fem.set(s.param);
            s.card = 0;
        }
    }

    // References are checked once everything is read: decks may list elements first.
    void checkReferences()
    {
        // the index made while reading where the nodes are all in, else made here
        std::optional<NodeIdSet> made;
        const NodeIdSet* known = knownNodes();
        const NodeIdSet& ids = known ? *known : made.emplace(m_fem.getNodes());
        auto check = [&](const auto& elements, int dim) {
            if (m_verified[dim - 1] == elements.size())
                return; // each checked as it was read
            // the first element (in id order) with an unknown node, as a one-thread check finds it
            const std::size_t bad = firstOf(elements.size(), [&](std::size_t i) {
                for (Id n : elements[i]->get())
                    if (!ids.has(n))
                        return true;
                return false;
            });
            if (bad == elements.size())
                return;
            const auto& e = *elements[bad];
            Id unknown = 0;
            for (Id n : e.get())
                if (!ids.has(n)) {
                    unknown = n;
                    break;
                }
            failAt(dim, e.getId(),
                   "element " + std::to_string(e.getId()) + " uses unknown node id " + std::to_string(unknown));
        };
        check(m_fem.getElements1D(), 1);
        check(m_fem.getElements2D(), 2);
        check(m_fem.getElements3D(), 3);
        for (const Origin& o : m_frames) {
            const FEFrame& fr = *m_fem.get<FEFrame>(o.id);
            for (Id n : {fr.getOriginNode(), fr.getXAxisNode(), fr.getXYPlaneNode()})
                if (n && !ids.has(n))
                    Error{m_files[o.file],
                          o.line}("frame " + std::to_string(o.id) + " uses unknown node id " + std::to_string(n));
        }
        for (const auto& g : m_fem.getGroupNodes())
            for (Id n : g->get())
                if (!ids.has(n))
                    throw std::runtime_error(m_files[0] + ": node set " + std::to_string(g->getId()) +
                                             " holds unknown node id " + std::to_string(n));
    }

    // The lowest i in [0, n) for which bad(i) holds (n when none), found on the threads.
    template <class Bad>
    static std::size_t firstOf(std::size_t n, const Bad& bad)
    {
        std::atomic<std::size_t> first{n};
        Parallel::each(n, 1 << 14, [&](std::size_t b, std::size_t e) {
            for (std::size_t i = b; i < e && i < first.load(std::memory_order_relaxed); ++i)
                if (bad(i)) {
                    std::size_t cur = first.load();
                    while (i < cur && !first.compare_exchange_weak(cur, i)) {
                    }
                    return;
                }
        });
        return first;
    }

    // Reports a fault of an element at the line it was read from.
    [[noreturn]] void failAt(int dim, Id id, const std::string& msg) const
    {
        for (const Origin& o : m_elements[dim - 1])
            if (o.id == id)
                Error{m_files[o.file], o.line}(msg);
        const auto bulk = [&](const auto& origins) {
            for (const auto& b : origins)
                if (const int line = b.lineOf(id))
                    Error{m_files[b.file], line}(msg);
        };
        if (dim == 1)
            bulk(std::get<0>(m_bulkElements));
        else if (dim == 2)
            bulk(std::get<1>(m_bulkElements));
        else
            bulk(std::get<2>(m_bulkElements));
        throw std::runtime_error(m_files[0] + ": " + msg);
    }

    // A generated set holds the nodes whose ids fall in its ranges (ids need not be contiguous).
    void expandRanges()
    {
        if (m_ranges.empty())
            return;
        const VId ids = m_fem.getNodes().ids();
        for (const Range& r : m_ranges) {
            auto b = std::lower_bound(ids.begin(), ids.end(), r.first);
            auto e = std::upper_bound(b, ids.end(), r.last);
            for (auto it = b; it != e; ++it)
                r.set->addInGroup(*it);
        }
    }

    void makeParts()
    {
        for (auto& p : m_parts[0])
            m_fem.set(std::make_shared<GroupElements1D>(p.first, m_partTitles[p.first], std::move(p.second)));
        for (auto& p : m_parts[1])
            m_fem.set(std::make_shared<GroupElements2D>(p.first, m_partTitles[p.first], std::move(p.second)));
        for (auto& p : m_parts[2])
            m_fem.set(std::make_shared<GroupElements3D>(p.first, m_partTitles[p.first], std::move(p.second)));
    }

    const FormatRules& m_rules;
    FEModel& m_fem;
    IncludeTree m_tree;
    std::deque<std::string> m_files; // every file read, the deck first (stable: errors refer to them)
    bool m_longFile = false;         // long format of the including file, for the next include
    Fields m_f;
    std::map<Id, VId> m_parts[3];
    std::map<Id, std::string> m_partTitles;
    std::vector<Origin> m_elements[3]; // elements read card by card
    std::tuple<std::vector<BulkOrigins<Element1D>>, std::vector<BulkOrigins<Element2D>>,
               std::vector<BulkOrigins<Element3D>>>
        m_bulkElements; // and in bulk, a chunk each
    std::vector<Origin> m_frames;
    std::vector<Range> m_ranges;
    std::optional<NodeIdSet> m_known; // the nodes read so far, for checking elements read in bulk
    std::size_t m_knownCount = 0;
    std::size_t m_verified[3] = {0, 0, 0}; // elements read in bulk whose nodes were all known
};

} // namespace

void KeywordDeck::read(const std::string& deck, const FormatRules& rules, FEModel& fem)
{
    fem.clear();
    try {
        DeckReader(deck, rules, fem).run(deck);
    } catch (...) {
        fem.clear();
        throw;
    }
}

} // namespace korpo
} // namespace morva
