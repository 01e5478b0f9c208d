// Reading the native model file ".mmd" (written by ModelFileWriter): finite-element model,
// metadata and model history in one XML document. The bulky parts (nodes, elements) are text
// blocks of one record a line, read on the threads.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <unordered_set>

#include "korpo/BulkRecords.h"
#include "korpo/BulkXmlDocument.h"
#include "korpo/HumanBodyModel.h"
#include "korpo/NodeIdSet.h"
#include "korpo/Parallel.h"
#include "korpo/XmlUtil.h"

using tinyxml2::XMLElement;
namespace fs = std::filesystem;

namespace morva {
namespace korpo {

namespace {

std::array<double, 3> readTriple(const XMLElement* e, const char* name, const std::array<double, 3>& dflt,
                                 const std::string& where)
{
    const char* v = e->Attribute(name);
    if (!v)
        return dflt;
    TextScanner s(v, xml::at(where, e));
    std::array<double, 3> r{};
    for (double& x : r)
        x = s.number(name);
    if (s.more())
        xml::fail(where, e, std::string("needs three values in ") + name);
    return r;
}

BulkXmlDocument::Text blockText(const BulkXmlDocument& doc, const XMLElement* e)
{
    return e ? doc.text(e) : BulkXmlDocument::Text();
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Pieces of [begin, end) of about `step` bytes, each ending just after a blank (a group's id list
// is one long line: a part may hold most of the model's elements).
std::vector<Parallel::Range> cutAtBlanks(const char* begin, const char* end, std::size_t step)
{
    std::vector<Parallel::Range> out;
    for (const char* p = begin; p < end;) {
        const char* cut = std::size_t(end - p) > step ? p + step : end;
        while (cut < end && !isBlank(cut[-1]))
            ++cut;
        out.emplace_back(p, cut);
        p = cut;
    }
    return out;
}

// The ids (blank-separated words) in a piece of an id list.
std::size_t countWords(const char* p, const char* e)
{
    std::size_t n = 0;
    for (bool in = false; p != e; ++p) {
        const bool word = !isBlank(*p);
        n += word && !in;
        in = word;
    }
    return n;
}

// The `count` ids of a piece of an id list into `out`; false for anything else (the list is then
// read by the scanner, which names the fault and its line).
bool idPiece(const char* p, const char* e, Id* out, std::size_t count)
{
    for (std::size_t k = 0;; ++k) {
        while (p != e && isBlank(*p))
            ++p;
        if (p == e)
            return k == count;
        Id v = 0;
        const auto r = std::from_chars(p, e, v);
        if (k == count || r.ec != std::errc() || r.ptr == p || (r.ptr != e && !isBlank(*r.ptr)))
            return false;
        out[k] = v;
        p = r.ptr;
    }
}

// Group id lists are parsed on the threads, long ones in pieces, then the groups are checked
// and added in file order, so that the first fault reported is the one a one-thread read finds.
template <class G, class C, class Target>
void readGroups(C& groups, const BulkXmlDocument& doc, const XMLElement* fem, const char* tag, const Target& target,
                const char* what, const std::string& where)
{
    struct Pending
    {
        const XMLElement* e = nullptr;
        Id id = 0;
        BulkXmlDocument::Text text;
        std::exception_ptr idFault, textFault, itemFault; // in the order a one-thread read meets them
        VId items;
        std::size_t firstPiece = 0, pieces = 0;
        std::atomic<bool> plain{true};
        bool unknown = false;
        Id unknownId = 0;
    };
    std::deque<Pending> pending; // in place: each holds an atomic
    for (const XMLElement* e = fem->FirstChildElement(tag); e; e = e->NextSiblingElement(tag)) {
        Pending& p = pending.emplace_back();
        p.e = e;
        try {
            p.id = xml::idAttr(e, "id", where);
            p.text = doc.text(e);
        } catch (...) {
            (p.id ? p.textFault : p.idFault) = std::current_exception();
            break; // the groups after it are never reached
        }
    }
    if (pending.empty())
        return;
    struct Piece
    {
        std::size_t group;
        Parallel::Range range;
        std::size_t count = 0, at = 0; // its ids, and where they go in the group's list
        std::size_t unknown = 0;       // the first id not in the target, or count
    };
    std::vector<Piece> pieces;
    const std::size_t step = std::max<std::size_t>(1, Parallel::minChunk() / 8);
    for (std::size_t k = 0; k < pending.size(); ++k) {
        Pending& p = pending[k];
        p.firstPiece = pieces.size();
        if (p.idFault || p.textFault)
            continue;
        for (const auto& r : cutAtBlanks(p.text.begin, p.text.end, step))
            pieces.push_back({k, r});
        p.pieces = pieces.size() - p.firstPiece;
    }
    // the ids of each piece counted, each list sized once, then the pieces parsed into place, all
    // on the threads; a list the pieces did not take is read by the scanner
    Parallel::run(pieces.size(),
                  [&](std::size_t j) { pieces[j].count = countWords(pieces[j].range.first, pieces[j].range.second); });
    Parallel::run(pending.size(), [&](std::size_t k) {
        Pending& p = pending[k];
        std::size_t size = 0;
        for (std::size_t j = p.firstPiece; j < p.firstPiece + p.pieces; ++j) {
            pieces[j].at = size;
            size += pieces[j].count;
        }
        p.items.resize(size);
    });
    const NodeIdSet targetIds(target);
    Parallel::run(pieces.size(), [&](std::size_t j) {
        Piece& pc = pieces[j];
        Pending& p = pending[pc.group];
        Id* const out = p.items.data() + pc.at;
        if (!p.plain || !idPiece(pc.range.first, pc.range.second, out, pc.count)) {
            p.plain = false;
            return;
        }
        pc.unknown = std::size_t(std::find_if(out, out + pc.count, [&](Id i) { return !targetIds.has(i); }) - out);
    });
    Parallel::run(pending.size(), [&](std::size_t k) {
        Pending& p = pending[k];
        if (p.idFault || p.textFault)
            return;
        if (p.plain) {
            for (std::size_t j = p.firstPiece; j < p.firstPiece + p.pieces; ++j)
                if (pieces[j].unknown < pieces[j].count) {
                    p.unknown = true;
                    p.unknownId = p.items[pieces[j].at + pieces[j].unknown];
                    break;
                }
            return;
        }
        p.items.clear();
        try {
            TextScanner s(p.text.begin, p.text.end, where, p.text.line);
            while (s.more())
                p.items.push_back(s.id("id"));
        } catch (...) {
            p.itemFault = std::current_exception();
            return;
        }
        for (Id i : p.items)
            if (!targetIds.has(i)) {
                p.unknown = true;
                p.unknownId = i;
                break;
            }
    });
    pieces.clear();
    for (Pending& p : pending) {
        if (p.idFault)
            std::rethrow_exception(p.idFault);
        if (groups.has(p.id))
            xml::fail(where, p.e, "repeats the group id " + std::to_string(p.id));
        if (p.textFault)
            std::rethrow_exception(p.textFault);
        if (p.itemFault)
            std::rethrow_exception(p.itemFault);
        if (p.unknown)
            xml::fail(where, p.e, std::string("names an unknown ") + what + " " + std::to_string(p.unknownId));
        groups.add(std::make_shared<G>(p.id, xml::attr(p.e, "name", where, false), std::move(p.items)));
    }
}

// The node and element blocks, in file order; the node ids' index is made once the nodes are in.
void readRecords(FEModel& fem, const BulkXmlDocument::Text (&t)[4], std::optional<NodeIdSet>& nodeIds,
                 const std::string& file)
{
    BulkRecords::readNodes(fem.getNodes(), t[0].begin, t[0].end, t[0].line, file);
    nodeIds.emplace(fem.getNodes());
    BulkRecords::readElements(fem.getElements1D(), t[1].begin, t[1].end, t[1].line, *nodeIds, file);
    BulkRecords::readElements(fem.getElements2D(), t[2].begin, t[2].end, t[2].line, *nodeIds, file);
    BulkRecords::readElements(fem.getElements3D(), t[3].begin, t[3].end, t[3].line, *nodeIds, file);
}

bool sameText(const BulkXmlDocument::Text& a, const BulkXmlDocument::Text& b)
{
    return (a.begin == a.end && b.begin == b.end) || (a.begin == b.begin && a.end == b.end && a.line == b.line);
}

std::string absoluteFrom(const std::string& base, const std::string& p)
{
    if (p.empty())
        return p;
    fs::path path(p);
    if (path.is_relative())
        path = fs::path(base) / path;
    return path.lexically_normal().string();
}

} // namespace

void HumanBodyModel::read(const std::string& file)
{
    clear();
    try {
        BulkXmlDocument bulk(file, {"korpo/fem/nodes", "korpo/fem/elements1D", "korpo/fem/elements2D",
                                    "korpo/fem/elements3D", "korpo/fem/groupNode", "korpo/fem/groupElements1D",
                                    "korpo/fem/groupElements2D", "korpo/fem/groupElements3D", "korpo/history/version"});
        // The node and element blocks the walk through the markup found are read while the markup
        // is parsed; a fault among them is held and reported where a one-thread read meets it,
        // after the markup's own. Should the document name other blocks (a second <fem>), they
        // are read again from it.
        const char* const recordTags[4] = {"nodes", "elements1D", "elements2D", "elements3D"};
        BulkXmlDocument::Text early[4];
        bool ahead = true;
        for (int k = 0; k < 4 && ahead; ++k)
            ahead = bulk.inPlace(std::string("korpo/fem/") + recordTags[k], early[k]);
        std::optional<NodeIdSet> nodeIds;
        std::exception_ptr recordFault;
        if (ahead) {
            try {
                readRecords(m_fem, early, nodeIds, file);
            } catch (...) {
                recordFault = std::current_exception();
            }
        }
        XMLElement* root = xml::root(bulk.doc(), file, "korpo");
        const std::string dir = fs::absolute(file).parent_path().string();

        XMLElement* fem = root->FirstChildElement("fem");
        if (!fem)
            throw std::runtime_error(file + ": no <fem> element");
        BulkXmlDocument::Text texts[4];
        for (int k = 0; k < 4; ++k) {
            texts[k] = blockText(bulk, fem->FirstChildElement(recordTags[k]));
            ahead = ahead && sameText(texts[k], early[k]);
        }
        if (!ahead && (recordFault || !m_fem.empty())) {
            m_fem.clear();
            recordFault = nullptr;
            nodeIds.reset();
        }
        const std::string def = xml::attr(fem, "meshDefinition", file, false);
        m_fem.setMeshDefType(def == "index" ? MESHDEF_INDEX : MESHDEF_ID);
        m_fem.setTranslation(readTriple(fem, "translation", {{0, 0, 0}}, file));
        m_fem.setRotation(readTriple(fem, "rotation", {{0, 0, 0}}, file));
        m_fem.setScale(readTriple(fem, "scale", {{1, 1, 1}}, file));
        if (recordFault)
            std::rethrow_exception(recordFault);
        if (!ahead)
            readRecords(m_fem, texts, nodeIds, file);
        readGroups<GroupNode>(m_fem.getGroupNodes(), bulk, fem, "groupNode", m_fem.getNodes(), "node", file);
        readGroups<GroupElements1D>(m_fem.getGroupsElements1D(), bulk, fem, "groupElements1D", m_fem.getElements1D(),
                                    "1D element", file);
        readGroups<GroupElements2D>(m_fem.getGroupsElements2D(), bulk, fem, "groupElements2D", m_fem.getElements2D(),
                                    "2D element", file);
        readGroups<GroupElements3D>(m_fem.getGroupsElements3D(), bulk, fem, "groupElements3D", m_fem.getElements3D(),
                                    "3D element", file);
        for (const XMLElement* e = fem->FirstChildElement("frame"); e; e = e->NextSiblingElement("frame")) {
            auto f = std::make_shared<FEFrame>(
                xml::idAttr(e, "id", file), xml::idAttr(e, "origin", file, false), xml::idAttr(e, "xAxis", file, false),
                xml::idAttr(e, "xyPlane", file, false), xml::attr(e, "name", file, false));
            for (Id n : {f->getOriginNode(), f->getXAxisNode(), f->getXYPlaneNode()})
                if (n != 0 && !nodeIds->has(n))
                    xml::fail(file, e, "names an unknown node " + std::to_string(n));
            if (m_fem.get<FEFrame>(f->getId()))
                xml::fail(file, e, "repeats the frame id " + std::to_string(f->getId()));
            m_fem.set(f);
        }
        for (const XMLElement* e = fem->FirstChildElement("parameter"); e; e = e->NextSiblingElement("parameter")) {
            auto p = std::make_shared<FEModelParameter>(xml::idAttr(e, "id", file), xml::attr(e, "name", file, false));
            for (const XMLElement* f = e->FirstChildElement("field"); f; f = f->NextSiblingElement("field"))
                p->set(xml::attr(f, "name", file), xml::numbers(f, file));
            if (m_fem.get<FEModelParameter>(p->getId()))
                xml::fail(file, e, "repeats the parameter id " + std::to_string(p->getId()));
            m_fem.set(p);
        }
        m_fem.touchMesh();

        if (const XMLElement* md = root->FirstChildElement("metadata")) {
            m_metadata.parseXml(md, MetadataSelection(), file);
            m_metadata.checkReferences(m_fem, file);
        }
        if (const XMLElement* src = root->FirstChildElement("source")) {
            m_metadata.setSourceModel(absoluteFrom(dir, xml::attr(src, "model", file, false)));
            m_metadata.setSourceFormat(absoluteFrom(dir, xml::attr(src, "formatRules", file, false)));
        }

        if (const XMLElement* h = root->FirstChildElement("history")) {
            const std::string current = xml::attr(h, "current", file);
            std::vector<std::pair<std::string, std::shared_ptr<NodeSnapshot>>> versions;
            bool hasCurrent = false;
            for (const XMLElement* v = h->FirstChildElement("version"); v; v = v->NextSiblingElement("version")) {
                const std::string name = xml::attr(v, "name", file);
                for (const auto& other : versions)
                    if (other.first == name)
                        xml::fail(file, v, "repeats the version name " + name);
                std::shared_ptr<NodeSnapshot> nodes;
                if (name == current)
                    hasCurrent = true;
                else {
                    const auto t = bulk.text(v);
                    nodes = BulkRecords::readSnapshot(t.begin, t.end, t.line, file);
                    if (nodes->size() != m_fem.getNbNodes())
                        xml::fail(file, v,
                                  "holds " + std::to_string(nodes->size()) + " nodes, the model " +
                                      std::to_string(m_fem.getNbNodes()));
                    for (Id id : nodes->ids)
                        if (!nodeIds->has(id))
                            xml::fail(file, v, "holds an unknown node id " + std::to_string(id));
                }
                versions.emplace_back(name, nodes);
            }
            if (!hasCurrent)
                xml::fail(file, h, "names a current version \"" + current + "\" that it does not hold");
            m_history.restore(versions, current);
        } else if (!m_fem.empty()) {
            m_history.reset();
        }
        m_file = file;
    } catch (...) {
        clear();
        throw;
    }
}

} // namespace korpo
} // namespace morva
