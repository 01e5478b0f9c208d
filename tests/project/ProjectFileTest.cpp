// The project file: round trip of the sample project, failures and their state, edge cases.
#include "ProjectTestSupport.h"

#include "bodygauge/BodyGauge.h"
#include "core/ModuleParameter.h"
#include "core/Project.h"
#include "core/XMLValidationProcess.h"

#include "korpo/EnvironmentModels.h"
#include "korpo/HumanBodyModel.h"
#include "korpo/TargetList.h"

#include <QCoreApplication>

#include <tinyxml2.h>

#include "TestHelpers.h"

#include <functional>
#include <set>
#include <stdexcept>

using namespace projecttest;
using morva::Project;
using morva::test::thrownMessage;

namespace {

// Every module parameter as the project file holds it.
std::string moduleParameterText(const Project& p)
{
    // The text is only ever compared with other text made by this function, so its layout does not
    // matter.
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* root = doc.NewElement("root");
    doc.InsertEndChild(root);
    p.moduleParameter().serializeXml(root);
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    return printer.CStr();
}

std::string defaultModuleParameterText()
{
    // The defaults come from a new Project instead of a fixed text, so isCleared keeps working
    // when a default changes.
    return moduleParameterText(Project());
}

std::string anthropometricText(const std::string& projectFile)
{
    tinyxml2::XMLDocument doc;
    doc.LoadFile(projectFile.c_str());
    const tinyxml2::XMLElement* e = doc.RootElement()->FirstChildElement("anthropometricModel");
    // Compact printing drops the indentation, so a sample file and a written copy can be compared
    // even if they are laid out differently.
    tinyxml2::XMLPrinter printer(nullptr, true);
    if (e)
        e->Accept(&printer);
    // Without the element the printer has received nothing and the result is empty. Two files that
    // both lack it would compare equal, so a caller should also look for some known content.
    return printer.CStr();
}

bool isCleared(const Project& p)
{
    // The anthropometric model is not looked at, so a true result says nothing about it.
    return p.model().empty() && p.environment().getNumberenvironment() == 0 && p.target().size() == 0 &&
           p.bodyDimDBFileName().empty() && moduleParameterText(p) == defaultModuleParameterText();
}

// A project file holding the given children of the root.
std::string projectText(const std::string& children)
{
    // The children are inserted as they are. Reading checks the file against the document type
    // first, so a test aimed at a later stage has to pass children that are valid there.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE morva SYSTEM \"morva.dtd\">\n"
           "<morva-project version=\"1.1.0\">" +
           children + "</morva-project>\n";
}

} // namespace

TEST(ProjectFile, SampleRoundTrip)
{
    TempDir dir;
    Project sample(sampleProject());
    ASSERT_FALSE(sample.model().empty());
    // The count covers all kinds of target together, and later tests build on this six.
    EXPECT_EQ(sample.targetSize(), 6u);
    EXPECT_TRUE(sample.isGravityDefined());
    // The landmark target was in centimetres: it is held in the model's millimetres.
    ASSERT_EQ(sample.target().landmark.size(), 1u);
    // 1020 mm is 102 cm: the value is converted once, on reading. The comparison of targets
    // further down would fail if a round trip scaled it again.
    EXPECT_DOUBLE_EQ(sample.target().landmark.front().value().at(2), 1020.0);
    EXPECT_EQ(sample.moduleParameter().getUInt("Kriging", "splitThresholdCP"), 6000u);
    EXPECT_TRUE(sample.moduleParameter().getBool("Kriging", "useDrift"));
    EXPECT_EQ(sample.moduleParameter().getUInt("PhysPosi", "autoStopNbIterationMax"), 80u);
    EXPECT_DOUBLE_EQ(sample.moduleParameter().getDouble("PhysPosi", "voxelSize"), 0.005); // not in the file

    const std::string copy = dir / "case.mpj";
    // One call writes two files, the project and beside it the body model under the same stem with
    // the ending .mmd.
    sample.write(copy);
    ASSERT_TRUE(fs::exists(dir / "case.mmd"));
    EXPECT_NO_THROW(Project::validateXml(copy, "morva.dtd"));
    EXPECT_NO_THROW(Project::validateXml(dir / "case.mmd", "korpo.dtd"));
    tinyxml2::XMLDocument written;
    ASSERT_EQ(written.LoadFile(copy.c_str()), tinyxml2::XML_SUCCESS);
    EXPECT_STREQ(written.RootElement()->Attribute("version"), "1.1.0");
    // The project names its model by file name alone, so the two files can be moved to another
    // folder together.
    EXPECT_STREQ(written.RootElement()->FirstChildElement("korpo")->GetText(), "case.mmd");

    Project back(copy);
    const auto& a = sample.model().fem().getNodes();
    const auto& b = back.model().fem().getNodes();
    // Stops here on a mismatch, as the loop uses the size of a to index b.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i]->getId(), b[i]->getId());
        // Coordinates are compared exactly, without a tolerance, so the model file has to hold
        // enough digits to give the same numbers back. The assertion ends the test at the first
        // bad node instead of reporting thousands.
        ASSERT_EQ(a[i]->get(), b[i]->get()) << "node " << a[i]->getId();
    }
    EXPECT_TRUE(back.target() == sample.target());
    EXPECT_EQ(moduleParameterText(back), moduleParameterText(sample));
    EXPECT_EQ(anthropometricText(copy), anthropometricText(sampleProject()));
    // Guards the comparison above, which two empty texts would also pass.
    EXPECT_NE(anthropometricText(copy).find("<name>Waist_circumference</name>"), std::string::npos);
}

// Each failure: its message and the project's state afterwards. The project held the sample before.
TEST(ProjectFile, FailureTable)
{
    TempDir dir;
    // This model file is well-formed XML with an element its document type does not know, so it
    // fails in validation and not in parsing.
    writeFile(dir / "bad.mmd", "<?xml version=\"1.0\"?>\n<korpo version=\"1.0\"><nonsense/></korpo>\n");
    writeFile(dir / "broken.k", "*KEYWORD\n*NODE\n       1  not-a-number\n*END\n");
    // Nesting 120 levels deep passes the validator but is deeper than tinyxml2 accepts. That is
    // how the "unparsable" row gets past validation and fails in the loading step.
    std::string deep;
    for (int i = 0; i < 120; ++i)
        deep += "<node><name>n</name>";
    for (int i = 0; i < 120; ++i)
        deep += "</node>";
    // A full path, because the project files of this test lie in the temporary folder. Plain names
    // such as bad.mmd are looked up there, beside the project file.
    const std::string sampleModel = (shareDir() / "sample.mmd").string();
    // The unusable value stands between two good ones, so the state afterwards shows both that the
    // earlier one was kept and that the later one was not reached.
    const std::string parameters = "<moduleParameter>"
                                   "<parameterValue module=\"Kriging\" parameter=\"geoType\">2</parameterValue>"
                                   "<parameterValue module=\"Kriging\" parameter=\"geoPrecision\">abc</parameterValue>"
                                   "<parameterValue module=\"Kriging\" parameter=\"useDrift\">true</parameterValue>"
                                   "</moduleParameter>";
    struct Case
    {
        const char* name;
        std::string content;
        std::string message; // start of the message
        std::function<void(const Project&)> state;
    };
    const Case cases[] = {
        {"invalid", projectText("<korpo>sample.mmd</korpo><unknown/>"), "is not valid\n",
         [](const Project& p) { EXPECT_TRUE(isCleared(p)); }},
        {"unparsable",
         projectText("<anthropometricModel><anthropoTree>" + deep + "</anthropoTree></anthropometricModel>"),
         "Failed to load project file: ", [](const Project& p) { EXPECT_TRUE(isCleared(p)); }},
        {"model invalid", projectText("<korpo>bad.mmd</korpo>"), (dir / "bad.mmd") + " is not valid\n",
         [](const Project& p) { EXPECT_TRUE(isCleared(p)); }},
        // The model is whole, the environment list empty (its reader is all or nothing), and
        // nothing after it was read.
        {"environment malformed",
         projectText("<korpo>" + sampleModel +
                     "</korpo><environmentModels>"
                     "<environmentModel name=\"seat\" file=\"broken.k\"/></environmentModels>"
                     "<targets><fixedBone name=\"f\" bone=\"Sacrum\"/></targets>" +
                     parameters),
         "",
         [](const Project& p) {
             EXPECT_FALSE(p.model().empty());
             EXPECT_EQ(p.environment().getNumberenvironment(), 0u);
             // The sample's six targets are gone and the file's own target was not reached, so the
             // list is empty.
             EXPECT_EQ(p.target().size(), 0u);
             // 0 is the default; the file's 2 comes after the environments and was not read.
             EXPECT_EQ(p.moduleParameter().getUInt("Kriging", "geoType"), 0u);
         }},
        {"parameter unusable", projectText("<targets><fixedBone name=\"f\" bone=\"Sacrum\"/></targets>" + parameters),
         "ModuleParameter: invalid parameter type module: Kriging parameter: geoPrecision",
         [](const Project& p) {
             EXPECT_EQ(p.target().size(), 1u);
             EXPECT_EQ(p.moduleParameter().getUInt("Kriging", "geoType"), 2u);
             // The sample held before had set useDrift to true. Finding false shows that reading
             // first returns the parameters to their defaults, and that it stopped before the last
             // value.
             EXPECT_FALSE(p.moduleParameter().getBool("Kriging", "useDrift"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir / (std::string(c.name) + ".mpj");
        writeFile(file, c.content);
        // Each row starts with a project full of the sample's content, so anything a failed read
        // leaves behind shows up in the state check.
        Project p(sampleProject());
        const std::string message = thrownMessage<std::exception>([&] { p.read(file); });
        // Searched for anywhere in the message, because "is not valid" comes after the path of the
        // file.
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        c.state(p);
    }
}

TEST(ProjectFile, ValidatorThatCannotStart)
{
    TempDir dir;
    const std::string file = copySample(dir);
    // The file loads while the validator can still be found, so the failure below can only come
    // from the changed PATH.
    Project p(file);
    const QByteArray path = qgetenv("PATH");
    // The temporary folder holds no validator program, so a search along this PATH finds none.
    qputenv("PATH", QByteArray::fromStdString(dir.path.string()));
    const std::string message = thrownMessage<std::exception>([&] { p.read(file); });
    // Put back straight after the call, since the other tests in this process need the validator.
    qputenv("PATH", path);
    EXPECT_EQ(message, "File validity check cannot be started");
    // The project is emptied even though the failure comes before any of the file's content is
    // read.
    EXPECT_TRUE(isCleared(p));
}

TEST(ProjectFile, UnsavableFileLeavesTheModelFileAlone)
{
    TempDir dir;
    Project p(sampleProject());
    fs::create_directory(dir / "taken.mpj"); // a folder cannot be replaced by the file
    const std::string message = thrownMessage<std::exception>([&] { p.write(dir / "taken.mpj"); });
    // rfind with position 0 matches only at the start of the text, so this is a test for a prefix.
    EXPECT_EQ(message.rfind("Failed to save project file: " + (dir / "taken.mpj") + "\n", 0), 0u) << message;
    EXPECT_EQ(message.back(), '\n');
    EXPECT_FALSE(fs::exists(dir / "taken.mmd"));
    // The one entry left must be the folder taken.mpj itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1) << "temporary file left";
}

TEST(ProjectFile, RelativeDatabasePath)
{
    TempDir dir;
    // Only the folder is created, not dims.xml: neither saving nor reading the path needs the
    // database file to exist.
    fs::create_directories(dir.path / "db");
    Project p;
    p.setBodyDimDBFileName(dir / "db/dims.xml");
    p.write(dir / "p.mpj");
    tinyxml2::XMLDocument doc;
    doc.LoadFile((dir / "p.mpj").c_str());
    // The file holds the path relative to the project's folder, while the object gives the full
    // path again after reading, as the next check shows.
    EXPECT_STREQ(doc.RootElement()->FirstChildElement("BodyDimDB")->GetText(), "db/dims.xml");
    EXPECT_EQ(Project(dir / "p.mpj").bodyDimDBFileName(), dir / "db/dims.xml");

    // No path: the element is written anyway, and reads back as no path.
    p.setBodyDimDBFileName("");
    p.write(dir / "p.mpj");
    // Loading again clears the document, so element pointers taken from it earlier are no longer
    // valid.
    doc.LoadFile((dir / "p.mpj").c_str());
    EXPECT_NE(doc.RootElement()->FirstChildElement("BodyDimDB"), nullptr);
    EXPECT_EQ(Project(dir / "p.mpj").bodyDimDBFileName(), "");
}

TEST(ProjectFile, WithoutModelTheRestIsRead)
{
    TempDir dir;
    const std::string file = dir / "nomodel.mpj";
    writeFile(file, projectText("<targets><fixedBone name=\"f\" bone=\"Sacrum\"/></targets>"
                                "<anthropometricModel/><moduleParameter>"
                                "<parameterValue module=\"Kriging\" parameter=\"geoType\">1</parameterValue>"
                                "</moduleParameter>"));
    // With no model element in the file, reading goes on to the targets and the parameters instead
    // of failing.
    Project p(file);
    EXPECT_TRUE(p.model().empty());
    EXPECT_EQ(p.targetSize(), 1u);
    EXPECT_EQ(p.moduleParameter().getUInt("Kriging", "geoType"), 1u);

    // Written back, the empty model gives a readable project with the same content.
    p.write(dir / "again.mpj");
    Project q(dir / "again.mpj");
    EXPECT_TRUE(q.target() == p.target());
}

// A target the reader refuses is left out, and the log says which and why: it is not dropped unseen.
TEST(ProjectFile, RefusedTargetsAreReported)
{
    TempDir dir;
    const std::string file = dir / "odd.mpj";
    writeFile(file, projectText("<targets><fixedBone name=\"f\" bone=\"Sacrum\"/>"
                                "<landmark name=\"L\"><value axis=\"x\">nan</value></landmark></targets>"));
    // Has to be created before the project, because the warning is logged while the constructor
    // reads the file.
    LogCapture log;
    Project p(file);
    // The refused landmark does not end the read, and the valid target before it is kept.
    EXPECT_EQ(p.targetSize(), 1u);
    const int at = log.find("nan");
    // Stops before the index below is used: -1 converted to std::size_t would be a huge position.
    ASSERT_NE(at, -1);
    const auto& line = log.get()[std::size_t(at)];
    EXPECT_EQ(line.type, QtWarningMsg);
    EXPECT_NE(line.text.find(file), std::string::npos) << line.text;
}

// Carriage returns in target and anthropometric names are escaped when written: unescaped, the
// reader takes them back as line feeds.
TEST(ProjectFile, NamesKeepTheirCarriageReturns)
{
    TempDir dir;
    // XML readers turn both a lone carriage return and the pair with a line feed into one line
    // feed, so both forms are tried. The prefixes added below put "\rlead" in the middle of a name
    // ("hold\rlead"), while "trail\r" keeps its carriage return at the very end.
    for (const std::string name : {"a\rb", "a\r\nb", "\rlead", "trail\r"}) {
        SCOPED_TRACE(::testing::PrintToString(name));
        Project p;
        // Name and bone are written as attributes, which the reader normalizes just as it does
        // text, so both carry the character.
        p.target().add(morva::korpo::FixedBoneTarget("hold" + name, "Sacrum" + name));
        p.anthropometricModel().newAnthropoComponent(morva::anthropometricmodel::SEGMENT, "T" + name);
        p.write(dir / "cr.mpj");
        Project back(dir / "cr.mpj");
        ASSERT_EQ(back.target().fixedBone.size(), 1u);
        EXPECT_EQ(back.target().fixedBone.front().name(), "hold" + name);
        EXPECT_EQ(back.target().fixedBone.front().bone, "Sacrum" + name);
        EXPECT_EQ(back.anthropometricModel().listAnthropoBodySegment(), std::set<std::string>{"T" + name});
    }
}

// A comment full of '-' makes the validator report every pair: its report is cut short, ended, and
// the message says how many lines it leaves out.
TEST(ProjectFile, ValidationReportIsBounded)
{
    TempDir dir;
    const std::string file = dir / "dashes.mpj";
    // Two hyphens in a row are not allowed inside an XML comment, so 100000 of them give the
    // validator a very long list of errors from one small file.
    writeFile(file, projectText("<!--" + std::string(100000, '-') + "-->"));
    Project p;
    const std::string message = thrownMessage<std::exception>([&] { p.read(file); });
    EXPECT_EQ(message.rfind(file + " is not valid\n", 0), 0u) << message.substr(0, 200);
    // The limit is the path, the 13 characters of " is not valid", the part of the report that may
    // be shown, and 40 more for the line feed and the closing line with its count.
    EXPECT_LE(message.size(), file.size() + 13 + morva::XMLValidationProcess::reportShownBytes + 40);
    const std::size_t last = message.rfind('\n');
    ASSERT_NE(last, std::string::npos);
    // The message has no line feed at its end, so the text after the last one is the closing line,
    // in the form "... N more lines".
    EXPECT_EQ(message.substr(last + 1, 4), "... ") << message.substr(last);
    EXPECT_EQ(message.substr(message.size() - 11), " more lines") << message.substr(last);
    EXPECT_TRUE(isCleared(p));
}

TEST(ProjectFile, VersionTextIsNotInterpreted)
{
    TempDir dir;
    const std::string file = copySample(dir);
    std::string text = readFile(file);
    // 15 is the length of version="1.1.0" with its quotes. The XML declaration says version="1.0",
    // so the search cannot hit it by mistake.
    text.replace(text.find("version=\"1.1.0\""), 15, "version=\"anything at all\"");
    writeFile(file, text);
    Project p(file);
    EXPECT_EQ(p.targetSize(), 6u);
    EXPECT_FALSE(p.model().empty());
}

// Our document type accepts every element the project writes: environment models and every kind
// of target of the body-model library included; the file reads back with the same content.
TEST(ProjectFile, EveryWrittenElementIsValid)
{
    TempDir dir;
    Project p(sampleProject());
    const std::string deck = (shareDir() / "sample.k").string(), rules = (shareDir() / "sample_format.xml").string();
    p.addEnvironment("seat", deck, rules, morva::units::Length::cm);
    // Adds two kinds of target, each with its own child or text form, so that the written file
    // contains them too.
    writeFile(dir / "more.mtt", "<?xml version=\"1.0\"?>\n<!DOCTYPE targets SYSTEM \"target.dtd\">\n<targets>"
                                "<frameToFrame name=\"ff\" frameSource=\"Pelvis\" frameTarget=\"Thorax\" unit=\"cm\">"
                                "<value dof=\"0\">1.5</value><value dof=\"4\">0.2</value></frameToFrame>"
                                "<controlPoint name=\"cp\" subset=\"s\" unit=\"mm\">1 2 3 4 5 6</controlPoint>"
                                "</targets>\n");
    p.loadTarget(dir / "more.mtt");
    // Six from the sample and two from the file. If either were refused on loading, the checks
    // below would pass without having covered its element.
    ASSERT_EQ(p.targetSize(), 8u);
    p.write(dir / "all.mpj");
    EXPECT_NO_THROW(Project::validateXml(dir / "all.mpj", "morva.dtd"));
    Project back(dir / "all.mpj");
    EXPECT_EQ(back.environment().getNumberenvironment(), 1u);
    EXPECT_TRUE(back.target() == p.target());
}

// Our document type is clean: validating the sample project, or a project written with every kind
// of element, reports nothing about the document type itself, and a project that is not valid
// reports only its own faults.
TEST(ProjectFile, ValidationReportsNothingOfTheDocumentType)
{
    TempDir dir;
    Project p(sampleProject());
    p.addEnvironment("seat", (shareDir() / "sample.k").string(), (shareDir() / "sample_format.xml").string(),
                     morva::units::Length::cm);
    writeFile(dir / "cp.mtt", "<?xml version=\"1.0\"?>\n<!DOCTYPE targets SYSTEM \"target.dtd\">\n<targets>"
                              "<controlPoint name=\"cp\" subset=\"s\" unit=\"mm\">1 2 3</controlPoint></targets>\n");
    p.loadTarget(dir / "cp.mtt");
    p.write(dir / "written.mpj");
    // Both uses of the controlPoint element must be in the file, the target with a name and the
    // section's with a center. Otherwise the check would not cover the one declaration they share.
    ASSERT_NE(readFile(dir / "written.mpj").find("<controlPoint name=\"cp\""), std::string::npos);
    ASSERT_NE(readFile(dir / "written.mpj").find("<controlPoint center="), std::string::npos)
        << "the sections' control points share the element";

    for (const std::string& file : {sampleProject(), dir / "written.mpj"}) {
        SCOPED_TRACE(file);
        morva::XMLValidationProcess check;
        check.setInput(QString::fromStdString(file), "morva.dtd");
        // The order matters: the input is set first, then the start is checked, and the output is
        // read only once isValid has run the validator.
        ASSERT_TRUE(check.canBeStarted());
        EXPECT_TRUE(check.isValid());
        const std::string report = check.readAllStandardOutput().toStdString();
        EXPECT_EQ(report.find("validity"), std::string::npos) << report;
        EXPECT_EQ(report.find("already defined"), std::string::npos) << report;
    }

    std::string text = readFile(dir / "written.mpj");
    // Replacing zero characters inserts the text, so the file is the valid one above plus exactly
    // one unknown element.
    text.replace(text.find("<BodyDimDB"), 0, "<unknownElement/>");
    writeFile(dir / "faulty.mpj", text);
    const std::string message = thrownMessage([&] { Project::validateXml(dir / "faulty.mpj", "morva.dtd"); });
    EXPECT_EQ(message.rfind(dir / "faulty.mpj" + " is not valid\n", 0), 0u) << message;
    EXPECT_NE(message.find("unknownElement"), std::string::npos) << message;
    // Narrower than the search for "validity" above, because the report on this file may well use
    // that word for its real fault.
    EXPECT_EQ(message.find("validity warning"), std::string::npos) << message;
    EXPECT_EQ(message.find("already defined"), std::string::npos) << message;
}

int main(int argc, char** argv)
{
    // Created before any test runs, and kept until the last one has finished.
    QCoreApplication app(argc, argv);
    morva::LoggingParameter::instance();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
