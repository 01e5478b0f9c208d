/*
 * Runs Octave scripts that extract a regression's predictors or predict body dimensions from a CSV
 * input. Set-up code writes that input, gives the process its script and arguments, and sends the
 * console output to a file; the asynchronous starters and the synchronous compute methods share it
 * through SetUp callables. A prediction can take two stages: when the model's subject is measured
 * and the dataset is known, preparing the first input also writes a second one and sets
 * m_secondStage, and runEnded then starts the second run. The output redirection outlives a run,
 * so it is undone when a set-up declines and when a run ends.
 */
#include "deformation/AnthropometryPredictor.h"

#include "core/Project.h"
#include "core/Workspace.h"
#include "core/Log.h"
#include "core/OctaveProcess.h"
#include "core/Paths.h"
#include "core/PythonScript.h"

#include "korpo/HumanBodyModel.h"
#include "korpo/Metadata.h"
#include "units/Units.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#include <cmath>
#include <stdexcept>

namespace morva {

namespace {

const QString predictionPrefix = QStringLiteral("Anthropometry predictor: ");
const QString getInfoPrefix = QStringLiteral("Extracting Predictors: ");
// Nine empty fields that pad a row: three fields followed by these nine commas make twelve.
const QString filler = QStringLiteral(",,,,,,,,,");
const QString infoScript = QStringLiteral("/anthropoPerso/script/ToolsWP3/infoRegression.m");
const QString predictionScript = QStringLiteral("/anthropoPerso/script/ToolsWP3/launchPersoAnthropoFromWP3.m");

QString tempDir()
{
    return QString::fromStdString(tempDirectoryPath());
}

// A file that cannot be opened gives an empty list, just like an empty file, so
// getDataSetfromCSVfile finds no dataset in either.
QStringList readLines(const QString& path)
{
    QStringList lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return lines;
    QTextStream in(&file);
    while (!in.atEnd())
        lines << in.readLine();
    return lines;
}

// Written whole or not at all: a half-written input would feed the regression wrong rows.
void writeLines(const QString& path, const QStringList& lines)
{
    // QSaveFile writes to a temporary file and replaces the target only in commit(); any earlier
    // exit leaves the old target as it was.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        QTextStream out(&file);
        for (const QString& line : lines)
            out << line << '\n';
        // The text stream has its own buffer: without this flush the last rows would not be in the
        // file when it is committed.
        out.flush();
        if (file.commit())
            return;
    }
    // Reached when the open fails as well as when the commit fails; errorString() tells which.
    throw std::runtime_error("Cannot write the file " + path.toStdString() + ": " + file.errorString().toStdString());
}

// Predictor names as one dataset spells them. An empty age means the dataset has no age predictor,
// and the second stage then omits it.
struct DatasetNames
{
    QString stature, weight, age;
};

// The comparison is exact and case-sensitive. On false, names is left untouched and no second
// stage is prepared.
bool knownDataset(const QString& dataset, DatasetNames& names)
{
    if (dataset == QLatin1String("ANSUR"))
        names = {QStringLiteral("STATURE"), QStringLiteral("WEIGHT"), QString()};
    else if (dataset == QLatin1String("SNYDER"))
        names = {QStringLiteral("Stature"), QStringLiteral("Weight"), QStringLiteral("Age_in_Years")};
    else if (dataset == QLatin1String("CCTANTHRO"))
        names = {QStringLiteral("Taille"), QStringLiteral("Poids"), QString()};
    else
        return false;
    return true;
}

// The model's subject in mm, kg and years; the body-model library marks a value it was not given with -1,
// so only positive values count as given.
struct Subject
{
    // Zero stands for a value that was not given.
    double height = 0, weight = 0, age = 0;
};

Subject currentSubject()
{
    const korpo::Metadata& metadata = Workspace::instance().project().model().metadata();
    const korpo::Anthropometry& a = metadata.anthropometry();
    Subject s;
    // The sign is tested before the conversion, so the -1 marker becomes 0 and not -1000: a height
    // of 1.75 in metres gives 1750, a height of -1 gives 0.
    s.height = a.height > 0 ? units::convert(a.height, metadata.lengthUnit(), units::Length::mm) : 0.0;
    s.weight = a.weight > 0 ? units::convert(a.weight, metadata.massUnit(), units::Mass::kg) : 0.0;
    s.age = a.age > 0 ? units::convert(a.age, metadata.ageUnit(), units::Age::year) : 0.0;
    // The metadata reader takes "inf", and a huge height in metres overflows in millimetres; the
    // second-stage file must not carry either.
    if (!std::isfinite(s.height) || !std::isfinite(s.weight) || !std::isfinite(s.age))
        throw std::runtime_error("The model's anthropometry is out of range: height " +
                                 QString::number(s.height).toStdString() + " mm, weight " +
                                 QString::number(s.weight).toStdString() + " kg, age " +
                                 QString::number(s.age).toStdString() + " years");
    return s;
}

// Plain decimal notation with a point whatever the locale, so that no exponent or decimal comma
// gets into the CSV: 1750 gives 1750.000000.
QString fixed(double value)
{
    return QString::number(value, 'f', 6);
}

// Empty when the file cannot be opened; failureText then falls back to the bare message.
QString consoleText()
{
    QFile file(AnthropometryPredictor::consoleOutputFile());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// The redirection stays on the process otherwise, and the next user of the shared process would read
// nothing from it.
void stopRedirection(OctaveProcess& process)
{
    process.setStandardOutputFile(QString());
}

// Runs a set-up step that may already have redirected the output; when it declines or throws, the
// redirection is undone (and the error goes on).
template <class Setup>
bool setUpRedirected(OctaveProcess& process, Setup&& setup)
{
    try {
        // On success the redirection stays on for the run itself; runEnded or runSynchronously
        // undoes it afterwards.
        if (setup())
            return true;
    } catch (...) {
        stopRedirection(process);
        throw;
    }
    stopRedirection(process);
    return false;
}

} // namespace

// The second-stage input passes this name to the script in its SampleMeanOnlyXMLFilename row, next
// to a SampleDir row holding the temporary directory.
const QString AnthropometryPredictor::targetFileName = QStringLiteral("KorpoDimension.mtt");

AnthropometryPredictor::AnthropometryPredictor(QObject* parent) : OctavePredictor(parent)
{
}

QString AnthropometryPredictor::consoleOutputFile()
{
    return QString::fromStdString(tempDirectoryPath("consoleReturns", true)) +
           QStringLiteral("/standardOctaveConsoleOutput.dat");
}

QString AnthropometryPredictor::predictorListFile()
{
    return tempDir() + QStringLiteral("/extractedPredictors.csv");
}

QString AnthropometryPredictor::secondStageFile() const
{
    return tempDir() + QLatin1Char('/') + m_secondStageFileName;
}

QString AnthropometryPredictor::landmarksFile()
{
    return tempDir() + QStringLiteral("/Anthro/KORPO_landmarks.csv");
}

// ------------------------------------------------------------------ set-up

void AnthropometryPredictor::setupOctaveGetInfoProcess(OctaveProcess& process, const QUrl& pathToRegressionFile)
{
    const QString regression = pathToRegressionFile.toLocalFile();
    qCInfo(morvaApp).noquote().nospace() << START << "Extracting Predictors from regression file " << regression;
    process.setMatlabCompatibleMode(false);
    process.setScriptPath(infoScript);
    // Truncating drops the text of the previous run, so failureText quotes this run only.
    process.setStandardOutputFile(consoleOutputFile(), QIODevice::Truncate);
    process.setScriptArguments({QFileInfo(regression).absoluteFilePath(), predictorListFile()});
}

// Only configures the process: the input file must already be written, by prepareCSVfile or
// prepareCSVfileRelativeScaling for the files made here.
void AnthropometryPredictor::setupOctavePredictionProcess(OctaveProcess& process, const QString& inputCSVFile)
{
    qCInfo(morvaApp).noquote().nospace() << START << "Generating current korpo dimensions from " << inputCSVFile;
    process.setMatlabCompatibleMode(false);
    process.setScriptPath(predictionScript);
    process.setStandardOutputFile(consoleOutputFile(), QIODevice::Truncate);
    process.setScriptArguments({inputCSVFile, octaveScriptDirectoryPath() + QStringLiteral("/anthropoPerso/script")});
}

// The landmarks are exported before the CSV is written. If the export fails, the method declines
// the run and leaves the input file alone; a write error in prepareCSVfile is thrown instead.
bool AnthropometryPredictor::setupOctavePredictionProcess(OctaveProcess& process, const QString& inputCSVFile,
                                                          const QStringList& userInputArray, bool genLandmarks)
{
    if (genLandmarks) {
        tempDirectoryPath("Anthro", true);
        PythonScript script;
        const QString exporter =
            QCoreApplication::applicationDirPath() + QStringLiteral("/../share/python/scripting/exportLandmarks.py");
        if (!script.run(exporter, {landmarksFile()}))
            return false;
    }
    prepareCSVfile(inputCSVFile, userInputArray, genLandmarks);
    setupOctavePredictionProcess(process, inputCSVFile);
    return true;
}

// ------------------------------------------------------------------ input files

void AnthropometryPredictor::prepareCSVfile(const QString& path, const QStringList& userInputArray, bool genLandmarks)
{
    qCInfo(morvaApp).noquote().nospace() << START << "Generating temporary CSV input file " << path
                                         << " based on the specified input...";
    QStringList lines;
    for (const QString& row : userInputArray) {
        // split() yields at least one field even for an empty row, so last() is valid below.
        QStringList fields = row.split(QLatin1Char(','));
        if (fields.last().contains(QLatin1String("file:/"))) {
            fields.last() = QUrl(fields.last()).toLocalFile() + filler;
            lines << fields.join(QLatin1Char(','));
        } else {
            lines << row;
        }
    }
    lines << (genLandmarks ? QStringLiteral("Parameter,useLandmarks,true")
                           : QStringLiteral("Parameter,genLandmarks,false"));
    // Must come before the lines below, which read the dataset back from this file and copy its
    // rows into the second-stage input.
    writeLines(path, lines);

    const QString dataset = getDataSetfromCSVfile(path);
    // Cleared before currentSubject() can throw, so that a flag from an earlier prediction does
    // not survive into this one.
    m_secondStage = false;
    const Subject subject = currentSubject();
    const bool measured = subject.weight > 0 && subject.height > 0;
    // SNYDER also has an age predictor, so it needs all three values. With 1750 mm, 70 kg and no
    // age, ANSUR gets a second stage and SNYDER does not.
    if (dataset == QLatin1String("SNYDER") ? measured && subject.age > 0 : measured)
        prepareCSVfileRelativeScaling(path, dataset);
    qCInfo(morvaApp).noquote().nospace() << DONE;
}

// Builds the second-stage input by walking the first-stage file and choosing by each row's second
// field: known keys are rewritten for the model's own subject, other rows are copied unchanged.
// For an unknown dataset nothing is written and m_secondStage stays false.
void AnthropometryPredictor::prepareCSVfileRelativeScaling(const QString& firstStagePath, const QString& dataset)
{
    DatasetNames names;
    if (!knownDataset(dataset, names))
        return;
    m_secondStage = true;
    const Subject subject = currentSubject();
    const bool withAge = !names.age.isEmpty();
    QStringList out;
    bool predictorsWritten = false;
    for (const QString& line : readLines(firstStagePath)) {
        const QStringList fields = line.split(QLatin1Char(','));
        // A row without a second field gets an empty key, matches no branch and is copied.
        const QString key = fields.size() > 1 ? fields[1] : QString();
        if (key == QLatin1String("SampleDir")) {
            out << QStringLiteral("Parameter,SampleDir,") + tempDir() + QLatin1Char('/');
        } else if (key == QLatin1String("Predictor")) {
            // The first Predictor row is replaced by the whole new set and the later ones are
            // dropped: five rows become two for ANSUR and three for SNYDER.
            if (predictorsWritten)
                continue;
            predictorsWritten = true;
            out << QStringLiteral("RegressionInformation,Predictor,") + names.stature + filler;
            out << QStringLiteral("RegressionInformation,Predictor,") + names.weight + filler;
            if (withAge)
                out << QStringLiteral("RegressionInformation,Predictor,") + names.age + filler;
        } else if (key == QLatin1String("RegressionMatFilename")) {
            const QString name = fields.size() > 2 ? fields[2] : QString();
            // The name is cut at the first .mat before the suffix is added, so both reg.mat and
            // reg give reg_korpo.mat.
            const int mat = name.indexOf(QLatin1String(".mat"));
            out << QStringLiteral("RegressionInformation,RegressionMatFilename,") + (mat < 0 ? name : name.left(mat)) +
                       QStringLiteral("_korpo.mat") + filler;
        } else if (key == QLatin1String("SampleOutputType")) {
            out << QStringLiteral("SampleInformation,SampleOutputType,MeanOnly") + filler;
        } else if (key == QLatin1String("SampleInputType")) {
            out << QStringLiteral("SampleInformation,SampleInputType,FixedPredictor") + filler;
        } else if (key == QLatin1String("SampleOutputPDFType")) {
            out << QStringLiteral("SampleInformation,SampleOutputPDFType,Normal") + filler;
        } else if (key == QLatin1String("SampleMeanOnlyXMLFilename")) {
            out << QStringLiteral("SampleInformation,SampleMeanOnlyXMLFilename,") + targetFileName + filler;
        } else if (key == QLatin1String("SampleInputValues")) {
            // Name and value pairs in the order of the Predictor rows above. For ANSUR with 1750
            // mm and 70 kg the row ends in STATURE,1750.000000,WEIGHT,70.000000.
            QString row = QStringLiteral("SampleInformation,SampleInputValues,") + names.stature + QLatin1Char(',') +
                          fixed(subject.height) + QLatin1Char(',') + names.weight + QLatin1Char(',') +
                          fixed(subject.weight);
            if (withAge)
                row += QLatin1Char(',') + names.age + QLatin1Char(',') + fixed(subject.age);
            out << row;
        } else {
            out << line;
        }
    }
    writeLines(secondStageFile(), out);
}

// The first matching row decides. A missing row, or one without a third field, gives an empty
// string, which knownDataset refuses.
QString AnthropometryPredictor::getDataSetfromCSVfile(const QString& path)
{
    for (const QString& line : readLines(path)) {
        const QStringList fields = line.split(QLatin1Char(','));
        if (fields.size() > 1 && fields[1] == QLatin1String("AnthropometricDataset"))
            return fields.size() > 2 ? fields[2] : QString();
    }
    return QString();
}

// ------------------------------------------------------------------ asynchronous runs

OctavePredictor::SetUp AnthropometryPredictor::getInfoRun(const QUrl& pathToRegressionFile)
{
    // The URL is captured by value because the callable is used after this method has returned; it
    // also holds this, so the predictor must outlive it.
    return [this, pathToRegressionFile](OctaveProcess& process) {
        return setUpRedirected(process, [&] {
            setupOctaveGetInfoProcess(process, pathToRegressionFile);
            return true;
        });
    };
}

OctavePredictor::SetUp AnthropometryPredictor::predictionRun(const QString& inputCSVFile)
{
    return [this, inputCSVFile](OctaveProcess& process) {
        return setUpRedirected(process, [&] {
            setupOctavePredictionProcess(process, inputCSVFile);
            return true;
        });
    };
}

OctavePredictor::SetUp AnthropometryPredictor::firstStageRun(const QString& inputCSVFile,
                                                             const QStringList& userInputArray, bool genLandmarks)
{
    return [this, inputCSVFile, userInputArray, genLandmarks](OctaveProcess& process) {
        return setUpRedirected(
            process, [&] { return setupOctavePredictionProcess(process, inputCSVFile, userInputArray, genLandmarks); });
    };
}

void AnthropometryPredictor::startGetInfo(QUrl pathToRegressionFile)
{
    // A path that is not an existing regular file ends the request silently: no run and no signal.
    if (!QFileInfo(pathToRegressionFile.toLocalFile()).isFile())
        return;
    startOnSharedProcess(getInfoPrefix, [this, run = getInfoRun(pathToRegressionFile)](OctaveProcess& process) {
        // A flag left by a prediction would make runEnded start a second stage after this
        // extraction.
        m_secondStage = false;
        return run(process);
    });
}

void AnthropometryPredictor::startPrediction(QString inputCSVFile, QStringList userInputArray, bool genLandmarks)
{
    startOnSharedProcess(predictionPrefix, [&](OctaveProcess& process) {
        if (!firstStageRun(inputCSVFile, userInputArray, genLandmarks)(process))
            return false;
        // Tested only now, because the set-up itself writes this file.
        if (QFileInfo::exists(inputCSVFile))
            return true;
        // setUpRedirected has already returned successfully, so this late refusal has to undo the
        // redirection itself.
        stopRedirection(process);
        qCCritical(morvaApp).noquote().nospace()
            << predictionPrefix << "the input file " << inputCSVFile << " does not exist";
        return false;
    });
}

// The exit code and status are not used here; runEndedWell judges the run.
void AnthropometryPredictor::onScriptFinished(int, QProcess::ExitStatus)
{
    runEnded(true);
}

void AnthropometryPredictor::runEnded(bool ran)
{
    // Comes first so that it holds for every outcome below, and so that the second stage sets up
    // its own redirection afterwards.
    stopRedirection(sharedProcess());
    if (!runEndedWell(ran, predictionPrefix)) {
        m_secondStage = false;
        return;
    }
    // computeFinished is emitted after the last stage only, not between the two.
    if (!m_secondStage) {
        emit computeFinished();
        return;
    }
    // Cleared before the second run starts, so that the end of that run takes the branch above
    // instead of starting the stage again.
    m_secondStage = false;
    const QFileInfo secondStage(secondStageFile());
    if (!secondStage.isFile()) {
        qCCritical(morvaApp).noquote().nospace()
            << predictionPrefix << "the second-stage input file " << secondStage.filePath() << " is missing";
        return;
    }
    startOnSharedProcess(predictionPrefix, predictionRun(secondStage.absoluteFilePath()));
}

// The scripts' output went to the console file, not to the process.
QString AnthropometryPredictor::failureText(const QString& message) const
{
    // Escaping comes before the line breaks are inserted; the other way round the break tags would
    // be escaped too and shown as text.
    const QString console = consoleText().toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
    return console.isEmpty() ? message : message + QStringLiteral("<br/>") + console;
}

// ------------------------------------------------------------------ synchronous runs

void AnthropometryPredictor::runSynchronously(OctaveProcess& process, const QString& who, const SetUp& setUp)
{
    // A set-up that declined has already undone its redirection in setUpRedirected; any other
    // result, success or not, goes on to the clean-up below.
    if (runAndWait(&process, who, setUp) == Run::NotRun)
        return;
    stopRedirection(process);
    qCInfo(morvaApp).noquote().nospace() << DONE;
}

void AnthropometryPredictor::computeGetInfo(OctaveProcess& process, const QUrl& pathToRegressionFile)
{
    runSynchronously(process, getInfoPrefix, getInfoRun(pathToRegressionFile));
}

void AnthropometryPredictor::computePrediction(OctaveProcess& process, const QString& inputCSVFile)
{
    runSynchronously(process, predictionPrefix, [&](OctaveProcess& p) {
        qCInfo(morvaApp).noquote().nospace() << START << "Anthropometry prediction";
        return predictionRun(inputCSVFile)(p);
    });
}

// Prepares and runs the first stage. When the subject's measurements allow it, the set-up also
// writes secondStageFile(), which the overload above can run.
void AnthropometryPredictor::computePrediction(OctaveProcess& process, const QString& inputCSVFile,
                                               const QStringList& userInputArray, bool genLandmarks)
{
    runSynchronously(process, predictionPrefix, firstStageRun(inputCSVFile, userInputArray, genLandmarks));
}

} // namespace morva
