/*
 * Resolves lists of element groups into elements, node ids and an envelope, the outer skin made of
 * solid faces and shells. Group ids are looked up in the model at each call, while the envelope is
 * cached, with its node list and index map built in the same pass. The cache is tied to one model
 * and its mesh revision, and a mutex covers both the check and the rebuild. Changes to the group
 * lists do not show in that revision, so each setter has to drop the cache itself.
 */
#include "korpo/ElementSetMetadata.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "korpo/FEModel.h"
#include "korpo/GenericMetadata.h"
#include "korpo/Parallel.h"

namespace morva {
namespace korpo {

// Only the group lists are copied: the copy has its own mutex and an empty cache, and builds its
// envelope when first asked.
ElementSetMetadata::ElementSetMetadata(const ElementSetMetadata& o)
    : BaseMetadata(o), m_groups1D(o.m_groups1D), m_groups2D(o.m_groups2D), m_groups3D(o.m_groups3D)
{
}

ElementSetMetadata& ElementSetMetadata::operator=(const ElementSetMetadata& o)
{
    if (this != &o) {
        BaseMetadata::operator=(o);
        m_groups1D = o.m_groups1D;
        m_groups2D = o.m_groups2D;
        m_groups3D = o.m_groups3D;
        invalidate();
    }
    return *this;
}

// Takes the envelope mutex, so it must not be called by code that already holds it.
void ElementSetMetadata::invalidate()
{
    std::lock_guard<std::mutex> lock(m_envMutex);
    m_env = Envelope();
}

void ElementSetMetadata::set_groupElement1D(const VId& g)
{
    m_groups1D = g;
    invalidate();
}
void ElementSetMetadata::set_groupElement2D(const VId& g)
{
    m_groups2D = g;
    invalidate();
}
void ElementSetMetadata::set_groupElement3D(const VId& g)
{
    m_groups3D = g;
    invalidate();
}
void ElementSetMetadata::addGroupElement1D(Id g)
{
    m_groups1D.push_back(g);
    invalidate();
}
void ElementSetMetadata::addGroupElement2D(Id g)
{
    m_groups2D.push_back(g);
    invalidate();
}
void ElementSetMetadata::addGroupElement3D(Id g)
{
    m_groups3D.push_back(g);
    invalidate();
}

namespace {
// Joins the groups' element lists in group order. A group the model does not hold adds nothing,
// and an element found in two groups comes twice.
VId collect(const VId& groups, const VId& (FEModel::*getter)(Id) const, const FEModel& fem)
{
    VId out;
    for (Id g : groups) {
        const VId& e = (fem.*getter)(g);
        out.insert(out.end(), e.begin(), e.end());
    }
    return out;
}

using FaceKey = std::array<Id, 4>;
// The result depends on the order of the ids, so equal faces hash alike only because keyOf sorts
// them first.
struct FaceKeyHash
{
    std::size_t operator()(const FaceKey& k) const
    {
        std::size_t h = 1469598103934665603ull;
        for (Id v : k)
            h = (h ^ v) * 1099511628211ull;
        return h;
    }
};
// Makes a key that ignores where a face starts and which way it turns, so the two sides of a
// shared face match. Quad 7,2,9,4 gives {2,4,7,9}; triangle 9,2,7 gives {2,7,9,0}, since only the
// ids present are sorted and the padding zero stays last.
FaceKey keyOf(const VId& face)
{
    FaceKey k{{0, 0, 0, 0}};
    for (std::size_t i = 0; i < face.size() && i < 4; ++i)
        k[i] = face[i];
    const std::size_t n = std::min<std::size_t>(face.size(), 4);
    for (std::size_t i = 1; i < n; ++i) // insertion sort of at most four ids
        for (std::size_t j = i; j > 0 && k[j - 1] > k[j]; --j)
            std::swap(k[j - 1], k[j]);
    return k;
}
// The faces of solid elements in element order, flat: face f has the nodes [start[f], start[f + 1]).
struct SolidFaces
{
    VId nodes;
    // Begins with 0 so that face f can read start[f + 1] even when it is the last; there is one
    // more entry than faces.
    std::vector<std::size_t> start{0};
    std::vector<FaceKey> keys;
};

SolidFaces solidFacesOf(const VId& elements, const FEModel& fem)
{
    SolidFaces out;
    // Sized for hexahedra, the largest case: six faces of four nodes each, hence 24 node entries
    // per element.
    out.keys.reserve(6 * elements.size());
    out.start.reserve(6 * elements.size() + 1);
    out.nodes.reserve(24 * elements.size());
    for (Id e : elements) {
        auto el = fem.get<Element3D>(e);
        if (!el)
            continue;
        for (const VId& f : el->faces()) {
            out.nodes.insert(out.nodes.end(), f.begin(), f.end());
            out.start.push_back(out.nodes.size());
            out.keys.push_back(keyOf(f));
        }
    }
    return out;
}

// How often each key occurs, counted at its first face (0 at the later faces of a key). An open
// table of face indices: a million faces without a node allocated for each.
std::vector<std::uint32_t> countAtFirstFace(const std::vector<FaceKey>& keys)
{
    // A power of two, so that the mask can replace a modulo, and at least twice the number of
    // keys, so that free slots remain and every probe ends. Ten keys give 32 slots.
    std::size_t capacity = 16;
    while (capacity < 2 * keys.size())
        capacity *= 2;
    constexpr std::uint32_t none = ~std::uint32_t(0);
    std::vector<std::uint32_t> slot(capacity, none);
    std::vector<std::uint32_t> count(keys.size(), 0);
    const FaceKeyHash hash;
    for (std::size_t f = 0; f < keys.size(); ++f) {
        std::size_t h = hash(keys[f]);
        h ^= h >> 29; // the product's high bits into the low ones the mask keeps
        std::size_t s = h & (capacity - 1);
        // Linear probing: steps past slots taken by other keys and stops at this key's first face
        // or at a free slot.
        while (slot[s] != none && keys[slot[s]] != keys[f])
            s = (s + 1) & (capacity - 1);
        if (slot[s] == none)
            slot[s] = static_cast<std::uint32_t>(f);
        // The count goes to the face that claimed the slot: keys A, B, A give 2, 1, 0.
        ++count[slot[s]];
    }
    return count;
}

} // namespace

VId ElementSetMetadata::getElements1D(const FEModel& fem) const
{
    return collect(m_groups1D, &FEModel::getGroupElements1D, fem);
}
VId ElementSetMetadata::getElements2D(const FEModel& fem) const
{
    return collect(m_groups2D, &FEModel::getGroupElements2D, fem);
}
VId ElementSetMetadata::getElements3D(const FEModel& fem) const
{
    return collect(m_groups3D, &FEModel::getGroupElements3D, fem);
}

// Nodes shared between elements are gathered repeatedly; sorting and then dropping equal
// neighbours leaves each id once, in ascending order.
VId ElementSetMetadata::getNodeIdVec(const FEModel& fem) const
{
    VId out;
    for (Id e : getElements1D(fem))
        if (auto p = fem.get<Element1D>(e))
            out.insert(out.end(), p->get().begin(), p->get().end());
    for (Id e : getElements2D(fem))
        if (auto p = fem.get<Element2D>(e))
            out.insert(out.end(), p->get().begin(), p->get().end());
    for (Id e : getElements3D(fem))
        if (auto p = fem.get<Element3D>(e))
            out.insert(out.end(), p->get().begin(), p->get().end());
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// The caller must hold m_envMutex. Revisions come from one counter for all models, so a new model
// at the address of a destroyed one is not mistaken for it.
void ElementSetMetadata::computeEnvelope(const FEModel& fem) const
{
    if (m_env.fem == &fem && m_env.revision == fem.meshRevision())
        return;
    Envelope env;
    env.fem = &fem;
    env.revision = fem.meshRevision();

    // Outer faces of the solids: faces met once, in the order of the elements.
    const SolidFaces solids = solidFacesOf(getElements3D(fem), fem);
    // A face between two solids counts 2 at its first place and 0 at its second, so both drop out.
    // Two hexahedra sharing one face keep 10 of their 12 faces.
    const std::vector<std::uint32_t> count = countAtFirstFace(solids.keys);
    for (std::size_t f = 0; f < solids.keys.size(); ++f)
        if (count[f] == 1)
            env.faces.emplace_back(solids.nodes.begin() + solids.start[f], solids.nodes.begin() + solids.start[f + 1]);
    // Shells, unless they only coat a solid face already on the envelope.
    const VId shells = getElements2D(fem);
    if (!shells.empty()) {
        std::unordered_set<FaceKey, FaceKeyHash> taken;
        taken.reserve(env.faces.size() + shells.size());
        for (const VId& f : env.faces)
            taken.insert(keyOf(f));
        for (Id e : shells) {
            auto el = fem.get<Element2D>(e);
            if (!el || el->get().size() < 3)
                continue;
            // The insertion also drops a shell that repeats an earlier one. A shell lying between
            // two solids is kept, because that inner face never entered `taken`.
            if (taken.insert(keyOf(el->get())).second)
                env.faces.push_back(el->get());
        }
    }
    env.index.reserve(env.faces.size());
    for (const VId& f : env.faces)
        for (Id n : f)
            if (env.index.emplace(n, Id(env.nodes.size())).second)
                env.nodes.push_back(n);
    // Replaced only once complete, so an exception while building leaves the former cache as it
    // was.
    m_env = std::move(env);
}

// The reference leads into the cache: a later rebuild or group change replaces what it refers to.
const std::vector<VId>& ElementSetMetadata::getEnvelopElements(const FEModel& fem) const
{
    std::lock_guard<std::mutex> lock(m_envMutex);
    computeEnvelope(fem);
    return m_env.faces;
}

const VId& ElementSetMetadata::getEnvelopNodes(const FEModel& fem) const
{
    std::lock_guard<std::mutex> lock(m_envMutex);
    computeEnvelope(fem);
    return m_env.nodes;
}

const std::unordered_map<Id, Id>& ElementSetMetadata::getEnvelopNodesToIndexMap(const FEModel& fem) const
{
    std::lock_guard<std::mutex> lock(m_envMutex);
    computeEnvelope(fem);
    return m_env.index;
}

// Fills the caches ahead of use, one set per task; the returned nodes are ignored. The pointers
// must not be null.
void ElementSetMetadata::prepareEnvelopes(const std::vector<const ElementSetMetadata*>& sets, const FEModel& fem)
{
    Parallel::run(sets.size(), [&](std::size_t i) { sets[i]->getEnvelopNodes(fem); });
}

const std::string GenericMetadata::domainDecompositionBoundary = "_domainBoundary";

// Adds the nodes of the node groups to those of the elements, then sorts again because the two
// lists may overlap. Unknown node groups are skipped.
VId GenericMetadata::getNodeIdVec(const FEModel& fem) const
{
    VId out = ElementSetMetadata::getNodeIdVec(fem);
    for (Id g : m_groupNodes)
        if (auto grp = fem.get<GroupNode>(g))
            out.insert(out.end(), grp->get().begin(), grp->get().end());
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

} // namespace korpo
} // namespace morva
