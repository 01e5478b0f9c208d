/*
 * Stores the named records of a model in one map per kind, keyed by record name. Lookups,
 * insertions and comparisons go through three shared templates, so the kinds behave alike, except
 * that control points report a missing name with a null pointer and refuse an empty one.
 * Comparison also covers the scalar data, such as gravity and units.
 */
#include "korpo/Metadata.h"

#include <cmath>
#include <stdexcept>

namespace morva {
namespace korpo {

namespace {
// Throws when the name is absent rather than creating a record, as operator[] would. `what` only
// fills the message, for example: korpo: no joint named "knee".
template <class M>
typename M::mapped_type& lookup(M& m, const std::string& name, const char* what)
{
    auto it = m.find(name);
    if (it == m.end())
        throw std::out_of_range(std::string("korpo: no ") + what + " named \"" + name + "\"");
    return it->second;
}

// Stores a copy under the name the record has now. If that name is taken, the existing record
// stays unchanged and the result is false. A later setName() on the stored record does not move it
// to a new key.
template <class M, class R>
bool insertNew(M& m, const R& r)
{
    return m.emplace(r.name(), r).second;
}

template <class M>
bool sameMaps(const M& a, const M& b)
{
    if (a.size() != b.size())
        return false;
    // Walks both maps in step, which works because equal maps list their keys in the same order.
    // The size test above keeps j from running past the end of b.
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i->first != j->first || !i->second.sameContent(j->second))
            return false;
    return true;
}
} // namespace

void Metadata::clear()
{
    *this = Metadata();
}

Entity& Metadata::entity(const std::string& name)
{
    return lookup(m_entities, name, "entity");
}
const Entity& Metadata::entity(const std::string& name) const
{
    // lookup() returns a mutable reference, so the map's const is cast away for the call. It only
    // searches, and the result becomes const again on return.
    return lookup(const_cast<Entities&>(m_entities), name, "entity");
}
bool Metadata::addEntity(const Entity& e)
{
    return insertNew(m_entities, e);
}

Landmark& Metadata::landmark(const std::string& name)
{
    return lookup(m_landmarks, name, "landmark");
}
const Landmark& Metadata::landmark(const std::string& name) const
{
    return lookup(const_cast<Landmarks&>(m_landmarks), name, "landmark");
}
bool Metadata::addLandmark(const Landmark& l)
{
    return insertNew(m_landmarks, l);
}

GenericMetadata& Metadata::genericmetadata(const std::string& name)
{
    return lookup(m_generic, name, "generic metadata");
}
const GenericMetadata& Metadata::genericmetadata(const std::string& name) const
{
    return lookup(const_cast<GenericMetadatas&>(m_generic), name, "generic metadata");
}
bool Metadata::addGenericmetadata(const GenericMetadata& g)
{
    return insertNew(m_generic, g);
}

EntityJoint& Metadata::joint(const std::string& name)
{
    return lookup(m_joints, name, "joint");
}
const EntityJoint& Metadata::joint(const std::string& name) const
{
    return lookup(const_cast<Joints&>(m_joints), name, "joint");
}
bool Metadata::addJoint(const EntityJoint& j)
{
    return insertNew(m_joints, j);
}

bool Metadata::addAnatomicalJoint(const AnatomicalJoint& j)
{
    return insertNew(m_anatomicalJoints, j);
}
bool Metadata::addContact(const Contact& c)
{
    return insertNew(m_contacts, c);
}

InteractionControlPoint* Metadata::interactionControlPoint(const std::string& name)
{
    auto it = m_controlPoints.find(name);
    return it == m_controlPoints.end() ? nullptr : &it->second;
}
const InteractionControlPoint* Metadata::interactionControlPoint(const std::string& name) const
{
    // The cast selects the non-const overload; without it this function would call itself without
    // end.
    return const_cast<Metadata*>(this)->interactionControlPoint(name);
}
bool Metadata::addInteractionControlPoint(const InteractionControlPoint& cp)
{
    if (cp.name().empty())
        return false;
    return insertNew(m_controlPoints, cp);
}

const KorpoParameter& Metadata::korpoParameter(const std::string& name) const
{
    return lookup(const_cast<KorpoParameters&>(m_korpoParameters), name, "parameter description");
}
bool Metadata::addKorpoParameter(const KorpoParameter& p)
{
    return insertNew(m_korpoParameters, p);
}

// Numbers are compared exactly, with no tolerance. The gravity vector counts only when it is
// defined, so leftover values in two models without gravity do not make them differ.
bool Metadata::sameContent(const Metadata& o) const
{
    return sameMaps(m_entities, o.m_entities) && sameMaps(m_landmarks, o.m_landmarks) &&
           sameMaps(m_generic, o.m_generic) && sameMaps(m_joints, o.m_joints) &&
           sameMaps(m_anatomicalJoints, o.m_anatomicalJoints) && sameMaps(m_contacts, o.m_contacts) &&
           sameMaps(m_controlPoints, o.m_controlPoints) && sameMaps(m_korpoParameters, o.m_korpoParameters) &&
           m_anthropometry == o.m_anthropometry && m_gravityDefined == o.m_gravityDefined &&
           (!m_gravityDefined || m_gravity == o.m_gravity) && m_length == o.m_length && m_mass == o.m_mass &&
           m_age == o.m_age && m_sourceFormat == o.m_sourceFormat && m_sourceModel == o.m_sourceModel;
}

} // namespace korpo
} // namespace morva
