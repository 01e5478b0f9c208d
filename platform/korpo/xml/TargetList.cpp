/*
 * Holds seven kinds of target, each in a list of its own, and moves them between memory and XML.
 * Reading goes through parseTargets, which builds one target per child element and hands it to
 * add; writing goes through serializeInto, which walks the lists kind by kind. The two must agree
 * on tag and attribute names, since a file written by one is read back by the other. A faulty
 * target is skipped and described in the returned text, so callers have to look at that string: an
 * empty one means that nothing was skipped.
 */
#include "korpo/TargetList.h"

#include <cmath>
#include <stdexcept>

#include "korpo/AtomicFile.h"
#include "korpo/XmlUtil.h"

using tinyxml2::XMLElement;

namespace morva {
namespace korpo {

// Reading only adds to the lists, so a caller that wants a file to replace the present targets
// calls this first.
void TargetList::clear()
{
    fixedBone.clear();
    landmark.clear();
    joint.clear();
    frameToFrame.clear();
    anthropoDimension.clear();
    scalingParameter.clear();
    controlPoint.clear();
}

// Counts targets, not their values: a landmark with three coordinates counts once.
std::size_t TargetList::size() const
{
    return fixedBone.size() + landmark.size() + joint.size() + frameToFrame.size() + anthropoDimension.size() +
           scalingParameter.size() + controlPoint.size();
}

// The pointers refer to the elements inside the lists and own nothing; they dangle once those
// elements are removed, for instance by clear(). The order is by kind, fixed bones first and
// control points last, whatever order a file had.
std::vector<const AbstractTarget*> TargetList::all() const
{
    std::vector<const AbstractTarget*> out;
    for (const auto& t : fixedBone)
        out.push_back(&t);
    for (const auto& t : landmark)
        out.push_back(&t);
    for (const auto& t : joint)
        out.push_back(&t);
    for (const auto& t : frameToFrame)
        out.push_back(&t);
    for (const auto& t : anthropoDimension)
        out.push_back(&t);
    for (const auto& t : scalingParameter)
        out.push_back(&t);
    for (const auto& t : controlPoint)
        out.push_back(&t);
    return out;
}

// Fixed bones and scaling parameters are left out, as they are read and written without a unit.
// Anthropometric dimensions get the call whatever their kind, since a length is just one of the
// three they can hold.
void TargetList::convertToUnit(units::Length u)
{
    for (auto& t : landmark)
        t.convertToUnit(u);
    for (auto& t : joint)
        t.convertToUnit(u);
    for (auto& t : frameToFrame)
        t.convertToUnit(u);
    for (auto& t : anthropoDimension)
        t.convertToUnit(u);
    for (auto& t : controlPoint)
        t.convertToUnit(u);
}

// Dimensions are the one kind of target that can carry a mass or an age, so the other lists are
// not visited here or in the overload below.
void TargetList::convertToUnit(units::Mass u)
{
    for (auto& t : anthropoDimension)
        t.convertToUnit(u);
}

void TargetList::convertToUnit(units::Age u)
{
    for (auto& t : anthropoDimension)
        t.convertToUnit(u);
}

// Kinds are compared list by list, so how a file interleaved different kinds makes no difference.
bool TargetList::operator==(const TargetList& o) const
{
    return fixedBone == o.fixedBone && landmark == o.landmark && joint == o.joint && frameToFrame == o.frameToFrame &&
           anthropoDimension == o.anthropoDimension && scalingParameter == o.scalingParameter &&
           controlPoint == o.controlPoint;
}

namespace {

// A missing unit means millimetres. An unknown one arrives as std::invalid_argument, which is not
// a std::runtime_error: it is turned into xml::fail here because parseTargets catches runtime
// errors alone, and anything else would end the whole read instead of skipping one target.
units::Length lengthUnit(const XMLElement* e, const std::string& where)
{
    const char* u = e->Attribute("unit");
    if (!u)
        return units::Length::mm;
    try {
        return units::UnitTraits<units::Length>::strToUnit(u);
    } catch (const std::invalid_argument&) {
        xml::fail(where, e, std::string("has an unknown length unit \"") + u + "\"");
    }
}

// Targets move the model and are written back: a value that is not finite (nan, inf, or beyond the
// range of a double) refuses its target.
double finite(double v, const std::string& where, const XMLElement* e, const std::string& what, const char* text)
{
    if (!std::isfinite(v))
        xml::fail(where, e, "has the " + what + " \"" + text + "\", which is not a finite number");
    return v;
}

// The finite check runs just when the attribute is present, because its message quotes the
// attribute's text; a default is passed through as it is.
double finiteAttr(const XMLElement* e, const char* name, double dflt, const std::string& where)
{
    const double v = xml::numberAttr(e, name, dflt, where);
    return e->Attribute(name) ? finite(v, where, e, std::string("attribute ") + name, e->Attribute(name)) : v;
}

// The numbers of the element's text, all finite.
std::vector<double> finiteNumbers(const XMLElement* e, const std::string& where)
{
    std::vector<double> out = xml::numbers(e, where);
    // The scan finds the offending entry so that the message can give its position, counted from
    // 1: a nan at index 2 is reported as "number 3". The text quoted is the parsed value printed
    // again, as the original words are no longer at hand.
    for (std::size_t i = 0; i < out.size(); ++i)
        if (!std::isfinite(out[i]))
            finite(out[i], where, e, "number " + std::to_string(i + 1), std::to_string(out[i]).c_str());
    return out;
}

// Reads the <value> children into a map from index to number. With `axes` the key may be an axis
// name or an index from 0 to 2; without it, an index from 0 to 5. Indices that are not given stay
// out of the map, and a repeated index keeps the last value.
TargetValueMap values(const XMLElement* e, const char* key, bool axes, const std::string& where)
{
    TargetValueMap out;
    for (const XMLElement* v = e->FirstChildElement("value"); v; v = v->NextSiblingElement("value")) {
        const std::string k = xml::attr(v, key, where);
        unsigned index = 0;
        auto a = AxisIndex.find(k);
        if (axes && a != AxisIndex.end())
            index = unsigned(a->second);
        else {
            TextScanner s(k.c_str(), xml::at(where, v));
            index = s.id(key);
        }
        // The limit depends on the kind: index 3 is refused for an axis but accepted for a degree
        // of freedom, where 6 is the first one refused.
        if (index > (axes ? 2u : 5u))
            xml::fail(where, v, std::string("has ") + key + " " + k + " out of range");
        // GetText gives null for an empty element, so this has to come before the text is parsed.
        if (!v->GetText())
            xml::fail(where, v, "has no value");
        out[index] = finite(xml::number(v->GetText(), where, v, "value"), where, v, "value", v->GetText());
    }
    return out;
}

// Inverse of values(): an axis index below 3 is written by name, anything else as a number, and
// values() accepts both forms.
void putValues(XMLElement* e, const TargetValueMap& m, const char* key, bool axes)
{
    for (const auto& v : m) {
        XMLElement* c = e->InsertNewChildElement("value");
        if (axes && v.first < 3)
            c->SetAttribute(key, AxisNames[v.first]);
        else
            c->SetAttribute(key, v.first);
        c->SetText(xml::num(v.second).c_str());
    }
}

} // namespace

// Each target is filled completely before add, so a fault halfway leaves no partial target in the
// list, and the loop goes on with the next element. An unknown tag is handled the same way.
std::string TargetList::parseTargets(const XMLElement* targets, const std::string& where)
{
    std::string problems;
    for (const XMLElement* e = targets->FirstChildElement(); e; e = e->NextSiblingElement()) {
        const std::string tag = e->Name();
        // Declared outside the try block so that the handler can still name the target; it stays
        // empty when the name itself was missing or empty.
        std::string name;
        try {
            name = xml::attr(e, "name", where);
            if (name.empty())
                xml::fail(where, e, "has an empty name");
            if (tag == "fixedBone") {
                add(FixedBoneTarget(name, xml::attr(e, "bone", where)));
            } else if (tag == "landmark") {
                LandmarkTarget t(name);
                t.setLengthUnit(lengthUnit(e, where));
                t.setValue(values(e, "axis", true, where));
                t.setKrigingUseBone(finiteAttr(e, "useBone", 1.0, where));
                t.setKrigingUseSkin(finiteAttr(e, "useSkin", 0.0, where));
                add(t);
            } else if (tag == "joint") {
                JointTarget t(name, xml::attr(e, "joint", where));
                t.setLengthUnit(lengthUnit(e, where));
                t.setValue(values(e, "dof", false, where));
                add(t);
            } else if (tag == "frameToFrame") {
                FrameToFrameTarget t(name);
                t.frameSource = xml::attr(e, "frameSource", where);
                t.frameTarget = xml::attr(e, "frameTarget", where);
                t.setLengthUnit(lengthUnit(e, where));
                t.setValue(values(e, "dof", false, where));
                add(t);
            } else if (tag == "anthropoDimension") {
                AnthropometricDimensionTarget t(name);
                const std::string unit = xml::attr(e, "unit", where, false);
                // The unit's spelling decides whether the dimension is a length, a mass or an age.
                // Without a unit the target keeps the kind and unit it was constructed with.
                if (!unit.empty()) {
                    bool known = false;
                    for (auto u : units::UnitTraits<units::Length>::all())
                        if (units::UnitTraits<units::Length>::unitToStr(u) == unit) {
                            t.kind = AnthropometricDimensionTarget::LENGTH;
                            t.setLengthUnit(u);
                            known = true;
                        }
                    for (auto u : units::UnitTraits<units::Mass>::all())
                        if (units::UnitTraits<units::Mass>::unitToStr(u) == unit) {
                            t.kind = AnthropometricDimensionTarget::MASS;
                            t.massUnit = u;
                            known = true;
                        }
                    for (auto u : units::UnitTraits<units::Age>::all())
                        if (units::UnitTraits<units::Age>::unitToStr(u) == unit) {
                            t.kind = AnthropometricDimensionTarget::AGE;
                            t.ageUnit = u;
                            known = true;
                        }
                    if (!known)
                        xml::fail(where, e, "has an unknown unit \"" + unit + "\"");
                }
                // -1, like a missing attribute, means not given.
                t.setAbsoluteValue(finiteAttr(e, "absolute", -1.0, where));
                t.setRelativeValue(finiteAttr(e, "relative", -1.0, where));
                add(t);
            } else if (tag == "scalingParameter") {
                ScalingParameterTarget t(name);
                t.setValue(finiteNumbers(e, where));
                add(t);
            } else if (tag == "controlPoint") {
                ControlPoint t(name);
                t.setSubsetName(xml::attr(e, "subset", where, false));
                t.setLengthUnit(lengthUnit(e, where));
                const std::vector<double> v = finiteNumbers(e, where);
                // Checked before the loop, which reads v[i + 2] and would run past the end
                // otherwise: 6 numbers give two points, 7 refuse the target.
                if (v.size() % 3)
                    xml::fail(where, e, "has a point list whose length is not a multiple of 3");
                for (std::size_t i = 0; i < v.size(); i += 3)
                    t.getValue().emplace_back(v[i], v[i + 1], v[i + 2]);
                add(t);
            } else {
                xml::fail(where, e, "is not a kind of target");
            }
        } catch (const std::runtime_error& ex) {
            // Adds one line per skipped target: the fault, then for example `; target "knee"
            // skipped`, or `; target skipped` when no name was read.
            problems +=
                std::string(ex.what()) + (name.empty() ? "; target" : "; target \"" + name + "\"") + " skipped\n";
        }
    }
    return problems;
}

// Accepts either a <targets> element or a parent holding any number of them, whose targets are all
// gathered. A null element, like a parent without <targets>, adds nothing and reports no problem.
std::string TargetList::parseXml(const XMLElement* element)
{
    if (!element)
        return std::string();
    const std::string where = "targets";
    if (std::string(element->Name()) == "targets")
        return parseTargets(element, where);
    std::string problems;
    for (const XMLElement* t = element->FirstChildElement("targets"); t; t = t->NextSiblingElement("targets"))
        problems += parseTargets(t, where);
    return problems;
}

// Two kinds of failure reach the caller differently: exceptions from loading the document or
// finding its root pass through, while faults in single targets come back as text.
std::string TargetList::read(const std::string& file)
{
    tinyxml2::XMLDocument doc;
    xml::load(doc, file);
    const XMLElement* root = xml::root(doc, file, "targets");
    return parseTargets(root, file);
}

// Every call appends another <targets> child to the parent; it does not replace an earlier one.
void TargetList::serializeXml(XMLElement* parent) const
{
    serializeInto(parent->InsertNewChildElement("targets"));
}

void TargetList::serializeInto(XMLElement* r) const
{
    // Serves the kinds whose unit is a length; dimensions write unitName() instead, as theirs may
    // be a mass or an age.
    auto unit = [](XMLElement* e, const AbstractTarget& t) {
        e->SetAttribute("unit", units::UnitTraits<units::Length>::unitToStr(t.lengthUnit()).c_str());
    };
    for (const auto& t : fixedBone) {
        XMLElement* e = r->InsertNewChildElement("fixedBone");
        e->SetAttribute("name", t.name().c_str());
        e->SetAttribute("bone", t.bone.c_str());
    }
    for (const auto& t : landmark) {
        XMLElement* e = r->InsertNewChildElement("landmark");
        e->SetAttribute("name", t.name().c_str());
        unit(e, t);
        e->SetAttribute("useBone", xml::num(t.getKrigingUseBone()).c_str());
        e->SetAttribute("useSkin", xml::num(t.getKrigingUseSkin()).c_str());
        putValues(e, t.value(), "axis", true);
    }
    for (const auto& t : joint) {
        XMLElement* e = r->InsertNewChildElement("joint");
        e->SetAttribute("name", t.name().c_str());
        e->SetAttribute("joint", t.getJointName().c_str());
        unit(e, t);
        putValues(e, t.getValue(), "dof", false);
    }
    for (const auto& t : frameToFrame) {
        XMLElement* e = r->InsertNewChildElement("frameToFrame");
        e->SetAttribute("name", t.name().c_str());
        e->SetAttribute("frameSource", t.frameSource.c_str());
        e->SetAttribute("frameTarget", t.frameTarget.c_str());
        unit(e, t);
        putValues(e, t.getValue(), "dof", false);
    }
    for (const auto& t : anthropoDimension) {
        XMLElement* e = r->InsertNewChildElement("anthropoDimension");
        e->SetAttribute("name", t.name().c_str());
        e->SetAttribute("unit", t.unitName().c_str());
        // -1 stands for "not given" and is left out; the reader's default of -1 restores it.
        if (t.getAbsoluteValue() != -1.0)
            e->SetAttribute("absolute", xml::num(t.getAbsoluteValue()).c_str());
        if (t.getRelativeValue() != -1.0)
            e->SetAttribute("relative", xml::num(t.getRelativeValue()).c_str());
    }
    for (const auto& t : scalingParameter) {
        XMLElement* e = r->InsertNewChildElement("scalingParameter");
        e->SetAttribute("name", t.name().c_str());
        e->SetText(xml::join(t.getValue()).c_str());
    }
    for (const auto& t : controlPoint) {
        XMLElement* e = r->InsertNewChildElement("controlPoint");
        e->SetAttribute("name", t.name().c_str());
        if (!t.getSubsetName().empty())
            e->SetAttribute("subset", t.getSubsetName().c_str());
        unit(e, t);
        // Points are flattened to x y z triples, the layout parseTargets cuts up again by threes.
        std::vector<double> v;
        for (const auto& p : t.getValue())
            v.insert(v.end(), {p.x(), p.y(), p.z()});
        e->SetText(xml::join(v).c_str());
    }
}

// The document is built and printed in full before the file is touched.
void TargetList::write(const std::string& file) const
{
    tinyxml2::XMLDocument doc;
    serializeInto(xml::newDocument(doc, "targets", "target.dtd"));
    writeFileAtomically(file, xml::print(doc));
}

} // namespace korpo
} // namespace morva
