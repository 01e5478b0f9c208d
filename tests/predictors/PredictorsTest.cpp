// The Octave predictors with the real octave-cli: their command lines, runs of our scripts on small
// fixtures with the results read back, the failure paths, and the shared process serving several
// predictors in turn.
#include "PredictorTestHost.h"
#include "TestHelpers.h"

#include "core/ChildProcess.h"
#include "context/Context.h"
#include "core/OctaveProcess.h"
#include "core/Paths.h"
#include "deformation/AnthropometryPredictor.h"
#include "deformation/ChildScaling.h"
#include "deformation/KrigingTargetGenerator.h"
#include "deformation/SpinePredictor.h"

#include "korpo/HumanBodyModel.h"
#include "korpo/TargetList.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUrl>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>

#include <sys/stat.h>

namespace fs = std::filesystem;
using morva::Context;
using morva::OctaveProcess;
using namespace morva::test;
using ::testing::HasSubstr;

namespace {

const double degree = M_PI / 180.0;

std::string tempDir()
{
    return morva::tempDirectoryPath();
}

std::string regressionFile()
{
    // The second stage expects a sibling of this file whose name ends in _korpo.mat.
    return octaveDir() + "/anthropoPerso/regression/illustrativeRegression.mat";
}

QStringList toQ(const std::vector<std::string>& v)
{
    QStringList out;
    for (const auto& s : v)
        out << QString::fromStdString(s);
    return out;
}

std::vector<std::string> fromQ(const QStringList& l)
{
    std::vector<std::string> out;
    for (const auto& s : l)
        out.push_back(s.toStdString());
    return out;
}

struct Landmark
{
    std::string name;
    Eigen::Vector3d p;
};

std::vector<Landmark> readLandmarks(const std::string& path)
{
    std::vector<Landmark> out;
    for (const auto& row : readRows(path)) {
        // The order of the tests matters: a blank line has no first field, and an empty field has
        // no first character to compare with '#'.
        if (row.empty() || row[0].empty() || row[0][0] == '#')
            continue;
        // A row with fewer than four fields makes at() throw, so a damaged output file fails the
        // test instead of reading past the row.
        out.push_back({row.at(0), Eigen::Vector3d(std::stod(row.at(1)), std::stod(row.at(2)), std::stod(row.at(3)))});
    }
    return out;
}

// A straight spine from the sacrum upward along `up`: two lumbar, two thoracic, two cervical joints.
std::string writeSpine(const ScratchDir& dir, const Eigen::Vector3d& up)
{
    // Heights above the sacrum. Neighbouring joints are 30 apart except the last two, which are 20
    // apart, and these distances must survive the bending.
    const std::vector<std::pair<std::string, double>> chain = {{"S1", 0},    {"L5", 30},  {"L4", 60}, {"T12", 90},
                                                               {"T11", 120}, {"C7", 150}, {"C6", 170}};
    std::string text = "# sacrum first\n";
    for (const auto& [name, h] : chain) {
        const Eigen::Vector3d p = h * up;
        // std::to_string writes six decimals, which holds these axis-aligned coordinates exactly.
        text += name + "," + std::to_string(p.x()) + "," + std::to_string(p.y()) + "," + std::to_string(p.z()) + "\n";
    }
    writeText(dir / "spine.csv", text);
    return dir / "spine.csv";
}

// The subject of the context's model.
void setSubject(double age, double weight, double height, morva::units::Length length = morva::units::Length::mm,
                morva::units::Mass mass = morva::units::Mass::kg)
{
    // The context is shared by the whole program, so the subject stays set after a test ends.
    // Tests that depend on it therefore set their own, with -1 for a value that is not given. Note
    // that the order here is age, weight, height.
    auto& metadata = Context::instance().project().model().metadata();
    metadata.anthropometry() = {age, weight, height};
    metadata.setLengthUnit(length);
    metadata.setMassUnit(mass);
    metadata.setAgeUnit(morva::units::Age::year);
}

// The user's rows of a first-stage prediction input.
std::vector<std::string> userRows(const std::string& dataset, const std::string& regression,
                                  const std::string& sampleDir)
{
    // The two sample rows name their values in opposite orders, so a right result needs the values
    // matched by name and not by position. The regression may be given as a path or as a file URL.
    return {"Parameter,AnthropometricDataset," + dataset,
            "RegressionInformation,RegressionMatFilename," + regression,
            "RegressionInformation,Predictor,STATURE,,,,,,,,,",
            "RegressionInformation,Predictor,WEIGHT,,,,,,,,,",
            "Parameter,SampleDir," + sampleDir + "/",
            "SampleInformation,SampleOutputType,MeanOnly,,,,,,,,,",
            "SampleInformation,SampleInputType,FixedPredictor,,,,,,,,,",
            "SampleInformation,SampleOutputPDFType,Normal,,,,,,,,,",
            "SampleInformation,SampleMeanOnlyXMLFilename,user.mtt,,,,,,,,,",
            "SampleInformation,SampleInputValues,STATURE,1750,WEIGHT,70",
            "SampleInformation,SampleInputValues,WEIGHT,55,STATURE,1600"};
}

std::vector<std::string> lines(const std::string& path)
{
    // Unlike readRows this keeps each line whole, including the trailing commas that the
    // prediction input files carry.
    std::vector<std::string> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

} // namespace

// ---------------------------------------------------------------- command lines

TEST(Predictors, CommandLinesCarryTheScriptAndItsArgumentsInOrder)
{
    // A skip leaves the test body at once, so without octave-cli nothing below runs and the shared
    // context is left as it was.
    REQUIRE_OCTAVE();
    ScratchDir dir("cmd");
    const std::string o = morva::octaveScriptDirectoryPath().toStdString();
    const std::string t = tempDir();
    // Takes away any subject that an earlier test left in the shared model.
    setSubject(-1, -1, -1);
    struct Case
    {
        const char* name;
        // Each call gets a fresh process, so the arguments read afterwards can come from this call
        // alone.
        std::function<void(OctaveProcess&)> run;
        std::string scriptFolder;
        std::vector<std::string> arguments;
    };
    const std::string reg = regressionFile();
    // The files named here need not exist, because what counts is the command handed to the
    // process. In the spine case the zero-based postures 0 and 5 become 1 and 6, and 12.3456789 is
    // written with six significant digits as 12.3457.
    const Case cases[] = {
        {"spine: postures from 1, six significant digits, alignment flag",
         [&](OctaveProcess& p) {
             morva::SpinePredictor().compute(p, "in.csv", "g.txt", 0, 5, 12.3456789, 0.5, -3, dir.q("out"), false);
         },
         "spinePredictor/Scripts_release",
         {"--silent", "spinePredictor.m", "in.csv", "g.txt", "1", "6", "12.3457", "0.5", "-3", dir / "out", "0"}},
        {"child scaling: ages, files, then the two library paths",
         [&](OctaveProcess& p) { morva::ChildScaling().compute(&p, 6, 10, "t.csv", "in.txt", "out.txt"); },
         "ChildScaling",
         {"--silent", "ChildScaling.m", "6", "10", "t.csv", "in.txt", "out.txt", o + "/xerces-2_11_0/xercesImpl.jar",
          o + "/xerces-2_11_0/xml-apis.jar"}},
        {"kriging targets: set, input, output",
         [&](OctaveProcess& p) {
             morva::KrigingTargetGenerator().compute(&p, "KrigingTargets/symmetricControlPoints.m", "Skin", "in.txt",
                                                     "out.txt");
         },
         "KrigingTargets",
         {"--silent", "symmetricControlPoints.m", "Skin", "in.txt", "out.txt"}},
        {"predictor list: compatibility mode switched off, regression then list file",
         [&](OctaveProcess& p) {
             // Switched on beforehand so that the expected list, which holds --silent as its one
             // option, shows that the predictor switches it off again.
             p.setMatlabCompatibleMode(true);
             morva::AnthropometryPredictor().computeGetInfo(p, QUrl::fromLocalFile(QString::fromStdString(reg)));
         },
         "anthropoPerso/script/ToolsWP3",
         {"--silent", "infoRegression.m", reg, t + "/extractedPredictors.csv"}},
        {"prediction: input file then the scripts' folder",
         [&](OctaveProcess& p) {
             // The same precondition as for the predictor list: the mode is on before the call and
             // must leave no trace in the arguments.
             p.setMatlabCompatibleMode(true);
             morva::AnthropometryPredictor().computePrediction(p, dir.q("missing.csv"));
         },
         "anthropoPerso/script/ToolsWP3",
         {"--silent", "launchPersoAnthropoFromWP3.m", dir / "missing.csv", o + "/anthropoPerso/script"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OctaveProcess process;
        c.run(process);
        // QProcess keeps the arguments of its last start, so they can be read after the script has
        // ended, whether it succeeded or not.
        EXPECT_EQ(fromQ(process.arguments()), c.arguments);
        // Both sides are normalised because the same folder may be spelled with dots or doubled
        // separators.
        EXPECT_EQ(fs::path(process.workingDirectory().toStdString()).lexically_normal(),
                  fs::path(octaveDir() + "/" + c.scriptFolder).lexically_normal());
    }
}

TEST(Predictors, PostureNames)
{
    // The position in this list is the posture number that compute and startCompute take: 0 is
    // standing erect and 4 is forward flexed. A changed order would silently give other postures
    // to the calls in these tests.
    EXPECT_EQ(fromQ(morva::SpinePredictor().postureNames()),
              (std::vector<std::string>{"Standing erect", "Standing slouch", "Seating erect", "Supine",
                                        "Forward flexed", "Seating driving"}));
}

// ---------------------------------------------------------------- our scripts on fixtures

TEST(Predictors, SpinePredictorBendsTheChainRigidly)
{
    REQUIRE_OCTAVE();
    // The expected direction adds up the turns of the whole chain. With posture value 0.5 the
    // forward turn is 0.5 * (50 + 15 + 20) = 42.5 degrees, and with value 1 it is 85. In the
    // second case source and target are equal, so the posture adds nothing and the lateral 20
    // degrees remain.
    struct Case
    {
        const char* name;
        // Zero-based posture numbers, in the order of postureNames.
        int source, target;
        double value, latTL, latC;
        bool align;
        // The direction in which the chain is built, and the vector written to the gravity file.
        // The third case gives gravity a length other than 1, so the result must not depend on its
        // length.
        Eigen::Vector3d up, gravity;
        Eigen::Vector3d topDirection; // of the last segment, after the move
    };
    const Eigen::Vector3d z = Eigen::Vector3d::UnitZ(), x = Eigen::Vector3d::UnitX(), y = Eigen::Vector3d::UnitY();
    // Standing erect -> forward flexed changes lumbar, thoracic and cervical angles by 50, 15 and 20 degrees.
    const Case cases[] = {
        {"half way from erect to flexed: 42.5 degrees forward", 0, 4, 0.5, 0, 0, false, z, -z,
         std::sin(42.5 * degree) * x + std::cos(42.5 * degree) * z},
        {"same posture, 20 degrees of thoraco-lumbar lateral flexion", 2, 2, 1, 20, 0, false, z, -z,
         std::sin(20 * degree) * y + std::cos(20 * degree) * z},
        {"vertical along gravity (-x): flexion turns toward +y", 0, 4, 1, 0, 0, true, x, -9.81 * x,
         std::sin(85 * degree) * y + std::cos(85 * degree) * x},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir("spine");
        const std::string input = writeSpine(dir, c.up);
        // Three numbers on one line, separated by spaces, unlike the landmark file with its
        // commas.
        writeText(dir / "gravity.txt", std::to_string(c.gravity.x()) + " " + std::to_string(c.gravity.y()) + " " +
                                           std::to_string(c.gravity.z()));
        OctaveProcess process;
        LogCapture log;
        // The form that takes a process returns after the script has ended, so the output file can
        // be read on the next lines without an event loop.
        morva::SpinePredictor().compute(process, QString::fromStdString(input), dir.q("gravity.txt"), c.source,
                                        c.target, c.value, c.latTL, c.latC, QString::fromStdString(dir.path.string()),
                                        c.align);
        EXPECT_FALSE(log.has("Spine predictor", QtCriticalMsg)) << log.all();
        const auto before = readLandmarks(input);
        const auto after = readLandmarks(dir / "spineLandmarks_target.csv");
        // Must stop the test on a mismatch, since the loop below indexes both lists with the same
        // i and the last segment needs two landmarks.
        ASSERT_EQ(after.size(), before.size());
        EXPECT_EQ(after.front().name, "S1");
        // The sacrum is the fixed root of the chain: the joints above it turn, and it must not
        // move itself.
        EXPECT_NEAR((after.front().p - before.front().p).norm(), 0, 1e-9);
        // Rigid bending means that the distance between neighbours stays the same while directions
        // change. Starting at 1 gives each joint a predecessor.
        for (std::size_t i = 1; i < after.size(); ++i) {
            EXPECT_EQ(after[i].name, before[i].name);
            EXPECT_NEAR((after[i].p - after[i - 1].p).norm(), (before[i].p - before[i - 1].p).norm(), 1e-6);
        }
        // The segment from C7 to C6 lies above the other joints, so its direction holds the sum of
        // their turns. Normalising removes its length of 20 before the comparison with a unit
        // vector.
        const Eigen::Vector3d top = (after.back().p - after[after.size() - 2].p).normalized();
        EXPECT_NEAR((top - c.topDirection).norm(), 0, 1e-6) << top.transpose();
    }
}

TEST(Predictors, SpinePredictorFirstJointTurnsBySpreadAngle)
{
    REQUIRE_OCTAVE();
    ScratchDir dir("spinejoint");
    const std::string input = writeSpine(dir, Eigen::Vector3d::UnitZ());
    OctaveProcess process;
    // No gravity file of this name is written. With alignment off the run is still expected to
    // give its landmarks.
    morva::SpinePredictor().compute(process, QString::fromStdString(input), dir.q("none"), 0, 4, 0.5, 0, 0,
                                    QString::fromStdString(dir.path.string()), false);
    const auto after = readLandmarks(dir / "spineLandmarks_target.csv");
    ASSERT_GE(after.size(), 2u);
    // Lumbar change 25 degrees over two joints: L5 turns 12.5 degrees forward about S1.
    EXPECT_NEAR(after[1].p.x(), 30 * std::sin(12.5 * degree), 1e-6);
    // With a segment length of 30 the joint ends near x = 6.49 and z = 29.29. Had L5 taken the
    // whole 25 degrees, x would be about 12.68, so this tells a spread turn from one made at a
    // single joint.
    EXPECT_NEAR(after[1].p.z(), 30 * std::cos(12.5 * degree), 1e-6);
}

TEST(Predictors, SpinePredictorRefusesValuesThatAreNotFinite)
{
    REQUIRE_OCTAVE();
    ScratchDir dir("spinefinite");
    const QString input = QString::fromStdString(writeSpine(dir, Eigen::Vector3d::UnitZ()));
    const QString outputDir = QString::fromStdString(dir.path.string());
    const double inf = std::numeric_limits<double>::infinity();
    // One of the three numbers is bad in each case, and the message must show all three as they
    // were passed. Positive and negative infinity and NaN are each covered once.
    struct Case
    {
        const char* name;
        double value, latTL, latC;
        const char* got;
    };
    // An infinite angle would turn every landmark above the sacrum into NaN in the output file.
    const Case cases[] = {
        {"posture value", inf, 0, 0, "(got inf, 0, 0)"},
        {"thoraco-lumbar flexion", 0.5, -inf, 0, "(got 0.5, -inf, 0)"},
        {"cervical flexion", 0.5, 0, std::nan(""), "(got 0.5, 0, nan)"},
    };
    const std::string refusal = "Spine predictor: the posture value and the lateral flexions must be finite numbers ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OctaveProcess process;
        LogCapture log;
        morva::SpinePredictor().compute(process, input, "", 0, 4, c.value, c.latTL, c.latC, outputDir, false);
        EXPECT_TRUE(log.has(refusal + c.got, QtCriticalMsg)) << log.all();
        // The refusal has to come before the line that announces a run.
        EXPECT_EQ(log.count("Spine prediction"), 0u) << log.all();
        // A process that was never started has no arguments, which proves that the check comes
        // before the start.
        EXPECT_TRUE(process.arguments().isEmpty());

        // The same on the shared process: nothing starts, nothing is signalled.
        morva::SpinePredictor spine;
        bool finished = false;
        // Connected before the call, so that a signal sent from within startCompute would be
        // noticed too.
        QObject::connect(&spine, &morva::SpinePredictor::computeFinished, [&] { finished = true; });
        spine.startCompute(input, "", 0, 4, c.value, c.latTL, c.latC, outputDir, false);
        EXPECT_EQ(Context::instance().octaveProcess().state(), QProcess::NotRunning);
        // Gives a queued signal the chance to arrive; without this the flag could be false merely
        // because nothing had been delivered yet.
        QCoreApplication::processEvents();
        EXPECT_FALSE(finished);
        // The same capture has seen both forms: one refusal from compute and one from
        // startCompute.
        EXPECT_EQ(log.count(refusal), 2u) << log.all();
        // The folder is shared by the three cases, so a file written by an earlier one would show
        // here as well.
        EXPECT_FALSE(fs::exists(dir / "spineLandmarks_target.csv"));
    }
}

TEST(Predictors, ChildScalingScalesByTheGrowthTable)
{
    REQUIRE_OCTAVE();
    ScratchDir dir("child");
    // The x values average 0 and the y values 20/3, which gives the centre used below. The lowest
    // z is 0, so heights are scaled from the floor.
    writeText(dir / "cp.txt", "0 0 0\n10 0 100\n-10 20 50\n");
    OctaveProcess process;
    ASSERT_TRUE(
        morva::ChildScaling().compute(&process, 6, 10, dir.q("summary.csv"), dir.q("cp.txt"), dir.q("out.txt")));
    // Median statures 116.0 cm at 6 and 137.8 cm at 10; centre (0, 20/3, lowest z 0).
    const double s = 137.8 / 116.0, cy = 20.0 / 3.0;
    // Each point is moved away from the centre by the factor s = 1.18793. For the third point x is
    // -10 * s = -11.879, y is (20 - 6.667) * s + 6.667 = 22.506 and z is 50 * s = 59.397.
    const Eigen::Vector3d expected[] = {
        {0, -cy * s + cy, 0}, {10 * s, -cy * s + cy, 100 * s}, {-10 * s, (20 - cy) * s + cy, 50 * s}};
    const auto rows = readRows(dir / "out.txt");
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // The output separates its numbers by spaces, so readRows finds no comma and the first
        // field is the whole line.
        std::istringstream in(rows[i][0]);
        Eigen::Vector3d p;
        in >> p.x() >> p.y() >> p.z();
        EXPECT_NEAR((p - expected[i]).norm(), 0, 1e-6) << i;
    }
    EXPECT_THAT(readText(dir / "summary.csv"), HasSubstr("Parameter,ScaleFactor,1.18793"));
}

TEST(Predictors, KrigingTargetGeneratorRunsTheNamedScript)
{
    REQUIRE_OCTAVE();
    ScratchDir dir("krig");
    // The first two points are a nearly mirrored pair and the third lies near the plane y = 0.
    writeText(dir / "cp.txt", "10 50 0\n10 -54 2\n0 3 7\n");
    OctaveProcess process;
    LogCapture log;
    morva::KrigingTargetGenerator().compute(&process, "KrigingTargets/symmetricControlPoints.m", "Skin",
                                            dir.q("cp.txt"), dir.q("out.txt"));
    EXPECT_FALSE(log.has("Kriging Target Control Points", QtCriticalMsg)) << log.all();
    // The pair shares the mean distance (50 + 54) / 2 = 52 and the mean height (0 + 2) / 2 = 1,
    // with opposite signs in y. The third point is put on the plane: its y goes from 3 to 0 and
    // its other values stay.
    EXPECT_EQ(readText(dir / "out.txt"), "10 52 1\n10 -52 1\n0 0 7\n");
}

TEST(Predictors, AnthropometryRegressionAndItsSecondStage)
{
    REQUIRE_OCTAVE();
    ScratchDir dir("anthro");
    // The second stage takes its stature and weight from here, not from the sample rows of the
    // user, which hold 1750/70 and 1600/55.
    setSubject(35, 75, 1800);
    const std::string t = tempDir();
    // Removes the result of an earlier run, so that the file read at the end must come from this
    // one.
    fs::remove(t + "/KorpoDimension.mtt");
    // Given as a file URL to check that the predictor turns it into the plain path that the script
    // can open.
    const std::string url = QUrl::fromLocalFile(QString::fromStdString(regressionFile())).toString().toStdString();
    morva::AnthropometryPredictor predictor;
    OctaveProcess process;
    LogCapture log;
    // The first call writes the rows to first.csv and then runs the script on it. The last
    // argument asks for no landmark export.
    predictor.computePrediction(process, dir.q("first.csv"), toQ(userRows("ANSUR", url, dir.path.string())), false);
    EXPECT_FALSE(log.has("Anthropometry predictor", QtCriticalMsg)) << log.all();

    // The regression file's URL became its path; the last row tells that no landmark was made.
    const auto first = lines(dir / "first.csv");
    ASSERT_FALSE(first.empty());
    // Besides the path, the row has gained a tail of empty fields.
    EXPECT_EQ(first[1], "RegressionInformation,RegressionMatFilename," + regressionFile() + ",,,,,,,,,");
    EXPECT_EQ(first.back(), "Parameter,genLandmarks,false");

    // Two subjects: 60 + 0.48 S + 0.3 W, 420 + 0.05 S + 5.2 W, 150 + 0.1 S + 7 W.
    EXPECT_EQ(lines(dir / "illustrativeRegression_prediction.csv"),
              (std::vector<std::string>{"Subject,SITTING_HEIGHT,CHEST_CIRCUMFERENCE,WAIST_CIRCUMFERENCE",
                                        "1,921,871.5,815", "2,844.5,786,695"}));
    EXPECT_THAT(readText(morva::AnthropometryPredictor::consoleOutputFile().toStdString()),
                HasSubstr("2 subjects predicted"));

    // The second stage asks for the mean at the model's own stature and weight, from the sibling regression.
    ASSERT_TRUE(predictor.secondStagePending());
    const std::string second = predictor.secondStageFile().toStdString();
    // Drops the four characters of ".mat" before the suffix is added.
    const std::string korpoRegression = regressionFile().substr(0, regressionFile().size() - 4) + "_korpo.mat";
    // The rows of the user are reused with replacements: the sample folder becomes the temporary
    // directory, the result gets a fixed name, and both sample rows become the model's subject.
    // Their number stays, so the same subject stands there twice.
    EXPECT_EQ(lines(second),
              (std::vector<std::string>{
                  "Parameter,AnthropometricDataset,ANSUR",
                  "RegressionInformation,RegressionMatFilename," + korpoRegression + ",,,,,,,,,",
                  "RegressionInformation,Predictor,STATURE,,,,,,,,,", "RegressionInformation,Predictor,WEIGHT,,,,,,,,,",
                  "Parameter,SampleDir," + t + "/", "SampleInformation,SampleOutputType,MeanOnly,,,,,,,,,",
                  "SampleInformation,SampleInputType,FixedPredictor,,,,,,,,,",
                  "SampleInformation,SampleOutputPDFType,Normal,,,,,,,,,",
                  "SampleInformation,SampleMeanOnlyXMLFilename,KorpoDimension.mtt,,,,,,,,,",
                  "SampleInformation,SampleInputValues,STATURE,1800.000000,WEIGHT,75.000000",
                  "SampleInformation,SampleInputValues,STATURE,1800.000000,WEIGHT,75.000000",
                  "Parameter,genLandmarks,false"}));

    // The second stage is started by hand here, with the file that the first call left. The
    // asynchronous startPrediction goes on to it by itself.
    predictor.computePrediction(process, predictor.secondStageFile());
    EXPECT_FALSE(log.has("Anthropometry predictor", QtCriticalMsg)) << log.all();
    morva::korpo::TargetList targets;
    EXPECT_EQ(targets.read(t + "/KorpoDimension.mtt"), "");
    // A map makes the comparison independent of the order in which the script writes the
    // dimensions.
    std::map<std::string, double> dims;
    for (const auto& d : targets.anthropoDimension)
        dims[d.name()] = d.getAbsoluteValue();
    // 20 + 0.34 * 1800 + 0.2 * 75 and 150 + 0.1 * 1800 + 7 * 75.
    EXPECT_EQ(dims, (std::map<std::string, double>{{"Trunk_length", 647}, {"Waist_circumference", 855}}));
}

TEST(Predictors, SecondStageDependsOnDatasetAndSubject)
{
    REQUIRE_OCTAVE();
    // A second stage needs a known dataset and a positive weight. The age counts for SNYDER alone:
    // the CCTANTHRO case and one ANSUR case pass with age 0, while SNYDER with age 0 is turned
    // down.
    struct Case
    {
        const char* name;
        std::string datasetRow;
        std::string regression;
        double age, weight, height;
        bool secondStage;
        std::vector<std::string> expectedRows; // rows of the second-stage file that must be present
    };
    using morva::units::Length;
    // The dataset decides the predictor names in the second file: ANSUR has STATURE and WEIGHT,
    // SNYDER has Stature, Weight and Age_in_Years, and CCTANTHRO has Taille and Poids. The
    // regression name is cut at .mat if it has one, so reg, reg.mat and reg.mat.old all lead to
    // reg_korpo.mat.
    const Case cases[] = {
        {"SNYDER adds the age predictor and value",
         "Parameter,AnthropometricDataset,SNYDER",
         "reg.mat",
         35,
         75,
         1800,
         true,
         {"RegressionInformation,Predictor,Stature,,,,,,,,,", "RegressionInformation,Predictor,Weight,,,,,,,,,",
          "RegressionInformation,Predictor,Age_in_Years,,,,,,,,,",
          "SampleInformation,SampleInputValues,Stature,1800.000000,Weight,75.000000,Age_in_Years,35.000000",
          "RegressionInformation,RegressionMatFilename,reg_korpo.mat,,,,,,,,,"}},
        {"CCTANTHRO names; a name without .mat gets the suffix",
         "Parameter,AnthropometricDataset,CCTANTHRO",
         "reg",
         0,
         60,
         1650,
         true,
         {"RegressionInformation,Predictor,Taille,,,,,,,,,",
          "SampleInformation,SampleInputValues,Taille,1650.000000,Poids,60.000000",
          "RegressionInformation,RegressionMatFilename,reg_korpo.mat,,,,,,,,,"}},
        {"text after .mat is dropped",
         "Parameter,AnthropometricDataset,ANSUR",
         "reg.mat.old",
         0,
         60,
         1650,
         true,
         {"RegressionInformation,RegressionMatFilename,reg_korpo.mat,,,,,,,,,"}},
        {"a key that only begins with the dataset key does not count",
         "Parameter,AnthropometricDatasetX,ANSUR",
         "reg.mat",
         35,
         75,
         1800,
         false,
         {}},
        {"unknown dataset", "Parameter,AnthropometricDataset,OTHER", "reg.mat", 35, 75, 1800, false, {}},
        {"no weight", "Parameter,AnthropometricDataset,ANSUR", "reg.mat", 35, 0, 1800, false, {}},
        {"weight not given (-1)", "Parameter,AnthropometricDataset,ANSUR", "reg.mat", 35, -1, 1800, false, {}},
        {"SNYDER without age", "Parameter,AnthropometricDataset,SNYDER", "reg.mat", 0, 75, 1800, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir("stage");
        setSubject(c.age, c.weight, c.height);
        morva::AnthropometryPredictor predictor;
        // The file has a fixed place, so one left by the case before would be taken for a result
        // of this case.
        fs::remove(predictor.secondStageFile().toStdString());
        OctaveProcess process;
        // A and B are placeholder predictors that must give way to the names of the dataset.
        const QStringList rows{QString::fromStdString(c.datasetRow),
                               QString::fromStdString("RegressionInformation,RegressionMatFilename," + c.regression),
                               "RegressionInformation,Predictor,A,,,,,,,,,",
                               "RegressionInformation,Predictor,B,,,,,,,,,",
                               "SampleInformation,SampleInputValues,A,1,B,2"};
        // No regression file of these names is made here, so the outcome of the script is not
        // checked, only what the predictor decides and writes itself.
        predictor.computePrediction(process, dir.q("first.csv"), rows, false);
        EXPECT_EQ(predictor.secondStagePending(), c.secondStage);
        // The flag and the file have to agree: a pending stage without its input could not run,
        // and a file without the flag would be a leftover.
        EXPECT_EQ(fs::exists(predictor.secondStageFile().toStdString()), c.secondStage);
        if (!c.secondStage)
            continue;
        const auto written = lines(predictor.secondStageFile().toStdString());
        for (const auto& row : c.expectedRows)
            EXPECT_THAT(written, ::testing::Contains(row));
        // Two predictor rows in, the dataset's two or three out, all at the place of the first.
        EXPECT_EQ(written[2].rfind("RegressionInformation,Predictor,", 0), 0u);
    }
}

TEST(Predictors, SubjectValuesAreConvertedToMillimetresKilogramsAndYears)
{
    REQUIRE_OCTAVE();
    using morva::units::Length;
    using morva::units::Mass;
    // The three subjects are stated in different units, and the row must come out in mm and kg.
    // For example 175 cm becomes 1750 and 70000 g becomes 70.
    struct Case
    {
        Length length;
        Mass mass;
        double height, weight;
        std::string row;
    };
    const Case cases[] = {
        {Length::mm, Mass::kg, 1750, 70, "SampleInformation,SampleInputValues,STATURE,1750.000000,WEIGHT,70.000000"},
        {Length::cm, Mass::g, 175, 70000, "SampleInformation,SampleInputValues,STATURE,1750.000000,WEIGHT,70.000000"},
        {Length::m, Mass::kg, 1.8, 82.5, "SampleInformation,SampleInputValues,STATURE,1800.000000,WEIGHT,82.500000"},
    };
    for (const Case& c : cases) {
        ScratchDir dir("units");
        setSubject(30, c.weight, c.height, c.length, c.mass);
        morva::AnthropometryPredictor predictor;
        OctaveProcess process;
        predictor.computePrediction(
            process, dir.q("first.csv"),
            {"Parameter,AnthropometricDataset,ANSUR", "SampleInformation,SampleInputValues,X,1"}, false);
        EXPECT_THAT(lines(predictor.secondStageFile().toStdString()), ::testing::Contains(c.row));
    }
}

TEST(Predictors, SubjectValuesThatAreNotFiniteInTheScriptsUnitsAreAnError)
{
    REQUIRE_OCTAVE();
    using morva::units::Length;
    using morva::units::Mass;
    // The check must follow the conversion. A height of 1e308 m is a finite double, but multiplied
    // by 1000 it passes the largest double, about 1.8e308, and becomes infinite.
    struct Case
    {
        const char* name;
        double weight, height;
        Length length;
        std::string message;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"a height beyond the doubles once in mm", 75, 1e308, Length::m,
         "The model's anthropometry is out of range: height inf mm, weight 75 kg, age 30 years"},
        {"an infinite weight", inf, 1800, Length::mm,
         "The model's anthropometry is out of range: height 1800 mm, weight inf kg, age 30 years"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir("range");
        setSubject(30, c.weight, c.height, c.length, Mass::kg);
        morva::AnthropometryPredictor predictor;
        // Without this, a second-stage file from an earlier test would make the check for its
        // absence fail.
        fs::remove(predictor.secondStageFile().toStdString());
        OctaveProcess process;
        const QStringList rows{"Parameter,AnthropometricDataset,ANSUR", "SampleInformation,SampleInputValues,X,1"};
        // The synchronous form throws, and the text names all three values in the units of the
        // script, so the bad one can be seen.
        EXPECT_EQ(thrownMessage([&] { predictor.computePrediction(process, dir.q("first.csv"), rows, false); }),
                  c.message);
        EXPECT_FALSE(predictor.secondStagePending());
        EXPECT_FALSE(fs::exists(predictor.secondStageFile().toStdString()));
        // The exception must leave before the process is started, not after a run on bad values.
        EXPECT_TRUE(process.arguments().isEmpty());
        // The asynchronous form logs it and starts nothing.
        LogCapture log;
        // The message is the same as the one thrown, with the name of the predictor in front.
        predictor.startPrediction(dir.q("first.csv"), rows, false);
        EXPECT_TRUE(log.has("Anthropometry predictor: " + c.message, QtCriticalMsg)) << log.all();
        EXPECT_EQ(Context::instance().octaveProcess().state(), QProcess::NotRunning);
    }
    // The infinite weight would otherwise stay in the shared model and make later predictions
    // fail.
    setSubject(-1, -1, -1);
}

// ---------------------------------------------------------------- failures

TEST(Predictors, FailuresAreReportedWithTheirMessages)
{
    REQUIRE_OCTAVE();
    ScratchDir dir("fail");
    setSubject(-1, -1, -1);
    // This row has a name and two coordinates, one short of what the script needs.
    writeText(dir / "bad.csv", "S1,0,0\n");
    writeText(dir / "cp.txt", "0 0 0\n");
    // The first fragment must be in a critical message. A text in notLogged must not appear at any
    // level, and a null pointer means that the case has no such text.
    struct Case
    {
        const char* name;
        std::function<void(OctaveProcess&)> run;
        std::vector<std::string> critical; // fragments of one critical message
        const char* notLogged;
    };
    const Case cases[] = {
        {"missing kriging script: refused before any other line",
         [&](OctaveProcess& p) { morva::KrigingTargetGenerator().compute(&p, "KrigingTargets/none.m", "S", "a", "b"); },
         {"Kriging Target Control Points: Octave script not found: KrigingTargets/none.m"},
         "Compute Target Control Points"},
        {"spine script ending abnormally, with its output",
         [&](OctaveProcess& p) {
             // The sacrum row is cut short, so the script starts normally and fails while it reads
             // its input.
             morva::SpinePredictor().compute(p, dir.q("bad.csv"), "", 0, 1, 1, 0, 0,
                                             QString::fromStdString(dir.path.string()), false);
         },
         {"Spine predictor: Octave script spinePredictor/Scripts_release/spinePredictor.m finished abnormally",
          "bad landmark row"},
         nullptr},
        {"child scaling outside the growth table",
         [&](OctaveProcess& p) {
             // Age 30 lies outside the table, which ends at 18. Unlike the other predictors here,
             // this one also reports the failure through its return value.
             EXPECT_FALSE(morva::ChildScaling().compute(&p, 6, 30, "", dir.q("cp.txt"), dir.q("o.txt")));
         },
         {"Generate Target Points for Child Scaling failed: Octave script ChildScaling/ChildScaling.m finished "
          "abnormally",
          "ages must be numbers from 0 to 18"},
         nullptr},
        {"unreadable prediction input: the console output is in the message",
         [&](OctaveProcess& p) { morva::AnthropometryPredictor().computePrediction(p, dir.q("missing.csv")); },
         {"Anthropometry predictor: Octave script /anthropoPerso/script/ToolsWP3/launchPersoAnthropoFromWP3.m finished "
          "abnormally",
          "cannot read the input file"},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OctaveProcess process;
        LogCapture log;
        c.run(process);
        EXPECT_TRUE(log.has(c.critical.front(), QtCriticalMsg)) << log.all();
        // The text that the script printed has to reach the log, because the bare notice of an
        // abnormal end does not tell the cause.
        for (const auto& fragment : c.critical)
            EXPECT_THAT(log.all(), HasSubstr(fragment));
        if (c.notLogged) {
            EXPECT_EQ(log.count(c.notLogged), 0u) << log.all();
        }
    }
}

TEST(Predictors, UnwritableFirstStageFileIsAnError)
{
    REQUIRE_OCTAVE();
    setSubject(-1, -1, -1);
    OctaveProcess process;
    morva::AnthropometryPredictor predictor;
    // The file is written before the process starts, so the failure comes as an exception from the
    // writing and not as a failed run.
    EXPECT_THAT(thrownMessage([&] {
                    predictor.computePrediction(process, "/nonexistent-folder/first.csv", {"Parameter,a,b"}, false);
                }),
                HasSubstr("Cannot write the file /nonexistent-folder/first.csv"));
    // The asynchronous form logs it and starts nothing.
    LogCapture log;
    predictor.startPrediction("/nonexistent-folder/first.csv", {"Parameter,a,b"}, false);
    EXPECT_TRUE(log.has("Anthropometry predictor: Cannot write the file /nonexistent-folder/first.csv", QtCriticalMsg))
        << log.all();
    // The state is read straight after the call, so a run that had been started would still show
    // here.
    EXPECT_EQ(Context::instance().octaveProcess().state(), QProcess::NotRunning);
}

// ---------------------------------------------------------------- the shared process

namespace {

// Number of computeFinished signals heard from each predictor. Counting, where a flag would do for
// one run, also reveals a signal sent twice.
struct Counts
{
    int spine = 0, anthropometry = 0;
};

} // namespace

TEST(Predictors, SharedProcessRunsReachOnlyTheirOwnObject)
{
    REQUIRE_OCTAVE();
    ScratchDir dir("shared");
    setSubject(35, 75, 1800);
    // One process serves both predictors, so each must tell its own runs from those of the other.
    // The steps below build on each other, and the counts carry on from step to step.
    OctaveProcess& shared = Context::instance().octaveProcess();
    morva::SpinePredictor spine;
    morva::AnthropometryPredictor anthropometry;
    Counts counts;
    QObject::connect(&spine, &morva::SpinePredictor::computeFinished, [&] { ++counts.spine; });
    QObject::connect(&anthropometry, &morva::AnthropometryPredictor::computeFinished, [&] { ++counts.anthropometry; });
    const QString spineInput = QString::fromStdString(writeSpine(dir, Eigen::Vector3d::UnitZ()));
    const QUrl regression = QUrl::fromLocalFile(QString::fromStdString(regressionFile()));
    LogCapture log;

    // A request while the spine runs is refused before it changes anything.
    spine.startCompute(spineInput, "", 0, 4, 1, 0, 0, QString::fromStdString(dir.path.string()), false);
    // Must hold for the next lines to mean anything: startCompute returns while the script runs,
    // and no events are processed before the other requests are made.
    ASSERT_NE(shared.state(), QProcess::NotRunning);
    anthropometry.startGetInfo(regression);
    // Without a process argument compute uses the shared process, finds it in use and returns
    // false.
    EXPECT_FALSE(morva::ChildScaling().compute(1, 2, "", "a", "b"));
    EXPECT_TRUE(log.has("Extracting Predictors: the Octave process is already running a script", QtCriticalMsg))
        << log.all();
    EXPECT_TRUE(log.has("Generate Target Points for Child Scaling failed: the Octave process is already running",
                        QtCriticalMsg));
    // The refused requests must not have replaced the script of the running one, or its end would
    // be taken for that of another.
    EXPECT_EQ(shared.scriptPath(), morva::SpinePredictor::scriptPath);
    // The signal arrives through the event loop, so the wait has to process events and not merely
    // sleep.
    ASSERT_TRUE(waitUntil([&] { return counts.spine == 1; })) << log.all();
    EXPECT_EQ(counts.anthropometry, 0);
    EXPECT_TRUE(fs::exists(dir / "spineLandmarks_target.csv"));

    // The predictor list: only the anthropometry predictor hears its end.
    anthropometry.startGetInfo(regression);
    ASSERT_TRUE(waitUntil([&] { return counts.anthropometry == 1; })) << log.all();
    // The spine predictor is still connected to its own signal and must stay silent when the
    // process ends a run that it did not start.
    EXPECT_EQ(counts.spine, 1);
    EXPECT_EQ(lines(tempDir() + "/extractedPredictors.csv"),
              (std::vector<std::string>{"Parameter,AnthropometricDataset,ANSUR", "Predictor,STATURE,mm",
                                        "Predictor,WEIGHT,kg", "Response,SITTING_HEIGHT,mm",
                                        "Response,CHEST_CIRCUMFERENCE,mm", "Response,WAIST_CIRCUMFERENCE,mm"}));

    // A later failing spine run still has its output in the message (the console file is not kept on).
    writeText(dir / "bad.csv", "S1,0\n");
    spine.startCompute(dir.q("bad.csv"), "", 0, 4, 1, 0, 0, QString::fromStdString(dir.path.string()), false);
    // A failed run sends no computeFinished, so the log message is what tells that it is over.
    ASSERT_TRUE(waitUntil([&] { return log.has("Spine predictor: Octave script", QtCriticalMsg); }));
    EXPECT_TRUE(log.has("bad landmark row", QtCriticalMsg)) << log.all();
    // Delivers anything still queued, so that the unchanged counts below are a real result.
    QCoreApplication::processEvents();
    EXPECT_EQ(counts.spine, 1);
    EXPECT_EQ(counts.anthropometry, 1);

    // A whole prediction: two runs, one signal, to the anthropometry predictor alone.
    fs::remove(tempDir() + "/KorpoDimension.mtt");
    const std::string url = regression.toString().toStdString();
    anthropometry.startPrediction(dir.q("first.csv"), toQ(userRows("ANSUR", url, dir.path.string())), false);
    // The count goes from 1 to 2, not 3: the end of the first stage starts the second one and is
    // not announced.
    ASSERT_TRUE(waitUntil([&] { return counts.anthropometry == 2; })) << log.all();
    EXPECT_TRUE(fs::exists(tempDir() + "/KorpoDimension.mtt"));
    EXPECT_TRUE(fs::exists(dir / "illustrativeRegression_prediction.csv"));
    // The pending state has to be cleared after the second run, or the end of a later run could
    // start that stage again.
    EXPECT_FALSE(anthropometry.secondStagePending());
    QCoreApplication::processEvents();
    EXPECT_EQ(counts.spine, 1);
    EXPECT_EQ(shared.state(), QProcess::NotRunning);

    // The second-stage input gone while the first stage runs: reported, and the sequence ends unfinished.
    anthropometry.startPrediction(dir.q("first.csv"), toQ(userRows("ANSUR", url, dir.path.string())), false);
    // startPrediction writes the second-stage file at once, before the first script has ended. No
    // events are processed between here and the removal, so the second stage cannot have started
    // yet.
    ASSERT_TRUE(anthropometry.secondStagePending());
    fs::remove(anthropometry.secondStageFile().toStdString());
    ASSERT_TRUE(waitUntil([&] { return log.has("the second-stage input file", QtCriticalMsg); })) << log.all();
    QCoreApplication::processEvents();
    // The count stays at 2 because a prediction that loses its second stage does not count as
    // finished.
    EXPECT_EQ(counts.anthropometry, 2);
    EXPECT_EQ(shared.state(), QProcess::NotRunning);
}

TEST(Predictors, SharedProcessRunPastItsTimeLimitIsStoppedAndReported)
{
    REQUIRE_OCTAVE();
    ScratchDir dir("overrun");
    // The script blocks opening a pipe that nobody writes to.
    ASSERT_EQ(::mkfifo((dir / "blocked.csv").c_str(), 0600), 0);
    OctaveProcess& shared = Context::instance().octaveProcess();
    // Kept for later, since the process and its limits outlive this test.
    const morva::ProcessTimeLimits limits = shared.timeLimits();
    // Shortens the limit for finishing and leaves the one for starting alone, so a slow start of
    // Octave is not mistaken for an overrun.
    shared.setTimeLimits({limits.start, 3000});
    morva::SpinePredictor spine;
    int finished = 0;
    QObject::connect(&spine, &morva::SpinePredictor::computeFinished, [&] { ++finished; });
    LogCapture log;
    spine.startCompute(dir.q("blocked.csv"), "", 0, 4, 1, 0, 0, QString::fromStdString(dir.path.string()), false);
    // The result is stored and checked later, so that the limits are restored and the child is
    // stopped even when the wait fails.
    const bool stopped = waitUntil([&] { return shared.state() == QProcess::NotRunning; });
    shared.setTimeLimits(limits);
    // If the limit did not work, the script would still be blocked on the pipe and would hold up
    // the tests that follow.
    morva::stopChild(shared);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(log.has("Spine predictor: the script did not finish in time", QtCriticalMsg)) << log.all();
    QCoreApplication::processEvents();
    EXPECT_EQ(finished, 0);
    // A run that was cut off must release the context as well, otherwise it would stay busy for
    // good.
    EXPECT_FALSE(Context::instance().isBusy());

    // The process serves the next run, whose end is heard once.
    const QString input = QString::fromStdString(writeSpine(dir, Eigen::Vector3d::UnitZ()));
    // The same object and the same process are used again, now with a readable file and the normal
    // limits.
    spine.startCompute(input, "", 0, 4, 1, 0, 0, QString::fromStdString(dir.path.string()), false);
    ASSERT_TRUE(waitUntil([&] { return finished == 1; })) << log.all();
    QCoreApplication::processEvents();
    EXPECT_EQ(finished, 1);
    // Still the one message of the first run: its time limit must not go off a second time during
    // this one.
    EXPECT_EQ(log.count("the script did not finish in time"), 1u);
}

TEST(Predictors, TimeLimitOfARunThatCouldNotStartStopsNoLaterRun)
{
    REQUIRE_OCTAVE();
    ScratchDir dir("nostart");
    OctaveProcess& shared = Context::instance().octaveProcess();
    const morva::ProcessTimeLimits limits = shared.timeLimits();
    // The console file cannot be opened: the start fails at once.
    const std::string console = morva::AnthropometryPredictor::consoleOutputFile().toStdString();
    // A file left by an earlier run has to go first, because no folder can be made in its place.
    fs::remove(console);
    fs::create_directories(console);
    morva::AnthropometryPredictor anthropometry;
    LogCapture log;
    // The short limit belongs to the run that fails. It is put back right after the call, so the
    // later run starts with the normal one and could be stopped early only by a timer left over
    // from the failure.
    shared.setTimeLimits({limits.start, 1000});
    anthropometry.startGetInfo(QUrl::fromLocalFile(QString::fromStdString(regressionFile())));
    shared.setTimeLimits(limits);
    // Clears the way for later runs, which write their console output to this path. It comes
    // before the assertion so that a failure there does not leave the folder behind.
    fs::remove(console);
    ASSERT_TRUE(log.has("Anthropometry predictor: Octave process cannot be started", QtCriticalMsg)) << log.all();

    // A later run of another predictor outlives the failed run's limit.
    ASSERT_EQ(::mkfifo((dir / "blocked.csv").c_str(), 0600), 0);
    morva::SpinePredictor spine;
    spine.startCompute(dir.q("blocked.csv"), "", 0, 4, 1, 0, 0, QString::fromStdString(dir.path.string()), false);
    // The process passes through a starting state first, and the clock below should begin with a
    // running script.
    waitUntil([&] { return shared.state() == QProcess::Running; });
    QElapsedTimer timer;
    timer.start();
    // Waits 2500 ms, well past the limit of 1000 given to the failed run, and ends sooner if the
    // process stops, which the next check then reports.
    waitUntil([&] { return timer.elapsed() > 2500 || shared.state() == QProcess::NotRunning; });
    EXPECT_EQ(shared.state(), QProcess::Running) << log.all();
    // The script waits on a pipe without a writer and would not end by itself.
    morva::stopChild(shared);
}

TEST(Predictors, LandmarksOfTheCurrentModelAreExportedForThePrediction)
{
    REQUIRE_OCTAVE();
    Context& c = Context::instance();
    // The sample is found relative to the test program, not to the current folder, so the test can
    // be started from anywhere.
    const std::string sample =
        (fs::path(QCoreApplication::applicationDirPath().toStdString()) / ".." / "share" / "project" / "sample.mpj")
            .lexically_normal()
            .string();
    c.project().read(sample);
    // Guards against a vacuous result: with an empty model both landmark lists could be empty and
    // equal.
    ASSERT_FALSE(c.project().model().empty());
    ScratchDir dir("landmarks");
    const std::string exported = morva::AnthropometryPredictor::landmarksFile().toStdString();
    // An old export would hide the case that nothing was written.
    fs::remove(exported);
    OctaveProcess process;
    LogCapture log;
    // The last argument asks for the landmarks of the model, and the closing row of the input file
    // then says useLandmarks instead of genLandmarks.
    morva::AnthropometryPredictor().computePrediction(process, dir.q("first.csv"),
                                                      {"Parameter,AnthropometricDataset,NONE"}, true);
    const auto first = lines(dir / "first.csv");
    ASSERT_FALSE(first.empty()) << log.all();
    EXPECT_EQ(first.back(), "Parameter,useLandmarks,true");
    // The same positions as the body-model library's own export (the sample model is in mm).
    c.project().model().exportLandmarks(dir / "korpo.txt");
    std::vector<Landmark> expected;
    for (const auto& row : readRows(dir / "korpo.txt")) {
        // This export separates name and coordinates by spaces, so the line arrives as one field.
        // The predictor's own file uses commas and is read with readLandmarks.
        std::istringstream in(row.at(0));
        Landmark l;
        in >> l.name >> l.p.x() >> l.p.y() >> l.p.z();
        expected.push_back(l);
    }
    const auto got = readLandmarks(exported);
    ASSERT_EQ(got.size(), expected.size()) << log.all();
    ASSERT_FALSE(got.empty());
    // Compared position by position, so the order of the landmarks must match as well as their
    // names.
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].name, expected[i].name);
        EXPECT_NEAR((got[i].p - expected[i].p).norm(), 0, 1e-6) << got[i].name;
    }
    // The sample project was loaded into the shared context and must not reach the tests that
    // follow.
    c.clearProject();
}

TEST(Predictors, FailedLandmarkExportStartsNoPrediction)
{
    REQUIRE_OCTAVE();
    ScratchDir dir("noexport");
    // The landmarks' folder cannot be made: a file stands in its place.
    const fs::path anthro = fs::path(tempDir()) / "Anthro";
    // An earlier export may have left a folder with contents, which a plain remove would refuse to
    // delete.
    fs::remove_all(anthro);
    writeText(anthro.string(), "not a folder");
    morva::AnthropometryPredictor predictor;
    bool finished = false;
    QObject::connect(&predictor, &morva::AnthropometryPredictor::computeFinished, [&] { finished = true; });
    LogCapture log;
    predictor.startPrediction(dir.q("first.csv"), {"Parameter,AnthropometricDataset,ANSUR"}, true);
    EXPECT_TRUE(log.has("PythonScript: error in script", QtCriticalMsg)) << log.all();
    EXPECT_EQ(Context::instance().octaveProcess().state(), QProcess::NotRunning);
    // The export comes before the input file is written, so its failure must leave no first.csv
    // that refers to missing landmarks.
    EXPECT_FALSE(fs::exists(dir / "first.csv"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(finished);
    // Takes away the blocking file, so that later exports can create the folder again.
    fs::remove(anthro);
}
