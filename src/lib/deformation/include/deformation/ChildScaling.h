#pragma once

#include "deformation/OctavePredictor.h"

#include <QString>

namespace morva {

// Computes the target points that scale a model from one age to another with the Octave script
// "ChildScaling/ChildScaling.m", from the control points of an input file into an output file.
class ChildScaling : public OctavePredictor
{
    Q_OBJECT
public:
    explicit ChildScaling(QObject* parent = nullptr);

    static const QString scriptPath;

    // Run and wait; true when the script ended normally with exit code 0. Every failure (missing script,
    // busy process, failed or overlong run) is logged as critical and gives false.
    Q_INVOKABLE bool compute(morva::OctaveProcess* op, double age, double targetAge, QString targetfile,
                             QString inputCPFile, QString outputCPFile);
    // The same on the context's shared process.
    Q_INVOKABLE bool compute(double age, double targetAge, QString targetfile, QString inputCPFile,
                             QString outputCPFile);
};

} // namespace morva
