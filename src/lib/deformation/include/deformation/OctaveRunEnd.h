#ifndef MORVA_DEFORMATION_OCTAVERUNEND_H
#define MORVA_DEFORMATION_OCTAVERUNEND_H

#include <functional>

class QObject;
class QProcess;
class QString;

namespace morva {

class OctaveProcess;

// The predictors share one Octave process: each end of a run must reach the object that started
// that run, and only it, and a run must not be set up while another one is still going.
class OctaveRunEnd
{
public:
    // False, with a critical message "<who>the Octave process is already running a script...", while
    // the process runs: the caller must not touch its script, arguments or output file then.
    static bool processIsFree(const QProcess& process, const QString& who);

    // Calls `ended` once, in `owner`'s thread, when the run about to be started on `process` ends:
    // with true when it ran (successfully or not: ask the process), with false when it could not
    // start. The connection is dropped at that call, and with `owner`.
    static void connectOnce(OctaveProcess& process, QObject* owner, std::function<void(bool ran)> ended);
};

} // namespace morva

#endif
