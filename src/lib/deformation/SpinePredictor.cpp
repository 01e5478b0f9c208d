#include "deformation/SpinePredictor.h"

#include "core/Workspace.h"
#include "core/Log.h"
#include "core/OctaveProcess.h"
#include "deformation/OctaveRunEnd.h"

#include <stdexcept>

namespace morva {

namespace {
const QString logPrefix = QStringLiteral("Spine predictor: ");
}

const QString SpinePredictor::scriptPath = QStringLiteral("spinePredictor/Scripts_release/spinePredictor.m");

SpinePredictor::SpinePredictor(QObject* parent)
    : QObject(parent)
{
}

QStringList SpinePredictor::postureNames() const
{
    return {QStringLiteral("Standing erect"), QStringLiteral("Standing slouch"), QStringLiteral("Seating erect"),
            QStringLiteral("Supine"),         QStringLiteral("Forward flexed"),  QStringLiteral("Seating driving")};
}

void SpinePredictor::setUp(OctaveProcess& process, const QString& inputCSFile, const QString& inputGravityFile,
                           int sourcePosture, int targetPosture, double postureValue, double latFlexTL,
                           double latFlexC, const QString& outputDir, bool alignOnGravity)
{
    process.setScriptPath(scriptPath);
    // The script counts postures from 1.
    process.setScriptArguments({inputCSFile, inputGravityFile, QString::number(sourcePosture + 1),
                                QString::number(targetPosture + 1), QString::number(postureValue, 'g', 6),
                                QString::number(latFlexTL, 'g', 6), QString::number(latFlexC, 'g', 6), outputDir,
                                alignOnGravity ? QStringLiteral("1") : QStringLiteral("0")});
}

void SpinePredictor::startCompute(QString inputCSFile, QString inputGravityFile, int sourcePosture, int targetPosture,
                                  double postureValue, double latFlexTL, double latFlexC, QString outputDir,
                                  bool alignOnGravity)
{
    try {
        OctaveProcess& process = Workspace::instance().octaveProcess();
        if (!OctaveRunEnd::processIsFree(process, logPrefix))
            return;
        setUp(process, inputCSFile, inputGravityFile, sourcePosture, targetPosture, postureValue, latFlexTL,
              latFlexC, outputDir, alignOnGravity);
        OctaveRunEnd::connectOnce(process, this, [this](bool ran) { runEnded(ran); });
        qCInfo(morvaApp).noquote().nospace() << START << "Spine prediction";
        process.startScript();
    } catch (const std::exception& e) {
        qCCritical(morvaApp).noquote().nospace() << logPrefix << e.what();
    }
}

void SpinePredictor::onScriptFinished(int, QProcess::ExitStatus)
{
    runEnded(true);
}

void SpinePredictor::runEnded(bool ran)
{
    OctaveProcess& process = Workspace::instance().octaveProcess();
    if (ran && process.isLastExecutionSuccessful()) {
        qCInfo(morvaApp).noquote().nospace() << DONE;
        emit computeFinished();
        return;
    }
    if (!ran) {
        qCCritical(morvaApp).noquote().nospace() << logPrefix << "Octave process cannot be started";
        return;
    }
    qCCritical(morvaApp).noquote().nospace() << logPrefix << process.errorMessage();
}

void SpinePredictor::compute(OctaveProcess& process, QString inputCSFile, QString inputGravityFile, int sourcePosture,
                             int targetPosture, double postureValue, double latFlexTL, double latFlexC,
                             QString outputDir, bool alignOnGravity)
{
    if (!OctaveRunEnd::processIsFree(process, logPrefix))
        return;
    setUp(process, inputCSFile, inputGravityFile, sourcePosture, targetPosture, postureValue, latFlexTL, latFlexC,
          outputDir, alignOnGravity);
    qCInfo(morvaApp).noquote().nospace() << START << "Spine prediction";
    try {
        if (!process.executeScript())
            qCCritical(morvaApp).noquote().nospace() << logPrefix << "the script did not finish in time";
    } catch (const std::exception& e) {
        qCCritical(morvaApp).noquote().nospace() << logPrefix << e.what();
    }
    qCInfo(morvaApp).noquote().nospace() << DONE;
}

} // namespace morva
