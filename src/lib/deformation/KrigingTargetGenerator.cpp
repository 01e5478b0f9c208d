#include "deformation/KrigingTargetGenerator.h"

#include "core/Workspace.h"
#include "core/Log.h"
#include "core/OctaveProcess.h"
#include "deformation/OctaveRunEnd.h"

#include <stdexcept>

namespace morva {

namespace {
const QString logPrefix = QStringLiteral("Kriging Target Control Points: ");
}

KrigingTargetGenerator::KrigingTargetGenerator(QObject* parent)
    : QObject(parent)
{
}

void KrigingTargetGenerator::compute(OctaveProcess* op, QString ScriptPath, QString ControlPointSet,
                                     QString inputCPFile, QString outputCPFile)
{
    if (!op) {
        qCCritical(morvaApp).noquote().nospace() << logPrefix << "no Octave process given";
        return;
    }
    if (!OctaveRunEnd::processIsFree(*op, logPrefix))
        return;
    try {
        op->setScriptPath(ScriptPath);
    } catch (const std::exception& e) {
        qCCritical(morvaApp).noquote().nospace() << logPrefix << e.what();
        return;
    }
    op->setScriptArguments({ControlPointSet, inputCPFile, outputCPFile});
    qCInfo(morvaApp).noquote().nospace() << START << "Compute Target Control Points";
    try {
        if (!op->executeScript())
            qCCritical(morvaApp).noquote().nospace() << logPrefix << "the script did not finish in time";
    } catch (const std::exception& e) {
        qCCritical(morvaApp).noquote().nospace() << logPrefix << e.what();
    }
    qCInfo(morvaApp).noquote().nospace() << DONE;
}

void KrigingTargetGenerator::compute(QString ScriptPath, QString ControlPointSet, QString inputCPFile,
                                     QString outputCPFile)
{
    try {
        compute(&Workspace::instance().octaveProcess(), ScriptPath, ControlPointSet, inputCPFile, outputCPFile);
    } catch (const std::exception& e) {
        qCCritical(morvaApp).noquote().nospace() << logPrefix << e.what();
    }
}

} // namespace morva
