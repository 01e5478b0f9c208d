#pragma once

#include "deformation/OctavePredictor.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace morva {

// Moves the spine landmarks of a model between two postures with the Octave script
// "spinePredictor/Scripts_release/spinePredictor.m"; the script reads and writes the files named.
class SpinePredictor : public OctavePredictor
{
    Q_OBJECT
public:
    explicit SpinePredictor(QObject* parent = nullptr);

    static const QString scriptPath;

signals:
    // An asynchronous run that this object started ended normally with exit code 0.
    void computeFinished();

public slots:
    // The end of this object's run on the context's shared process.
    void onScriptFinished(int exitCode, QProcess::ExitStatus exitStatus);

public:
    // "Standing erect", "Standing slouch", "Seating erect", "Supine", "Forward flexed", "Seating driving".
    Q_INVOKABLE QStringList postureNames() const;

    // Runs on the context's shared process without waiting; refused (critical message) while that process
    // runs. Postures are indices into postureNames(). A missing script and a posture value or flexion that
    // is not finite are logged, nothing starts.
    Q_INVOKABLE void startCompute(QString inputCSFile, QString inputGravityFile, int sourcePosture, int targetPosture,
                                  double postureValue, double latFlexTL, double latFlexC, QString outputDir,
                                  bool alignOnGravity);

    // Runs on the given process and waits. A missing script throws std::runtime_error before anything is
    // logged; a value that is not finite is refused and a failed run is logged, both as critical.
    void compute(OctaveProcess& process, QString inputCSFile, QString inputGravityFile, int sourcePosture,
                 int targetPosture, double postureValue, double latFlexTL, double latFlexC, QString outputDir,
                 bool alignOnGravity);

private:
    // The script and its arguments; logs the start of the prediction.
    static SetUp setUp(const QString& inputCSFile, const QString& inputGravityFile, int sourcePosture,
                       int targetPosture, double postureValue, double latFlexTL, double latFlexC,
                       const QString& outputDir, bool alignOnGravity);
    void runEnded(bool ran) override;
};

} // namespace morva
