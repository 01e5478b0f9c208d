// A complete deck of a model in the library's default format.
#include "korpo/KeywordDeck.h"

#include <algorithm>
#include <atomic>
#include <map>

#include "korpo/AtomicFile.h"
#include "korpo/DeckText.h"
#include "korpo/FEModel.h"
#include "korpo/LineBuffer.h"
#include "korpo/Parallel.h"

namespace morva {
namespace korpo {

using namespace deck;

namespace {

// The node fields of a card, formatted without an allocation per element.
struct Card
{
    Id ids[8];
    std::size_t size = 0;
    const Id* begin() const { return ids; }
    const Id* end() const { return ids + size; }
};

// The first `count` nodes of an element, the last one repeated to fill the card.
Card padded(const NodeList& n, std::size_t count)
{
    Card c;
    c.size = count;
    for (std::size_t k = 0; k < count; ++k)
        c.ids[k] = n.empty() ? 0 : n[std::min(k, n.size() - 1)];
    return c;
}

// The eight node fields of a solid card (a tetrahedron, pyramid or wedge repeats nodes).
Card solidCard(const Element3D& e)
{
    const NodeList& n = e.get();
    if (e.getType() == ELT_PENTA && n.size() == 6)
        return Card{{n[1], n[0], n[3], n[4], n[2], n[2], n[5], n[5]}, 8};
    return padded(n, 8);
}

// Ids of nine digits and more do not fit the standard eight-column fields; such keywords are
// written in long format (suffix "+", twenty columns a field), which the reader takes back.
constexpr Id widestShortId = 9999999;
constexpr int longWidth = 20;

class DeckWriter
{
public:
    DeckWriter(const FEModel& fem, const std::string& target) : m_fem(fem), m_out(target) {}

    void run(const std::vector<std::string>& header)
    {
        for (const auto& h : header)
            m_b += "$" + h + '\n';
        m_b += "*KEYWORD\n";
        collectParts();
        parts();
        parameters();
        nodes();
        elements();
        nodeSets();
        frames();
        m_b += "*END\n";
        m_out.write(m_b);
        m_out.commit();
    }

private:
    void keyword(const char* name, bool wide)
    {
        m_wide = wide;
        m_b += name;
        m_b += wide ? " +\n" : "\n";
    }
    int width(int w) const { return m_wide ? longWidth : w; }
    void idField(Id v, int w) { appendId(m_b, v, width(w)); }
    void numberField(double v, int w) { appendFitted(m_b, v, width(w)); }

    // Right-aligned in `w` columns, formatted in place.
    static void appendId(std::string& out, Id v, int w)
    {
        LineBuffer line(out);
        line.aligned(v, std::size_t(std::max(w, 0)));
        line.flush();
    }
    // Record lines formatted on the pool, written in order through the file's buffers.
    template <class Format>
    void records(std::size_t n, const Format& format)
    {
        m_out.write(m_b);
        m_b.clear();
        Parallel::format(n, format, [this](const std::string& t) { m_out.write(t); });
    }

    // The part of every element, by the element's place in its container: the first group
    // holding it. The groups' element places are looked up on the threads.
    void collectParts()
    {
        auto collect = [&](const auto& groups, const auto& elements, int d) {
            for (const auto& g : groups)
                m_titles.emplace(g->getId(), g->getName());
            std::vector<VId> places(groups.size());
            Parallel::run(groups.size(), [&](std::size_t k) {
                const VId& ids = groups[k]->get();
                places[k].resize(ids.size());
                std::size_t next = elements.size();
                for (std::size_t i = 0; i < ids.size(); ++i) {
                    // parts list their elements mostly in id order: try the place after the last
                    const bool follows = next < elements.size() && elements[next]->getId() == ids[i];
                    const std::size_t at = follows ? next : elements.indexOf(ids[i]);
                    places[k][i] = Id(at);
                    next = at + 1;
                }
            });
            // each element's part: the first group (in group order) holding it. Every group's
            // places sorted, then each range of elements is settled on a thread of its own.
            Parallel::run(groups.size(), [&](std::size_t k) {
                if (!std::is_sorted(places[k].begin(), places[k].end()))
                    std::sort(places[k].begin(), places[k].end());
            });
            m_partOf[d].resize(elements.size()); // raw: every place is written below
            Parallel::each(elements.size(), 1 << 14, [&](std::size_t b, std::size_t e) {
                std::fill(m_partOf[d].begin() + std::ptrdiff_t(b), m_partOf[d].begin() + std::ptrdiff_t(e), 0);
                std::vector<bool> taken(e - b, false);
                for (std::size_t k = 0; k < groups.size(); ++k) {
                    const Id gid = groups[k]->getId();
                    for (auto it = std::lower_bound(places[k].begin(), places[k].end(), Id(b));
                         it != places[k].end() && *it < e; ++it)
                        if (!taken[*it - b]) {
                            taken[*it - b] = true;
                            m_partOf[d][*it] = gid;
                        }
                }
            });
        };
        collect(m_fem.getGroupsElements1D(), m_fem.getElements1D(), 0);
        collect(m_fem.getGroupsElements2D(), m_fem.getElements2D(), 1);
        collect(m_fem.getGroupsElements3D(), m_fem.getElements3D(), 2);
    }

    void parts()
    {
        for (const auto& t : m_titles) {
            keyword("*PART", false); // ten columns hold every id
            m_b += (t.second.empty() ? "part " + std::to_string(t.first) : t.second) + '\n';
            idField(t.first, 10);
            m_b += '\n';
        }
    }

    void parameters()
    {
        for (const auto& p : m_fem.getFEModelParameters()) {
            const auto thickness = p->get("thickness");
            if (thickness.empty())
                continue;
            keyword("*SECTION_SHELL", false);
            idField(p->getId(), 10);
            m_b += '\n';
            for (std::size_t k = 0; k < 4; ++k)
                numberField(thickness[std::min(k, thickness.size() - 1)], 10);
            m_b += '\n';
        }
    }

    void nodes()
    {
        const Nodes& nodes = m_fem.getNodes();
        keyword("*NODE", !nodes.empty() && nodes.back()->getId() > widestShortId);
        const int idWidth = width(8), numberWidth = width(16);
        records(nodes.size(), [&](std::string& out, std::size_t i) {
            const Node& n = *nodes[i];
            appendId(out, n.getId(), idWidth);
            for (int k = 0; k < 3; ++k)
                appendFitted(out, n.get()[k], numberWidth);
            out += '\n';
        });
    }

    template <class C, class Cards>
    void elementBlock(const char* name, const C& elements, int d, Cards cardOf)
    {
        if (elements.empty())
            return;
        const auto& partOf = m_partOf[d];
        std::atomic<bool> wide{false};
        Parallel::each(elements.size(), 1 << 14, [&](std::size_t b, std::size_t e) {
            Id widest = 0;
            for (std::size_t i = b; i < e; ++i) {
                widest = std::max({widest, elements[i]->getId(), partOf[i]});
                for (Id n : elements[i]->get()) // a card repeats some of these, never others
                    widest = std::max(widest, n);
            }
            if (widest > widestShortId)
                wide = true;
        });
        keyword(name, wide);
        const std::size_t w = std::size_t(width(8));
        records(elements.size(), [&](std::string& out, std::size_t i) {
            const auto& e = *elements[i];
            LineBuffer line(out);
            line.aligned(e.getId(), w);
            line.aligned(partOf[i], w);
            for (Id n : cardOf(e))
                line.aligned(n, w);
            line.put('\n');
            line.flush();
        });
    }

    void elements()
    {
        elementBlock("*ELEMENT_BEAM", m_fem.getElements1D(), 0,
                     [](const Element1D& e) -> const NodeList& { return e.get(); });
        elementBlock("*ELEMENT_SHELL", m_fem.getElements2D(), 1, [](const Element2D& e) { return padded(e.get(), 4); });
        elementBlock("*ELEMENT_SOLID", m_fem.getElements3D(), 2, solidCard);
    }

    void nodeSets()
    {
        for (const auto& g : m_fem.getGroupNodes()) {
            keyword("*SET_NODE_LIST", false);
            idField(g->getId(), 10);
            m_b += '\n';
            const VId& ids = g->get();
            for (std::size_t i = 0; i < ids.size(); ++i) {
                idField(ids[i], 10);
                if (i % 8 == 7 || i + 1 == ids.size())
                    m_b += '\n';
            }
        }
    }

    void frames()
    {
        for (const auto& fr : m_fem.getFrames()) {
            keyword("*DEFINE_COORDINATE_NODES", false);
            for (Id v : {fr->getId(), fr->getOriginNode(), fr->getXAxisNode(), fr->getXYPlaneNode()})
                idField(v, 10);
            m_b += '\n';
        }
    }

    const FEModel& m_fem;
    AtomicFile m_out;
    std::string m_b;
    bool m_wide = false;
    std::vector<Id, SlotAllocator<Id>> m_partOf[3]; // part of each element, by place
    std::map<Id, std::string> m_titles;
};

} // namespace

void KeywordDeck::write(const FEModel& fem, const std::string& target, const std::vector<std::string>& header)
{
    DeckWriter(fem, target).run(header);
}

} // namespace korpo
} // namespace morva
