/*
 * Switches the process to a folder for the object's lifetime, under one process-wide lock that
 * makes scopes on other threads wait.
 */
#include "core/WorkingDirectoryScope.h"

#include "core/Log.h"

#include <QDir>

#include <mutex>

namespace morva {

namespace {

// Recursive, so a scope nested on the same thread does not deadlock.
std::recursive_mutex& workingDirectoryMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

} // namespace

WorkingDirectoryScope::WorkingDirectoryScope(const QString& folder)
{
    workingDirectoryMutex().lock();
    m_previous = QDir::currentPath();
    if (!QDir::setCurrent(folder))
        qCWarning(morvaApp).noquote().nospace() << "Working directory could not be changed to :" << folder;
}

WorkingDirectoryScope::~WorkingDirectoryScope()
{
    // Goes back before unlocking, so the next thread's scope does not save this folder as its
    // previous one.
    if (!QDir::setCurrent(m_previous))
        qCWarning(morvaApp).noquote().nospace() << "Working directory could not be changed to :" << m_previous;
    workingDirectoryMutex().unlock();
}

} // namespace morva
