/*
 * Keeps a list of named finite element models and saves and restores it as XML. The mesh itself is
 * not written: serializeXml stores paths, unit and placement, and parseXml reads the decks again
 * through addModel. An entry carries two units, fileUnit for the numbers in the deck and unit for
 * the coordinates now in memory; scaleModel changes only the second. Loading replaces the whole
 * list, and a failure on the way leaves it empty.
 */
#include "korpo/EnvironmentModels.h"

#include <filesystem>
#include <stdexcept>

#include "korpo/FormatRules.h"
#include "korpo/HumanBodyModel.h"
#include "korpo/KeywordDeck.h"
#include "korpo/XmlUtil.h"

using tinyxml2::XMLElement;
namespace fs = std::filesystem;

namespace morva {
namespace korpo {

namespace {
// Coordinates are multiplied by this ratio: from a unit valued 1000 to one valued 1, a length of 2
// becomes 2000.
double factor(units::Length from, units::Length to)
{
    return units::UnitTraits<units::Length>::getValueAt(from) / units::UnitTraits<units::Length>::getValueAt(to);
}

// The translation is a length and scales with the coordinates, while rotation and scale factors
// carry no unit and stay. Equal units divide to exactly 1.0, so repeating a call changes nothing.
void scaleModel(EnvironmentModel& m, units::Length to)
{
    const double f = factor(m.unit, to);
    if (f != 1.0) {
        m.fem().scaleCoordinates(f);
        auto t = m.fem().getTranslation();
        for (double& v : t)
            v *= f;
        m.fem().setTranslation(t);
        m.fem().updateVTKRepresentation();
    }
    // Set last, because the factor above needs the old unit.
    m.unit = to;
}

// An empty path stays empty instead of turning into the directory, since addModel takes an empty
// rules path to mean the built-in rules. The result is normalised as text only, so "/proj" and
// "../decks/a.k" give "/decks/a.k" whether or not that file exists.
std::string joinPath(const std::string& dir, const std::string& p)
{
    if (p.empty())
        return p;
    fs::path path(p);
    return (path.is_absolute() ? path : fs::path(dir) / path).lexically_normal().string();
}

// The by-value default doubles as the result: it is returned untouched when the attribute is
// absent, else all three numbers are overwritten.
std::array<double, 3> triple(const XMLElement* e, const char* name, std::array<double, 3> dflt,
                             const std::string& where)
{
    const char* v = e->Attribute(name);
    if (!v)
        return dflt;
    TextScanner s(v, xml::at(where, e));
    for (double& x : dflt)
        x = s.number(name);
    if (s.more())
        xml::fail(where, e, std::string("needs three values in ") + name);
    return dflt;
}

std::string tripleText(const std::array<double, 3>& a)
{
    return xml::num(a[0]) + ' ' + xml::num(a[1]) + ' ' + xml::num(a[2]);
}
} // namespace

// A taken name returns false before any file is read; other failures throw. The model joins the
// list only after reading and scaling, so an exception leaves the list as it was.
bool EnvironmentModels::addModel(const std::string& name, const std::string& file, const std::string& formatRules,
                                 units::Length modelUnit, units::Length targetUnit)
{
    if (isExistingName(name))
        return false;
    if (name.empty())
        throw std::runtime_error("korpo: an environment model needs a name");
    auto m = std::make_shared<EnvironmentModel>();
    m->name = name;
    // Absolute paths keep the entry independent of later changes of the working directory.
    m->file = fs::absolute(file).lexically_normal().string();
    m->formatRules = formatRules.empty() ? std::string() : fs::absolute(formatRules).lexically_normal().string();
    m->fileUnit = m->unit = modelUnit;
    KeywordDeck::read(m->file, m->formatRules.empty() ? FormatRules::defaults() : FormatRules::read(m->formatRules),
                      m->fem());
    scaleModel(*m, targetUnit);
    m_models.push_back(m);
    return true;
}

bool EnvironmentModels::deleteEnvironmentModel(const std::string& name)
{
    for (auto it = m_models.begin(); it != m_models.end(); ++it)
        if ((*it)->name == name) {
            m_models.erase(it);
            return true;
        }
    return false;
}

// The pointer does not own the model, so do not keep it past a deletion or a reload.
EnvironmentModel* EnvironmentModels::getEnvironmentModel(const std::string& name)
{
    for (auto& m : m_models)
        if (m->name == name)
            return m.get();
    return nullptr;
}

const EnvironmentModel* EnvironmentModels::getEnvironmentModel(const std::string& name) const
{
    // The cast selects the non-const overload, which only searches; without it this function would
    // call itself without end.
    return const_cast<EnvironmentModels*>(this)->getEnvironmentModel(name);
}

std::vector<std::string> EnvironmentModels::getListNames() const
{
    std::vector<std::string> out;
    for (const auto& m : m_models)
        out.push_back(m->name);
    return out;
}

void EnvironmentModels::scaleEnvModels(units::Length unit)
{
    for (auto& m : m_models)
        scaleModel(*m, unit);
}

void EnvironmentModels::serializeXml(XMLElement* root, const std::string& projectDirectory) const
{
    XMLElement* list = root->InsertNewChildElement("environmentModels");
    for (const auto& m : m_models) {
        XMLElement* e = list->InsertNewChildElement("environmentModel");
        e->SetAttribute("name", m->name.c_str());
        e->SetAttribute("file", relativePath(m->file, projectDirectory).c_str());
        if (!m->formatRules.empty())
            e->SetAttribute("formatRules", relativePath(m->formatRules, projectDirectory).c_str());
        e->SetAttribute("unit", units::UnitTraits<units::Length>::unitToStr(m->fileUnit).c_str());
        // The placement is stored in the deck's unit, like the coordinates it applies to.
        std::array<double, 3> t = m->fem().getTranslation();
        // parseXml loads a model in its file unit and sets the translation unconverted, so it must
        // be written that way: 500 in mm for a deck in m is stored as 0.5.
        for (double& v : t)
            v *= factor(m->unit, m->fileUnit);
        e->SetAttribute("translation", tripleText(t).c_str());
        e->SetAttribute("rotation", tripleText(m->fem().getRotation()).c_str());
        e->SetAttribute("scale", tripleText(m->fem().getScale()).c_str());
    }
}

// Models come back in their file units, so a caller wanting one common unit has to run
// scaleEnvModels afterwards.
void EnvironmentModels::parseXml(const XMLElement* root, const std::string& projectDirectory, const std::string& where)
{
    clear();
    try {
        for (const XMLElement* list = root->FirstChildElement("environmentModels"); list;
             list = list->NextSiblingElement("environmentModels"))
            for (const XMLElement* e = list->FirstChildElement("environmentModel"); e;
                 e = e->NextSiblingElement("environmentModel")) {
                const std::string name = xml::attr(e, "name", where);
                // Entries without a unit attribute count as millimetres.
                units::Length unit = units::Length::mm;
                try {
                    if (e->Attribute("unit"))
                        unit = units::UnitTraits<units::Length>::strToUnit(e->Attribute("unit"));
                } catch (const std::invalid_argument& ex) {
                    xml::fail(where, e, ex.what());
                }
                // Passing the same unit twice makes the factor 1, so the coordinates stay as the
                // deck gives them.
                if (!addModel(name, joinPath(projectDirectory, xml::attr(e, "file", where)),
                              joinPath(projectDirectory, xml::attr(e, "formatRules", where, false)), unit, unit))
                    xml::fail(where, e, "repeats the environment model name " + name);
                EnvironmentModel* m = getEnvironmentModel(name);
                m->fem().setTranslation(triple(e, "translation", {{0, 0, 0}}, where));
                m->fem().setRotation(triple(e, "rotation", {{0, 0, 0}}, where));
                m->fem().setScale(triple(e, "scale", {{1, 1, 1}}, where));
            }
    } catch (...) {
        clear();
        throw;
    }
}

// The old list is dropped before the file is opened, so an unreadable project also leaves no
// models.
void EnvironmentModels::read(const std::string& projectFile)
{
    clear();
    tinyxml2::XMLDocument doc;
    xml::load(doc, projectFile);
    const XMLElement* root = doc.RootElement();
    if (!root)
        throw std::runtime_error(projectFile + ": no root element");
    parseXml(root, fs::absolute(projectFile).parent_path().string(), projectFile);
}

} // namespace korpo
} // namespace morva
