#pragma once

#include "deformation/OctavePredictor.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace morva {

// Predicts body dimensions with the regression scripts of "anthropoPerso" in the Octave script
// directory: the predictor list of a regression file, and a prediction from the user's rows, which
// runs a second time at the current model's own stature and weight (and age) when the model has them,
// writing the target file "KorpoDimension.mtt" into the temporary directory. Everything passes through
// files of the per-process temporary directory.
class AnthropometryPredictor : public OctavePredictor
{
    Q_OBJECT
public:
    explicit AnthropometryPredictor(QObject* parent = nullptr);

    // Files the scripts write, under the per-process temporary directory.
    static QString consoleOutputFile();  // consoleReturns/standardOctaveConsoleOutput.dat
    static QString predictorListFile();  // extractedPredictors.csv
    QString secondStageFile() const;     // anthropoPersoUserKorpoInput.csv
    static QString landmarksFile();      // Anthro/KORPO_landmarks.csv
    static const QString targetFileName; // KorpoDimension.mtt
    // Set between the first-stage preparation and the start of the second run.
    bool secondStagePending() const { return m_secondStage; }

signals:
    // A run this object started (the predictor list, or a prediction with all its stages) succeeded.
    void computeFinished();

public slots:
    // The end of this object's run on the context's shared process.
    void onScriptFinished(int exitCode, QProcess::ExitStatus exitStatus);

public:
    // Writes the first-stage file at inputCSVFile from the rows (and the landmarks first when asked) and
    // starts the prediction on the shared process. Refused while that process runs; failures are logged.
    Q_INVOKABLE void startPrediction(QString inputCSVFile, QStringList userInputArray, bool genLandmarks);
    // Lists the predictors of a regression file on the shared process; a URL that names no regular file
    // does nothing.
    Q_INVOKABLE void startGetInfo(QUrl pathToRegressionFile);

    // Synchronous runs on the given process; failures of the run are logged as critical, a missing script,
    // an unwritable input file and a model anthropometry that is not finite in mm, kg and years throw
    // std::runtime_error.
    void computeGetInfo(OctaveProcess& process, const QUrl& pathToRegressionFile);
    void computePrediction(OctaveProcess& process, const QString& inputCSVFile);
    // The first stage only (the second-stage file is prepared; run it with the form above).
    void computePrediction(OctaveProcess& process, const QString& inputCSVFile, const QStringList& userInputArray,
                           bool genLandmarks);

private:
    void setupOctaveGetInfoProcess(OctaveProcess& process, const QUrl& pathToRegressionFile);
    void setupOctavePredictionProcess(OctaveProcess& process, const QString& inputCSVFile);
    bool setupOctavePredictionProcess(OctaveProcess& process, const QString& inputCSVFile,
                                      const QStringList& userInputArray, bool genLandmarks);
    void prepareCSVfile(const QString& path, const QStringList& userInputArray, bool genLandmarks);
    void prepareCSVfileRelativeScaling(const QString& firstStagePath, const QString& dataset);
    static QString getDataSetfromCSVfile(const QString& path);
    void runEnded(bool ran) override;
    QString failureText(const QString& message) const override;
    // The set-ups of the three runs, each with its output redirected to the console file.
    SetUp getInfoRun(const QUrl& pathToRegressionFile);
    SetUp predictionRun(const QString& inputCSVFile);
    SetUp firstStageRun(const QString& inputCSVFile, const QStringList& userInputArray, bool genLandmarks);
    // A run and its wait; the redirection is undone after it, and DONE follows it, failed or not.
    void runSynchronously(OctaveProcess& process, const QString& who, const SetUp& setUp);

    bool m_secondStage = false;
    QString m_secondStageFileName = QStringLiteral("anthropoPersoUserKorpoInput.csv");
};

} // namespace morva
