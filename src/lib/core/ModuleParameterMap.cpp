/*
 * Lets threads other than the owner write values into a QML property map. Such a write waits in
 * m_pending under a rising stamp until a queued takeOver() moves it into the map on the owner's
 * thread, and lookups consult m_pending first. m_mutex guards both tables and the stamp.
 */
#include "core/ModuleParameterMap.h"

#include <QMutexLocker>
#include <QThread>

namespace morva {

ModuleParameterMap::ModuleParameterMap() : QQmlPropertyMap(this, nullptr)
{
}

bool ModuleParameterMap::has(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    return contains(key) || m_pending.contains(key);
}

QVariant ModuleParameterMap::read(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    const auto pending = m_pending.constFind(key);
    return pending != m_pending.constEnd() ? pending->value : value(key);
}

void ModuleParameterMap::write(const QString& key, const QVariant& value)
{
    QMutexLocker lock(&m_mutex);
    if (QThread::currentThread() == thread()) {
        // A pending older write would otherwise land later and undo this one.
        m_pending.remove(key);
        insert(key, value);
        return;
    }
    // Writes stamped 1 and 2 to one key queue two calls: the first finds stamp 2 and returns, the
    // second moves the value.
    const quint64 stamp = ++m_stamp;
    m_pending.insert(key, {stamp, value});
    QMetaObject::invokeMethod(
        this, [this, key, stamp] { takeOver(key, stamp); }, Qt::QueuedConnection);
}

void ModuleParameterMap::takeOver(const QString& key, quint64 stamp)
{
    QMutexLocker lock(&m_mutex);
    const auto pending = m_pending.constFind(key);
    if (pending == m_pending.constEnd() || pending->stamp != stamp)
        return; // written again since (its own call follows), or overridden from QML
    const QVariant value = pending->value;
    // Into the map before leaving the pending table, so that no reader sees the old value.
    insert(key, value);
    m_pending.remove(key);
}

QVariant ModuleParameterMap::updateValue(const QString& key, const QVariant& input)
{
    QMutexLocker lock(&m_mutex);
    // With the entry gone, the queued takeOver() finds nothing and the QML value stands.
    m_pending.remove(key);
    return input;
}

} // namespace morva
