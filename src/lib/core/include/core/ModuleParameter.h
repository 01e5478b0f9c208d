#pragma once

#include <QString>
#include <QVariant>

#include <list>
#include <memory>
#include <string>

class QQmlPropertyMap;

namespace tinyxml2 {
class XMLElement;
}

namespace morva {

class ModuleParameterMap;

// The typed settings of the processing modules, kept in a QML property map keyed
// "<module>_<parameter>". One table of defaults (setDefault) defines every entry; lookups,
// assignments and entries read from a project file must name one of them.
// Every failure throws std::runtime_error naming the module and the parameter.
// Values may be set from any thread: the map itself changes on its own thread (queued), so QML
// bindings are never notified from a worker, while the writing thread reads its value back at once.
class ModuleParameter
{
public:
    ModuleParameter();
    ~ModuleParameter();
    ModuleParameter(const ModuleParameter&) = delete;
    ModuleParameter& operator=(const ModuleParameter&) = delete;

    // Every table entry back to its default value.
    void setDefault();

    bool getBool(const std::string& module, const std::string& parameter) const;
    unsigned int getUInt(const std::string& module, const std::string& parameter) const;
    double getDouble(const std::string& module, const std::string& parameter) const;
    std::list<unsigned int> getListUInt(const std::string& module, const std::string& parameter) const;

    // Converts the value to the entry's current type; the entry keeps its value when that fails.
    template <class T>
    void set(const std::string& module, const std::string& parameter, const T& value)
    {
        assign(module, parameter, checkKey(module, parameter), QVariant::fromValue(value));
    }

    // Reads the <moduleParameter> child of `parent` (nothing when there is none).
    void parseXml(const tinyxml2::XMLElement* parent);
    // Appends a <moduleParameter> element holding every entry, in table order.
    void serializeXml(tinyxml2::XMLElement* parent) const;

    QQmlPropertyMap& parameter();
    const QQmlPropertyMap& parameter() const;

private:
    static QString key(const std::string& module, const std::string& parameter);
    QString checkKey(const std::string& module, const std::string& parameter) const;
    void init(const std::string& module, const std::string& parameter, const QVariant& value);
    void assign(const std::string& module, const std::string& parameter, const QString& key, QVariant value);
    QVariant value(const QString& key) const;

    std::unique_ptr<ModuleParameterMap> m_map;
};

} // namespace morva
