/*
 * Refuses to start a script while the Octave process is busy, and reports to a caller, at most
 * once, whether the program ran, whichever of two process signals brings the news.
 */
#include "deformation/OctaveRunEnd.h"

#include "core/Log.h"
#include "core/OctaveProcess.h"

#include <QObject>
#include <QString>

#include <memory>

namespace morva {

bool OctaveRunEnd::processIsFree(const QProcess& process, const QString& who)
{
    if (process.state() == QProcess::NotRunning)
        return true;
    qCCritical(morvaApp).noquote().nospace()
        << who << "the Octave process is already running a script; start again when it has finished.";
    return false;
}

void OctaveRunEnd::connectOnce(OctaveProcess& process, QObject* owner, std::function<void(bool ran)> ended)
{
    struct Links {
        QMetaObject::Connection finished;
        QMetaObject::Connection failed;
        void drop()
        {
            QObject::disconnect(finished);
            QObject::disconnect(failed);
        }
    };
    // The lambdas must reach connections that exist only after the lambdas are made, so both share
    // this struct. Whichever signal ends the run drops both links; otherwise a later run of the
    // same process would call `ended` again.
    auto links = std::make_shared<Links>();
    links->finished = QObject::connect(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished),
                                       owner, [links, ended](int, QProcess::ExitStatus) {
                                           links->drop();
                                           ended(true);
                                       });
    // A program that cannot start ends without `finished`.
    links->failed = QObject::connect(&process, &QProcess::errorOccurred, owner,
                                     [links, ended](QProcess::ProcessError error) {
                                         // Other errors do not settle the matter: a crash, for
                                         // example, is still followed by `finished`, which then
                                         // reports the end.
                                         if (error != QProcess::FailedToStart)
                                             return;
                                         links->drop();
                                         ended(false);
                                     });
}

} // namespace morva
