#pragma once

#include <QHash>
#include <QQmlPropertyMap>
#include <QRecursiveMutex>

namespace morva {

// The property map behind ModuleParameter. QML bindings on a property map are notified in the
// thread that changes it, so only the map's own thread changes it: a value written from another
// thread waits in a pending table (read back at once by every reader) until the map's thread
// takes it over through a queued call. An edit made from QML meanwhile wins over the pending value.
class ModuleParameterMap : public QQmlPropertyMap
{
    Q_OBJECT
public:
    ModuleParameterMap();

    bool has(const QString& key) const;
    // The pending value when there is one, else the map's.
    QVariant read(const QString& key) const;
    // Inserts (first insertion fixes the key order) or replaces the value.
    void write(const QString& key, const QVariant& value);

protected:
    QVariant updateValue(const QString& key, const QVariant& input) override;

private:
    struct Pending
    {
        quint64 stamp;
        QVariant value;
    };
    void takeOver(const QString& key, quint64 stamp);

    mutable QRecursiveMutex m_mutex; // recursive: bindings may read while a value is taken over
    QHash<QString, Pending> m_pending;
    quint64 m_stamp = 0;
};

} // namespace morva
