/*
 * Reads a contour text file into contours grouped by body region, joined through shared node
 * objects. Statements are handled line by line, and a contour may name only nodes defined above
 * it, so one pass resolves the references. A refused statement throws a runtime_error naming the
 * path and the line. The caller's map and node list are touched only after the whole text has been
 * accepted.
 */
#include "contours/MainRepositioning.h"

#include "contours/TextFile.h"

#include <sstream>
#include <stdexcept>
#include <unordered_map>

namespace morva {
namespace contours {

namespace {

const char* const header = "contours";
const int version = 1;

// One pass over the file. Node objects the caller already holds are reused but only moved at the
// end (commit), so that a file refused half-way leaves them as they were.
class Reader
{
public:
    Reader(std::string path, const std::vector<korpo::NodePtr>* known) : m_path(std::move(path))
    {
        // Null entries are skipped, and of two nodes with the same id the first is kept, since
        // emplace does not overwrite.
        if (known)
            for (const auto& n : *known)
                if (n)
                    m_known.emplace(n->getId(), n);
    }

    void run(std::istream& in)
    {
        bool seenHeader = false;
        for (std::string line; std::getline(in, line);) {
            ++m_line;
            // Without a '#' find gives npos and the whole line stays; "node 5 0 0 1 # top" is read
            // as "node 5 0 0 1 ". Blank and comment-only lines are skipped but still counted for
            // messages.
            std::istringstream words(line.substr(0, line.find('#')));
            std::string keyword;
            if (!(words >> keyword))
                continue;
            if (!seenHeader) {
                if (keyword != header)
                    fail("not a contour file (the first statement must be \"contours 1\")");
                if (number<int>(words, "the format version") != version)
                    fail("unsupported format version");
                seenHeader = true;
            } else if (keyword == "node") {
                node(words);
            } else if (keyword == "contour") {
                contour(words);
                continue; // reads its line to the end
            } else {
                fail("unknown statement \"" + keyword + "\"");
            }
            // Catches what the number reads leave behind: "contours 1.5" passes as version 1, then
            // stops here at ".5".
            std::string extra;
            if (words >> extra)
                fail("unexpected \"" + extra + "\"");
        }
        if (in.bad())
            fail("read error");
        if (!seenHeader) {
            // Zero makes fail() leave out the line number, as no statement is to blame.
            m_line = 0;
            fail("empty file (no \"contours 1\" statement)");
        }
    }

    void commit(std::map<int, korpo::ContourPtr>* contourMap, std::vector<korpo::NodePtr>* nodes)
    {
        // Follows file order, so new nodes are appended as they were defined; those the caller
        // already held are moved but not added again. The map is replaced, not merged.
        for (const korpo::Id id : m_order) {
            const auto& [node, coord] = m_nodes.at(id);
            node->setCoord(coord);
            if (nodes && !m_known.count(id))
                nodes->push_back(node);
        }
        if (contourMap)
            *contourMap = m_byId;
    }

    korpo::KORPO_contours record;

private:
    [[noreturn]] void fail(const std::string& what) const
    {
        throw std::runtime_error("contours: " + m_path + (m_line ? ":" + std::to_string(m_line) : std::string()) +
                                 ": " + what);
    }

    template <class T>
    T number(std::istringstream& in, const char* what) const
    {
        T value{};
        if (!(in >> value))
            fail(std::string("expected ") + what);
        return value;
    }

    void node(std::istringstream& words)
    {
        const long long id = number<long long>(words, "a node id");
        // Read wide and checked before the conversion to korpo::Id, so -1 or 4294967296 is refused
        // rather than converted.
        if (id < 0 || id > 0xffffffffLL)
            fail("node id " + std::to_string(id) + " out of range");
        Eigen::Vector3d c;
        // The stream takes finite numbers only ("nan", "inf" and overflows fail).
        for (int a = 0; a < 3; ++a)
            c[a] = number<double>(words, "three node coordinates");
        const korpo::Id key = korpo::Id(id);
        if (m_nodes.count(key))
            fail("node " + std::to_string(id) + " is defined twice");
        // A reused node keeps its old position for now; the new one waits beside the pointer for
        // commit().
        const auto known = m_known.find(key);
        m_nodes.emplace(
            key, std::make_pair(known != m_known.end() ? known->second : std::make_shared<korpo::Node>(key, c), c));
        m_order.push_back(key);
    }

    void contour(std::istringstream& words)
    {
        auto ring = std::make_shared<korpo::Contour>();
        ring->id = number<int>(words, "a contour id");
        const int region = number<int>(words, "a body region");
        if (region < 0 || region >= korpo::KORPO_contours::bodyRegionCount)
            fail("body region " + std::to_string(region) + " outside 0 to " +
                 std::to_string(korpo::KORPO_contours::bodyRegionCount - 1));
        ring->order = number<int>(words, "an ordering key");
        // Ids are unique over the whole file, not just within one region.
        if (!m_byId.emplace(ring->id, ring).second)
            fail("contour " + std::to_string(ring->id) + " is defined twice");
        for (std::string word; words >> word;) {
            std::size_t used = 0;
            long long id = -1;
            try {
                id = std::stoll(word, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            // stoll stops at the first non-digit: "12a" gives 12 with used 2 of 3 and is refused.
            // After an exception used is 0, which never equals the length, as a word read by >> is
            // not empty.
            if (used != word.size())
                fail("contour " + std::to_string(ring->id) + ": \"" + word + "\" is not a node id");
            const auto it = id < 0 ? m_nodes.end() : m_nodes.find(korpo::Id(id));
            if (it == m_nodes.end())
                fail("contour " + std::to_string(ring->id) + " uses node " + word + ", not defined above it");
            ring->nodes.push_back(it->second.first);
        }
        record.regions[size_t(region)].push_back(ring);
    }

    std::string m_path;
    int m_line = 0;
    std::unordered_map<korpo::Id, korpo::NodePtr> m_known;
    std::unordered_map<korpo::Id, std::pair<korpo::NodePtr, Eigen::Vector3d>> m_nodes;
    std::vector<korpo::Id> m_order;
    std::map<int, korpo::ContourPtr> m_byId;
};

} // namespace

korpo::KORPO_contours MainRepositioning::readContour(std::string path, std::map<int, korpo::ContourPtr>* contourMap,
                                                     std::vector<korpo::NodePtr>* nodes)
{
    std::istringstream file(readTextFile(path, "contours"));
    Reader reader(path, nodes);
    reader.run(file);
    reader.commit(contourMap, nodes);
    // record is a member, so without the move it would be copied.
    return std::move(reader.record);
}

} // namespace contours
} // namespace morva
