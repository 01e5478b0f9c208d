/*
 * Chooses a loader for a scene file by its extension and builds node graphs from XML. Loaders
 * register with the single SceneLoaderFactory, which owns them and asks each through
 * canLoadFileName. For XML, load and loadFromMemory both parse a document and pass it to
 * buildGraph, which creates the root and lets buildNode add the contents recursively.
 */
#include "sofa/simulation/SceneLoaderFactory.h"
#include "sofa/core/ObjectFactory.h"
#include "sofa/helper/logging/Messaging.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cctype>

namespace sofa {
namespace simulation {

namespace {
// Gives the extension in lower case without its dot: "Arm.SCN" yields "scn". In "scenes.v2/arm"
// the dot lies before the last slash and belongs to a folder, so the result is empty.
std::string extensionOf(const std::string& filename)
{
    const std::size_t dot = filename.rfind('.');
    const std::size_t slash = filename.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    std::string e = filename.substr(dot + 1);
    // The parameter is unsigned char because tolower is undefined for negative values, which a
    // plain char may hold.
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return e;
}

// Creates the node's objects and children from the element's content, in document order.
bool buildNode(const tinyxml2::XMLElement* element, Node* node, const std::string& source)
{
    // A failed object clears the flag but does not stop the loop, so one pass reports the failures
    // of the whole document.
    bool ok = true;
    for (const tinyxml2::XMLElement* e = element->FirstChildElement(); e; e = e->NextSiblingElement()) {
        const std::string type = e->Name();
        if (type == "Node") {
            Node::SPtr child = Node::create(e->Attribute("name") ? e->Attribute("name") : "");
            core::objectmodel::BaseObjectDescription desc;
            for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a; a = a->Next())
                desc.setAttribute(a->Name(), a->Value());
            child->parse(&desc);
            // Attached before its contents are built, so links of objects further down can be
            // resolved against the whole tree so far.
            node->addChild(child);
            // The recursive call stands before the flag in the condition; the other way round, an
            // earlier failure would skip the child's contents.
            ok = buildNode(e, child.get(), source) && ok;
            continue;
        }
        core::objectmodel::BaseObjectDescription desc(e->Attribute("name") ? e->Attribute("name") : "", type);
        for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a; a = a->Next())
            desc.setAttribute(a->Name(), a->Value());
        // An object without a name takes its type as name, so that lookups and links can still
        // address it.
        if (!desc.hasAttribute("name"))
            desc.setAttribute("name", type);
        if (!core::ObjectFactory::getInstance()->createObject(node, &desc)) {
            msg_error("SceneLoaderXML") << source << ": object " << type << " not created";
            ok = false;
        }
    }
    return ok;
}

Node::SPtr buildGraph(tinyxml2::XMLDocument& doc, const std::string& source)
{
    // The document carries its own error state, which is why the two loading functions pass it on
    // without checking the parse.
    if (doc.Error()) {
        msg_error("SceneLoaderXML") << source << ": " << doc.ErrorStr();
        return nullptr;
    }
    const tinyxml2::XMLElement* rootElement = doc.RootElement();
    if (!rootElement || std::string(rootElement->Name()) != "Node") {
        msg_error("SceneLoaderXML") << source << ": the root element must be a Node";
        return nullptr;
    }
    Node::SPtr root = Node::create(rootElement->Attribute("name") ? rootElement->Attribute("name") : "root");
    core::objectmodel::BaseObjectDescription desc;
    for (const tinyxml2::XMLAttribute* a = rootElement->FirstAttribute(); a; a = a->Next())
        desc.setAttribute(a->Name(), a->Value());
    root->parse(&desc);
    // Objects that cannot be created are logged by buildNode and do not reject the scene; null is
    // kept for an unusable document.
    buildNode(rootElement, root.get(), source);
    return root;
}
} // namespace

// The comparison is exact against a lower-case extension without dot, so getExtensions has to list
// them in that form.
bool SceneLoader::canLoadFileName(const std::string& filename) const
{
    const std::string ext = extensionOf(filename);
    for (const std::string& e : getExtensions())
        if (e == ext)
            return true;
    return false;
}

SceneLoaderFactory* SceneLoaderFactory::getInstance()
{
    // Built on first use, so loaders can register even while static objects of other libraries are
    // being initialised.
    static SceneLoaderFactory f;
    return &f;
}

SceneLoader* SceneLoaderFactory::getEntryFileName(const std::string& filename) const
{
    // Searched from the latest back, so a loader added later takes precedence for an extension
    // that several handle.
    for (auto it = m_loaders.rbegin(); it != m_loaders.rend(); ++it)
        if ((*it)->canLoadFileName(filename))
            return it->get();
    return nullptr;
}

SceneLoader* SceneLoaderFactory::addEntry(std::unique_ptr<SceneLoader> loader)
{
    m_loaders.push_back(std::move(loader));
    // The pointer stays valid as the list grows, because the vector moves the owning pointers and
    // not the loaders.
    return m_loaders.back().get();
}

std::vector<SceneLoader*> SceneLoaderFactory::getEntries() const
{
    std::vector<SceneLoader*> r;
    for (const auto& l : m_loaders)
        r.push_back(l.get());
    return r;
}

Node::SPtr SceneLoaderXML::load(const std::string& filename)
{
    tinyxml2::XMLDocument doc;
    doc.LoadFile(filename.c_str());
    return buildGraph(doc, filename);
}

Node::SPtr SceneLoaderXML::loadFromMemory(const std::string& xml, const std::string& sourceName)
{
    tinyxml2::XMLDocument doc;
    doc.Parse(xml.c_str(), xml.size());
    return buildGraph(doc, sourceName);
}

} // namespace simulation
} // namespace sofa
