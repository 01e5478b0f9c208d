/*
 * Holds a finite element mesh, its metadata and its history as one model, and derives results from
 * the mesh and metadata together. The metadata holds named landmarks and entities, which need the
 * mesh to turn into node ids and positions. Both exports walk the metadata, look up coordinates in
 * the mesh and write text files. The bone search picks entities by name and merges their nodes
 * into one sorted list.
 */
#include "korpo/HumanBodyModel.h"
#include "korpo/ModelSource.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "korpo/AtomicFile.h"
#include "korpo/NumberFormat.h"

namespace fs = std::filesystem;

namespace morva {
namespace korpo {

HumanBodyModel::HumanBodyModel() : m_history(m_fem)
{
    // The mesh is handed the address of the entity map inside m_metadata, so that map must stay at
    // this address. Metadata::clear() assigns in place and keeps it there.
    m_fem.setEntitySource(&m_metadata.entities());
}

HumanBodyModel::~HumanBodyModel() = default;

void HumanBodyModel::clear()
{
    m_fem.clear();
    m_metadata.clear();
    m_history.clear();
    m_file.clear();
    m_source.reset();
}

bool HumanBodyModel::empty() const
{
    return m_fem.getNodes().empty();
}

unsigned HumanBodyModel::exportLandmarks(const std::string& file) const
{
    std::string out;
    unsigned n = 0;
    for (const auto& l : m_metadata.landmarks()) {
        // This throws for a landmark without nodes. The text is written only after the loop, so
        // such a landmark leaves the output file untouched.
        const Eigen::Vector3d p = l.second.position(m_fem);
        out += l.first;
        for (int k = 0; k < 3; ++k) {
            out += ' ';
            appendNumber(out, p[k]);
        }
        out += '\n';
        ++n;
    }
    writeFileAtomically(file, out);
    return n;
}

void HumanBodyModel::exportEntityNodes(const std::string& directory) const
{
    if (!fs::is_directory(directory))
        throw std::runtime_error(directory + ": not a directory");
    // One file goes out per entity as the loop advances, so an exception part way leaves the files
    // of earlier entities written.
    for (const auto& e : m_metadata.entities()) {
        std::string out;
        for (Id id : e.second.getNodeIdVec(m_fem)) {
            const Node& n = m_fem.getNode(id);
            out += std::to_string(id);
            for (int k = 0; k < 3; ++k) {
                out += ' ';
                appendNumber(out, n.get()[k]);
            }
            out += '\n';
        }
        writeFileAtomically((fs::path(directory) / (fileNameOf(e.first) + ".txt")).string(), out);
    }
}

namespace {
std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}
} // namespace

bool HumanBodyModel::isBoneName(const std::string& entityName)
{
    static const char* const bones[] = {
        "skull",  "mandible", "hyoid",      "sternum",    "rib",        "clavicle",   "scapula", "humerus", "radius",
        "ulna",   "carpal",   "metacarpal", "phalanx",    "phalanges",  "hand_bones", "pelvis",  "pelvic",  "hip_bone",
        "ilium",  "ischium",  "pubis",      "sacrum",     "coccyx",     "femur",      "patella", "tibia",   "fibula",
        "tarsal", "talus",    "calcaneus",  "metatarsal", "foot_bones", "vertebra",   "bone",
    };
    const std::string l = lower(entityName);
    // Tested before the bone names, so that "Skin_Skull" is rejected although it contains "skull".
    if (l.find("skin") != std::string::npos || l.find("flesh") != std::string::npos)
        return false;
    // A match anywhere in the lower-case name is enough: "Left_Rib_3" counts because it contains
    // "rib".
    for (const char* b : bones)
        if (l.find(b) != std::string::npos)
            return true;
    // Vertebrae named by their label: C1..C7, T1..T12, L1..L5.
    if (l.size() >= 2 && l.size() <= 3 && (l[0] == 'c' || l[0] == 't' || l[0] == 'l') &&
        std::all_of(l.begin() + 1, l.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return true;
    return false;
}

// Returns sorted node ids without duplicates. Envelope alone gives the surface nodes of the bones,
// interior alone the rest, both flags give the two together, and neither gives an empty list.
VId HumanBodyModel::findBoneNodes(bool envelope, bool interior, bool excludeSkin) const
{
    std::set<Id> skin;
    if (excludeSkin)
        for (const auto& e : m_metadata.entities())
            if (lower(e.first).find("skin") != std::string::npos)
                for (Id n : e.second.getNodeIdVec(m_fem))
                    skin.insert(n);
    std::vector<const ElementSetMetadata*> bones;
    for (const auto& e : m_metadata.entities())
        if (isBoneName(e.first))
            bones.push_back(&e.second);
    // Hands over all bones in one call before the loop below asks for their envelopes one at a
    // time.
    if (envelope)
        ElementSetMetadata::prepareEnvelopes(bones, m_fem);
    VId out;
    for (const auto& e : m_metadata.entities()) {
        if (!isBoneName(e.first))
            continue;
        const VId& env = e.second.getEnvelopNodes(m_fem);
        if (envelope)
            out.insert(out.end(), env.begin(), env.end());
        if (interior) {
            // Interior means off this entity's own envelope; a node inside one bone may still lie
            // on the envelope of another.
            std::set<Id> onEnv(env.begin(), env.end());
            for (Id n : e.second.getNodeIdVec(m_fem))
                if (!onEnv.count(n))
                    out.push_back(n);
        }
    }
    // Adjacent bones can share nodes, and unique() drops only neighbouring duplicates, so the sort
    // comes first: 7, 3, 7 becomes 3, 7.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    if (excludeSkin)
        out.erase(std::remove_if(out.begin(), out.end(), [&](Id n) { return skin.count(n) != 0; }), out.end());
    return out;
}

std::string relativePath(const std::string& path, const std::string& base)
{
    if (path.empty())
        return path;
    const fs::path p = fs::absolute(path).lexically_normal();
    const fs::path b = fs::absolute(base.empty() ? "." : base).lexically_normal();
    // Purely textual, so neither path has to exist: /a/b/m.txt against /a/c gives ../b/m.txt. The
    // result is empty when no relative path can be formed, as between two drives, and the absolute
    // path is used instead.
    fs::path r = p.lexically_relative(b);
    if (r.empty())
        r = p;
    return r.generic_string();
}

} // namespace korpo
} // namespace morva
