#pragma once

#include "deformation/OctavePredictor.h"

#include <QString>

namespace morva {

// Computes target control points with an Octave script the caller names (relative to the Octave
// script directory), called with the control-point set's name, the input and the output file.
class KrigingTargetGenerator : public OctavePredictor
{
    Q_OBJECT
public:
    explicit KrigingTargetGenerator(QObject* parent = nullptr);

    // Run and wait. A script path that names no file, a process that is busy and a failed run are
    // logged as critical (the first before anything else is logged); nothing escapes.
    Q_INVOKABLE void compute(morva::OctaveProcess* op, QString ScriptPath, QString ControlPointSet, QString inputCPFile,
                             QString outputCPFile);
    // The same on the context's shared process.
    Q_INVOKABLE void compute(QString ScriptPath, QString ControlPointSet, QString inputCPFile, QString outputCPFile);
};

} // namespace morva
