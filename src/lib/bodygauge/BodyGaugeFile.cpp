// The model file: reader, writer, the import report and the checks of a loaded model.
#include "bodygauge/BodyGauge.h"

#include "bodygauge/AnthropoBodyDimension.h"
#include "bodygauge/AnthropoBodySection.h"
#include "bodygauge/AnthropoBodySegment.h"
#include "bodygauge/XmlText.h"

#include "korpo/AtomicFile.h"
#include "korpo/XmlUtil.h"

#include <tinyxml2.h>

#include <stdexcept>
#include <vector>

namespace morva::anthropometricmodel {

// Replaces the current content. The component elements are read before the tree, because the tree
// names its nodes and getAnthropoComponent throws for a name that is not registered. Without an
// anthropometricModel child the gauge is simply left empty.
void BodyGauge::parseXml(const tinyxml2::XMLElement* element, BodyGauge& model)
{
    clearBodyGauge();
    const tinyxml2::XMLElement* root = element->FirstChildElement("anthropometricModel");
    if (!root)
        return;
    for (const tinyxml2::XMLElement* e = root->FirstChildElement("anthropoComponent"); e;
         e = e->NextSiblingElement("anthropoComponent")) {
        const char* type = e->Attribute("type");
        if (!type)
            throw std::runtime_error("An anthropoComponent element has no type");
        // Two elements with the same name and kind are read into one object, since
        // addAnthropoComponent returns the existing one.
        addAnthropoComponent(type, xml::childText(e, "name"))->parseXml(e, model);
    }
    if (const tinyxml2::XMLElement* tree = root->FirstChildElement("anthropoTree")) {
        for (const tinyxml2::XMLElement* e = tree->FirstChildElement("node"); e; e = e->NextSiblingElement("node")) {
            const std::string name = xml::childText(e, "name");
            model.getAnthropoComponent(name)->parseXmlNode(e, model, "none");
            // Nodes directly under anthropoTree are the roots; those nested deeper are left to
            // parseXmlNode.
            m_rootNames.insert(name);
        }
    }
    if (!m_dimensions.empty())
        checkDimensions();
}

// Gathers the problems of all dimensions before throwing, so one import reports them together. The
// gauge is emptied first, so a caller that catches the error does not keep a model with broken
// references.
void BodyGauge::checkDimensions()
{
    std::map<std::string, std::vector<std::string>> incompatible, undefinedComponents;
    std::map<std::string, std::string> undefinedReferences;
    auto known = [&](const std::string& name) { return m_sectionNames.count(name) || m_segmentNames.count(name); };
    // True only if the name is registered as the other kind: a section under a segment type
    // dimension, or a segment under a section type one. An unregistered name gives false and is
    // reported as undefined only.
    auto wrongKind = [&](bool segmentType, const std::string& name) {
        return segmentType ? m_sectionNames.count(name) != 0 : m_segmentNames.count(name) != 0;
    };
    for (const auto& entry : m_dimensions) {
        const AnthropoBodyDimension& d = *entry.second;
        const std::string reference = d.getReferenceAnthropoComponent();
        const bool segmentType = isSegmentDimensionType(d.getType());
        if (!reference.empty()) {
            if (!known(reference))
                undefinedReferences[entry.first] = reference;
            if (wrongKind(segmentType, reference))
                incompatible[entry.first].push_back(reference);
        }
        for (const auto& weighted : d.sortedComponents()) {
            const std::string& name = weighted.first->name();
            if (!known(name))
                undefinedComponents[entry.first].push_back(name);
            // The kind of the weighted components is tested only when the dimension has a
            // reference component.
            if (!reference.empty() && wrongKind(segmentType, name))
                incompatible[entry.first].push_back(name);
        }
    }
    if (incompatible.empty() && undefinedReferences.empty() && undefinedComponents.empty())
        return;
    std::string report = "Error while importing Scalable Model file: \n";
    for (const auto& entry : incompatible)
        for (const std::string& name : entry.second)
            report += "Type of Anthropometric component " + name + "is not compatible with type of " + entry.first +
                      " body dimensions.\n";
    for (const auto& entry : undefinedReferences)
        report +=
            "Anthropometric component " + entry.second + "for body dimension " + entry.first + " is not defined\n";
    for (const auto& entry : undefinedComponents)
        for (const std::string& name : entry.second)
            report += "Anthropometric component " + name + "for body dimension " + entry.first + " is not defined\n";
    clearBodyGauge();
    throw std::runtime_error(report);
}

// Writes what parseXml reads, in the order it needs: components and dimensions first, then the
// tree that refers to components by name.
void BodyGauge::serialize(tinyxml2::XMLElement* element) const
{
    tinyxml2::XMLElement* root = element->InsertNewChildElement("anthropometricModel");
    // Segments come before sections, and each group follows the name order of the map, so the same
    // model is written in the same order each time.
    for (const AnthropoComponentType kind : {SEGMENT, SECTION})
        for (const auto& entry : m_components)
            if (entry.second->type() == kind) {
                tinyxml2::XMLElement* e = root->InsertNewChildElement("anthropoComponent");
                e->SetAttribute("type", componentTypeNames.at(kind).c_str());
                entry.second->serializeXml(e);
            }
    for (const auto& entry : m_dimensions) {
        tinyxml2::XMLElement* e = root->InsertNewChildElement("anthropoComponent");
        e->SetAttribute("type", componentTypeNames.at(DIMENSION).c_str());
        entry.second->serializeXml(e);
    }
    if (m_rootNames.empty())
        return;
    tinyxml2::XMLElement* tree = root->InsertNewChildElement("anthropoTree");
    for (const std::string& name : m_rootNames) {
        // at() throws if a root name has no component, so deleting or renaming must update
        // m_rootNames too.
        const AbstractAnthropoComponentNode& node = *m_components.at(name);
        // A root name whose component got a parent since is written under that parent only:
        // written twice it would read back as a root, torn from its parent.
        if (!node.hasParent())
            node.serializeXmlNode(tree);
    }
}

// The old content is dropped before the file is opened, so a file that cannot be loaded leaves an
// empty gauge. The checks run last, on the complete model.
void BodyGauge::read(const std::string& file)
{
    clearBodyGauge();
    // Entities are decoded and white space is kept as written, so names with several spaces in a
    // row are not collapsed.
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    // A file can parse without error and still have no root element, for example one holding only
    // a declaration; ErrorStr would then have nothing to tell.
    if (document.LoadFile(file.c_str()) != tinyxml2::XML_SUCCESS || !document.RootElement())
        throw std::runtime_error("Failed to load Scalable Model file: " + file + "\n" +
                                 (document.Error() ? document.ErrorStr() : "no root element") + "\n");
    try {
        parseXml(document.RootElement(), *this);
    } catch (const xml::NumberError& e) {
        throw std::runtime_error(file + ", " + e.what()); // what was read before stays
    }
    check();
}

void BodyGauge::write(const std::string& file) const
{
    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewDeclaration());
    tinyxml2::XMLElement* root = document.NewElement("morva-anthropometricModel");
    document.InsertEndChild(root);
    // Gives the version text 1.1.0.
    root->SetAttribute("version", (std::to_string(1) + "." + std::to_string(1) + "." + std::to_string(0)).c_str());
    // The content goes into an anthropometricModel child of this root, which is where parseXml
    // looks for it.
    serialize(root);
    // Printed as korpo prints: carriage returns in names are escaped, or they would come back as line feeds.
    const std::string text = korpo::xml::print(document);
    try {
        // The text is complete before the file is touched, so an error in serialize or print
        // leaves an existing file as it was.
        korpo::writeFileAtomically(file, text);
    } catch (const std::exception& e) {
        throw std::runtime_error("Error while saving Scalable Model file: " + file + "\n" + e.what() + "\n");
    }
}

// The constraint check needs no body and is made even without one; the metadata checks are skipped
// until a model is attached. A failed check empties the gauge before it throws.
void BodyGauge::check()
{
    for (const auto& entry : m_components)
        if (!entry.second->checkComponentDimensions()) {
            // The message is built before clearing, because entry refers into the map that
            // clearBodyGauge empties.
            const std::string message = "[FAILED]  Anthropometric component " + entry.first + " is over constrained.\n";
            clearBodyGauge();
            throw std::runtime_error(message);
        }
    if (!m_model)
        return;
    try {
        for (const auto& entry : m_components)
            entry.second->checkmetadata(m_model);
        for (const auto& entry : m_dimensions)
            entry.second->checkmetadata(m_model);
    } catch (const std::runtime_error& e) {
        const std::string message = e.what();
        clearBodyGauge();
        throw std::runtime_error(message);
    }
}

} // namespace morva::anthropometricmodel
