// The registry: construction, the component factory, add, delete, rename, lookups and lists.
#include "bodygauge/BodyGauge.h"

#include "bodygauge/AnthropoBodyDimension.h"
#include "bodygauge/AnthropoBodySection.h"
#include "bodygauge/AnthropoBodySegment.h"

#include "deformation/IntermediateTargetsInterface.h"

#include <stdexcept>

namespace morva::anthropometricmodel {

// Creates its own kriging object, so m_krigingInterface is set from the start. The other
// constructors reject a null one and setKrigingInterface ignores it, which is why the methods use
// the pointer without testing it.
BodyGauge::BodyGauge() : m_krigingInterface(std::make_shared<IntermediateTargetsInterface>())
{
}

BodyGauge::BodyGauge(korpo::HumanBodyModel* model, std::shared_ptr<IntermediateTargetsInterface> krigingInterface)
    : m_model(model), m_krigingInterface(std::move(krigingInterface))
{
    // The test is on the member, because the parameter was emptied by the move in the initializer
    // list.
    if (!m_krigingInterface)
        throw std::invalid_argument("BodyGauge needs a kriging parameters object");
    m_krigingInterface->setRefKORPO(model);
}

BodyGauge::BodyGauge(std::shared_ptr<IntermediateTargetsInterface> krigingInterface)
    : m_krigingInterface(std::move(krigingInterface))
{
    if (!m_krigingInterface)
        throw std::invalid_argument("BodyGauge needs a kriging parameters object");
}

// Strict creation: a name already taken throws, where addAnthropoComponent would return the
// existing object. Sections and segments are looked up in one map, so a section cannot take a
// segment's name; dimensions have a map of their own and may share a name with a component.
void BodyGauge::newAnthropoComponent(const AnthropoComponentType& kind, const std::string& name)
{
    // Replacing an object would leave its parent, children and dimensions pointing at it.
    if (kind == SEGMENT || kind == SECTION) {
        if (m_components.count(name))
            throw std::runtime_error("Anthropometric component name already in use: " + name);
        std::shared_ptr<AbstractAnthropoComponentNode> node;
        if (kind == SEGMENT)
            node = std::make_shared<AnthropoBodySegment>();
        else
            node = std::make_shared<AnthropoBodySection>();
        node->setName(name);
        m_components[name] = node;
        (kind == SEGMENT ? m_segmentNames : m_sectionNames).insert(name);
        // A new node has no parent yet, so it starts as a root.
        m_rootNames.insert(name);
        return;
    }
    if (m_dimensions.count(name))
        throw std::runtime_error("Body dimension name already in use: " + name);
    auto dimension = std::make_shared<AnthropoBodyDimension>();
    dimension->setName(name);
    m_dimensions[name] = dimension;
}

// Finds or creates, which lets the reader call it for a name that is already registered. Unlike
// newAnthropoComponent it leaves m_rootNames alone: parseXml adds the roots from the tree, and
// getRootComponentName works them out again from the parents.
std::shared_ptr<AbstractAnthropoComponent> BodyGauge::addAnthropoComponent(const std::string& typeName,
                                                                           const std::string& name)
{
    const AnthropoComponentType kind = AbstractAnthropoComponent::AnthropoComponentTypefromString(typeName);
    if (kind == DIMENSION) {
        // operator[] inserts a null pointer for a new name, so the entry has to be filled before
        // anything else walks m_dimensions.
        auto& dimension = m_dimensions[name];
        if (!dimension) {
            dimension = std::make_shared<AnthropoBodyDimension>();
            dimension->setName(name);
        }
        return dimension;
    }
    // Sections and segments share one name space: one name, one kind.
    const auto it = m_components.find(name);
    // Tested before the name sets are touched: a name registered as a section and now asked for as
    // a segment throws and stays listed as a section only.
    if (it != m_components.end() && it->second->type() != kind)
        throw std::runtime_error("Anthropometric component " + name + " is defined both as a section and as a segment");
    (kind == SEGMENT ? m_segmentNames : m_sectionNames).insert(name);
    if (it != m_components.end())
        return it->second;
    std::shared_ptr<AbstractAnthropoComponentNode> node;
    if (kind == SEGMENT)
        node = std::make_shared<AnthropoBodySegment>();
    else
        node = std::make_shared<AnthropoBodySection>();
    node->setName(name);
    m_components[name] = node;
    return node;
}

// An unknown name is ignored. For a component, the links held by dimensions, children and parent
// are undone first and the registry entries go last, since those links are raw pointers that would
// otherwise outlive the node.
void BodyGauge::deleteAnthropoComponent(const AnthropoComponentType& kind, const std::string& name,
                                        const bool& recursive)
{
    if (kind == DIMENSION) {
        const auto it = m_dimensions.find(name);
        if (it == m_dimensions.end())
            return;
        // No component may keep pointing at the dimension once it is gone.
        for (const auto& entry : m_components)
            entry.second->removeAnthropoBodyDimension(name);
        m_dimensions.erase(it);
        return;
    }
    const auto it = m_components.find(name);
    if (it == m_components.end())
        return;
    const std::shared_ptr<AbstractAnthropoComponentNode> node = it->second; // alive until the end
    for (const auto& entry : m_dimensions) {
        entry.second->removeAnthropoComponent(name);
        // The reference is held apart from the weighted components, so it is compared by address
        // and removed separately.
        if (entry.second->referenceComponent() == node.get())
            entry.second->removeReferenceAnthropoComponent();
    }
    // Looping over a copy keeps the iteration valid while the recursive deletes and removeParent
    // change the links between nodes.
    const std::set<AbstractAnthropoComponentNode*> children = node->getChildren();
    for (AbstractAnthropoComponentNode* child : children) {
        if (recursive) {
            deleteAnthropoComponent(child->type(), child->name(), true);
        } else {
            // With A above B above C, deleting B without recursion makes C a root and leaves A
            // without that child; with recursion C is deleted too.
            child->removeParent();
            m_rootNames.insert(child->name());
        }
    }
    node->removeParent();
    m_rootNames.erase(name);
    m_components.erase(name);
    // The node's own kind, whatever kind the caller named, keeps the name sets matching the map.
    (node->type() == SEGMENT ? m_segmentNames : m_sectionNames).erase(name);
}

// Does nothing when the old name is unknown or the new one is taken, which also covers renaming to
// the same name. Callers get no sign of this.
void BodyGauge::renameAnthropoComponent(const AnthropoComponentType& kind, const std::string& oldName,
                                        const std::string& newName)
{
    if (kind == DIMENSION) {
        const auto it = m_dimensions.find(oldName);
        if (it == m_dimensions.end() || m_dimensions.count(newName))
            return;
        // This copy of the shared pointer keeps the object alive while it is in no map. The same
        // object is registered again, so pointers to it stay valid across the rename.
        auto dimension = it->second;
        m_dimensions.erase(it);
        dimension->setName(newName);
        m_dimensions[newName] = dimension;
        return;
    }
    const auto it = m_components.find(oldName);
    if (it == m_components.end() || m_components.count(newName))
        return;
    auto node = it->second;
    m_components.erase(it);
    node->setName(newName);
    m_components[newName] = node;
    // erase returns 1 only if the old name was listed as a root, so a child component does not
    // become a root by being renamed.
    if (m_rootNames.erase(oldName))
        m_rootNames.insert(newName);
    std::set<std::string>& names = node->type() == SEGMENT ? m_segmentNames : m_sectionNames;
    names.erase(oldName);
    names.insert(newName);
}

// The returned pointer is never null, and the registry keeps ownership: it is good only until the
// component is deleted or the gauge is cleared.
AbstractAnthropoComponentNode* BodyGauge::getAnthropoComponent(const std::string& name)
{
    const auto it = m_components.find(name);
    if (it == m_components.end())
        throw std::runtime_error("Unknown body component: " + name);
    return it->second.get();
}

const AbstractAnthropoComponentNode* BodyGauge::getAnthropoComponent(const std::string& name) const
{
    // Casting const away is harmless here because the non-const overload only looks the name up.
    return const_cast<BodyGauge*>(this)->getAnthropoComponent(name);
}

AnthropoBodySection* BodyGauge::getAnthropoBodySection(const std::string& name)
{
    if (!m_sectionNames.count(name))
        throw std::runtime_error("Unknown body section: " + name);
    // The unchecked cast relies on m_sectionNames listing section nodes only. Code that adds,
    // renames or deletes components must keep the name sets in step with m_components.
    return static_cast<AnthropoBodySection*>(m_components.at(name).get());
}

const AnthropoBodySection* BodyGauge::getAnthropoBodySection(const std::string& name) const
{
    return const_cast<BodyGauge*>(this)->getAnthropoBodySection(name);
}

AnthropoBodySegment* BodyGauge::getAnthropoBodySegment(const std::string& name)
{
    if (!m_segmentNames.count(name))
        throw std::runtime_error("Unknown body segment: " + name);
    return static_cast<AnthropoBodySegment*>(m_components.at(name).get());
}

const AnthropoBodySegment* BodyGauge::getAnthropoBodySegment(const std::string& name) const
{
    return const_cast<BodyGauge*>(this)->getAnthropoBodySegment(name);
}

AnthropoBodyDimension* BodyGauge::getAnthropoBodyDimension(const std::string& name)
{
    const auto it = m_dimensions.find(name);
    if (it == m_dimensions.end())
        throw std::runtime_error("Unknown body section: " + name);
    return it->second.get();
}

const AnthropoBodyDimension* BodyGauge::getAnthropoBodyDimension(const std::string& name) const
{
    return const_cast<BodyGauge*>(this)->getAnthropoBodyDimension(name);
}

std::set<std::string> BodyGauge::listAnthropoBodyDimension() const
{
    std::set<std::string> names;
    for (const auto& entry : m_dimensions)
        names.insert(entry.first);
    return names;
}

// Lists sections and segments together in name order, the order of the map; dimensions are not
// included.
std::list<std::string> BodyGauge::listComponents() const
{
    std::list<std::string> names;
    for (const auto& entry : m_components)
        names.push_back(entry.first);
    return names;
}

// Rebuilds the cached root names from the actual parent links, so it writes to m_rootNames
// although it is const. The next serialize then works from the refreshed set.
std::set<std::string> BodyGauge::getRootComponentName() const
{
    m_rootNames.clear();
    for (const auto& entry : m_components)
        if (!entry.second->hasParent())
            m_rootNames.insert(entry.first);
    return m_rootNames;
}

bool BodyGauge::isSegmentDimensionType(const AnthropoDimensionType& type)
{
    return AnthropoBodyDimension::isSegmentType(type);
}

void BodyGauge::clearBodyGauge()
{
    m_sectionNames.clear();
    m_dimensions.clear();
    m_segmentNames.clear();
    m_components.clear();
    m_rootNames.clear();
    // Called with the maps already empty, so its loop over components has nothing to visit; what
    // it still drops is the control points, the free landmarks and the source stamp. The attached
    // body model stays.
    resetModel();
}

} // namespace morva::anthropometricmodel
