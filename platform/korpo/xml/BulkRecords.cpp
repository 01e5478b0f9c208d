/*
 * Turns the text of node, element and stored-coordinate blocks into model records, in two stages.
 * A strict quick parser first works through the block's chunks in parallel and gives up on
 * anything unusual, without saying why. The block is then read again from its start by a
 * TextScanner, one record at a time, which reports errors with their place. Results of the quick
 * stage reach the caller's container only after the whole block has passed, so the second stage
 * never meets half-added records.
 */
#include "korpo/BulkRecords.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <memory>
#include <string_view>

#include "korpo/HistoryManager.h"
#include "korpo/Parallel.h"
#include "korpo/RecordArrays.h"
#include "korpo/TextScanner.h"

namespace morva {
namespace korpo {

namespace {

// The line feed is left out because it ends a record; the carriage return is in, so lines ending
// in CR LF read like the others.
bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// The end is tested first, as e must not be dereferenced.
bool delimiter(const char* p, const char* e)
{
    return p == e || blank(*p) || *p == '\n';
}

// Skips blanks within the line; false at the line's end (the record lacks a field).
bool field(const char*& p, const char* e)
{
    while (p != e && blank(*p))
        ++p;
    return p != e && *p != '\n';
}

// Stops on the line feed without consuming it; the search for the next record skips it.
bool lineEnd(const char*& p, const char* e)
{
    while (p != e && blank(*p))
        ++p;
    return p == e || *p == '\n';
}

// p moves only on success. std::from_chars skips no leading blanks, so p must already stand on the
// field. Text such as "12.5" stops at the point and is refused by delimiter(), and an id too large
// for Id comes back as an error.
bool readId(const char*& p, const char* e, Id& v)
{
    const auto r = std::from_chars(p, e, v);
    if (r.ec != std::errc() || r.ptr == p || !delimiter(r.ptr, e))
        return false;
    p = r.ptr;
    return true;
}

// Needs p != e, which field() has checked for the callers. std::from_chars takes no leading plus
// sign, so one is stepped over; it does take "inf" and "nan", hence the test for a finite value.
bool readNumber(const char*& p, const char* e, double& v)
{
    const char* b = *p == '+' ? p + 1 : p;
    const auto r = std::from_chars(b, e, v);
    if (r.ec != std::errc() || r.ptr == b || !delimiter(r.ptr, e) || !std::isfinite(v))
        return false;
    p = r.ptr;
    return true;
}

// Compares with the name of each type below ELT_UNDEFINED, which doubles as the answer for no
// match.
ElementType typeOf(std::string_view name)
{
    for (int t = 0; t < ELT_UNDEFINED; ++t)
        if (name == elementTypeName(ElementType(t)))
            return ElementType(t);
    return ELT_UNDEFINED;
}

// Skips to the next record; false at the end of the chunk.
bool nextRecord(const char*& p, const char* e)
{
    while (p != e && (blank(*p) || *p == '\n'))
        ++p;
    return p != e;
}

// "id x y z" on one line; false for anything else.
bool nodeRecord(const char*& p, const char* e, Id& id, double& x, double& y, double& z)
{
    // The chain stops at the first failure, and each field() makes sure there is a character for
    // the following readNumber() to look at.
    return readId(p, e, id) && field(p, e) && readNumber(p, e, x) && field(p, e) && readNumber(p, e, y) &&
           field(p, e) && readNumber(p, e, z) && lineEnd(p, e);
}

// The records of one chunk, ids ascending; false for anything else.
bool nodeChunk(const char* p, const char* e, RecordSlice<Node>& out)
{
    while (nextRecord(p, e)) {
        Id id = 0;
        double x = 0, y = 0, z = 0;
        // Ids must rise strictly, so 4, 9, 9 and 4, 9, 7 both send the block to the scanner. This
        // covers one chunk; readChunks() checks the order across chunks.
        if (!nodeRecord(p, e, id, x, y, z) || (!out.empty() && id <= out.back().getId()))
            return false;
        out.emplace_back(Node::BatchCounted(), id, x, y, z);
    }
    return true;
}

// A stored version's coordinates (any id order: the model checks them against its nodes).
bool snapshotChunk(const char* p, const char* e, NodeSnapshot& out)
{
    while (nextRecord(p, e)) {
        Id id = 0;
        double x = 0, y = 0, z = 0;
        if (!nodeRecord(p, e, id, x, y, z))
            return false;
        out.ids.push_back(id);
        out.coords.emplace_back(x, y, z);
    }
    return true;
}

template <class E>
bool elementChunk(const char* p, const char* e, int dim, const NodeIdSet& nodeIds, RecordSlice<E>& out)
{
    // A flag instead of a special starting value for prev, so that no id is ruled out as the
    // first.
    bool first = true;
    Id prev = 0;
    for (;;) {
        while (p != e && (blank(*p) || *p == '\n'))
            ++p;
        if (p == e)
            return true;
        Id id = 0;
        if (!readId(p, e, id) || !field(p, e))
            return false;
        const char* w = p;
        while (!delimiter(p, e))
            ++p;
        // The type is settled before the nodes because it fixes how many ids must follow. For a
        // type with three nodes, a line with two fails in field() and a line with four in
        // lineEnd().
        const ElementType type = typeOf(std::string_view(w, std::size_t(p - w)));
        if (type == ELT_UNDEFINED || elementTypeDimension(type) != dim)
            return false;
        NodeList nodes(elementTypeNodeCount(type));
        for (Id& n : nodes)
            if (!field(p, e) || !readId(p, e, n) || !nodeIds.has(n))
                return false;
        if (!lineEnd(p, e) || (!first && id <= prev))
            return false;
        out.emplace_back(typename E::BatchCounted(), id, type, nodes);
        prev = id;
        first = false;
    }
}

// Parses the block's chunks on the pool and appends the records to the empty container, each
// chunk's records in one array the container's pointers share. False when a chunk is not plain
// or the chunks' ids do not ascend: nothing is added then.
template <class T, class C, class Parse>
bool readChunks(C& container, const char* begin, const char* end, const Parse& parse)
{
    // A container that already has records goes straight to the scanner, so a further block for
    // the same container is read one record at a time.
    if (!container.empty())
        return false;
    // Each range has to hold whole lines, since a parser sees nothing beyond the end of its own
    // range.
    const auto ranges = Parallel::splitLines(begin, end);
    std::vector<RecordArray<T>> arrays;
    const bool plain = parseChunks<T>(ranges, lineFeedsOf(ranges), arrays, [&](std::size_t i, RecordSlice<T>& out) {
        return parse(ranges[i].first, ranges[i].second, out);
    });
    // Both checks come before the append, which is what leaves the container untouched on failure.
    if (!plain || !ascendingArrays(container, arrays))
        return false;
    appendArrays(container, arrays);
    return true;
}

// Takes over when the quick parser gives up. Ids may come in any order here, but not twice. The
// code after each fail() counts on it not returning: an undefined type, for example, must not
// reach the node count.
template <class E, class C>
void scanElements(C& elements, const char* begin, const char* end, int line, int dim, const NodeIdSet& nodeIds,
                  const std::string& where)
{
    TextScanner s(begin, end, where, line);
    while (s.more()) {
        const Id id = s.id("element id");
        const std::string typeName = s.word("element type");
        const ElementType type = elementTypeFromName(typeName);
        if (type == ELT_UNDEFINED || elementTypeDimension(type) != dim)
            s.fail("element " + std::to_string(id) + " has type " + typeName + ", not a " + std::to_string(dim) +
                   "D element type");
        NodeList nodes(elementTypeNodeCount(type));
        for (Id& n : nodes) {
            // Tested before each id is read, so a short record is reported as such, with its
            // element.
            if (s.atLineEnd())
                s.fail("element " + std::to_string(id) + " has too few nodes for " + typeName);
            n = s.id("node id");
            if (!nodeIds.has(n))
                s.fail("element " + std::to_string(id) + " uses unknown node id " + std::to_string(n));
        }
        if (!s.atLineEnd())
            s.fail("element " + std::to_string(id) + " has too many nodes for " + typeName);
        // Only an id not above that of back() is looked up: after 4 and 9, id 12 goes in without a
        // call to has(), while 7 is searched for.
        if (!elements.empty() && id <= elements.back()->getId() && elements.has(id))
            s.fail("duplicate " + std::to_string(dim) + "D element id " + std::to_string(id));
        elements.add(std::make_shared<E>(id, type, std::move(nodes)));
    }
}

template <class E, class C>
void elementBlock(C& elements, const char* begin, const char* end, int line, int dim, const NodeIdSet& nodeIds,
                  const std::string& where)
{
    // Binds the dimension and the known node ids, giving the three-argument form readChunks()
    // calls.
    const auto parse = [&](const char* b, const char* e, RecordSlice<E>& out) {
        return elementChunk<E>(b, e, dim, nodeIds, out);
    };
    if (!readChunks<E>(elements, begin, end, parse))
        scanElements<E>(elements, begin, end, line, dim, nodeIds, where);
}

} // namespace

void BulkRecords::readNodes(Nodes& nodes, const char* begin, const char* end, int line, const std::string& where)
{
    if (readChunks<Node>(nodes, begin, end, nodeChunk))
        return;
    TextScanner s(begin, end, where, line);
    while (s.more()) {
        const Id id = s.id("node id");
        // Separate declarations are evaluated left to right, which keeps x, y and z in file order;
        // as arguments of one call their order would not be fixed.
        const double x = s.number("coordinate"), y = s.number("coordinate"), z = s.number("coordinate");
        if (!s.atLineEnd())
            s.fail("node " + std::to_string(id) + " has more than three coordinates");
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
            s.fail("node " + std::to_string(id) + " has a coordinate that is not a finite number");
        if (!nodes.empty() && id <= nodes.back()->getId() && nodes.has(id))
            s.fail("duplicate node id " + std::to_string(id));
        nodes.add(std::make_shared<Node>(id, x, y, z));
    }
}

// Fills two parallel lists: ids[i] belongs to coords[i]. Neither order nor repeated ids are
// checked here.
std::shared_ptr<NodeSnapshot> BulkRecords::readSnapshot(const char* begin, const char* end, int line,
                                                        const std::string& where)
{
    auto snapshot = std::make_shared<NodeSnapshot>();
    const auto ranges = Parallel::splitLines(begin, end);
    std::vector<NodeSnapshot> parts(ranges.size());
    std::atomic<bool> plain{true};
    // Each task writes only its own part. Once one fails, tasks that have not started skip their
    // chunk, as all parts will be discarded.
    Parallel::run(ranges.size(), [&](std::size_t i) {
        if (plain && !snapshotChunk(ranges[i].first, ranges[i].second, parts[i]))
            plain = false;
    });
    if (plain) {
        // Joined in chunk order, so the records keep the order of the file.
        for (const NodeSnapshot& p : parts) {
            snapshot->ids.insert(snapshot->ids.end(), p.ids.begin(), p.ids.end());
            snapshot->coords.insert(snapshot->coords.end(), p.coords.begin(), p.coords.end());
        }
        return snapshot;
    }
    // The parts were never copied in this case, so the snapshot is still empty when the scanner
    // starts over.
    TextScanner sc(begin, end, where, line);
    while (sc.more()) {
        snapshot->ids.push_back(sc.id("node id"));
        const double x = sc.number("coordinate"), y = sc.number("coordinate"), z = sc.number("coordinate");
        snapshot->coords.emplace_back(x, y, z);
        if (!sc.atLineEnd())
            sc.fail("node " + std::to_string(snapshot->ids.back()) + " has more than three coordinates");
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
            sc.fail("node " + std::to_string(snapshot->ids.back()) + " has a coordinate that is not a finite number");
    }
    return snapshot;
}

// The number passed must agree with the element class: both stages refuse types of another
// dimension.
void BulkRecords::readElements(Elements1D& elements, const char* begin, const char* end, int line,
                               const NodeIdSet& nodeIds, const std::string& where)
{
    elementBlock<Element1D>(elements, begin, end, line, 1, nodeIds, where);
}

void BulkRecords::readElements(Elements2D& elements, const char* begin, const char* end, int line,
                               const NodeIdSet& nodeIds, const std::string& where)
{
    elementBlock<Element2D>(elements, begin, end, line, 2, nodeIds, where);
}

void BulkRecords::readElements(Elements3D& elements, const char* begin, const char* end, int line,
                               const NodeIdSet& nodeIds, const std::string& where)
{
    elementBlock<Element3D>(elements, begin, end, line, 3, nodeIds, where);
}

} // namespace korpo
} // namespace morva
