#pragma once

#include <map>
#include <memory>
#include <string>

#include <Eigen/Core>

#include "korpo/AnatomicalJoint.h"
#include "korpo/Anthropometry.h"
#include "korpo/Contact.h"
#include "korpo/Contour.h"
#include "korpo/ContourCL.h"
#include "korpo/Entity.h"
#include "korpo/EntityJoint.h"
#include "korpo/GenericMetadata.h"
#include "korpo/InteractionControlPoint.h"
#include "korpo/KorpoParameter.h"
#include "korpo/Landmark.h"
#include "units/Units.h"

namespace tinyxml2 {
class XMLElement;
}

namespace morva {
namespace korpo {

class FEModel;

using Entities = std::map<std::string, Entity>;
using Landmarks = std::map<std::string, Landmark>;
using GenericMetadatas = std::map<std::string, GenericMetadata>;
using Joints = std::map<std::string, EntityJoint>;
using AnatomicalJoints = std::map<std::string, AnatomicalJoint>;
using Contacts = std::map<std::string, Contact>;
using InteractionControlPoints = std::map<std::string, InteractionControlPoint>;
using KorpoParameters = std::map<std::string, KorpoParameter>;

// What to read or write of a metadata file; the defaults take everything.
struct MetadataSelection
{
    bool anthropometry = true, entity = true, landmark = true, genericmetadata = true, contact = true, joint = true,
         anatomicalJoint = true, controlpoint = true, korpoParameter = true;
};

// The anatomical description of a body model. Every collection is a map keyed and ordered by
// name. Lookups by name of a record that does not exist throw std::out_of_range naming it,
// except interactionControlPoint, which answers null.
class Metadata
{
public:
    Metadata() = default;
    Metadata(const Metadata&) = default;
    Metadata& operator=(const Metadata&) = default;

    void clear();

    // --- entities
    Entities& entities() { return m_entities; }
    const Entities& entities() const { return m_entities; }
    bool hasEntity(const std::string& name) const { return m_entities.count(name) != 0; }
    Entity& entity(const std::string& name);
    const Entity& entity(const std::string& name) const;
    bool addEntity(const Entity& e);
    bool removeEntity(const std::string& name) { return m_entities.erase(name) != 0; }

    // --- landmarks
    Landmarks& landmarks() { return m_landmarks; }
    const Landmarks& landmarks() const { return m_landmarks; }
    bool hasLandmark(const std::string& name) const { return m_landmarks.count(name) != 0; }
    Landmark& landmark(const std::string& name);
    const Landmark& landmark(const std::string& name) const;
    bool addLandmark(const Landmark& l);
    bool removeLandmark(const std::string& name) { return m_landmarks.erase(name) != 0; }

    // --- generic metadata
    GenericMetadatas& genericmetadatas() { return m_generic; }
    const GenericMetadatas& genericmetadatas() const { return m_generic; }
    bool hasGenericmetadata(const std::string& name) const { return m_generic.count(name) != 0; }
    GenericMetadata& genericmetadata(const std::string& name);
    const GenericMetadata& genericmetadata(const std::string& name) const;
    bool addGenericmetadata(const GenericMetadata& g);
    bool removeGenericMetadata(const std::string& name) { return m_generic.erase(name) != 0; }

    // --- joints
    Joints& joints() { return m_joints; }
    const Joints& joints() const { return m_joints; }
    bool hasJoint(const std::string& name) const { return m_joints.count(name) != 0; }
    EntityJoint& joint(const std::string& name);
    const EntityJoint& joint(const std::string& name) const;
    bool addJoint(const EntityJoint& j);
    bool removeJoint(const std::string& name) { return m_joints.erase(name) != 0; }

    AnatomicalJoints& anatomicalJoints() { return m_anatomicalJoints; }
    const AnatomicalJoints& anatomicalJoints() const { return m_anatomicalJoints; }
    bool addAnatomicalJoint(const AnatomicalJoint& j);

    // --- contacts
    Contacts& contacts() { return m_contacts; }
    const Contacts& contacts() const { return m_contacts; }
    bool addContact(const Contact& c);

    // --- control points
    InteractionControlPoints& interactionControlPoints() { return m_controlPoints; }
    const InteractionControlPoints& interactionControlPoints() const { return m_controlPoints; }
    bool hasInteractionControlPoint(const std::string& name) const { return m_controlPoints.count(name) != 0; }
    InteractionControlPoint* interactionControlPoint(const std::string& name);
    const InteractionControlPoint* interactionControlPoint(const std::string& name) const;
    bool addInteractionControlPoint(const InteractionControlPoint& cp);
    bool removeInteractionControlPoint(const std::string& name) { return m_controlPoints.erase(name) != 0; }

    // --- scalable finite-element parameter descriptions
    KorpoParameters& korpoParameters() { return m_korpoParameters; }
    const KorpoParameters& korpoParameters() const { return m_korpoParameters; }
    bool hasKorpoParameter(const std::string& name) const { return m_korpoParameters.count(name) != 0; }
    const KorpoParameter& korpoParameter(const std::string& name) const;
    bool addKorpoParameter(const KorpoParameter& p);

    // --- subject, gravity, units
    Anthropometry& anthropometry() { return m_anthropometry; }
    const Anthropometry& anthropometry() const { return m_anthropometry; }
    bool isGravityDefined() const { return m_gravityDefined; }
    const Eigen::Vector3d& gravity() const { return m_gravity; }
    Eigen::Vector3d& gravity() { return m_gravity; }
    void setGravity(const Eigen::Vector3d& g)
    {
        m_gravity = g;
        m_gravityDefined = true;
    }
    void unsetGravity() { m_gravityDefined = false; }

    units::Length lengthUnit() const { return m_length; }
    units::Mass massUnit() const { return m_mass; }
    units::Age ageUnit() const { return m_age; }
    void setLengthUnit(units::Length u) { m_length = u; }
    void setMassUnit(units::Mass u) { m_mass = u; }
    void setAgeUnit(units::Age u) { m_age = u; }

    // --- source of an imported model: the keyword deck and its format-rules file
    // (absolute paths; empty for a model built or read natively).
    const std::string& sourceFormat() const { return m_sourceFormat; }
    const std::string& sourceModel() const { return m_sourceModel; }
    void setSourceFormat(const std::string& p) { m_sourceFormat = p; }
    void setSourceModel(const std::string& p) { m_sourceModel = p; }

    // --- contours and contour-centreline definitions (filled by the contours library)
    KORPO_contours& contours() { return m_contours; }
    const KORPO_contours& contours() const { return m_contours; }
    std::map<int, ContourPtr>& contourMap() { return m_contourMap; }
    std::shared_ptr<ContourCLbr>& contourCLRoot() { return m_contourCLRoot; }
    std::map<std::string, std::vector<std::string>>& contourCLElements() { return m_contourCLElements; }
    const std::shared_ptr<ContourCLbr>& contourCLRoot() const { return m_contourCLRoot; }
    const std::map<std::string, std::vector<std::string>>& contourCLElements() const { return m_contourCLElements; }
    // The elements the contour-centreline definitions name: element name -> texts, the first
    // text's last word being the element's kind ("Landmark", "Entity", ...).
    std::map<std::string, std::vector<std::string>>& contourCLRegister() { return m_contourCLRegister; }
    const std::map<std::string, std::vector<std::string>>& contourCLRegister() const { return m_contourCLRegister; }

    // --- files
    // Reads the selected kinds from a metadata file (".mmr", root "ModelRules"); records of the
    // file replace records of the same name. The metadata keeps its units: explicit control
    // points, anthropometry and gravity are converted from the file's units. The FE model is used to check node, group and
    // frame references. On error throws std::runtime_error naming the file and the fault and
    // leaves the metadata unchanged.
    void importMetadata(const std::string& file, const FEModel& fem, bool anthropometry, bool entity, bool landmark,
                        bool genericmetadata, bool contact, bool joint, bool anatomicalJoint, bool controlpoint,
                        bool korpoParameter);
    void importMetadata(const std::string& file, const FEModel& fem,
                        const MetadataSelection& sel = MetadataSelection());
    // Writes the selected kinds (plus units and gravity) to a metadata file, atomically.
    void exportMetadata(const std::string& file, const FEModel& fem, bool anthropometry, bool entity, bool landmark,
                        bool genericmetadata, bool contact, bool joint, bool controlpoint, bool korpoParameter) const;
    void exportMetadata(const std::string& file, const FEModel& fem,
                        const MetadataSelection& sel = MetadataSelection()) const;

    // Reads/writes the metadata elements below an XML element (shared by the ".mmd" and ".mmr"
    // files). `where` names the file in error messages.
    void parseXml(const tinyxml2::XMLElement* parent, const MetadataSelection& sel, const std::string& where);
    void serializeXml(tinyxml2::XMLElement* parent, const MetadataSelection& sel) const;

    // Checks every reference to nodes, groups and frames against the FE model; throws
    // std::runtime_error with `where` and the first fault.
    void checkReferences(const FEModel& fem, const std::string& where) const;

    // Exact comparison of every record kind, units, gravity, anthropometry and source.
    bool sameContent(const Metadata& o) const;

private:
    Entities m_entities;
    Landmarks m_landmarks;
    GenericMetadatas m_generic;
    Joints m_joints;
    AnatomicalJoints m_anatomicalJoints;
    Contacts m_contacts;
    InteractionControlPoints m_controlPoints;
    KorpoParameters m_korpoParameters;
    Anthropometry m_anthropometry;
    Eigen::Vector3d m_gravity{0, 0, 0};
    bool m_gravityDefined = false;
    units::Length m_length = units::Length::mm;
    units::Mass m_mass = units::Mass::kg;
    units::Age m_age = units::Age::year;
    std::string m_sourceFormat, m_sourceModel;
    KORPO_contours m_contours;
    std::map<int, ContourPtr> m_contourMap;
    std::shared_ptr<ContourCLbr> m_contourCLRoot;
    std::map<std::string, std::vector<std::string>> m_contourCLElements;
    std::map<std::string, std::vector<std::string>> m_contourCLRegister;
};

} // namespace korpo
} // namespace morva
