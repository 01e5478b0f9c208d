/*
 * Runs the spine prediction script in Octave, either on the shared process without waiting or on a
 * process given by the caller, waiting for the end. Both ways use setUp, which returns a function
 * that prepares the process and says whether the run may start. The shared way ends in runEnded,
 * which emits computeFinished only after a run that ended well; the waiting way logs its end
 * instead.
 */
#include "deformation/SpinePredictor.h"

#include "core/Log.h"
#include "core/OctaveProcess.h"

#include <cmath>

namespace morva {

namespace {
const QString logPrefix = QStringLiteral("Spine predictor: ");
}

const QString SpinePredictor::scriptPath = QStringLiteral("spinePredictor/Scripts_release/spinePredictor.m");

SpinePredictor::SpinePredictor(QObject* parent) : OctavePredictor(parent)
{
}

// The order matters when postures are chosen by their place in this list: "Supine" is at index 3
// and setUp sends it to the script as "4".
QStringList SpinePredictor::postureNames() const
{
    return {QStringLiteral("Standing erect"), QStringLiteral("Standing slouch"), QStringLiteral("Seating erect"),
            QStringLiteral("Supine"),         QStringLiteral("Forward flexed"),  QStringLiteral("Seating driving")};
}

// The returned function holds copies of the arguments, so it stays valid when it is called after
// setUp has returned. Angles are sent with six significant digits: 12.3456789 becomes "12.3457".
OctavePredictor::SetUp SpinePredictor::setUp(const QString& inputCSFile, const QString& inputGravityFile,
                                             int sourcePosture, int targetPosture, double postureValue,
                                             double latFlexTL, double latFlexC, const QString& outputDir,
                                             bool alignOnGravity)
{
    // The script counts postures from 1.
    const QStringList arguments{inputCSFile,
                                inputGravityFile,
                                QString::number(sourcePosture + 1),
                                QString::number(targetPosture + 1),
                                QString::number(postureValue, 'g', 6),
                                QString::number(latFlexTL, 'g', 6),
                                QString::number(latFlexC, 'g', 6),
                                outputDir,
                                alignOnGravity ? QStringLiteral("1") : QStringLiteral("0")};
    // Tested on the numbers themselves, as the argument list holds only their text.
    const bool finite = std::isfinite(postureValue) && std::isfinite(latFlexTL) && std::isfinite(latFlexC);
    return [arguments, finite](OctaveProcess& process) {
        process.setScriptPath(scriptPath);
        // The script turns the joints by these angles: one that is not finite would make every landmark
        // above the sacrum NaN in its output.
        if (!finite) {
            // mid(4, 3) picks the posture value and the two lateral flexions, entries 4 to 6 of
            // the list; a change to the argument order has to be followed here.
            qCCritical(morvaApp).noquote().nospace()
                << logPrefix << "the posture value and the lateral flexions must be finite numbers (got "
                << arguments.mid(4, 3).join(QStringLiteral(", ")) << ')';
            // False refuses the run before the arguments are set or the start is logged.
            return false;
        }
        process.setScriptArguments(arguments);
        qCInfo(morvaApp).noquote().nospace() << START << "Spine prediction";
        return true;
    };
}

void SpinePredictor::startCompute(QString inputCSFile, QString inputGravityFile, int sourcePosture, int targetPosture,
                                  double postureValue, double latFlexTL, double latFlexC, QString outputDir,
                                  bool alignOnGravity)
{
    startOnSharedProcess(logPrefix, setUp(inputCSFile, inputGravityFile, sourcePosture, targetPosture, postureValue,
                                          latFlexTL, latFlexC, outputDir, alignOnGravity));
}

// `finished` comes only from a program that did start, hence true; the judgement of how the run
// went is left to runEndedWell.
void SpinePredictor::onScriptFinished(int, QProcess::ExitStatus)
{
    runEnded(true);
}

void SpinePredictor::runEnded(bool ran)
{
    if (runEndedWell(ran, logPrefix))
        emit computeFinished();
}

void SpinePredictor::compute(OctaveProcess& process, QString inputCSFile, QString inputGravityFile, int sourcePosture,
                             int targetPosture, double postureValue, double latFlexTL, double latFlexC,
                             QString outputDir, bool alignOnGravity)
{
    const Run run = runAndWait(&process, logPrefix,
                               setUp(inputCSFile, inputGravityFile, sourcePosture, targetPosture, postureValue,
                                     latFlexTL, latFlexC, outputDir, alignOnGravity));
    // Closes the START message of the set-up function, so a run that did not take place gets no
    // DONE.
    if (run != Run::NotRun)
        qCInfo(morvaApp).noquote().nospace() << DONE;
}

} // namespace morva
