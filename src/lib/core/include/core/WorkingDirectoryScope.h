#pragma once

#include <QString>

namespace morva {

// The process has one working directory, shared by every thread. Scripts need theirs (they open files by
// relative names), so the core changes it only inside this scope: it takes a process-wide lock, changes
// the directory and restores the previous one when it ends. Code that changes the working directory must
// use it, and code running on other threads must not rely on the working directory: the core itself
// always uses absolute paths. Scopes nest on one thread (a script may run another).
class WorkingDirectoryScope
{
public:
    explicit WorkingDirectoryScope(const QString& folder);
    ~WorkingDirectoryScope();

    WorkingDirectoryScope(const WorkingDirectoryScope&) = delete;
    WorkingDirectoryScope& operator=(const WorkingDirectoryScope&) = delete;

private:
    QString m_previous;
};

} // namespace morva
