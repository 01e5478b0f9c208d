#include "deformation/KrigingTargetGenerator.h"

#include "core/Log.h"
#include "core/OctaveProcess.h"

namespace morva {

namespace {
const QString logPrefix = QStringLiteral("Kriging Target Control Points: ");
}

KrigingTargetGenerator::KrigingTargetGenerator(QObject* parent) : OctavePredictor(parent)
{
}

void KrigingTargetGenerator::compute(OctaveProcess* op, QString ScriptPath, QString ControlPointSet,
                                     QString inputCPFile, QString outputCPFile)
{
    const Run run = runAndWait(op, logPrefix, [&](OctaveProcess& process) {
        if (!setScriptPath(process, ScriptPath, logPrefix))
            return false;
        process.setScriptArguments({ControlPointSet, inputCPFile, outputCPFile});
        qCInfo(morvaApp).noquote().nospace() << START << "Compute Target Control Points";
        return true;
    });
    if (run != Run::NotRun)
        qCInfo(morvaApp).noquote().nospace() << DONE;
}

void KrigingTargetGenerator::compute(QString ScriptPath, QString ControlPointSet, QString inputCPFile,
                                     QString outputCPFile)
{
    if (OctaveProcess* process = sharedProcess(logPrefix))
        compute(process, ScriptPath, ControlPointSet, inputCPFile, outputCPFile);
}

} // namespace morva
