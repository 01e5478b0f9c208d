// Metadata elements shared by the native model file and the metadata (model-rules) file.
#include <cmath>
#include <stdexcept>

#include "korpo/AtomicFile.h"
#include "korpo/FEModel.h"
#include "korpo/Metadata.h"
#include "korpo/XmlUtil.h"

using tinyxml2::XMLElement;

namespace morva {
namespace korpo {

namespace {

// Used only in the error text for a joint's dof attribute, where it tells the user which axis each
// of the six flags stands for, in the order they are read.
const char* const dofNames = "tx ty tz rx ry rz";

// Fills the three group lists that entities and generic metadata have in common. The children are
// looked up by name, so their order in the file does not matter, and an absent one reaches
// xml::ids as a null pointer.
void readGroups(ElementSetMetadata& s, const XMLElement* e, const std::string& where)
{
    s.set_groupElement1D(xml::ids(e->FirstChildElement("groups1D"), where));
    s.set_groupElement2D(xml::ids(e->FirstChildElement("groups2D"), where));
    s.set_groupElement3D(xml::ids(e->FirstChildElement("groups3D"), where));
}

// Counterpart of readGroups. The three child names must stay the same in both functions, or a
// saved record would lose its groups on the next read.
void writeGroups(const ElementSetMetadata& s, XMLElement* e)
{
    xml::childText(e, "groups1D", xml::join(s.get_groupElement1D()));
    xml::childText(e, "groups2D", xml::join(s.get_groupElement2D()));
    xml::childText(e, "groups3D", xml::join(s.get_groupElement3D()));
}

// NaN stands for "not set". Leaving the attribute out lets parseXml restore the same state,
// because its default for these attributes is NaN as well.
void setOptional(XMLElement* e, const char* name, double v)
{
    if (!std::isnan(v))
        e->SetAttribute(name, xml::num(v).c_str());
}

// Stores a copy of a record under its own name. The name is the map key, so an empty one is
// refused, and a later record of the same name replaces the earlier one: of two entities called
// "Femur" the second remains, with its own groups and none of the first's.
template <class M, class R>
void put(M& map, const R& r, const std::string& where, const XMLElement* e)
{
    if (r.name().empty())
        xml::fail(where, e, "has an empty name");
    map[r.name()] = r;
}

} // namespace

// Walks the direct children of parent once and branches on the tag name. Records are added to what
// this object already holds, so an error halfway leaves the earlier elements stored; a caller that
// must not end up half changed parses into a separate Metadata, as importMetadata does. An element
// switched off in sel is skipped before its attributes are read, so mistakes inside it go
// unreported.
void Metadata::parseXml(const XMLElement* parent, const MetadataSelection& sel, const std::string& where)
{
    for (const XMLElement* e = parent->FirstChildElement(); e; e = e->NextSiblingElement()) {
        const std::string tag = e->Name();
        if (tag == "units") {
            // The exception from strToUnit carries only its own message, so it is passed on
            // through xml::fail together with the file and the element. An attribute that is left
            // out keeps the unit this object already has.
            try {
                if (e->Attribute("length"))
                    m_length = units::UnitTraits<units::Length>::strToUnit(e->Attribute("length"));
                if (e->Attribute("mass"))
                    m_mass = units::UnitTraits<units::Mass>::strToUnit(e->Attribute("mass"));
                if (e->Attribute("age"))
                    m_age = units::UnitTraits<units::Age>::strToUnit(e->Attribute("age"));
            } catch (const std::invalid_argument& ex) {
                xml::fail(where, e, ex.what());
            }
        } else if (tag == "anthropometry") {
            if (!sel.anthropometry)
                continue;
            // -1 is "not known"; other negative values are no measures (and a write would drop them)
            auto measure = [&](const char* name) {
                const double v = xml::numberAttr(e, name, -1, where);
                // Written as the negation of the valid cases so that NaN is refused too, since NaN
                // >= 0 and NaN == -1 are both false. 0, 72.5 and -1 pass, while -3 fails.
                if (!(v >= 0 || v == -1))
                    xml::fail(where, e, std::string("has a ") + name + " that is neither a measure nor -1");
                return v;
            };
            m_anthropometry.age = measure("age");
            m_anthropometry.weight = measure("weight");
            m_anthropometry.height = measure("height");
        } else if (tag == "gravity") {
            // Gravity, like the units, has no switch in the selection and is read whenever the
            // element is present.
            setGravity(Eigen::Vector3d(xml::number(xml::attr(e, "x", where), where, e, "x"),
                                       xml::number(xml::attr(e, "y", where), where, e, "y"),
                                       xml::number(xml::attr(e, "z", where), where, e, "z")));
        } else if (tag == "entity") {
            if (!sel.entity)
                continue;
            // put stores a copy, so the record has to be complete before it is handed over;
            // anything set afterwards would not reach the map. The branches below follow the same
            // order.
            Entity ent(xml::attr(e, "name", where));
            readGroups(ent, e, where);
            put(m_entities, ent, where, e);
        } else if (tag == "genericmetadata") {
            if (!sel.genericmetadata)
                continue;
            GenericMetadata g(xml::attr(e, "name", where));
            readGroups(g, e, where);
            g.set_groupNode(xml::ids(e->FirstChildElement("groupNodes"), where));
            put(m_generic, g, where, e);
        } else if (tag == "landmark") {
            if (!sel.landmark)
                continue;
            const std::string type = xml::attr(e, "type", where, false);
            // Checked ahead of strToType so that an unknown word is reported with its place in the
            // file. A missing type is allowed and is left to strToType as an empty string.
            if (!type.empty() && type != "POINT" && type != "SPHERE" && type != "BARYCENTER")
                xml::fail(where, e, "has an unknown type \"" + type + "\"");
            Landmark l(xml::attr(e, "name", where), Landmark::strToType(type));
            l.setNodes(xml::ids(e->FirstChildElement("nodes"), where));
            l.setGroupNodes(xml::ids(e->FirstChildElement("groupNodes"), where));
            put(m_landmarks, l, where, e);
        } else if (tag == "joint") {
            if (!sel.joint)
                continue;
            EntityJoint j(xml::attr(e, "name", where));
            const std::string kind = xml::attr(e, "constrainedDof", where, false);
            if (!kind.empty() && kind != "HARD" && kind != "SOFT")
                xml::fail(where, e, "has an unknown constrainedDof \"" + kind + "\"");
            // A missing constrainedDof counts as HARD; the test above has already refused
            // everything but the two known words.
            j.constrainedDofType = kind == "SOFT" ? EntityJoint::SOFT : EntityJoint::HARD;
            j.setEntity1(xml::attr(e, "entity1", where));
            j.setEntity2(xml::attr(e, "entity2", where));
            j.entity1FrameId = xml::idAttr(e, "frame1", where, false);
            j.entity2FrameId = xml::idAttr(e, "frame2", where, false);
            // Without the attribute the joint keeps the flags it was constructed with. Any
            // non-zero number counts as true, so "1 1 1 0 0 0" sets tx, ty and tz. A seventh value
            // is an error, caught by the check after the loop.
            if (const char* dof = e->Attribute("dof")) {
                TextScanner s(dof, xml::at(where, e));
                for (int k = 0; k < 6; ++k)
                    j.dof[std::size_t(k)] = s.id("dof flag") != 0;
                if (s.more())
                    xml::fail(where, e, std::string("needs six dof flags (") + dofNames + ")");
            }
            put(m_joints, j, where, e);
        } else if (tag == "anatomicalJoint") {
            if (!sel.anatomicalJoint)
                continue;
            AnatomicalJoint a(xml::attr(e, "name", where));
            a.entityJoint = xml::attr(e, "entityJoint", where, false);
            put(m_anatomicalJoints, a, where, e);
        } else if (tag == "contact") {
            if (!sel.contact)
                continue;
            Contact c(xml::attr(e, "name", where));
            const std::string type = xml::attr(e, "type", where, false);
            c.type = CONTACT_NOTYPE;
            for (int k = 0; k < 3; ++k)
                if (type == ContactTypeNames[k])
                    c.type = ContactType(k);
            c.entity1 = xml::attr(e, "entity1", where, false);
            c.entity2 = xml::attr(e, "entity2", where, false);
            c.thickness = xml::numberAttr(e, "thickness", 0.0, where);
            put(m_contacts, c, where, e);
        } else if (tag == "controlPoint") {
            if (!sel.controlpoint)
                continue;
            InteractionControlPoint cp(xml::attr(e, "name", where), xml::ids(e->FirstChildElement("nodes"), where));
            const std::string role = xml::attr(e, "role", where, false);
            if (!role.empty() && role != "NONE" && role != "SOURCE" && role != "TARGET")
                xml::fail(where, e, "has an unknown role \"" + role + "\"");
            cp.setControlPointRole(InteractionControlPoint::strToRole(role));
            // NaN marks a global value as not given. A number such as 0 could not do that, because
            // it may be a real setting; setOptional relies on the same marker when writing.
            const double nan = std::numeric_limits<double>::quiet_NaN();
            cp.setGlobalAssociationBones(xml::numberAttr(e, "globalBone", nan, where));
            cp.setGlobalAssociationSkin(xml::numberAttr(e, "globalSkin", nan, where));
            cp.setGlobalWeight(xml::numberAttr(e, "globalWeight", nan, where));
            const std::vector<double> pts = xml::numbers(e->FirstChildElement("points"), where);
            // The points come as one flat list of x y z triples. Six numbers give two points,
            // seven are refused; without this check the loop below would read past the end of the
            // list.
            if (pts.size() % 3)
                xml::fail(where, e, "has a point list whose length is not a multiple of 3");
            for (std::size_t i = 0; i < pts.size(); i += 3)
                cp.getControlPt3dCont().emplace_back(pts[i], pts[i + 1], pts[i + 2]);
            cp.setAssociation(xml::numbers(e->FirstChildElement("bones"), where),
                              xml::numbers(e->FirstChildElement("skin"), where));
            cp.setWeights(xml::numbers(e->FirstChildElement("weights"), where));
            put(m_controlPoints, cp, where, e);
        } else if (tag == "korpoParameter") {
            if (!sel.korpoParameter)
                continue;
            KorpoParameter p(xml::attr(e, "name", where));
            p.setSource(xml::attr(e, "source", where));
            p.setParameterIds(xml::ids(e->FirstChildElement("ids"), where));
            put(m_korpoParameters, p, where, e);
        } else if (tag == "source") {
            // handled by the model readers
        } else {
            // Unknown tags are errors, so a misspelled element is reported instead of silently
            // missing from the model. A new kind of metadata needs a branch above before any file
            // may contain it.
            xml::fail(where, e, "is not a metadata element");
        }
    }
}

// Appends the selected metadata to parent in the form parseXml reads. Tag and attribute names are
// repeated in both methods and have to be changed together.
void Metadata::serializeXml(XMLElement* parent, const MetadataSelection& sel) const
{
    // Written whatever the selection is, since the lengths, masses and ages that follow mean
    // nothing without their units, and importMetadata converts from them.
    XMLElement* u = parent->InsertNewChildElement("units");
    u->SetAttribute("length", units::UnitTraits<units::Length>::unitToStr(m_length).c_str());
    u->SetAttribute("mass", units::UnitTraits<units::Mass>::unitToStr(m_mass).c_str());
    u->SetAttribute("age", units::UnitTraits<units::Age>::unitToStr(m_age).c_str());
    if (sel.anthropometry && m_anthropometry.isDefined()) {
        XMLElement* a = parent->InsertNewChildElement("anthropometry");
        // Each measure is tested by itself, so a known height can be written without an age. The
        // omitted ones come back from parseXml as -1, the "not known" value.
        if (m_anthropometry.age >= 0)
            a->SetAttribute("age", xml::num(m_anthropometry.age).c_str());
        if (m_anthropometry.weight >= 0)
            a->SetAttribute("weight", xml::num(m_anthropometry.weight).c_str());
        if (m_anthropometry.height >= 0)
            a->SetAttribute("height", xml::num(m_anthropometry.height).c_str());
    }
    // The flag is needed because a zero vector is a possible gravity and could not be told apart
    // from "never set".
    if (m_gravityDefined) {
        XMLElement* g = parent->InsertNewChildElement("gravity");
        g->SetAttribute("x", xml::num(m_gravity.x()).c_str());
        g->SetAttribute("y", xml::num(m_gravity.y()).c_str());
        g->SetAttribute("z", xml::num(m_gravity.z()).c_str());
    }
    if (sel.entity)
        for (const auto& it : m_entities) {
            XMLElement* e = parent->InsertNewChildElement("entity");
            e->SetAttribute("name", it.first.c_str());
            writeGroups(it.second, e);
        }
    if (sel.landmark)
        for (const auto& it : m_landmarks) {
            XMLElement* e = parent->InsertNewChildElement("landmark");
            e->SetAttribute("name", it.first.c_str());
            e->SetAttribute("type", Landmark::typeToStr(it.second.type));
            xml::childText(e, "nodes", xml::join(it.second.get_node()));
            xml::childText(e, "groupNodes", xml::join(it.second.get_groupNode()));
        }
    if (sel.genericmetadata)
        for (const auto& it : m_generic) {
            XMLElement* e = parent->InsertNewChildElement("genericmetadata");
            e->SetAttribute("name", it.first.c_str());
            writeGroups(it.second, e);
            xml::childText(e, "groupNodes", xml::join(it.second.get_groupNode()));
        }
    if (sel.contact)
        for (const auto& it : m_contacts) {
            XMLElement* e = parent->InsertNewChildElement("contact");
            e->SetAttribute("name", it.first.c_str());
            e->SetAttribute("type", ContactTypeNames[it.second.type]);
            // An empty name is left out rather than written as an empty attribute; parseXml treats
            // both entity attributes of a contact as optional.
            if (!it.second.entity1.empty())
                e->SetAttribute("entity1", it.second.entity1.c_str());
            if (!it.second.entity2.empty())
                e->SetAttribute("entity2", it.second.entity2.c_str());
            e->SetAttribute("thickness", xml::num(it.second.thickness).c_str());
        }
    if (sel.joint)
        for (const auto& it : m_joints) {
            const EntityJoint& j = it.second;
            XMLElement* e = parent->InsertNewChildElement("joint");
            e->SetAttribute("name", it.first.c_str());
            e->SetAttribute("constrainedDof", j.constrainedDofType == EntityJoint::SOFT ? "SOFT" : "HARD");
            e->SetAttribute("entity1", j.getEntity1().c_str());
            e->SetAttribute("entity2", j.getEntity2().c_str());
            e->SetAttribute("frame1", j.entity1FrameId);
            e->SetAttribute("frame2", j.entity2FrameId);
            // Builds the six flags with single blanks between them: the first is added to an empty
            // string without a blank, the others with one, giving for example "1 0 0 0 0 1".
            std::string dof;
            for (bool b : j.dof)
                dof += dof.empty() ? (b ? "1" : "0") : (b ? " 1" : " 0");
            e->SetAttribute("dof", dof.c_str());
        }
    if (sel.anatomicalJoint)
        for (const auto& it : m_anatomicalJoints) {
            XMLElement* e = parent->InsertNewChildElement("anatomicalJoint");
            e->SetAttribute("name", it.first.c_str());
            if (!it.second.entityJoint.empty())
                e->SetAttribute("entityJoint", it.second.entityJoint.c_str());
        }
    if (sel.controlpoint)
        for (const auto& it : m_controlPoints) {
            const InteractionControlPoint& cp = it.second;
            XMLElement* e = parent->InsertNewChildElement("controlPoint");
            e->SetAttribute("name", it.first.c_str());
            e->SetAttribute("role", cp.getControlPointRoleStr().c_str());
            setOptional(e, "globalBone", cp.getGlobalAssociationBones());
            setOptional(e, "globalSkin", cp.getGlobalAssociationSkin());
            setOptional(e, "globalWeight", cp.getGlobalWeight());
            xml::childText(e, "nodes", xml::join(cp.getGroupNodeId()));
            // Flattens the points to the plain number list that parseXml cuts into threes again:
            // (1,2,3) and (4,5,6) become 1 2 3 4 5 6. The coordinate order must match on both
            // sides.
            std::vector<double> pts;
            for (const auto& p : cp.getControlPt3dCont())
                pts.insert(pts.end(), {p.x(), p.y(), p.z()});
            xml::childText(e, "points", xml::join(pts));
            xml::childText(e, "bones", xml::join(cp.getAssociationBones()));
            xml::childText(e, "skin", xml::join(cp.getAssociationSkin()));
            xml::childText(e, "weights", xml::join(cp.getWeight()));
        }
    if (sel.korpoParameter)
        for (const auto& it : m_korpoParameters) {
            XMLElement* e = parent->InsertNewChildElement("korpoParameter");
            e->SetAttribute("name", it.first.c_str());
            e->SetAttribute("source", it.second.source().c_str());
            xml::childText(e, "ids", xml::join(it.second.parameterIds()));
        }
}

// Looks up ids held by the metadata in fem and throws std::runtime_error at the first one that
// does not exist, naming its owner and the id. Nothing is changed, so it can be run on a candidate
// object before that object is put to use.
void Metadata::checkReferences(const FEModel& fem, const std::string& where) const
{
    // Always throws, so the helpers below need no return value, and a loop ends at its first
    // unknown id.
    auto bad = [&](const std::string& what) { throw std::runtime_error(where + ": " + what); };
    auto groups = [&](const std::string& owner, const ElementSetMetadata& s) {
        for (Id g : s.get_groupElement1D())
            if (!fem.get<GroupElements1D>(g))
                bad(owner + " names an unknown 1D element group " + std::to_string(g));
        for (Id g : s.get_groupElement2D())
            if (!fem.get<GroupElements2D>(g))
                bad(owner + " names an unknown 2D element group " + std::to_string(g));
        for (Id g : s.get_groupElement3D())
            if (!fem.get<GroupElements3D>(g))
                bad(owner + " names an unknown 3D element group " + std::to_string(g));
    };
    auto nodes = [&](const std::string& owner, const VId& ids) {
        for (Id n : ids)
            if (!fem.get<Node>(n))
                bad(owner + " names an unknown node " + std::to_string(n));
    };
    auto nodeGroups = [&](const std::string& owner, const VId& ids) {
        for (Id g : ids)
            if (!fem.get<GroupNode>(g))
                bad(owner + " names an unknown node group " + std::to_string(g));
    };
    for (const auto& e : m_entities)
        groups("entity " + e.first, e.second);
    for (const auto& g : m_generic) {
        groups("generic metadata " + g.first, g.second);
        nodeGroups("generic metadata " + g.first, g.second.get_groupNode());
    }
    for (const auto& l : m_landmarks) {
        nodes("landmark " + l.first, l.second.get_node());
        nodeGroups("landmark " + l.first, l.second.get_groupNode());
    }
    // Frame id 0 means that the joint has no frame on that side, so it is not looked up. With
    // frames 0 and 12, only 12 must exist in the model.
    for (const auto& j : m_joints)
        for (Id f : {j.second.entity1FrameId, j.second.entity2FrameId})
            if (f != 0 && !fem.get<FEFrame>(f))
                bad("joint " + j.first + " names an unknown frame " + std::to_string(f));
    for (const auto& c : m_controlPoints)
        nodes("control point set " + c.first, c.second.getGroupNodeId());
    for (const auto& p : m_korpoParameters)
        for (Id id : p.second.parameterIds())
            if (!fem.get<FEModelParameter>(id))
                bad("parameter description " + p.first + " names an unknown parameter " + std::to_string(id));
}

void Metadata::importMetadata(const std::string& file, const FEModel& fem, bool a, bool e, bool l, bool g, bool c,
                              bool j, bool aj, bool cp, bool kp)
{
    // The flags are passed by position, so their order here must follow the order of the members
    // of MetadataSelection. As all of them are bool, a swapped pair would compile without
    // complaint.
    importMetadata(file, fem, MetadataSelection{a, e, l, g, c, j, aj, cp, kp});
}

// Merges the selected records of a metadata file into this object, all or nothing. The file is
// parsed into a separate object, its values are brought to the model's units, the result is merged
// into a copy and checked against fem, and only then does the copy replace this object. An
// exception at any earlier step leaves the metadata as it was.
void Metadata::importMetadata(const std::string& file, const FEModel& fem, const MetadataSelection& sel)
{
    tinyxml2::XMLDocument doc;
    xml::load(doc, file);
    const XMLElement* root = xml::root(doc, file, "ModelRules");
    Metadata read;
    read.parseXml(root, sel, file);

    // The model keeps its units (its coordinates are in them): the values of the file that
    // carry units are brought from the file's units into the model's.
    const double f = units::convert(1.0, read.m_length, m_length);
    for (auto& cp : read.m_controlPoints)
        for (auto& p : cp.second.getControlPt3dCont())
            p *= f;
    Anthropometry& a = read.m_anthropometry;
    // The tests for >= 0 keep the "not known" value -1 out of the conversion; scaled by 0.001 it
    // would turn into -0.001 and no longer be that marker.
    if (a.height >= 0)
        a.height *= f;
    if (a.weight >= 0)
        a.weight = units::convert(a.weight, read.m_mass, m_mass);
    if (a.age >= 0)
        a.age = units::convert(a.age, read.m_age, m_age);

    Metadata updated(*this);
    // Moves each record over the one of the same name, if there is one. Records of the model that
    // the file does not mention stay as they are.
    auto take = [](auto& from, auto& to) {
        for (auto& r : from)
            to[r.first] = std::move(r.second);
    };
    take(read.m_entities, updated.m_entities);
    take(read.m_landmarks, updated.m_landmarks);
    take(read.m_generic, updated.m_generic);
    take(read.m_joints, updated.m_joints);
    take(read.m_anatomicalJoints, updated.m_anatomicalJoints);
    take(read.m_contacts, updated.m_contacts);
    take(read.m_controlPoints, updated.m_controlPoints);
    take(read.m_korpoParameters, updated.m_korpoParameters);
    // Whether the element exists has to be asked of the document, because read holds an
    // Anthropometry in any case and would otherwise overwrite the model's values with unknowns.
    // The three measures are replaced together: an element with only a height makes age and weight
    // unknown.
    if (sel.anthropometry && root->FirstChildElement("anthropometry"))
        updated.m_anthropometry = a;
    // Gravity is a length per time squared, so it scales with the length factor: -9810 in
    // millimetres becomes -9.81 in metres.
    if (read.m_gravityDefined)
        updated.setGravity(read.m_gravity * f);
    // Checks the merged result, so records the model already had are tested along with the new
    // ones. It has to come before the assignment, which cannot be undone.
    updated.checkReferences(fem, file);
    *this = std::move(updated);
}

void Metadata::exportMetadata(const std::string& file, const FEModel& fem, bool a, bool e, bool l, bool g, bool c,
                              bool j, bool cp, bool kp) const
{
    // There is no separate flag for anatomical joints here: j is passed twice and switches them
    // together with the joints, unlike in importMetadata, which takes aj.
    exportMetadata(file, fem, MetadataSelection{a, e, l, g, c, j, j, cp, kp});
}

void Metadata::exportMetadata(const std::string& file, const FEModel&, const MetadataSelection& sel) const
{
    tinyxml2::XMLDocument doc;
    XMLElement* root = xml::newDocument(doc, "ModelRules", "ModelRules.dtd");
    root->SetAttribute("version", "1.0");
    serializeXml(root, sel);
    // The document is turned into text completely before the file is touched.
    writeFileAtomically(file, xml::print(doc));
}

} // namespace korpo
} // namespace morva
