/*
 * Exercises the set of environment meshes kept beside a body model: adding a deck with a change of
 * unit, saving it into a project file together with a target list, reading that project back and
 * deleting the mesh. Both tests write the same two-quad plate into a temporary folder of their
 * own. The first is one long chain in which the project saved early on is what the later steps
 * read; the second shows that one unreadable deck makes the whole read fail.
 */
#include "TestHelpers.h"

#include <tinyxml2.h>

#include "SampleModel.h"
#include "korpo/EnvironmentModels.h"
#include "korpo/TargetList.h"

using namespace morva::korpo;
using namespace korpotest;
using morva::test::thrownMessage;
namespace units = morva::units;

namespace {
// A seat plate: two quads, in metres.
const char* const seatDeck = "*KEYWORD\n*NODE\n1,0,0,0.5\n2,0.4,0,0.5\n3,0.4,0.4,0.5\n4,0,0.4,0.5\n"
                             "5,0.8,0,0.5\n6,0.8,0.4,0.5\n*ELEMENT_SHELL\n1,1,1,2,3,4\n2,1,2,5,6,3\n*END\n";
} // namespace

TEST(KorpoEnvironment, AddScaleSerializeAndReadBack)
{
    TempDir dir;
    writeText(dir / "seat.k", seatDeck);
    EnvironmentModels env;
    EXPECT_TRUE(env.addModel("seat", dir / "seat.k", "", units::Length::m, units::Length::mm));
    // A name can be taken once: adding "seat" again returns false and the count stays at 1.
    EXPECT_FALSE(env.addModel("seat", dir / "seat.k", "", units::Length::m, units::Length::mm));
    EXPECT_EQ(env.getNumberenvironment(), 1u);
    EnvironmentModel* seat = env.getEnvironmentModel("seat");
    ASSERT_NE(seat, nullptr);
    EXPECT_EQ(env.getEnvironmentModel("floor"), nullptr);
    // Node 5 has x = 0.8 in the deck, so going from metres to millimetres gives 0.8 * 1000 = 800.
    EXPECT_DOUBLE_EQ(seat->fem().getNode(5).getCoordX(), 800.0);
    EXPECT_EQ(seat->fem().getElements2D().size(), 2u);
    seat->fem().setTranslation({{10, 0, 0}});

    // The project file keeps paths relative to its folder and the deck's own unit.
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* root = doc.NewElement("morva-project");
    doc.InsertEndChild(root);
    // The document type written below wants environmentModels before targets, so the environment
    // has to be serialized into the root first.
    env.serializeXml(root, dir.path.string());
    TargetList targets;
    targets.add(FixedBoneTarget("hold", "Sacrum"));
    targets.serializeXml(root);
    doc.SaveFile((dir / "case.mpj").c_str());
    const std::string text = readText(dir / "case.mpj");
    // a project document type that takes the library's declarations in
    writeText(dir / "project.dtd", "<!ELEMENT morva-project (environmentModels?, targets?)>\n"
                                   "<!ENTITY % korpoProject SYSTEM \"" +
                                       dtd("korpo-project.ent") + "\">\n%korpoProject;\n");
    EXPECT_EQ(xmllint(dir / "case.mpj", dir / "project.dtd"), "");
    EXPECT_NE(text.find("file=\"seat.k\""), std::string::npos) << text;
    EXPECT_NE(text.find("unit=\"m\""), std::string::npos) << text;

    EnvironmentModels back;
    back.read(dir / "case.mpj");
    ASSERT_EQ(back.getListNames(), std::vector<std::string>{"seat"});
    // Reading does not scale: x is still the 0.8 of the deck until scaleEnvModels turns it into
    // 800.
    EXPECT_DOUBLE_EQ(back.getEnvironmentModel("seat")->fem().getNode(5).getCoordX(), 0.8);
    back.scaleEnvModels(units::Length::mm);
    EXPECT_DOUBLE_EQ(back.getEnvironmentModel("seat")->fem().getNode(5).getCoordX(), 800.0);
    // The translation was set to 10 on the millimetre model and must be 10 again here, not 10000.
    EXPECT_DOUBLE_EQ(back.getEnvironmentModel("seat")->getTranslation()[0], 10.0);

    EXPECT_TRUE(back.deleteEnvironmentModel("seat"));
    EXPECT_FALSE(back.deleteEnvironmentModel("seat"));
    EXPECT_EQ(back.getNumberenvironment(), 0u);
}

TEST(KorpoEnvironment, ABrokenEntryLeavesNoModel)
{
    TempDir dir;
    writeText(dir / "seat.k", seatDeck);
    writeText(dir / "case.mpj", "<morva-project><environmentModels>"
                                "<environmentModel name=\"seat\" file=\"seat.k\" unit=\"m\"/>"
                                "<environmentModel name=\"belt\" file=\"belt.k\" unit=\"m\"/>"
                                "</environmentModels></morva-project>");
    EnvironmentModels env;
    // The valid seat entry comes first, yet the failure on belt must leave a count of 0, not 1.
    EXPECT_THAT(thrownMessage([&] { env.read(dir / "case.mpj"); }), ::testing::HasSubstr("belt.k: cannot open file"));
    EXPECT_EQ(env.getNumberenvironment(), 0u);
}
