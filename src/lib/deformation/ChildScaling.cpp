/*
 * Runs the child scaling script on an Octave process, waits for it and reports success as a bool.
 * The longer overload works on the process it is given, the shorter one on the shared process.
 */
#include "deformation/ChildScaling.h"

#include "core/Log.h"
#include "core/OctaveProcess.h"
#include "core/Paths.h"

namespace morva {

namespace {
const QString logPrefix = QStringLiteral("Generate Target Points for Child Scaling failed: ");
}

const QString ChildScaling::scriptPath = QStringLiteral("ChildScaling/ChildScaling.m");

ChildScaling::ChildScaling(QObject* parent) : OctavePredictor(parent)
{
}

bool ChildScaling::compute(OctaveProcess* op, double age, double targetAge, QString targetfile, QString inputCPFile,
                           QString outputCPFile)
{
    const Run run = runAndWait(op, logPrefix, [&](OctaveProcess& process) {
        // Library paths the command line has always carried; our scripts do not use them.
        const QString octaveDir = octaveScriptDirectoryPath();
        const QString xercesImpl = octaveDir + QStringLiteral("/xerces-2_11_0/xercesImpl.jar");
        const QString xmlApis = octaveDir + QStringLiteral("/xerces-2_11_0/xml-apis.jar");
        // A script path that is refused cancels the run, and compute returns false.
        if (!setScriptPath(process, scriptPath, logPrefix))
            return false;
        // The order is the script's argument order. Ages keep six significant digits: 10.5 stays
        // 10.5, 123.45678 becomes 123.457.
        process.setScriptArguments({QString::number(age, 'g', 6), QString::number(targetAge, 'g', 6), targetfile,
                                    inputCPFile, outputCPFile, xercesImpl, xmlApis});
        qCInfo(morvaApp).noquote().nospace() << START << "Generate Target Points for Child Scaling";
        return true;
    });
    // A run that never started and one that failed both give false.
    if (run != Run::Succeeded)
        return false;
    qCInfo(morvaApp).noquote().nospace() << DONE;
    return true;
}

bool ChildScaling::compute(double age, double targetAge, QString targetfile, QString inputCPFile, QString outputCPFile)
{
    OctaveProcess* process = sharedProcess(logPrefix);
    // Without a shared process the result is false and nothing is run.
    return process && compute(process, age, targetAge, targetfile, inputCPFile, outputCPFile);
}

} // namespace morva
