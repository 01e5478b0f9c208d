/*
 * Kills a running child process and blocks until it has ended.
 */
#include "core/ChildProcess.h"

#include <QProcess>

namespace morva {

void stopChild(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished(-1);
}

} // namespace morva
