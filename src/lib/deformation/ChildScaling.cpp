#include "deformation/ChildScaling.h"

#include "core/Workspace.h"
#include "core/Log.h"
#include "core/OctaveProcess.h"
#include "core/Paths.h"
#include "deformation/OctaveRunEnd.h"

#include <stdexcept>

namespace morva {

namespace {
const QString logPrefix = QStringLiteral("Generate Target Points for Child Scaling failed: ");
}

const QString ChildScaling::scriptPath = QStringLiteral("ChildScaling/ChildScaling.m");

ChildScaling::ChildScaling(QObject* parent)
    : QObject(parent)
{
}

bool ChildScaling::compute(OctaveProcess* op, double age, double targetAge, QString targetfile, QString inputCPFile,
                           QString outputCPFile)
{
    if (!op) {
        qCCritical(morvaApp).noquote().nospace() << logPrefix << "no Octave process given";
        return false;
    }
    if (!OctaveRunEnd::processIsFree(*op, logPrefix))
        return false;
    // Library paths the command line has always carried; our scripts do not use them.
    const QString octaveDir = octaveScriptDirectoryPath();
    const QString xercesImpl = octaveDir + QStringLiteral("/xerces-2_11_0/xercesImpl.jar");
    const QString xmlApis = octaveDir + QStringLiteral("/xerces-2_11_0/xml-apis.jar");
    try {
        op->setScriptPath(scriptPath);
        op->setScriptArguments({QString::number(age, 'g', 6), QString::number(targetAge, 'g', 6), targetfile,
                                inputCPFile, outputCPFile, xercesImpl, xmlApis});
        qCInfo(morvaApp).noquote().nospace() << START << "Generate Target Points for Child Scaling";
        if (!op->executeScript()) {
            qCCritical(morvaApp).noquote().nospace() << logPrefix << "the script did not finish in time";
            return false;
        }
    } catch (const std::exception& e) {
        qCCritical(morvaApp).noquote().nospace() << logPrefix << e.what();
        return false;
    }
    qCInfo(morvaApp).noquote().nospace() << DONE;
    return true;
}

bool ChildScaling::compute(double age, double targetAge, QString targetfile, QString inputCPFile,
                           QString outputCPFile)
{
    try {
        return compute(&Workspace::instance().octaveProcess(), age, targetAge, targetfile, inputCPFile, outputCPFile);
    } catch (const std::exception& e) {
        qCCritical(morvaApp).noquote().nospace() << logPrefix << e.what();
        return false;
    }
}

} // namespace morva
