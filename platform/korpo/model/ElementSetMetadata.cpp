#include "korpo/ElementSetMetadata.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "korpo/FEModel.h"
#include "korpo/GenericMetadata.h"

namespace morva {
namespace korpo {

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

void ElementSetMetadata::computeEnvelope(const FEModel& fem) const
{
    if (m_env.fem == &fem && m_env.revision == fem.meshRevision())
        return;
    Envelope env;
    env.fem = &fem;
    env.revision = fem.meshRevision();

    // Outer faces of the solids: faces met once.
    std::unordered_map<FaceKey, std::pair<int, std::size_t>, FaceKeyHash> count;
    std::vector<VId> solidFaces;
    for (Id e : getElements3D(fem)) {
        auto el = fem.get<Element3D>(e);
        if (!el)
            continue;
        for (VId& f : el->faces()) {
            auto ins = count.emplace(keyOf(f), std::make_pair(0, solidFaces.size()));
            if (ins.second)
                solidFaces.push_back(std::move(f));
            ++ins.first->second.first;
        }
    }
    std::unordered_map<FaceKey, bool, FaceKeyHash> taken;
    for (const VId& f : solidFaces) {
        const FaceKey k = keyOf(f);
        if (count[k].first == 1) {
            env.faces.push_back(f);
            taken[k] = true;
        }
    }
    // Shells, unless they only coat a solid face already on the envelope.
    for (Id e : getElements2D(fem)) {
        auto el = fem.get<Element2D>(e);
        if (!el || el->get().size() < 3)
            continue;
        if (taken.emplace(keyOf(el->get()), true).second)
            env.faces.push_back(el->get());
    }
    for (const VId& f : env.faces)
        for (Id n : f)
            if (env.index.emplace(n, Id(env.nodes.size())).second)
                env.nodes.push_back(n);
    m_env = std::move(env);
}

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

const std::string GenericMetadata::domainDecompositionBoundary = "_domainBoundary";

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
