// Keyword decks as pre-processors and solver examples have them: include trees, element layouts,
// generated sets, long format and the solver's number forms; exports that copy what did not change.
#include <algorithm>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "ChildRun.h"
#include "NonRegularFiles.h"
#include "SampleModel.h"
#include "TestHelpers.h"
#include "korpo/FEModel.h"
#include "korpo/HumanBodyModel.h"
#include "korpo/KeywordDeck.h"
#include "korpo/Parallel.h"

using namespace morva::korpo;
using namespace korpotest;
namespace fs = std::filesystem;

namespace {

// A thread count for one scope; the default comes back however the scope is left.
struct ThreadCount
{
    explicit ThreadCount(unsigned n) { Parallel::setThreads(n); }
    ~ThreadCount() { Parallel::setThreads(0); }
    ThreadCount(const ThreadCount&) = delete;
    ThreadCount& operator=(const ThreadCount&) = delete;
};

// A file of a fixture, at `path` below the fixture's folder; an export writes it at `exportedAs`
// below the export folder (empty: the same path).
struct DeckFile
{
    std::string path, text, exportedAs;
};

struct DeckFixture
{
    const char* name;
    std::vector<DeckFile> files; // the main deck first
    std::string rules;           // keyword lines of a rules file; empty: the built-in rules
    std::string error;           // expected text of the refusal; empty: the deck imports
    std::size_t nodes = 0, elements = 0;
    Id probe = 0; // a node whose coordinates are checked, and moved for the export
    Eigen::Vector3d at = Eigen::Vector3d::Zero();
    std::function<void(const FEModel&)> check = nullptr;
};

const char* const kRulesHead = R"(<?xml version="1.0"?>
<FormatRules version="1.0">
  <syntax comment="$" keyword="*" separator=","/>
  <keyword name="*NODE" kind="node" widths="8 16 16 16 8 8"/>
  <keyword name="*ELEMENT_SHELL" kind="element2D" widths="8 8 8 8 8 8"/>
  <keyword name="*PART" kind="part" widths="10 10 10" titleLine="1"/>
  <keyword name="*END" kind="end"/>
)";

const char* const kNodes = "*NODE\n"
                           "       1             0.0             0.0             0.0\n"
                           "       2             1.0             0.0             0.0\n"
                           "       3             1.0             1.0             0.0\n"
                           "       4             0.0             1.0             0.0\n";
const char* const kShell = "*ELEMENT_SHELL\n       1       1       1       2       3       4\n";

std::string deckOf(const std::string& body)
{
    return "*KEYWORD\n" + body + "*END\n";
}

std::size_t elementCount(const FEModel& fem)
{
    return fem.getElements1D().size() + fem.getElements2D().size() + fem.getElements3D().size();
}

std::vector<DeckFixture> fixtures()
{
    std::vector<DeckFixture> f;
    f.push_back(
        {"include tree with relative path and include paths",
         {{"main.k", deckOf("*INCLUDE_PATH\nlib\n*INCLUDE\nmesh/nodes.k\n*INCLUDE\nelems.k\n"), ""},
          {"mesh/nodes.k", std::string(kNodes) + "*INCLUDE_PATH_RELATIVE\nmore\n*INCLUDE\nextra.k\n", ""},
          {"mesh/more/extra.k", "*NODE\n       5             2.0             0.5            -1.0\n", "mesh/extra.k"},
          {"lib/elems.k", std::string(kShell) + "       2       1       2       5       3       3\n", "elems.k"}},
         "",
         "",
         5,
         2,
         5,
         {2.0, 0.5, -1.0}});
    f.push_back(
        {"cards after the end keyword",
         {{"main.k",
           deckOf(std::string(kNodes) + kShell) + "*NODE\n       3             9.0             9.0             9.0\n",
           ""}},
         "",
         "",
         4,
         1,
         3,
         {1.0, 1.0, 0.0}});
    f.push_back({"missing include",
                 {{"main.k", deckOf(std::string(kNodes) + "*INCLUDE\nnowhere.k\n"), ""}},
                 "",
                 "main.k, line 8: included file \"nowhere.k\" not found"});
    f.push_back({"cyclic include",
                 {{"main.k", deckOf("*INCLUDE\na.k\n"), ""},
                  {"a.k", "*INCLUDE\nb.k\n", ""},
                  {"b.k", std::string(kNodes) + "*INCLUDE\na.k\n", ""}},
                 "",
                 "b.k, line 7: including \"a.k\" makes a cycle: a.k -> b.k -> a.k"});
    f.push_back(
        {"unmapped element keyword",
         {{"main.k",
           deckOf(std::string(kNodes) + "*ELEMENT_TSHELL\n       1       1       1       2       3       4\n"), ""}},
         "",
         "main.k, line 7: keyword *ELEMENT_TSHELL is not in the format rules"});
    f.push_back({"element keyword the rules ignore",
                 {{"main.k", deckOf(std::string(kNodes) + kShell + "*ELEMENT_MASS\n       9       1     0.5\n"), ""}},
                 "<keyword name=\"*ELEMENT_MASS\" kind=\"ignore\"/>",
                 "",
                 4,
                 1,
                 3,
                 {1.0, 1.0, 0.0}});
    f.push_back({"two-card solid",
                 {{"main.k",
                   deckOf(std::string(kNodes) +
                          "       5             0.0             0.0             1.0\n"
                          "       6             1.0             0.0             1.0\n"
                          "       7             1.0             1.0             1.0\n"
                          "       8             0.0             1.0             1.0\n"
                          "*ELEMENT_SOLID\n"
                          "      10       3\n"
                          "       1       2       3       4       5       6       7       8       0       0\n"
                          "      11       3\n"
                          "       1       2       3       5       5       5       5       5\n"),
                   ""}},
                 "<keyword name=\"*ELEMENT_SOLID\" kind=\"element3D\" widths=\"8 8; 8 8 8 8 8 8 8 8 8 8\" "
                 "fields=\"id part; node node node node node node node node - -\"/>",
                 "",
                 8,
                 2,
                 7,
                 {1.0, 1.0, 1.0},
                 [](const FEModel& fem) {
                     EXPECT_EQ(fem.getElement3D(10).getType(), ELT_HEXA);
                     EXPECT_EQ(fem.getElement3D(10).get(), (VId{1, 2, 3, 4, 5, 6, 7, 8}));
                     EXPECT_EQ(fem.getElement3D(11).getType(), ELT_TETRA);
                     EXPECT_EQ(fem.getGroupElements3D(3), (VId{10, 11}));
                 }});
    f.push_back(
        {"generate set",
         {{"main.k",
           deckOf(std::string(kNodes) + "       7             2.0             2.0             0.0\n" + kShell +
                  "*SET_NODE_LIST_GENERATE\n         5\n         2         4         7        90\n"),
           ""}},
         "<keyword name=\"*SET_NODE_LIST_GENERATE\" kind=\"nodeSetGenerate\" widths=\"10 10 10 10 10 10 10 10\"/>",
         "",
         5,
         1,
         7,
         {2.0, 2.0, 0.0},
         [](const FEModel& fem) {
             ASSERT_NE(fem.get<GroupNode>(5), nullptr);
             EXPECT_EQ(fem.get<GroupNode>(5)->get(), (VId{2, 3, 4, 7}));
         }});
    f.push_back(
        {"generate set read as a list by the built-in rules",
         {{"main.k", deckOf(std::string(kNodes) + "*SET_NODE_LIST_GENERATE\n         5\n         1         4\n"), ""}},
         "",
         "main.k, line 7: keyword *SET_NODE_LIST_GENERATE is not in the format rules"});
    f.push_back({"blank part title",
                 {{"main.k",
                   deckOf("*PART\n\n         1\nSkin\n         2\n" + std::string(kNodes) + kShell +
                          "       2       2       1       2       3       3\n"),
                   ""}},
                 "",
                 "",
                 4,
                 2,
                 2,
                 {1.0, 0.0, 0.0},
                 [](const FEModel& fem) {
                     ASSERT_NE(fem.get<GroupElements2D>(1), nullptr);
                     ASSERT_NE(fem.get<GroupElements2D>(2), nullptr);
                     EXPECT_EQ(fem.get<GroupElements2D>(1)->getName(), "");
                     EXPECT_EQ(fem.get<GroupElements2D>(2)->getName(), "Skin");
                 }});
    f.push_back({"long format by suffix and by option",
                 {{"main.k",
                   "*KEYWORD\n*NODE +\n"
                   "           123456789                 0.5                 0.0                 0.0\n"
                   "          4294967295  1.2345678901234567                 1.0                 0.0\n"
                   "*NODE\n       3             1.0             1.0             0.0\n"
                   "*INCLUDE\nlong.k\n*END\n",
                   ""},
                  {"long.k",
                   "*KEYWORD LONG=Y\n*ELEMENT_SHELL\n"
                   "          4000000000                   1           123456789          4294967295"
                   "                   3                   3\n",
                   ""}},
                 "",
                 "",
                 3,
                 1,
                 4294967295u,
                 {1.2345678901234567, 1.0, 0.0},
                 [](const FEModel& fem) {
                     EXPECT_EQ(fem.getElement2D(4000000000u).get(), (VId{123456789, 4294967295u, 3}));
                 }});
    f.push_back({"exponent without E",
                 {{"main.k",
                   deckOf("*NODE\n"
                          "       1       7.34000-4         1.5+3          -2.5-1\n"
                          "       2         2.0D-03             1.0             0.0\n"
                          "       3             1.0             1.0             0.0\n" +
                          std::string(kShell).substr(0, 15) + "       1       1       1       2       3       3\n"),
                   ""}},
                 "",
                 "",
                 3,
                 1,
                 1,
                 {7.34e-4, 1.5e3, -2.5e-1}});
    f.push_back({"touching fields",
                 {{"main.k",
                   deckOf("*NODE\n"
                          "12345678-1.000000000e+00-2.500000000e-011.00000000000000\n"
                          "       2             1.0             0.0             0.0\n"
                          "       3             1.0             1.0             0.0\n"
                          "*ELEMENT_SHELL\n       1       112345678       2       3       3\n"),
                   ""}},
                 "",
                 "",
                 3,
                 1,
                 12345678,
                 {-1.0, -0.25, 1.0},
                 [](const FEModel& fem) {
                     EXPECT_EQ(fem.getElement2D(1).get(), (VId{12345678, 2, 3}));
                 }});
    return f;
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> out;
    std::stringstream s(text);
    std::string l;
    while (std::getline(s, l))
        out.push_back(l);
    return out;
}

// Lines that differ between the exported files and their sources (the files keep their line counts).
std::size_t changedLines(const DeckFixture& c, const TempDir& in, const TempDir& out)
{
    std::size_t n = 0;
    for (const DeckFile& f : c.files) {
        const auto a = linesOf(readText(in / f.path));
        const auto b = linesOf(readText(out / (f.exportedAs.empty() ? f.path : f.exportedAs)));
        EXPECT_EQ(a.size(), b.size()) << f.path;
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            n += a[i] != b[i];
    }
    return n;
}

void PrintTo(const DeckFixture& c, std::ostream* os)
{
    *os << c.name;
}

class DeckFixtures : public ::testing::TestWithParam<DeckFixture>
{
};

} // namespace

TEST_P(DeckFixtures, ImportAndExportExactly)
{
    const DeckFixture& c = GetParam();
    TempDir in;
    for (const DeckFile& f : c.files) {
        fs::create_directories(fs::path(in / f.path).parent_path());
        writeText(in / f.path, f.text);
    }
    FormatRules rules = FormatRules::defaults();
    if (!c.rules.empty()) {
        writeText(in / "rules.xml", kRulesHead + c.rules + "\n</FormatRules>\n");
        EXPECT_EQ(xmllint(in / "rules.xml", "FormatRules.dtd"), ""); // the application validates rules first
        rules = FormatRules::read(in / "rules.xml");
    }
    const std::string deck = in / c.files[0].path;
    FEModel fem;
    if (!c.error.empty()) {
        const std::string msg = morva::test::thrownMessage([&] { KeywordDeck::read(deck, rules, fem); });
        EXPECT_NE(msg.find(c.error), std::string::npos) << msg;
        EXPECT_TRUE(fem.empty());
        return;
    }
    KeywordDeck::read(deck, rules, fem);
    EXPECT_EQ(fem.getNbNodes(), c.nodes);
    EXPECT_EQ(elementCount(fem), c.elements);
    ASSERT_NE(fem.get<Node>(c.probe), nullptr);
    EXPECT_EQ(fem.getNode(c.probe).get(), c.at);
    if (c.check)
        c.check(fem);

    // an export without change copies every file of the tree byte for byte
    TempDir same;
    KeywordDeck::exportFrom(deck, rules, fem, same / c.files[0].path, {});
    for (const DeckFile& f : c.files)
        EXPECT_EQ(readText(same / (f.exportedAs.empty() ? f.path : f.exportedAs)), f.text) << f.path;

    // moving one node changes its line only, and the export reads back as the model
    fem.getNode(c.probe).setCoord(c.at + Eigen::Vector3d(0.25, -1.0 / 3.0, 0.0));
    TempDir moved;
    KeywordDeck::exportFrom(deck, rules, fem, moved / c.files[0].path, {});
    EXPECT_EQ(changedLines(c, in, moved), 1u);
    FEModel back;
    KeywordDeck::read(moved / c.files[0].path, rules, back);
    EXPECT_TRUE(back.getNode(c.probe).get().isApprox(fem.getNode(c.probe).get(), 1e-12));
    EXPECT_EQ(back.getNbNodes(), c.nodes);
}

INSTANTIATE_TEST_SUITE_P(KorpoDeck, DeckFixtures, ::testing::ValuesIn(fixtures()),
                         [](const ::testing::TestParamInfo<DeckFixture>& i) {
                             std::string n = i.param.name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

TEST(KorpoDeck, SampleDeckExportsByteIdenticalAndMovesOneLine)
{
    TempDir dir;
    HumanBodyModel m;
    openSample(m, dir);
    const std::string original = readText(dir / "sample.k");

    TempDir same;
    const std::string deck = m.exportModel(same.path.string(), {" header", "second"});
    EXPECT_EQ(readText(deck), "$ header\n$second\n" + original);
    TempDir bare;
    KeywordDeck::exportFrom(dir / "sample.k", FormatRules::read(dir / "sample_format.xml"), m.fem(), bare / "sample.k",
                            {});
    EXPECT_EQ(readText(bare / "sample.k"), original);

    NodePtr n = m.fem().getNodes()[m.fem().getNbNodes() / 2];
    n->setCoord(n->get() + Eigen::Vector3d(0.0, 0.0, 0.1));
    TempDir moved;
    KeywordDeck::exportFrom(dir / "sample.k", FormatRules::read(dir / "sample_format.xml"), m.fem(), moved / "sample.k",
                            {});
    const auto a = linesOf(original), b = linesOf(readText(moved / "sample.k"));
    ASSERT_EQ(a.size(), b.size());
    std::size_t changed = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        changed += a[i] != b[i];
    EXPECT_EQ(changed, 1u);
}

TEST(KorpoDeck, IncludedFilesOutsideTheExportFolderAreRefused)
{
    TempDir in;
    fs::create_directories(in.path / "model");
    writeText(in / "model/main.k", deckOf("*INCLUDE\n../shared/nodes.k\n"));
    fs::create_directories(in.path / "shared");
    writeText(in / "shared/nodes.k", kNodes);
    FEModel fem;
    KeywordDeck::read(in / "model/main.k", FormatRules::defaults(), fem);
    EXPECT_EQ(fem.getNbNodes(), 4u);
    TempDir out;
    const std::string msg = morva::test::thrownMessage(
        [&] { KeywordDeck::exportFrom(in / "model/main.k", FormatRules::defaults(), fem, out / "main.k", {}); });
    EXPECT_NE(
        msg.find("main.k, line 3: included file \"../shared/nodes.k\" would be written outside the export folder"),
        std::string::npos)
        << msg;
    EXPECT_EQ(readText(in / "shared/nodes.k"), kNodes);
}

TEST(KorpoDeck, DevicesAreNoDecks)
{
    // an endless file must be refused, not read until memory runs out
    TempDir in;
    writeText(in / "main.k", deckOf("*INCLUDE\n/dev/zero\n"));
    FEModel fem;
    EXPECT_NE(morva::test::thrownMessage([&] {
                  KeywordDeck::read(in / "main.k", FormatRules::defaults(), fem);
              }).find("main.k, line 3: included file \"/dev/zero\" not found"),
              std::string::npos);
    EXPECT_EQ(morva::test::thrownMessage([&] { KeywordDeck::read("/dev/zero", FormatRules::defaults(), fem); }),
              "/dev/zero: not a regular file");
}

TEST(KorpoDeck, PipesAndFoldersAreNoDecks)
{
    // a pipe without a writer must be refused, not waited for (in a child, killed if it waits)
    const morva::test::NonRegularFiles files;
    for (const std::string& path : {files.fifo(), files.folder()}) {
        SCOPED_TRACE(path);
        const auto seen = morva::test::runInChild([&] {
            FEModel fem;
            KeywordDeck::read(path, FormatRules::defaults(), fem);
            return std::string("read");
        });
        ASSERT_TRUE(seen) << "the reader did not return";
        EXPECT_EQ(*seen, "exception: " + path + ": not a regular file");
    }
}

TEST(KorpoDeck, GeneratedDeckKeepsIdsTooWideForTheirFields)
{
    // ids up to 4294967295 are valid; nine digits and more overflow eight columns
    FEModel fem;
    fem.getNodes().add(std::make_shared<Node>(3, 1.0, 1.0, 0.0));
    fem.getNodes().add(std::make_shared<Node>(123456789, 0.0, 0.0, 0.0));
    fem.getNodes().add(std::make_shared<Node>(4294967295u, 1.0, 0.0, 0.0));
    fem.getElements2D().add(std::make_shared<Element2D>(4000000000u, ELT_TRI, VId{123456789, 4294967295u, 3}));
    fem.set(std::make_shared<GroupElements2D>(1, "plate", VId{4000000000u}));
    TempDir dir;
    KeywordDeck::write(fem, dir / "wide.k", {});
    FEModel back;
    KeywordDeck::read(dir / "wide.k", FormatRules::defaults(), back);
    EXPECT_TRUE(back.sameContent(fem)) << readText(dir / "wide.k");
}

TEST(KorpoDeck, GeneratedDeckGivesEachElementTheFirstPartHoldingIt)
{
    FEModel fem;
    for (Id n = 1; n <= 4; ++n)
        fem.getNodes().add(std::make_shared<Node>(n, double(n), 0.0, 0.0));
    fem.getElements2D().add(std::make_shared<Element2D>(10, ELT_QUAD, VId{1, 2, 3, 4}));
    fem.getElements2D().add(std::make_shared<Element2D>(11, ELT_TRI, VId{1, 2, 3}));
    fem.getElements2D().add(std::make_shared<Element2D>(12, ELT_TRI, VId{2, 3, 4}));
    fem.getElements2D().add(std::make_shared<Element2D>(13, ELT_TRI, VId{1, 3, 4}));
    // out of id order, an id no element has, an element in two parts, one in none
    fem.set(std::make_shared<GroupElements2D>(5, "a", VId{12, 10, 99}));
    fem.set(std::make_shared<GroupElements2D>(6, "b", VId{10, 11}));
    TempDir dir;
    KeywordDeck::write(fem, dir / "parts.k", {});
    const std::string text = readText(dir / "parts.k");
    for (const char* line :
         {"      10       5       1       2       3       4\n", "      11       6       1       2       3       3\n",
          "      12       5       2       3       4       4\n", "      13       0       1       3       4       4\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
}

// The same on a model whose elements are settled in several ranges on the threads: a part listing
// its elements backwards takes the even ones first, the other part gets the rest.
TEST(KorpoDeck, GeneratedDeckPartsOfManyElementsReadBack)
{
    FEModel fem;
    for (Id n = 1; n <= 4; ++n)
        fem.getNodes().add(std::make_shared<Node>(n, double(n), 0.0, 0.0));
    const Id count = 40000;
    VId even, all;
    for (Id e = 1; e <= count; ++e) {
        fem.getElements2D().add(std::make_shared<Element2D>(e, ELT_TRI, VId{1, 2, 3}));
        all.push_back(e);
        if (e % 2 == 0)
            even.insert(even.begin(), e);
    }
    fem.set(std::make_shared<GroupElements2D>(7, "even", even));
    fem.set(std::make_shared<GroupElements2D>(8, "all", all));
    TempDir dir;
    {
        const ThreadCount four(4);
        KeywordDeck::write(fem, dir / "parts.k", {});
    }
    FEModel back;
    KeywordDeck::read(dir / "parts.k", FormatRules::defaults(), back);
    VId odd;
    for (Id e = 1; e <= count; e += 2)
        odd.push_back(e);
    std::reverse(even.begin(), even.end());
    EXPECT_EQ(back.getGroupElements2D(7), even);
    EXPECT_EQ(back.getGroupElements2D(8), odd);
}
