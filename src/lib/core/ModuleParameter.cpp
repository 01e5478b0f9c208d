/*
 * Keeps the project's module settings in one map of typed variants, addressed by a module name and
 * a parameter name joined into a single key. The constructor fills the map through setDefault, and
 * the type of each default fixes the type of its entry. Later values are converted to that type by
 * assign, which refuses what does not fit. The getters convert on the way out and throw a
 * runtime_error for an unknown name or a value that cannot be converted. parseXml and serializeXml
 * exchange the same entries with the project file as text.
 */
#include "core/ModuleParameter.h"

#include "core/ModuleParameterMap.h"

#include <QStringList>

#include <tinyxml2.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace morva {

namespace {

std::runtime_error failure(const char* what, const std::string& module, const std::string& parameter)
{
    return std::runtime_error(std::string("ModuleParameter: ") + what + module + " parameter: " + parameter);
}

// The value converted to the type, or an invalid variant when Qt cannot convert it.
QVariant converted(QVariant value, int type)
{
    // The argument is a copy, so converting it in place leaves the stored entry as it was.
    return value.convert(type) ? value : QVariant();
}

// Whether the value lies in the range of an unsigned int. Qt converts to unsigned by wrapping, without
// failing: -5 would become 4294967291 and 4294967296 would become 0.
bool fitsUnsigned(const QVariant& value)
{
    constexpr double largest = std::numeric_limits<unsigned int>::max();
    // The half on either side follows the rounding: -0.4 becomes 0 and is accepted, while -0.6
    // would become -1 and is refused. NaN and infinity are refused too.
    const auto fitsDouble = [&](double d) { return std::isfinite(d) && d > -0.5 && d < largest + 0.5; }; // Qt rounds
    bool ok = false;
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar: {
        const qlonglong v = value.toLongLong();
        // The sign is tested first, since the cast would turn -1 into a huge positive number.
        return v >= 0 && static_cast<qulonglong>(v) <= std::numeric_limits<unsigned int>::max();
    }
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return value.toULongLong() <= std::numeric_limits<unsigned int>::max();
    case QMetaType::Double:
    case QMetaType::Float:
        return fitsDouble(value.toDouble());
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QString text = value.toString().trimmed();
        const qulonglong u = text.toULongLong(&ok);
        if (ok)
            return u <= std::numeric_limits<unsigned int>::max();
        // Text such as "-5" fails the unsigned parse above but passes this one, which marks it as
        // negative or otherwise out of range.
        text.toLongLong(&ok);
        if (ok)
            return false; // negative
        // Text such as "1e3" is no integer but still a number, so its range is tested here;
        // whether it is accepted is then up to Qt's conversion.
        const double d = text.toDouble(&ok);
        return !ok || fitsDouble(d); // no number at all: Qt's conversion refuses it
    }
    default:
        // A bool or an unsigned int already fits. Other types, an invalid variant included, are
        // left to the conversion that follows in assign.
        return true;
    }
}

// Whether Qt's conversion of the value to the type keeps it: only unsigned entries can lose it.
bool fitsType(const QVariant& value, int type)
{
    return type != QMetaType::UInt || fitsUnsigned(value);
}

} // namespace

// The map has to exist before setDefault writes into it.
ModuleParameter::ModuleParameter() : m_map(std::make_unique<ModuleParameterMap>())
{
    setDefault();
}

// Defined here, where ModuleParameterMap is a complete type, as unique_ptr needs that to delete
// it.
ModuleParameter::~ModuleParameter() = default;

// The literals matter, because their type becomes the type of the entry: 50u makes an unsigned
// entry, 0.0 a double and false a boolean. Writing 0 instead of 0u would make a signed entry, and
// fitsType would then let negative values through.
void ModuleParameter::setDefault()
{
    // The table of every entry: its order is the order of the project file.
    init("PhysPosi", "autoStopNbIterationMax", 50u);
    init("PhysPosi", "autoStopVelocity", 1e-6);
    init("PhysPosi", "voxelSize", 0.005);
    init("PhysPosi", "scaleVoxelSize", false);
    init("PhysPosi", "scaleVoxelSizeRefHeight", 1.75);
    init("PhysPosi", "boneCollisionOffset", 0.0);
    init("PhysPosi", "boneCollisionNbVertex", 100u);
    init("PhysPosi", "nbAffinePerCapsule", 4u);
    init("PhysPosi", "tibiaPatellaConstraintEnabled", false);
    init("PhysPosi", "softJointStiffness", 10000.0);
    init("PhysPosiInter", "boneCollisionEnabled", true);
    init("PhysPosiInter", "capsuleEnabled", false);
    init("PhysPosiInter", "affineDensity", 0u);
    init("PhysPosiInter", "customAffine", false);
    init("PhysPosiInter", "voxelCoarsening", 3u);
    init("PhysPosiInter", "modelUpdateEnabled", true);
    init("PhysPosiInter", "targetDefaultStiffness", 1e8);
    init("PhysPosiInter", "spineTargetDefaultStiffness", 1000.0);
    init("PhysPosiDefo", "boneCollisionEnabled", false);
    init("PhysPosiDefo", "capsuleEnabled", true);
    init("PhysPosiDefo", "affineDensity", 500u);
    init("PhysPosiDefo", "customAffine", true);
    init("PhysPosiDefo", "targetDefaultStiffness", 10000.0);
    init("Kriging", "defaultNugget", 0.0);
    init("Kriging", "splitThresholdCP", 8000u);
    init("Kriging", "splitBoxOverlap", 0.0);
    init("Kriging", "interpolateDisplacement", true);
    init("Kriging", "useDrift", false);
    init("Kriging", "geoPrecision", 1e6);
    init("Kriging", "geoType", 0u);
    init("PhysScale", "nbPointHandles", 500u);
    init("PhysScale", "targetDefaultStiffness", 1e8);
    init("PhysScale", "skinYoungModulus", 1e5);
}

// Joins the names with an underscore: Kriging and geoType give Kriging_geoType. A module name must
// not contain an underscore itself, because serializeXml splits the key at the first one; a
// parameter name may.
QString ModuleParameter::key(const std::string& module, const std::string& parameter)
{
    return QString::fromStdString(module) + QLatin1Char('_') + QString::fromStdString(parameter);
}

// Returns the key of an existing entry and throws for an unknown one, so a mistyped name is
// reported instead of being read as an empty value.
QString ModuleParameter::checkKey(const std::string& module, const std::string& parameter) const
{
    QString k = key(module, parameter);
    if (!m_map->has(k))
        throw failure("unknown parameter module: ", module, parameter);
    return k;
}

// Writes the value as given, with neither the existence test nor the conversion that assign makes;
// this is how an entry gets its type.
void ModuleParameter::init(const std::string& module, const std::string& parameter, const QVariant& value)
{
    m_map->write(key(module, parameter), value);
}

QVariant ModuleParameter::value(const QString& key) const
{
    return m_map->read(key);
}

void ModuleParameter::assign(const std::string& module, const std::string& parameter, const QString& key,
                             QVariant value)
{
    const int type = m_map->read(key).userType();
    // The range is tested before converting, because the conversion wraps and cannot tell
    // afterwards. For voxelSize the text "0.01" is stored as the double 0.01; for
    // autoStopNbIterationMax the text "-5" throws. In either case of failure the old value stays,
    // since the write comes last.
    if (!fitsType(value, type) || !value.convert(type))
        throw failure("invalid parameter type module: ", module, parameter);
    m_map->write(key, value);
}

// The entry need not be a boolean: an unsigned one holding 500 reads as true and one holding 0 as
// false.
bool ModuleParameter::getBool(const std::string& module, const std::string& parameter) const
{
    const QVariant v = converted(value(checkKey(module, parameter)), QMetaType::Bool);
    if (!v.isValid())
        throw failure("cannot get parameter as boolean module: ", module, parameter);
    return v.toBool();
}

unsigned int ModuleParameter::getUInt(const std::string& module, const std::string& parameter) const
{
    const QVariant v = converted(value(checkKey(module, parameter)), QMetaType::UInt);
    if (!v.isValid())
        throw failure("cannot get parameter as unsigned int module: ", module, parameter);
    return v.toUInt();
}

double ModuleParameter::getDouble(const std::string& module, const std::string& parameter) const
{
    const QVariant v = converted(value(checkKey(module, parameter)), QMetaType::Double);
    if (!v.isValid())
        throw failure("cannot get parameter as double - module: ", module, parameter);
    const double d = v.toDouble();
    // NaN is a double like any other to Qt, so the conversion lets it through and it has to be
    // refused here. Infinity is returned.
    if (std::isnan(d))
        throw failure("cannot get parameter as double (NaN) - module: ", module, parameter);
    return d;
}

// Unlike the other getters this one does not convert the entry as a whole: a single number is not
// taken as a list of one but throws. An empty list gives an empty result.
std::list<unsigned int> ModuleParameter::getListUInt(const std::string& module, const std::string& parameter) const
{
    const QVariant v = value(checkKey(module, parameter));
    if (v.userType() != QMetaType::QVariantList)
        throw failure("cannot get parameter as std::list<unsigned int> module: ", module, parameter);
    std::list<unsigned int> out;
    for (const QVariant& element : v.toList()) {
        // Text that is no number gives 0, as Qt converts it.
        if (!element.canConvert<unsigned int>())
            throw failure("cannot get parameter as std::list<unsigned int> module: ", module, parameter);
        out.push_back(element.toUInt());
    }
    return out;
}

// Entries that the file does not mention keep their current value, which is not necessarily the
// default. If an exception leaves the loop, the entries set before it stay changed.
void ModuleParameter::parseXml(const tinyxml2::XMLElement* parent)
{
    const tinyxml2::XMLElement* root = parent ? parent->FirstChildElement("moduleParameter") : nullptr;
    if (!root)
        return;
    for (const tinyxml2::XMLElement* e = root->FirstChildElement("parameterValue"); e;
         e = e->NextSiblingElement("parameterValue")) {
        const char* module = e->Attribute("module");
        const char* parameter = e->Attribute("parameter");
        if (!module || !parameter)
            continue; // the document type requires both; such an element names no entry
        // The entry is looked up directly because checkKey would throw: a name unknown here is
        // skipped, and the rest of the file is still read.
        const QString k = key(module, parameter);
        if (!m_map->has(k))
            continue;
        const char* text = e->GetText();
        if (m_map->read(k).userType() == QMetaType::QVariantList) {
            // simplified() trims the text and reduces each run of white space to one blank, so the
            // split gives no empty parts: "  1   2 " becomes "1" and "2". The parts stay text
            // until getListUInt converts them. Blank text leaves the current list in place.
            const QString simplified = QString::fromUtf8(text ? text : "").simplified();
            if (simplified.isEmpty())
                continue;
            QVariantList parts;
            for (const QString& part : simplified.split(QLatin1Char(' ')))
                parts.append(part);
            set(module, parameter, parts);
        } else {
            // No text cannot be converted to any type: the assignment fails.
            set(module, parameter, text ? QVariant(QString::fromUtf8(text)) : QVariant());
        }
    }
}

void ModuleParameter::serializeXml(tinyxml2::XMLElement* parent) const
{
    tinyxml2::XMLElement* root = parent->InsertNewChildElement("moduleParameter");
    for (const QString& k : m_map->keys()) {
        tinyxml2::XMLElement* e = root->InsertNewChildElement("parameterValue");
        // Undoes key(): PhysPosi_voxelSize gives the module PhysPosi and the parameter voxelSize.
        const int split = k.indexOf(QLatin1Char('_'));
        e->SetAttribute("module", k.left(split).toLatin1().constData());
        e->SetAttribute("parameter", k.mid(split + 1).toLatin1().constData());
        const QVariant v = value(k);
        // Lists are handled first, because a QStringList also claims to convert to QString
        // although that works for a single item only. Items are joined with blanks, which is where
        // parseXml splits them, so an item must not contain a blank itself.
        if (v.userType() == QMetaType::QVariantList || v.userType() == QMetaType::QStringList) {
            if (v.canConvert<QStringList>())
                e->SetText(v.toStringList().join(QLatin1Char(' ')).toUtf8().constData());
        } else if (v.canConvert<QString>()) {
            // A boolean is written as true or false, which Qt converts back when the file is read.
            e->SetText(v.toString().toUtf8().constData());
        }
    }
}

// Hands out the map itself, not a copy; the reference is valid as long as this object, which owns
// the map.
QQmlPropertyMap& ModuleParameter::parameter()
{
    return *m_map;
}

const QQmlPropertyMap& ModuleParameter::parameter() const
{
    return *m_map;
}

} // namespace morva
