/*
 * Feeds broken model files, decks and rules files to the readers and checks what the error says
 * and what state is left behind. The model and deck cases are made by changing one spot in a valid
 * text, so each failure can be traced to that change. A failed read has to name the file and the
 * fault, and it leaves the model empty instead of keeping the former content. The last test is the
 * reverse: wrong block counts must not make a good file fail.
 */
#include "TestHelpers.h"

#include "SampleModel.h"
#include "korpo/EnvironmentModels.h"
#include "korpo/HumanBodyModel.h"
#include "korpo/KeywordDeck.h"

using namespace morva::korpo;
using namespace korpotest;
using morva::test::thrownMessage;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

const char* const goodModel = R"(<?xml version="1.0"?>
<korpo version="1.0">
<fem>
  <nodes count="4">
1 0 0 0
2 1 0 0
3 1 1 0
4 0 1 0
</nodes>
  <elements2D count="1">
7 QUAD 1 2 3 4
</elements2D>
  <groupElements2D id="1" name="skin">7</groupElements2D>
</fem>
<metadata><entity name="Skin_of_trunk"><groups2D>1</groups2D></entity></metadata>
</korpo>
)";

// Changes the first occurrence only. It throws when the text to replace is absent, because the
// case would otherwise run on an intact file and fail for a misleading reason.
std::string replaced(std::string s, const std::string& from, const std::string& to)
{
    const std::size_t at = s.find(from);
    if (at == std::string::npos)
        throw std::logic_error("fixture text not found: " + from);
    return s.replace(at, from.size(), to);
}

// One broken input: the whole text of the file and a part of the message that reading it must
// produce.
struct Case
{
    const char* name;
    std::string content; // empty: the file does not exist
    const char* expected;
};

} // namespace

TEST(KorpoMalformed, NativeModelFilesFailClearlyAndLeaveAnEmptyModel)
{
    const std::string good(goodModel);
    const Case cases[] = {
        {"missing file", "", "cannot open file"},
        {"truncated", good.substr(0, good.size() / 2), "malformed XML"},
        {"wrong root", "<model/>", "root element is not <korpo>"},
        {"unknown node in element", replaced(good, "7 QUAD 1 2 3 4", "7 QUAD 1 2 3 9"),
         "line 11: element 7 uses unknown node id 9"},
        {"duplicate node", replaced(good, "4 0 1 0", "3 0 1 0"), "duplicate node id 3"},
        {"duplicate element", replaced(good, "7 QUAD 1 2 3 4\n", "7 QUAD 1 2 3 4\n7 TRI 1 2 3\n"),
         "duplicate 2D element id 7"},
        {"bad coordinate", replaced(good, "2 1 0 0", "2 1 O 0"), "line 6: bad coordinate \"O\""},
        {"too few nodes", replaced(good, "7 QUAD 1 2 3 4", "7 QUAD 1 2 3"), "too few nodes for QUAD"},
        {"wrong dimension", replaced(good, "7 QUAD", "7 HEXA"), "not a 2D element type"},
        {"group of unknown element", replaced(good, ">7</groupElements2D>", ">8</groupElements2D>"),
         "names an unknown 2D element 8"},
        {"entity of unknown group", replaced(good, "<groups2D>1</groups2D>", "<groups2D>2</groups2D>"),
         "entity Skin_of_trunk names an unknown 2D element group 2"},
        {"bad unit", replaced(good, "<metadata>", "<metadata><units length=\"inch\"/>"), "unknown unit"},
        {"nan coordinate", replaced(good, "2 1 0 0", "2 nan 0 0"),
         "line 6: node 2 has a coordinate that is not a finite number"},
        {"infinite coordinate", replaced(good, "4 0 1 0", "4 0 -inf 0"),
         "line 8: node 4 has a coordinate that is not a finite number"},
        {"second root element", good + "<korpo version=\"1.0\"/>\n",
         "line 17: a second root element <korpo> follows </korpo>"},
    };
    TempDir dir;
    writeText(dir / "good.mmd", good);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir / "case.mmd";
        // Removes the file of the previous case. Without this the missing-file case, which writes
        // nothing, could find an old file in its place.
        std::filesystem::remove(file);
        if (!c.content.empty())
            writeText(file, c.content);
        HumanBodyModel m;
        m.read(dir / "good.mmd"); // a loaded model, which the failed read must not leave half-replaced
        ASSERT_FALSE(m.empty());
        const std::string msg = thrownMessage([&] { m.read(file); });
        // The message begins with the path that was passed in, so a user with several files can
        // tell which one is at fault.
        EXPECT_THAT(msg, StartsWith(file));
        EXPECT_THAT(msg, HasSubstr(c.expected));
        // The model loaded from good.mmd is not restored after the failure: mesh, metadata and
        // history all end up empty.
        EXPECT_TRUE(m.empty());
        EXPECT_TRUE(m.metadata().entities().empty());
        EXPECT_TRUE(m.history().getHistoryList().empty());
    }
}

TEST(KorpoMalformed, DecksFailClearlyAndLeaveAnEmptyModel)
{
    const std::string good = "*KEYWORD\n*NODE\n"
                             "       1             0.0             0.0             0.0\n"
                             "       2             1.0             0.0             0.0\n"
                             "       3             1.0             1.0             0.0\n"
                             "*ELEMENT_SHELL\n"
                             "       5       1       1       2       3       3\n"
                             "*END\n";
    const Case cases[] = {
        {"missing file", "", "cannot open file"},
        {"unknown node", replaced(good, "       1       2       3       3", "       1       2       3       4"),
         "line 7: element 5 uses unknown node id 4"},
        {"duplicate node", replaced(good, "       3             1.0", "       2             1.0"),
         "line 5: duplicate node id 2"},
        {"bad number", replaced(good, "             1.0             1.0", "             1.0           1.0.5"),
         "line 5: bad"},
        {"short card",
         replaced(good, "       2             1.0             0.0             0.0", "       2             1.0"),
         "line 4: node card has 2 fields"},
        {"nan coordinate", replaced(good, "             1.0             1.0", "             nan             1.0"),
         "line 5: bad x \"nan\""},
        {"infinite coordinate", replaced(good, "       2             1.0", "       2            -inf"),
         "line 4: bad x \"-inf\""},
        {"overflowing coordinate", replaced(good, "       2             1.0", "       2         1.0+999"),
         "line 4: bad x \"1.0+999\""},
        {"unfinished two-card record", replaced(good, "*END", "*SECTION_SHELL\n         1\n*END"),
         "line 10: the cards of *SECTION_SHELL end before"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string deck = dir / "case.k";
        std::filesystem::remove(deck);
        if (!c.content.empty())
            writeText(deck, c.content);
        FEModel fem;
        // Node 99 is there before the read, so an empty model afterwards proves that the old
        // content was cleared, even when the file cannot be opened at all.
        fem.getNodes().add(std::make_shared<Node>(99, 0, 0, 0));
        const std::string msg = thrownMessage([&] { KeywordDeck::read(deck, FormatRules::defaults(), fem); });
        EXPECT_THAT(msg, StartsWith(deck));
        EXPECT_THAT(msg, HasSubstr(c.expected));
        EXPECT_TRUE(fem.empty());
    }
}

TEST(KorpoMalformed, RulesFilesNameTheirFaults)
{
    TempDir dir;
    writeText(dir / "format.xml", "<FormatRules><keyword name=\"*NODE\" kind=\"vertex\"/></FormatRules>");
    EXPECT_THAT(thrownMessage([&] { FormatRules::read(dir / "format.xml"); }),
                HasSubstr("format.xml, line 1: <keyword> has an unknown kind \"vertex\""));
    struct RulesCase
    {
        const char* name;
        std::string keyword;
        const char* expected;
    };
    // A width must lie between 1 and 1000. 4294967296 is 2 to the power 32 and would wrap to 0 if
    // cut down to 32 bits, so it has to be refused by its full value. The element cases start with
    // a valid node keyword, which leaves the element rule as the fault to report; the last one
    // gives 3 node fields where at least 4 are needed.
    const RulesCase rulesCases[] = {
        {"width beyond int", "<keyword name=\"*NODE\" kind=\"node\" widths=\"8 4294967296 16\"/>",
         "line 1: <keyword> has a field width \"4294967296\" that is not a number from 1 to 1000"},
        {"zero width", "<keyword name=\"*NODE\" kind=\"node\" widths=\"8 0\"/>", "width \"0\""},
        {"element field",
         "<keyword name=\"*NODE\" kind=\"node\"/><keyword name=\"*E\" kind=\"element2D\" fields=\"id pid n n n\"/>",
         "names an element field \"pid\""},
        {"too few element nodes",
         "<keyword name=\"*NODE\" kind=\"node\"/><keyword name=\"*E\" kind=\"element3D\" fields=\"id part; node node "
         "node\"/>",
         "need one \"id\" and 4 to 8 \"node\" fields"},
    };
    for (const RulesCase& c : rulesCases) {
        SCOPED_TRACE(c.name);
        writeText(dir / "format.xml", "<FormatRules>" + c.keyword + "</FormatRules>");
        EXPECT_THAT(thrownMessage([&] { FormatRules::read(dir / "format.xml"); }), HasSubstr(c.expected));
    }
    // a path no file system takes names the model rules that hold it
    writeText(dir / "rules.mmr",
              "<ModelRules>\n<source model=\"m.k\" formatRules=\"" + std::string(5000, 'a') + "\"/></ModelRules>");
    EXPECT_THAT(thrownMessage([&] { HumanBodyModel().initSource(dir / "rules.mmr"); }),
                HasSubstr("rules.mmr, line 2: <source> names a path of 5000 characters"));

    writeText(dir / "rules.mmr", "<ModelRules><units length=\"mm\"/></ModelRules>");
    HumanBodyModel m;
    // These rules hold units but no source. initSource refuses them, and applySource then throws
    // too, as there is nothing to import.
    EXPECT_THROW(m.initSource(dir / "rules.mmr"), std::runtime_error);
    EXPECT_THROW(m.applySource(), std::runtime_error);
    EXPECT_TRUE(m.empty());
}

TEST(KorpoMalformed, BlockCountsAreOnlyHints)
{
    // a count the text cannot hold must neither reserve gigabytes nor escape as another exception
    TempDir dir;
    // 18446744073709551615 is the largest unsigned 64-bit value, and -1 turns into the same number
    // if converted to that type. 4000000000 is a plain number but far more than the text holds,
    // and "many" is no number at all.
    for (const char* count : {"18446744073709551615", "-1", "4000000000", "many"}) {
        SCOPED_TRACE(count);
        std::string model = replaced(goodModel, "<nodes count=\"4\">", std::string("<nodes count=\"") + count + "\">");
        model = replaced(model, "<elements2D count=\"1\">", std::string("<elements2D count=\"") + count + "\">");
        writeText(dir / "counts.mmd", model);
        HumanBodyModel m;
        m.read(dir / "counts.mmd");
        // The sizes come from the entries actually present, four nodes and one element, whatever
        // the count attribute says.
        EXPECT_EQ(m.fem().getNbNodes(), 4u);
        EXPECT_EQ(m.fem().getElements2D().size(), 1u);
    }
}
