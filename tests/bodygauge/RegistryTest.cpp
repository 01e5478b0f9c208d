// The registry and its model file: round trip, the reader's failures with the state they leave,
// and the lifetime of components across replace, delete and rename (also run under ASan).
#include "BodyGaugeFixtures.h"

#include "korpo/AtomicFile.h"

#include <tinyxml2.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

namespace morva::anthropometricmodel::test {
namespace {

using ::testing::HasSubstr;

// Joins with commas in the set's own sorted order, so equal sets give equal text and the expected
// strings below must list names in that order. An empty set gives an empty string.
std::string join(const std::set<std::string>& names)
{
    std::string out;
    for (const std::string& n : names)
        out += (out.empty() ? "" : ",") + n;
    return out;
}

/// "segments|sections|dimensions" of a registry.
std::string content(const BodyGauge& gauge)
{
    // Both bars are written even when a list is empty: an empty registry gives "||", and one with
    // just a segment T gives "T||".
    return join(gauge.listAnthropoBodySegment()) + "|" + join(gauge.listAnthropoBodySection()) + "|" +
           join(gauge.listAnthropoBodyDimension());
}

/// Every fact of a registry that the file carries, one line each.
std::string describe(BodyGauge& gauge)
{
    // Numbers go out with the stream's default six significant digits, so a change beyond the
    // sixth digit does not show when two descriptions are compared. The round-trip test compares
    // the written files byte for byte as well.
    std::ostringstream out;
    for (const std::string& name : gauge.listComponents()) {
        AbstractAnthropoComponentNode* node = gauge.getAnthropoComponent(name);
        // A component without a parent prints "-", since getParent() is dereferenced here and may
        // be used just after hasParent() has answered yes.
        out << name << " type=" << node->type() << " parent=" << (node->hasParent() ? node->getParent()->name() : "-")
            << " bone=" << node->getControlPointParameter(USED_BONE)
            << " skin=" << node->getControlPointParameter(USED_SKIN) << " pos=" << node->getPosition()
            << " fromParent=" << node->isDefinedFromParent() << " cpOnParent=" << node->controlPointOnParent()
            << " center=" << node->centerOnParent();
        // Segments and sections share one list of components. What is not a section is fetched as
        // a segment in the else branch, so a third kind of component would make that lookup throw.
        if (gauge.hasAnthropoBodySection(name)) {
            const AnthropoBodySection* s = gauge.getAnthropoBodySection(name);
            out << " entities=" << join(s->getEntity()) << " angles=";
            for (double a : s->getcontrolPointsPosition())
                out << a << ";";
            // The three control-point flags are printed as adjacent digits without separators, in
            // the order centre, width, depth: "cp=010" means the width flag alone is set.
            out << " cp=" << s->hasControlPointatCenter() << s->hasControlPointatMinMaxWidth()
                << s->hasControlPointatMinMaxDepth() << " tilt=" << s->getTiltangle()
                << " axial=" << s->getRotationAngleAxial();
        } else {
            const AnthropoBodySegment* s = gauge.getAnthropoBodySegment(name);
            // The index ties three things together: the landmark names of a via point and its two
            // flags, which follow the slash as two digits (via point flag first, then landmark
            // flag).
            for (std::size_t i = 0; i < s->getLandmarks().size(); ++i)
                out << " via" << i << "=" << join(s->getLandmarks()[i]) << "/" << s->getControlPointViaPoint(i)
                    << s->getControlPointtLandmark(i);
        }
        out << "\n";
    }
    for (const std::string& name : gauge.listAnthropoBodyDimension()) {
        const AnthropoBodyDimension* d = gauge.getAnthropoBodyDimension(name);
        out << name << " type=" << d->getType() << " relative=" << d->isScalingRelative()
            << " ref=" << d->getReferenceAnthropoComponent();
        // The sorted form is used so that the text does not depend on how the dimension stores its
        // weighted components. Comparing two registries as text relies on this.
        for (const auto& entry : d->sortedComponents())
            out << " " << entry.first->name() << ":" << entry.second;
        out << "\n";
    }
    // The roots get a line of their own, so a component that wrongly gains or loses its parent
    // shows here as well as in its own line.
    out << "roots=" << join(gauge.getRootComponentName()) << "\n";
    return out.str();
}

// Writes a test input into the output folder and returns its path. A second call with the same
// name replaces the file, so a test that loops over inputs must read each one before writing the
// next.
std::string writeTemp(const std::string& name, const std::string& text)
{
    const std::string path = outputFolder() + "/" + name;
    korpo::writeFileAtomically(path, text);
    return path;
}

std::string modelFile(const std::string& components, const std::string& tree = "")
{
    return "<?xml version=\"1.0\"?>\n<morva-anthropometricModel version=\"1.0.0\"><anthropometricModel>" + components +
           (tree.empty() ? "" : "<anthropoTree>" + tree + "</anthropoTree>") +
           "</anthropometricModel></morva-anthropometricModel>\n";
}

// The type is spelled in lower case here, mixed case in section() and upper case in dimension(),
// so each test that combines them also exercises the reader's indifference to case. The constant
// must stay above overConstrained, which is built from it when the program starts.
const std::string segmentT =
    "<anthropoComponent type='segment'><name>T</name>"
    "<viapoint>Center_Sacral_Plate</viapoint><viapoint>Center_atlanto_occipital_joint</viapoint>"
    "</anthropoComponent>";
// A section halfway along its parent, made of one entity. The entity name matters just when the
// registry has a model to check it against.
std::string section(const std::string& name, const std::string& entity = "Skin_of_trunk")
{
    return "<anthropoComponent type='Section'><name>" + name + "</name><parentPosition>0.5</parentPosition><entity>" +
           entity + "</entity></anthropoComponent>";
}
// Builds a dimension with one weighted component. With weighted left empty, the reference is also
// the weighted component; dimension("L", "segment_length", "T", "Nobody") refers to T but puts the
// weight on Nobody. The weight is text, so a test can pass something that is not a number.
std::string dimension(const std::string& name, const std::string& type, const std::string& reference,
                      const std::string& weighted = "", const std::string& weight = "1")
{
    return "<anthropoComponent type='DIMENSION'><name>" + name + "</name><type>" + type +
           "</type><componentReference name='" + reference + "'/><component><name>" +
           (weighted.empty() ? reference : weighted) + "</name><weight>" + weight +
           "</weight></component></anthropoComponent>";
}

// Adds nothing to SampleTest; it gives these tests their suite name and keeps them apart from the
// parameterised and lifetime suites.
class Registry : public SampleTest
{
};

TEST_F(Registry, SampleFileRoundTrip)
{
    BodyGauge first;
    first.read(sampleGaugeFile());
    const std::string facts = describe(first);
    // The expected pieces pin values taken from the sample file, so that a fault that reads and
    // writes a wrong value consistently is still caught. The comparison of two descriptions
    // further down could not see it.
    EXPECT_THAT(facts, HasSubstr("Waist type=2 parent=Trunk bone=0 skin=1 pos=0.2 fromParent=1"));
    EXPECT_THAT(facts, HasSubstr("angles=0;90;180;-90;"));
    EXPECT_THAT(facts, HasSubstr("Left_thigh_length type=3 relative=0 ref=Left_thigh Left_thigh:1"));
    EXPECT_THAT(facts, HasSubstr("roots=Left_arm,Left_thigh,Right_thigh,Stature,Trunk"));
    EXPECT_THAT(facts, HasSubstr("Head type=1 parent=Trunk bone=1 skin=1 pos=1 fromParent=1"));
    EXPECT_THAT(facts, HasSubstr("Stature type=5 relative=0 ref=Stature Left_lower_leg:1 Left_thigh:1 "
                                 "Right_lower_leg:1 Right_thigh:1 Stature:1 Trunk:1"));

    // The second output is compared with the first, not with the sample file: the writer has its
    // own order and layout, and what must hold is that writing what it wrote changes nothing.
    const std::string once = outputFolder() + "/sample_once.xml", twice = outputFolder() + "/sample_twice.xml";
    first.write(once);
    BodyGauge second;
    second.read(once);
    EXPECT_EQ(describe(second), facts);
    second.write(twice);
    EXPECT_EQ(korpo::readWholeFile(twice), korpo::readWholeFile(once));
    // The written version is the writer's own. The small files built by modelFile() carry 1.0.0
    // and are read as well.
    EXPECT_THAT(korpo::readWholeFile(once), HasSubstr("<morva-anthropometricModel version=\"1.1.0\">"));
    // Flags are written as words, though the reader takes 0 and 1 too.
    EXPECT_THAT(korpo::readWholeFile(once), HasSubstr("cp_viapoint=\"true\" cp_landmark=\"false\""));
}

TEST_F(Registry, WriterOrdersKindsThenNamesAndReadsAnyCase)
{
    // The components are given as B, T, A, D and the tree puts B before A, so neither the kinds
    // nor the names are in the expected order by accident.
    const std::string path = writeTemp(
        "order.xml", modelFile(section("B") + segmentT + section("A") + dimension("D", "SEGMENT_LENGTH", "T"),
                               "<node><name>T</name><node><name>B</name></node><node><name>A</name></node></node>"));
    BodyGauge gauge;
    gauge.read(path);
    // The document owns the elements, so it must outlive the pointers taken from it below. An
    // element made by NewElement belongs in the tree before serialize() adds to it.
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* root = doc.NewElement("root");
    doc.InsertEndChild(root);
    gauge.serialize(root);
    std::string kinds;
    // serialize() puts a model element under the one it is given, and the components are that
    // element's direct children. The first step therefore goes down one level before looking for
    // them.
    for (auto* e = root->FirstChildElement()->FirstChildElement("anthropoComponent"); e;
         e = e->NextSiblingElement("anthropoComponent"))
        kinds += std::string(e->Attribute("type")) + ":" + e->FirstChildElement("name")->GetText() + " ";
    EXPECT_EQ(kinds, "SEGMENT:T SECTION:A SECTION:B DIMENSION:D ");
    // The children come back by name, A before B, although the file's tree lists B first.
    EXPECT_EQ(gauge.getAnthropoBodySegment("T")->getRecursiveChildrenList(), (std::list<std::string>{"A", "B"}));
}

TEST_F(Registry, FilesWithoutContentReadEmpty)
{
    // Two ways to have nothing: no model element at all, and a model element without components.
    // Both are read without an exception and leave the registry undefined.
    for (const std::string& text : {std::string("<?xml version='1.0'?><other/>"),
                                    std::string("<?xml version='1.0'?><r><anthropometricModel/></r>")}) {
        BodyGauge gauge;
        gauge.read(writeTemp("empty.xml", text));
        EXPECT_FALSE(gauge.isDefined());
    }
}

// One broken input with the message it must give and what the registry holds afterwards. The state
// is part of the expectation because it differs between failures.
struct ReadFailure
{
    // Used both as the test's name and as the name of its file. It must therefore be unique, so
    // that cases run at the same time do not overwrite each other's input, and made of letters,
    // digits or underscores as the test library requires.
    const char* name;
    // The file's text, not its path; the test writes it out and works with the resulting path.
    std::string file;
    std::string message; // exact, with %FILE% standing for the file's path; a trailing '*' matches a prefix
    std::string left;    // content afterwards: segments|sections|dimensions
    // When set, the registry gets the sample model before reading, so that entity and landmark
    // names are looked up in it. The cases without a model use names that are not checked this
    // way.
    bool withModel = false;
};

class ReadFailures : public SampleTest, public ::testing::WithParamInterface<ReadFailure>
{
};

TEST_P(ReadFailures, ReportAndStateAfterwards)
{
    const ReadFailure& c = GetParam();
    const std::string path = writeTemp(std::string(c.name) + ".xml", c.file);
    BodyGauge gauge;
    // The model must be set before read(), as the names are checked during that call.
    if (c.withModel)
        gauge.setModel(sample());
    const std::string message = thrownMessage([&] { gauge.read(path); });
    std::string expected = c.message;
    // The placeholder is replaced just at the start of the message, where the reader puts the
    // path. The path depends on the output folder and so cannot stand in the table.
    if (expected.rfind("%FILE%", 0) == 0)
        expected.replace(0, 6, path);
    // With a trailing star, the texts are compared up to the star. This serves the XML parser's
    // own error text, which follows the fixed beginning and is not pinned here.
    if (!expected.empty() && expected.back() == '*')
        EXPECT_EQ(message.substr(0, expected.size() - 1), expected.substr(0, expected.size() - 1));
    else
        EXPECT_EQ(message, expected);
    // Some failures keep what was read until then: an unknown tree node leaves "T||". An
    // over-constrained component leaves the registry empty, "||".
    EXPECT_EQ(content(gauge), c.left);
}

// Circumference, width and depth all on the same section: one more than it can take. Circumference
// and depth together are accepted, as a later test shows. The constant uses segmentT and must stay
// below it.
const std::string overConstrained = segmentT + section("S") + dimension("C", "section_circ", "S") +
                                    dimension("W", "section_width", "S") + dimension("X", "section_depth", "S");
// Places S under T; used where a case needs a section that really has a parent.
const std::string tree = "<node><name>T</name><node><name>S</name></node></node>";

// A dimension or section is registered before its details are read. That is why a missing type, a
// bad weight or a control parameter out of range still leaves the L or S concerned in the expected
// state.
INSTANTIATE_TEST_SUITE_P(
    Reader, ReadFailures,
    ::testing::Values(
        ReadFailure{"NotXml", "not xml <", "Failed to load Scalable Model file: *", "||"},
        ReadFailure{"UnknownKind",
                    modelFile(segmentT + "<anthropoComponent type='blob'><name>B</name></anthropoComponent>"),
                    "Unknown dimensions type", "T||"},
        ReadFailure{"UnknownTreeNode",
                    modelFile(segmentT, "<node><name>T</name><node><name>Ghost</name></node></node>"),
                    "Unknown body component: Ghost", "T||"},
        ReadFailure{"WrongKindReference", modelFile(segmentT + section("S") + dimension("L", "segment_length", "S")),
                    "[FAILED] Definition of Body dimension: \nFor Body dimension L: component S is not defined or is "
                    "not of the right type (segment vs section).\n",
                    "T|S|L"},
        ReadFailure{"MissingComponent", modelFile(segmentT + dimension("L", "segment_length", "T", "Nobody")),
                    "[FAILED] Definition of Body dimension: \nFor Body dimension L: component Nobody is not defined or "
                    "is not of the right type (segment vs section).\n",
                    "T||L"},
        ReadFailure{"DimensionWithoutType",
                    modelFile(segmentT + "<anthropoComponent type='DIMENSION'><name>L</name></anthropoComponent>"),
                    "Body dimension L has no type", "T||L"},
        ReadFailure{"ComponentWithoutWeight",
                    modelFile(segmentT + "<anthropoComponent type='DIMENSION'><name>L</name><type>segment_length</type>"
                                         "<componentReference name='T'/><component><name>T</name></component>"
                                         "</anthropoComponent>"),
                    "Body dimension L: a component needs a name and a weight", "T||L"},
        ReadFailure{"WeightNotANumber", modelFile(segmentT + dimension("L", "segment_length", "T", "T", "heavy")),
                    "%FILE%, line 2: Weight of T in body dimension L: \"heavy\" is not a number", "T||L"},
        ReadFailure{"SectionNamedLikeSegment", modelFile(segmentT + section("T")),
                    "Anthropometric component T is defined both as a section and as a segment", "T||"},
        ReadFailure{"TreeCycle",
                    modelFile(segmentT + section("S"), "<node><name>T</name><node><name>S</name><node><name>T</name>"
                                                       "</node></node></node>"),
                    "The anthropometric component tree holds a cycle: T is placed under S, one of its own descendants",
                    "T|S|"},
        ReadFailure{"NodeUnderItself", modelFile(segmentT, "<node><name>T</name><node><name>T</name></node></node>"),
                    "The anthropometric component tree holds a cycle: T is placed under T, one of its own descendants",
                    "T||"},
        ReadFailure{"ParameterOutOfRange",
                    modelFile(segmentT + "<anthropoComponent type='SECTION'><name>S</name><controlParameters "
                                         "used_bone='1.5'/></anthropoComponent>"),
                    "Control point parameters must between 0.0 and 1.0", "T|S|"},
        ReadFailure{"OverConstrainedSection", modelFile(overConstrained, tree),
                    "[FAILED]  Anthropometric component S is over constrained.\n", "||"},
        ReadFailure{"OverConstrainedSegment",
                    modelFile(segmentT + dimension("A", "segment_length", "T") + dimension("B", "segment_length", "T")),
                    "[FAILED]  Anthropometric component T is over constrained.\n", "||"},
        ReadFailure{"EntityNotInModel", modelFile(segmentT + section("S", "Skin_of_body"), tree),
                    "[FAILED] Definition of Body section section: \nFor Body section S: Entity Skin_of_body is not "
                    "defined.\n",
                    "||", true},
        ReadFailure{"LandmarkNotInModel",
                    modelFile("<anthropoComponent type='SEGMENT'><name>T</name><viapoint>Nowhere</viapoint>"
                              "<viapoint>LASIS</viapoint></anthropoComponent>"),
                    "[FAILED] Definition of Anthropometric Body Segment: \nFor Anthropometric Body Segment T: Landmark "
                    "Nowhere (or synonym) is not defined.\n",
                    "||", true}),
    [](const ::testing::TestParamInfo<ReadFailure>& info) { return info.param.name; });

// A number that is not finite (nan, an infinity, or beyond the range of a double) would move the
// model nowhere and be written back as such: refused with the file, the line, the element and the
// text, leaving what was read before it in place.
TEST_F(Registry, NonFiniteNumbersAreRefused)
{
    // One numeric field of the file format: where it stands, how the message names it and what
    // remains in the registry.
    struct Case
    {
        const char* name;
        std::string component; // after the segment T, with %V% standing for the value
        std::string what;
        std::string left;
    };
    // Hides the function section() inside this test and leaves the element open, so each case can
    // append its own field. The loop below adds the closing tag.
    const std::string section = "<anthropoComponent type='SECTION'><name>S</name>";
    const Case cases[] = {
        {"weight", dimension("L", "segment_length", "T", "T", "%V%"), "Weight of T in body dimension L", "T||L"},
        {"position", section + "<parentPosition>%V%</parentPosition>", "Position on the parent of S", "T|S|"},
        {"bone use", section + "<controlParameters used_bone='%V%'/>", "Bone use (used_bone) of S", "T|S|"},
        {"skin use", section + "<controlParameters used_skin='%V%'/>", "Skin use (used_skin) of S", "T|S|"},
        {"tilt", section + "<orient>%V%</orient>", "Tilt angle of section S", "T|S|"},
        {"axial rotation", section + "<rotaxis>%V%</rotaxis>", "Axial rotation of section S", "T|S|"},
        {"control point angle", section + "<controlPoint>10 %V%</controlPoint>", "Control point angle of section S",
         "T|S|"},
    };
    // Every field is tried with every spelling, 35 combinations in all. The value 1e999 is a
    // well-formed number too large for a double and must get the same message as "nan" or "inf";
    // the text "heavy" in the table above gets "is not a number" instead.
    for (const Case& c : cases)
        for (const std::string value : {"nan", "-NaN", "inf", "-infinity", "1e999"}) {
            SCOPED_TRACE(std::string(c.name) + " " + value);
            std::string component = c.component;
            // Replaces the three characters of the placeholder. Each case must contain it,
            // otherwise replace() throws for a position past the end.
            component.replace(component.find("%V%"), 3, value);
            // Cases that start with the open section still need their closing tag; the dimension
            // case comes from dimension() and is already complete.
            if (component.rfind(section, 0) == 0)
                component += "</anthropoComponent>";
            const std::string path = writeTemp("nonfinite.xml", modelFile(segmentT + component));
            BodyGauge gauge;
            // The value is quoted as it stands in the file, with its case and sign, so "-NaN" must
            // come back as "-NaN".
            EXPECT_EQ(thrownMessage([&] { gauge.read(path); }),
                      path + ", line 2: " + c.what + ": \"" + value + "\" is not a finite number");
            EXPECT_EQ(content(gauge), c.left);
        }

    // Read from a project file, the element's line is named (the project logs the file it opens).
    tinyxml2::XMLDocument doc;
    doc.Parse(("<r>\n<anthropometricModel>" + segmentT + dimension("L", "segment_length", "T", "T", "inf") +
               "</anthropometricModel></r>")
                  .c_str());
    BodyGauge gauge;
    EXPECT_EQ(thrownMessage([&] { gauge.parseXml(doc.RootElement(), gauge); }),
              "line 2: Weight of T in body dimension L: \"inf\" is not a finite number");
}

// Control-point angles above 180 read back into one turn, however many turns they hold, so that a
// saved model reads the same; angles from -180 to 180 (and below) stay as they are.
TEST_F(Registry, ControlPointAnglesReadIntoOneTurn)
{
    // The values cover both sides of the limit: 200 becomes 200 - 360 = -160, 900 becomes 900 -
    // 720 = 180, and 2223481 becomes 2223481 - 6176 * 360 = 121. The limit 180 itself stays, and
    // so does -200, which is below the range.
    const std::string path = writeTemp(
        "angles.xml", modelFile("<anthropoComponent type='SECTION'><name>S</name><controlPoint>10 200 -30 270 180 900 "
                                "2223481 -200 1e300</controlPoint></anthropoComponent>"));
    BodyGauge gauge;
    gauge.read(path);
    const std::vector<double> angles = gauge.getAnthropoBodySection("S")->getcontrolPointsPosition();
    // Stops the test if the count is wrong, because the lines below index the vector up to 8.
    ASSERT_EQ(angles.size(), 9u);
    const std::vector<double> expected{10, -160, -30, -90, 180, 180, 121, -200};
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(angles[i], expected[i]) << i;
    // For 1e300 just the range is checked, as the remainder of so large a double is not a value
    // anyone would write down. -180 is excluded and 180 included.
    EXPECT_GT(angles[8], -180.0);
    EXPECT_LE(angles[8], 180.0);
    // An angle already brought into one turn must not change again, so the file written after
    // reading back equals the first one.
    const std::string out = outputFolder() + "/angles_out.xml";
    gauge.write(out);
    BodyGauge back;
    back.read(out);
    back.write(out + "2");
    EXPECT_EQ(korpo::readWholeFile(out + "2"), korpo::readWholeFile(out));
}

// Weights are written in fixed point with three decimals, however large; a weight that is not
// finite is not written at all.
// Angles set on a section (not read from a file) that are not finite are refused by the writer:
// nothing is written rather than "nan" in the file.
TEST_F(Registry, SectionAnglesThatAreNotFiniteAreNotWritten)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // Each case sets one bad angle through the section's setters, since the reader would refuse
    // such a value. The functions hold nan and inf by reference and are called while both are
    // still in scope.
    const struct
    {
        const char* name;
        std::function<void(AnthropoBodySection&)> set;
        // Built with std::to_string, so the spelling of nan and infinity follows the standard
        // library in use.
        std::string message;
    } cases[] = {
        {"tilt", [&](AnthropoBodySection& s) { s.setTiltangle(nan); },
         "Tilt angle of section S is " + std::to_string(nan) + ", which cannot be written"},
        {"axial rotation", [&](AnthropoBodySection& s) { s.setRotationAngleAxial(-inf); },
         "Axial rotation angle of section S is " + std::to_string(-inf) + ", which cannot be written"},
        {"control point",
         [&](AnthropoBodySection& s) {
             s.setcontrolPointsPosition({10.0, inf});
         },
         "Control point angle of section S is " + std::to_string(inf) + ", which cannot be written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BodyGauge gauge;
        gauge.read(writeTemp("nonfinite_angles.xml", modelFile(segmentT + section("S"))));
        c.set(*gauge.getAnthropoBodySection("S"));
        const std::string out = outputFolder() + "/nonfinite_angles_out.xml";
        // Removes the output of an earlier case or run; an old file would make the check that
        // nothing was written fail.
        std::remove(out.c_str());
        EXPECT_EQ(thrownMessage([&] { gauge.write(out); }), c.message);
        EXPECT_FALSE(std::ifstream(out).good()) << "nothing written";
    }
}

TEST_F(Registry, WeightsAreWrittenWholeInFixedPoint)
{
    const double largest = std::numeric_limits<double>::max();
    struct Case
    {
        double weight;
        // Left empty for weights that are not finite, and also for -largest, which is written but
        // whose roughly 300 digits are not spelled out here.
        std::string text; // empty: refused
    };
    const Case cases[] = {
        {0.5, "0.500"},
        {0.12345, "0.123"},
        {1e-7, "0.000"},
        {1e70, "10000000000000000725314363815292351261583744096465219555182101554790400.000"},
        {-largest, ""},
        {std::numeric_limits<double>::quiet_NaN(), ""},
        {std::numeric_limits<double>::infinity(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weight);
        BodyGauge gauge;
        gauge.read(writeTemp("weight.xml", modelFile(segmentT + dimension("L", "segment_length", "T"))));
        // The file is read with weight 1 and the weight is then set directly, as the reader would
        // refuse nan and infinity.
        gauge.getAnthropoBodyDimension("L")->setAnthropoComponent(gauge.getAnthropoComponent("T"), c.weight);
        const std::string out = outputFolder() + "/weight_out.xml";
        std::remove(out.c_str());
        // These weights take another path: write() must throw and leave no file, so there is no
        // text to examine and the loop goes on.
        if (!std::isfinite(c.weight)) {
            EXPECT_EQ(thrownMessage([&] { gauge.write(out); }),
                      "Weight of T in body dimension L is " + std::to_string(c.weight) + ", which cannot be written");
            EXPECT_FALSE(std::ifstream(out).good()) << "nothing written";
            continue;
        }
        gauge.write(out);
        const std::string text = korpo::readWholeFile(out);
        // The 8 is the length of the opening tag. The file holds a single weighted component, so
        // the first weight found is the right one.
        const std::size_t at = text.find("<weight>") + 8;
        const std::string written = text.substr(at, text.find("</weight>") - at);
        if (!c.text.empty()) {
            EXPECT_EQ(written, c.text);
        }
        // The point and three decimals make four characters at the end. This holds for -largest
        // too, where a fixed-size buffer or an exponent would show.
        EXPECT_EQ(written.size() - written.find('.'), 4u) << written;
        BodyGauge back;
        back.read(out);
        const double read = back.getAnthropoBodyDimension("L")->sortedComponents().at(0).second;
        // Three decimals lose digits of small weights: 0.12345 comes back as 0.123 and 1e-7 as 0.
        // The large ones here are whole numbers, so their full decimal form reads back as the same
        // double.
        if (std::fabs(c.weight) >= 1e3) {
            EXPECT_EQ(read, c.weight) << "large weights come back exactly";
        }
    }
}

// Carriage returns in names are escaped when written: unescaped, a reader takes them back as line feeds.
TEST_F(Registry, NamesKeepTheirCarriageReturns)
{
    for (const std::string name : {"a\rb", "a\r\nb", "\rlead", "trail\r"}) {
        SCOPED_TRACE(::testing::PrintToString(name));
        BodyGauge gauge;
        // The names are set through the registry and not through a file, because an XML parser
        // turns a raw carriage return into a line feed before the name is seen.
        gauge.newAnthropoComponent(SEGMENT, name);
        gauge.newAnthropoComponent(SECTION, "S" + name);
        // Giving the section a parent makes both names appear in the tree as well as in the
        // component list. If one place were not escaped, the names would no longer match on
        // reading.
        gauge.getAnthropoComponent("S" + name)->setParent(gauge.getAnthropoComponent(name));
        gauge.newAnthropoComponent(DIMENSION, "D" + name);
        const std::string out = outputFolder() + "/cr.xml";
        gauge.write(out);
        BodyGauge back;
        back.read(out);
        EXPECT_EQ(content(back), name + "|S" + name + "|D" + name);
        // The section is not among the roots, so its link to the parent was found again under the
        // full name.
        EXPECT_EQ(back.getRootComponentName(), std::set<std::string>{name});
    }
}

TEST_F(Registry, ReaderAcceptsCircumferenceWithDepthAndBothFlagForms)
{
    BodyGauge gauge;
    // The two via points give their flags in the two accepted forms, 0 and 1 for the first, false
    // and true for the second, and must end up alike.
    gauge.read(writeTemp("accepted.xml",
                         modelFile("<anthropoComponent type='SEGMENT'><name>T</name>"
                                   "<viapoint cp_viapoint='0' cp_landmark='1'>Center_Sacral_Plate</viapoint>"
                                   "<viapoint cp_viapoint='false' cp_landmark='true'>Center_atlanto_occipital_joint"
                                   "</viapoint></anthropoComponent>" +
                                       section("S") + dimension("C", "section_circ", "S") +
                                       dimension("X", "section_depth", "S"),
                                   tree)));
    EXPECT_EQ(content(gauge), "T|S|C,X");
    const AnthropoBodySegment* t = gauge.getAnthropoBodySegment("T");
    EXPECT_FALSE(t->getControlPointViaPoint(0));
    EXPECT_TRUE(t->getControlPointtLandmark(0));
    EXPECT_FALSE(t->getControlPointViaPoint(1));
    EXPECT_TRUE(t->getControlPointtLandmark(1));
}

TEST_F(Registry, ProjectReaderDoesNotCheck)
{
    tinyxml2::XMLDocument doc;
    // Checked first, since RootElement() of a failed parse would give the reader nothing to work
    // on.
    ASSERT_EQ(doc.Parse(modelFile(overConstrained, tree).c_str()), tinyxml2::XML_SUCCESS);
    BodyGauge gauge;
    gauge.parseXml(doc.RootElement(), gauge);
    // The same content that read() refuses stays in place here, all three dimensions included,
    // until check() is called. That call then reports it and empties the registry.
    EXPECT_EQ(content(gauge), "T|S|C,W,X");
    EXPECT_EQ(thrownMessage([&] { gauge.check(); }), "[FAILED]  Anthropometric component S is over constrained.\n");
    EXPECT_EQ(content(gauge), "||");
}

TEST_F(Registry, Lookups)
{
    BodyGauge gauge;
    gauge.read(sampleGaugeFile());
    // The getters throw for an unknown name and do not return null. They are also strict about the
    // kind: Trunk exists but is a segment, so asking for it as a section fails.
    EXPECT_EQ(thrownMessage([&] { gauge.getAnthropoComponent("X"); }), "Unknown body component: X");
    EXPECT_EQ(thrownMessage([&] { gauge.getAnthropoBodySection("Trunk"); }), "Unknown body section: Trunk");
    EXPECT_EQ(thrownMessage([&] { gauge.getAnthropoBodySegment("Waist"); }), "Unknown body segment: Waist");
    EXPECT_EQ(thrownMessage([&] { gauge.getAnthropoBodyDimension("Waist"); }), "Unknown body section: Waist");
    EXPECT_TRUE(gauge.hasAnthropoComponent("Waist"));
    EXPECT_FALSE(gauge.hasAnthropoBodySection("Trunk"));
    gauge.clearBodyGauge();
    EXPECT_FALSE(gauge.isDefined());
}

TEST_F(Registry, SaveFailureLeavesNoFile)
{
    BodyGauge gauge;
    gauge.read(sampleGaugeFile());
    // The folder does not exist, and write() is expected to fail and not to create it.
    const std::string path = outputFolder() + "/no/such/folder/model.xml";
    // Compared as a part of the message, because the reason that follows the first line is not
    // pinned here.
    EXPECT_THAT(thrownMessage([&] { gauge.write(path); }),
                HasSubstr("Error while saving Scalable Model file: " + path + "\n"));
    EXPECT_FALSE(std::ifstream(path).good());
}

// ---- lifetime: replace, delete and rename. Run under AddressSanitizer too: a component or
// dimension that is still reachable through a parent, child or dimension link after it is gone
// shows there.

class RegistryLifetime : public SampleTest
{
protected:
    // Each test starts from its own full copy of the sample registry, so one that deletes or
    // renames components cannot disturb another.
    void SetUp() override { gauge = sampleGauge(); }
    /// Walks every link: tree, dimensions of each node, weighted nodes of each dimension, the
    /// writer, and the measures and targets.
    void touchEverything()
    {
        for (const std::string& name : gauge.listComponents()) {
            AbstractAnthropoComponentNode* node = gauge.getAnthropoComponent(name);
            // Asks for the name of each linked dimension, which reads the object itself: a link to
            // a deleted one is caught here even if the list still looks right.
            for (AnthropoBodyDimension* d : node->getAnthropoBodyDimensions())
                EXPECT_TRUE(gauge.hasAnthropoBodyDimension(d->name())) << name << " holds " << d->name();
            // Parent and child links must agree from both ends. A node that moved but stayed in
            // its former parent's list fails here.
            for (AbstractAnthropoComponentNode* child : node->getChildren())
                EXPECT_EQ(child->getParent(), node);
            // The result is not used; the call is there to follow the node's links while
            // computing.
            node->getComponentControlPointsTarget(sample());
        }
        for (const std::string& name : gauge.listAnthropoBodyDimension()) {
            AnthropoBodyDimension* d = gauge.getAnthropoBodyDimension(name);
            for (const auto& entry : d->sortedComponents())
                EXPECT_TRUE(gauge.hasAnthropoComponent(entry.first->name()));
            d->getValue(sample());
        }
        // The changed registry must also survive a file: read() checks what it loads and throws if
        // deletion or renaming left something inconsistent.
        gauge.write(written());
        BodyGauge again;
        again.read(written());
    }
    /// One file a case: ctest runs the cases in parallel.
    static std::string written()
    {
        return outputFolder() + "/lifetime_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".xml";
    }
    BodyGauge gauge;
};

TEST_F(RegistryLifetime, NameInUseIsRefusedAndTheOldObjectStays)
{
    AbstractAnthropoComponentNode* waist = gauge.getAnthropoComponent("Waist");
    // Waist is a section, yet a segment of that name is refused too: the two kinds share one set
    // of names.
    EXPECT_EQ(thrownMessage([&] { gauge.newAnthropoComponent(SEGMENT, "Waist"); }),
              "Anthropometric component name already in use: Waist");
    EXPECT_EQ(thrownMessage([&] { gauge.newAnthropoComponent(DIMENSION, "Trunk_length"); }),
              "Body dimension name already in use: Trunk_length");
    EXPECT_EQ(gauge.getAnthropoComponent("Waist"), waist);
    gauge.newAnthropoComponent(DIMENSION, "Waist"); // dimensions have their own name space
    gauge.newAnthropoComponent(SECTION, "Hip");
    EXPECT_EQ(gauge.getAnthropoComponent("Hip")->type(), SECTION);
    touchEverything();
}

TEST_F(RegistryLifetime, DeletedDimensionLeavesNoComponentHoldingIt)
{
    gauge.deleteAnthropoComponent(DIMENSION, "Chest_depth", false);
    // Chest had a second dimension, which must stay; just the link to the deleted one goes.
    EXPECT_EQ(gauge.getAnthropoComponent("Chest")->getAnthropoBodyDimensions().size(), 1u);
    // Deleting an unknown name does nothing and does not throw.
    gauge.deleteAnthropoComponent(DIMENSION, "Nothing", false);
    touchEverything();
}

TEST_F(RegistryLifetime, DeleteKeepingChildrenMakesThemRoots)
{
    gauge.deleteAnthropoComponent(SEGMENT, "Trunk", false);
    EXPECT_FALSE(gauge.hasAnthropoComponent("Trunk"));
    // Trunk is gone and its three children Chest, Head and Waist join the roots that were there
    // before.
    EXPECT_EQ(join(gauge.getRootComponentName()), "Chest,Head,Left_arm,Left_thigh,Right_thigh,Stature,Waist");
    // The dimension outlives its component: it stays registered, with an empty reference and no
    // weighted components.
    EXPECT_EQ(gauge.getAnthropoBodyDimension("Trunk_length")->getReferenceAnthropoComponent(), "");
    EXPECT_TRUE(gauge.getAnthropoBodyDimension("Trunk_length")->getAnthropoComponent().empty());
    touchEverything();
    // Reads the file that touchEverything() has just written, so it must come after that call. The
    // children must come back as roots, and a dimension without a reference must not make the
    // reader fail.
    BodyGauge again;
    again.read(written());
    EXPECT_EQ(join(again.getRootComponentName()), "Chest,Head,Left_arm,Left_thigh,Right_thigh,Stature,Waist");
}

TEST_F(RegistryLifetime, RecursiveDeleteRemovesTheSubtree)
{
    gauge.deleteAnthropoComponent(SEGMENT, "Left_thigh", true);
    // Cuts the text at the second bar and so compares segments and sections alone. The dimensions
    // are not removed along with the subtree.
    EXPECT_EQ(content(gauge).substr(0, content(gauge).find('|', content(gauge).find('|') + 1)),
              "Head,Left_arm,Right_foot,Right_lower_leg,Right_thigh,Stature,Trunk|Chest,Waist");
    // The first two belonged to the thigh itself, the others to the lower leg and foot below it:
    // components deleted through their parent must be unlinked from their dimensions as well.
    for (const char* name :
         {"Left_thigh_length", "Left_thigh_circumference", "Left_lower_leg_length", "Left_foot_height"})
        EXPECT_TRUE(gauge.getAnthropoBodyDimension(name)->getAnthropoComponent().empty()) << name;
    touchEverything();
}

TEST_F(RegistryLifetime, RenameFollowsTheObject)
{
    gauge.renameAnthropoComponent(SECTION, "Waist", "Belly");
    gauge.renameAnthropoComponent(DIMENSION, "Waist_circumference", "Belly_circumference");
    gauge.renameAnthropoComponent(SEGMENT, "Trunk", "Chest"); // in use: nothing happens
    // An unknown name is ignored, as it is for delete.
    gauge.renameAnthropoComponent(SEGMENT, "Nobody", "Somebody");
    // Neither rename touches the dimension's reference directly. It reads "Belly" because the
    // dimension refers to the component itself and not to a stored name.
    EXPECT_EQ(gauge.getAnthropoBodyDimension("Belly_circumference")->getReferenceAnthropoComponent(), "Belly");
    EXPECT_TRUE(gauge.hasAnthropoBodySection("Belly"));
    EXPECT_TRUE(gauge.hasAnthropoBodySegment("Trunk"));
    touchEverything();
}

TEST_F(RegistryLifetime, NewParentThenDeletingTheFormerOne)
{
    AbstractAnthropoComponentNode* waist = gauge.getAnthropoComponent("Waist");
    waist->setParent(gauge.getAnthropoComponent("Left_thigh"));
    // Moving a node must take it out of its former parent's children, otherwise deleting Trunk
    // with its subtree below would delete Waist as well.
    EXPECT_EQ(gauge.getAnthropoComponent("Trunk")->getChildren().count(waist), 0u);
    // Waist now hangs under Left_thigh and is kept as a root, as children are when the deletion is
    // not recursive.
    gauge.deleteAnthropoComponent(SEGMENT, "Left_thigh", false);
    gauge.deleteAnthropoComponent(SEGMENT, "Trunk", true);
    // Looked up by name before the pointer is used, since waist would point to a deleted object if
    // the recursive deletion had reached it.
    EXPECT_TRUE(gauge.hasAnthropoComponent("Waist"));
    EXPECT_FALSE(waist->hasParent());
    touchEverything();
}

TEST_F(RegistryLifetime, CycleThroughSetParentIsRefused)
{
    AbstractAnthropoComponentNode* trunk = gauge.getAnthropoComponent("Trunk");
    AbstractAnthropoComponentNode* waist = gauge.getAnthropoComponent("Waist");
    // Waist is below Trunk, so making it the parent would close a loop. The next case is the
    // shortest loop, a node under itself.
    EXPECT_EQ(thrownMessage([&] { trunk->setParent(waist); }),
              "Component Waist cannot become the parent of Trunk: the tree would hold a cycle");
    EXPECT_EQ(thrownMessage([&] { trunk->setParent(trunk); }),
              "Component Trunk cannot become the parent of Trunk: the tree would hold a cycle");
    // The refusal must come before any link is changed: Trunk is still a root, and the walk below
    // finds the tree as it was.
    EXPECT_FALSE(trunk->hasParent());
    touchEverything();
}

} // namespace
} // namespace morva::anthropometricmodel::test
