// Large-file reading and writing: the model read from a file, and the file written from a model,
// do not depend on how many threads share the work or where the blocks are cut.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iomanip>
#include <iterator>
#include <random>
#include <sstream>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "TestHelpers.h"

#include "SampleModel.h"
#include "ThreadStartFault.h"
#include "korpo/AtomicFile.h"
#include "korpo/DeckText.h"
#include "korpo/HumanBodyModel.h"
#include "korpo/KeywordDeck.h"
#include "korpo/LineBuffer.h"
#include "korpo/MappedFile.h"
#include "korpo/NumberFormat.h"
#include "korpo/Parallel.h"

using namespace morva::korpo;
using namespace korpotest;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

std::string replaced(std::string s, const std::string& from, const std::string& to, bool all = false)
{
    std::size_t at = s.find(from);
    if (at == std::string::npos)
        throw std::logic_error("fixture text not found: " + from);
    do {
        s.replace(at, from.size(), to);
        at = all ? s.find(from, at + to.size()) : std::string::npos;
    } while (at != std::string::npos);
    return s;
}

// The message of the read's fault, empty when it reads.
std::string readOutcome(HumanBodyModel& m, const std::string& file)
{
    try {
        m.read(file);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return std::string();
}

// One thread and whole blocks, or four threads and blocks cut every few records.
void serial()
{
    Parallel::setThreads(1);
    Parallel::setMinChunk(0);
}
void tinyChunks()
{
    Parallel::setThreads(4);
    Parallel::setMinChunk(48);
}

class Bulk : public ::testing::Test
{
protected:
    void TearDown() override
    {
        Parallel::setThreads(0);
        Parallel::setMinChunk(0);
    }
};

// Every id and coordinate bit for bit, every element, group and version.
void expectIdentical(HumanBodyModel& a, HumanBodyModel& b)
{
    const Nodes& na = a.fem().getNodes();
    const Nodes& nb = b.fem().getNodes();
    ASSERT_EQ(na.size(), nb.size());
    for (std::size_t i = 0; i < na.size(); ++i) {
        ASSERT_EQ(na[i]->getId(), nb[i]->getId());
        ASSERT_EQ(std::memcmp(na[i]->get().data(), nb[i]->get().data(), 3 * sizeof(double)), 0)
            << "node " << na[i]->getId();
    }
    EXPECT_TRUE(a.fem().sameContent(b.fem()));
    EXPECT_TRUE(a.metadata().sameContent(b.metadata()));
    EXPECT_EQ(a.history().getHistoryList(), b.history().getHistoryList());
    for (const auto& v : a.history().getHistoryList()) {
        const auto sa = a.history().storedNodes(v), sb = b.history().storedNodes(v);
        ASSERT_EQ(bool(sa), bool(sb));
        if (sa) {
            EXPECT_EQ(sa->ids, sb->ids);
            ASSERT_EQ(sa->coords.size(), sb->coords.size());
            EXPECT_EQ(std::memcmp(sa->coords.data(), sb->coords.data(), sa->coords.size() * 3 * sizeof(double)), 0);
        }
    }
}

} // namespace

// The writers' pipeline: buffers filled on the threads reach the file in order, and a fault stops
// it with the lowest failing buffer's message, after exactly the buffers before it were written.
TEST_F(Bulk, OrderedBuffersAreWrittenInOrderAndStopAtTheFirstFault)
{
    struct Case
    {
        const char* name;
        unsigned threads;
        std::size_t fillFault, writeFault; // buffers that fail (count: none)
        const char* error;
    };
    const std::size_t count = 500;
    const Case cases[] = {
        {"one thread", 1, count, count, ""},
        {"four threads", 4, count, count, ""},
        {"fill fault", 4, 37, count, "fill 37"},
        {"fill fault on one thread", 1, 37, count, "fill 37"},
        {"write fault before a fill fault", 4, 300, 120, "write 120"},
        {"fill fault before a write fault", 4, 120, 300, "fill 120"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parallel::setThreads(c.threads);
        std::vector<std::size_t> written;
        std::string error;
        try {
            Parallel::ordered(
                count,
                [&](std::size_t k, std::string& out) {
                    if (k == c.fillFault || k == 400) // a later fault is never the one reported
                        throw std::runtime_error("fill " + std::to_string(k));
                    out = std::to_string(k);
                },
                [&](const std::string& text) {
                    const std::size_t k = std::stoul(text);
                    if (k == c.writeFault)
                        throw std::runtime_error("write " + std::to_string(k));
                    written.push_back(k);
                });
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        const std::size_t stop = *c.error ? std::min(c.fillFault, c.writeFault) : 400;
        EXPECT_EQ(error, *c.error ? c.error : "fill 400");
        ASSERT_EQ(written.size(), stop);
        for (std::size_t k = 0; k < written.size(); ++k)
            ASSERT_EQ(written[k], k);
    }
}

// A thread the system refuses to start, as the first one or after others started: the call stops
// its threads and rethrows (a joinable thread left behind would end the process); a container
// filled on the threads is left as it was, every record made for it released.
TEST_F(Bulk, ThreadsThatCannotStartStopTheWorkAndLeaveNothingHalfMade)
{
    Parallel::setThreads(4);
    for (const unsigned failing : {1u, 3u}) {
        SCOPED_TRACE("failing start " + std::to_string(failing));
        std::atomic<bool> returned{false}, late{false};
        {
            const ThreadStartFault refused(failing);
            EXPECT_THROW(Parallel::run(1000, [&](std::size_t) { late = late || returned; }), std::system_error);
        }
        returned = true;

        std::size_t written = 0;
        {
            const ThreadStartFault refused(failing);
            EXPECT_THROW(Parallel::ordered(
                             100, [](std::size_t k, std::string& out) { out = std::to_string(k); },
                             [&](const std::string&) { ++written; }),
                         std::system_error);
        }
        EXPECT_EQ(written, 0u);
        EXPECT_FALSE(late) << "a job ran after the call had returned";

        // a container large enough to be cleared on the threads is cleared on this one
        Nodes many;
        for (Id id = 1; id <= 70000; ++id)
            many.add(std::make_shared<Node>(id, 0.0, 0.0, 0.0));
        {
            const ThreadStartFault refused(failing);
            EXPECT_NO_THROW(many.clear());
        }
        EXPECT_EQ(many.size(), 0u);

        Nodes nodes;
        nodes.add(std::make_shared<Node>(1, 0.0, 0.0, 0.0));
        const std::size_t live = IdGenerator<Node>::counter;
        const std::vector<std::size_t> offset{0, 500, 1000, 1500, 2000, 2500, 3000, 3500, 4000};
        const ThreadStartFault refused(failing);
        EXPECT_THROW(nodes.appendBuilt(offset,
                                       [](std::size_t i, NodePtr* out) {
                                           for (std::size_t k = 0; k < 500; ++k)
                                               ::new (static_cast<void*>(out + k))
                                                   NodePtr(std::make_shared<Node>(Id(2 + 500 * i + k), 0.0, 0.0, 0.0));
                                       }),
                     std::system_error);
        ASSERT_EQ(nodes.size(), 1u);
        EXPECT_EQ(nodes[0]->getId(), 1u);
        EXPECT_EQ(IdGenerator<Node>::counter, live);
    }
    Nodes nodes;
    nodes.appendBuilt({0, 2, 3}, [](std::size_t i, NodePtr* out) {
        for (std::size_t k = 0; k < 2 - i; ++k)
            ::new (static_cast<void*>(out + k)) NodePtr(std::make_shared<Node>(Id(10 + 2 * i + k), 0.0, 0.0, 0.0));
    });
    EXPECT_EQ(nodes.ids(), (VId{10, 11, 12}));
}

// A save that cannot start its threads fails as any other fault does: the file it replaces is left
// whole and no temporary stays beside it; the next save works.
TEST_F(Bulk, SavesWhoseThreadsCannotStartLeaveTheTargetAsItWas)
{
    TempDir dir;
    HumanBodyModel m;
    openSample(m, dir);
    fs::create_directories(dir / "out");
    const std::string target = dir / "out/sample.k";
    const std::function<void()> saves[] = {
        [&] { m.write(target); },
        [&] {
            KeywordDeck::exportFrom(dir / "sample.k", FormatRules::read(dir / "sample_format.xml"), m.fem(), target,
                                    {});
        },
        [&] { KeywordDeck::write(m.fem(), target, {}); },
    };
    for (std::size_t k = 0; k < std::size(saves); ++k) {
        SCOPED_TRACE("save " + std::to_string(k));
        writeFileAtomically(target, "old\n");
        tinyChunks();
        {
            const ThreadStartFault refused(2);
            EXPECT_THROW(saves[k](), std::system_error);
        }
        EXPECT_EQ(readText(target), "old\n");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1);
        TearDown(); // the default threads and chunks
        saves[k]();
        EXPECT_GT(fs::file_size(target), 1000u);
    }
}

TEST_F(Bulk, SampleReadsAndWritesTheSameOnOneThreadAndInSmallChunks)
{
    TempDir dir;
    HumanBodyModel m;
    openSample(m, dir);
    m.history().addNewHistory("moved");
    for (auto& n : m.fem().getNodes())
        n->setCoord(n->get() * (1.0 / 3.0) + Eigen::Vector3d(1e-7, -2.5e12, -0.0));

    serial();
    m.write(dir / "serial.mmd");
    tinyChunks();
    m.write(dir / "chunked.mmd");
    EXPECT_EQ(readText(dir / "serial.mmd"), readText(dir / "chunked.mmd"));
    ASSERT_GT(fs::file_size(dir / "serial.mmd"), 1000u * 48u); // many cuts inside every large block

    serial();
    HumanBodyModel one;
    one.read(dir / "serial.mmd");
    tinyChunks();
    const std::size_t nodesBefore = IdGenerator<Node>::counter, solidsBefore = IdGenerator<Element3D>::counter;
    {
        HumanBodyModel many;
        many.read(dir / "serial.mmd");
        expectIdentical(one, many);
        expectIdentical(one, m);
        // records made in bulk are counted as those made one by one
        EXPECT_EQ(IdGenerator<Node>::counter, nodesBefore + many.fem().getNbNodes());
        EXPECT_EQ(IdGenerator<Element3D>::counter, solidsBefore + many.fem().getElements3D().size());
        EXPECT_GE(IdGenerator<Node>::lastId, many.fem().getNodes().back()->getId());
        // a block the quick path gives up on leaves the count as it was
        writeText(dir / "broken.mmd", replaced(readText(dir / "serial.mmd"), "</nodes>", "1 2 3 4\n</nodes>"));
        HumanBodyModel broken;
        EXPECT_THAT(readOutcome(broken, dir / "broken.mmd"), HasSubstr("duplicate node id 1"));
    }
    EXPECT_EQ(IdGenerator<Node>::counter, nodesBefore);
    EXPECT_EQ(IdGenerator<Element3D>::counter, solidsBefore);
}

// Blocks the quick path does not take as they are (records over several lines, ids out of order,
// markup or entities inside a block, faults) read the same, and fail with the same message, on
// one thread and in small chunks.
TEST_F(Bulk, IrregularBlocksReadTheSameInSmallChunks)
{
    std::string nodes;
    for (int i = 1; i <= 40; ++i)
        nodes += std::to_string(i) + " " + std::to_string(i) + ".5 -" + std::to_string(i) + " 1e-3\n";
    const auto model = [](const std::string& nodeText, const std::string& elementText) {
        return "<?xml version=\"1.0\"?>\n<korpo version=\"1.0\">\n<fem>\n  <nodes count=\"40\">\n" + nodeText +
               "</nodes>\n  <elements2D count=\"2\">\n" + elementText +
               "</elements2D>\n  <groupElements2D id=\"1\" name=\"skin\">7 8</groupElements2D>\n</fem>\n</korpo>\n";
    };
    const std::string elements = "7 QUAD 1 2 3 4\n8 TRI 38 39 40\n";
    struct Case
    {
        const char* name;
        std::string content;
        const char* error; // empty: the file reads
    };
    const Case cases[] = {
        {"plain", model(nodes, elements), ""},
        {"carriage returns and blank lines", model("\r\n\r\n" + replaced(nodes, "\n", "\r\n\n", true), elements), ""},
        {"record over two lines", model(replaced(nodes, "20 20.5 -20 1e-3\n", "20\n20.5 -20\n1e-3\n"), elements), ""},
        {"ids out of order",
         model(replaced(nodes, "2 2.5 -2 1e-3\n3 3.5 -3 1e-3\n", "3 3.5 -3 1e-3\n2 2.5 -2 1e-3\n"), elements), ""},
        {"ids descending", model(replaced(nodes, "30 30.5 -30 1e-3\n", "") + "30 30.5 -30 1e-3\n", elements), ""},
        {"entity", model(replaced(nodes, "5 5.5", "5&#32;5.5"), elements), ""},
        // comments split the text: records on both sides are kept and line numbers stay the file's
        {"comment first", model("<!-- hand edit -->\n" + nodes, elements), ""},
        {"comment inside", model(replaced(nodes, "10 10.5", "<!-- moved\n by hand -->\n10 10.5"), elements), ""},
        {"bad coordinate after a comment",
         model(replaced(replaced(nodes, "10 10.5", "<!-- moved\n by hand -->\n10 10.5"), "33 33.5", "33 3x.5"),
               elements),
         "line 39: bad coordinate \"3x.5\""},
        {"element inside a block", model(replaced(nodes, "10 10.5", "<extra/>\n10 10.5"), elements),
         "line 14: unexpected markup inside <nodes>"},
        {"bad coordinate late in the block", model(replaced(nodes, "33 33.5", "33 3x.5"), elements),
         "line 37: bad coordinate \"3x.5\""},
        // the blocks are read while the markup is parsed: the markup's faults still come first
        {"malformed markup after a bad block",
         replaced(model(replaced(nodes, "33 33.5", "33 3x.5"), elements), "</fem>", "</fem>\n<a>"), "malformed XML"},
        {"bad model attribute before a bad block",
         replaced(model(replaced(nodes, "33 33.5", "33 3x.5"), elements), "<fem>", "<fem translation=\"1 2\">"),
         "line 3: bad translation"},
        {"duplicate node", model(replaced(nodes, "36 36.5", "35 36.5"), elements), "line 40: duplicate node id 35"},
        {"unknown node", model(nodes, replaced(elements, "38 39 40", "38 39 41")),
         "line 48: element 8 uses unknown node id 41"},
        {"element over two lines", model(nodes, replaced(elements, "2 3 4\n", "2\n3 4\n")),
         "line 47: element 7 has too few nodes for QUAD"},
        // group lists are parsed together: the fault reported is still the first in the file
        {"group naming an unknown element", replaced(model(nodes, elements), ">7 8<", ">7 9<"),
         "names an unknown 2D element 9"},
        {"bad group list before a repeated group id",
         replaced(model(nodes, elements), ">7 8</groupElements2D>",
                  ">7 x8</groupElements2D>\n  <groupElements2D id=\"1\">7</groupElements2D>"),
         "bad id \"x8\""},
        {"repeated group id before a bad group list",
         replaced(model(nodes, elements), ">7 8</groupElements2D>",
                  ">7 8</groupElements2D>\n  <groupElements2D id=\"1\">7 x8</groupElements2D>"),
         "repeats the group id 1"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir / "case.mmd";
        writeText(file, c.content);
        serial();
        HumanBodyModel one;
        const std::string oneMessage = readOutcome(one, file);
        tinyChunks();
        HumanBodyModel many;
        const std::string manyMessage = readOutcome(many, file);
        EXPECT_EQ(oneMessage, manyMessage);
        if (*c.error) {
            EXPECT_THAT(oneMessage, HasSubstr(c.error));
            continue;
        }
        EXPECT_EQ(oneMessage, "");
        expectIdentical(one, many);
        EXPECT_EQ(one.fem().getNbNodes(), 40u);
        EXPECT_EQ(one.fem().getNode(20).get(), Eigen::Vector3d(20.5, -20, 1e-3));
        EXPECT_EQ(one.fem().getElements2D().size(), 2u);
    }
    // the model is the first <fem>'s, also when only a later one holds record blocks
    writeText(dir / "case.mmd", replaced(model(nodes, elements), "<fem>", "<fem>\n</fem>\n<fem>"));
    for (const auto split : {serial, tinyChunks}) {
        split();
        HumanBodyModel m;
        EXPECT_EQ(readOutcome(m, dir / "case.mmd"), "");
        EXPECT_EQ(m.fem().getNbNodes(), 0u);
        EXPECT_EQ(m.fem().getElements2D().size(), 0u);
    }
}

// Blocks whose records take several huge pages (the records of a block share one array, each
// chunk a slice of it) read the same values on one thread and in chunks, and blank lines between
// records leave slices partly filled without moving a record.
TEST_F(Bulk, BlocksOverSeveralHugePagesReadTheSameInChunks)
{
    const int count = 150000; // nodes of 32 bytes: over two huge pages
    std::string nodes, elements;
    nodes.reserve(std::size_t(count) * 40);
    for (int i = 1; i <= count; ++i) {
        nodes += std::to_string(i) + " " + std::to_string(i) + ".25 -" + std::to_string(i % 977) + " 1e-3\n";
        if (i % 5000 == 0)
            nodes += "\n\n";
        if (i % 2 == 1 && i + 3 <= count)
            elements += std::to_string(i) + " QUAD " + std::to_string(i) + " " + std::to_string(i + 1) + " " +
                        std::to_string(i + 2) + " " + std::to_string(i + 3) + "\n";
    }
    TempDir dir;
    const std::string file = dir / "large.mmd";
    writeText(file, "<?xml version=\"1.0\"?>\n<korpo version=\"1.0\">\n<fem>\n  <nodes>\n" + nodes +
                        "</nodes>\n  <elements2D>\n" + elements + "</elements2D>\n</fem>\n</korpo>\n");
    serial();
    HumanBodyModel one;
    one.read(file);
    Parallel::setThreads(4);
    Parallel::setMinChunk(64 * 1024);
    HumanBodyModel many;
    many.read(file);
    expectIdentical(one, many);
    ASSERT_EQ(many.fem().getNbNodes(), std::size_t(count));
    for (int i : {1, 5000, 5001, 77777, count})
        EXPECT_EQ(many.fem().getNode(Id(i)).get(), Eigen::Vector3d(i + 0.25, -(i % 977), 1e-3)) << "node " << i;
    ASSERT_EQ(many.fem().getElements2D().size(), std::size_t(count / 2 - 1));
    EXPECT_EQ(VId(many.fem().getElements2D().back()->get()), (VId{count - 3, count - 2, count - 1, count}));
}

TEST_F(Bulk, SampleDeckImportsExportsAndGeneratesTheSameInSmallChunks)
{
    TempDir dir;
    makeSample(dir.path.string());
    const FormatRules rules = FormatRules::read(dir / "sample_format.xml");
    serial();
    HumanBodyModel one;
    KeywordDeck::read(dir / "sample.k", rules, one.fem());
    tinyChunks();
    HumanBodyModel many;
    KeywordDeck::read(dir / "sample.k", rules, many.fem());
    expectIdentical(one, many);

    NodePtr n = many.fem().getNodes()[many.fem().getNbNodes() / 3];
    n->setCoord(n->get() + Eigen::Vector3d(0.0, -0.5, 1.0 / 3.0));
    one.fem().getNode(n->getId()).setCoord(n->get());
    fs::create_directories(dir / "out");
    serial();
    KeywordDeck::exportFrom(dir / "sample.k", rules, one.fem(), dir / "out/serial.k", {"x"});
    KeywordDeck::write(one.fem(), dir / "out/serial-generated.k", {"x"});
    tinyChunks();
    KeywordDeck::exportFrom(dir / "sample.k", rules, many.fem(), dir / "out/chunked.k", {"x"});
    KeywordDeck::write(many.fem(), dir / "out/chunked-generated.k", {"x"});
    EXPECT_EQ(readText(dir / "out/serial.k"), readText(dir / "out/chunked.k"));
    EXPECT_EQ(readText(dir / "out/serial-generated.k"), readText(dir / "out/chunked-generated.k"));
    const std::string original = readText(dir / "sample.k"), exported = readText(dir / "out/chunked.k");
    ASSERT_EQ(exported.compare(0, 3, "$x\n"), 0);
    std::size_t changed = 0;
    std::istringstream a(original), b(exported.substr(3));
    for (std::string la, lb; std::getline(a, la) && std::getline(b, lb);)
        changed += la != lb;
    EXPECT_EQ(changed, 1u);
}

// Node and element sections the quick path does not take as they are read the same, and fail
// with the same message, on one thread and in small chunks; exports copy them alike.
TEST_F(Bulk, IrregularDeckSectionsReadTheSameInSmallChunks)
{
    std::string nodes = "*NODE\n";
    for (int i = 1; i <= 30; ++i) {
        char line[80];
        std::snprintf(line, sizeof line, "%8d%16.3f%16.3f%16.3f\n", i, i * 0.5, -i * 1.0, 2.0);
        nodes += line;
    }
    const std::string shells = "*ELEMENT_SHELL\n"
                               "       1       1       1       2       3       4\n"
                               "       2       1       5       6       7       7\n"
                               "       3       2      28      29      30       0\n";
    const auto deck = [](const std::string& n, const std::string& e) { return "*KEYWORD\n" + n + e + "*END\n"; };
    struct Case
    {
        const char* name;
        std::string content;
        const char* error; // empty: the deck reads
    };
    const Case cases[] = {
        {"plain", deck(nodes, shells), ""},
        {"comments, blank lines and carriage returns",
         deck(replaced(replaced(nodes, "\n      12", "\n$ note\n\n      12"), "\n", "\r\n", true), shells), ""},
        {"free format cards",
         deck(replaced(nodes, "      20          10.000         -20.000           2.000", "20,10.0,-20.0,2"), shells),
         ""},
        {"ids out of order",
         deck(replaced(nodes, "\n       5", "\n      31           0.000           0.000           0.000\n       5"),
              shells),
         ""},
        {"nodes after the elements", deck(shells, nodes), ""},
        {"no end keyword and no last line feed", "*KEYWORD\n" + nodes + shells.substr(0, shells.size() - 1), ""},
        {"bad coordinate late", deck(replaced(nodes, "25          12.500", "25          12.5x0"), shells),
         "line 27: bad x \"12.5x0\""},
        {"bad node id late", deck(replaced(nodes, "      25", "     x25"), shells), "line 27: bad node id \"x25\""},
        {"bad node id after the elements", deck(shells, replaced(nodes, "      25", "     x25")),
         "line 31: bad node id \"x25\""},
        {"duplicate node", deck(replaced(nodes, "      26", "      25"), shells), "line 28: duplicate node id 25"},
        {"element lacking a node", deck(nodes, replaced(shells, "       5       6", "       5       0")),
         "line 35: element 2 lacks a node"},
        {"parts interleaved", deck(nodes, replaced(shells, "       3       2", "       3       1")), ""},
        {"unknown node", deck(nodes, replaced(shells, "      30       0", "      31       0")),
         "line 36: element 3 uses unknown node id 31"},
        {"unknown node after a comment and a blank line between cards",
         deck(nodes, replaced(replaced(shells, "      30       0", "      31       0"), "       7\n       3",
                              "       7\n$ moved\n\n       3")),
         "line 38: element 3 uses unknown node id 31"},
        {"two unknown nodes, elements first: the lower element id is reported",
         deck(
             replaced(replaced(shells, "      30       0", "      32       0"), "       7       7", "      33       7"),
             nodes),
         "line 4: element 2 uses unknown node id 33"},
    };
    TempDir dir;
    fs::create_directories(dir / "out");
    writeText(dir / "plain.k", deck(nodes, shells));
    HumanBodyModel plain;
    KeywordDeck::read(dir / "plain.k", FormatRules::defaults(), plain.fem());
    const auto exportOutcome = [&] {
        try {
            KeywordDeck::exportFrom(dir / "case.k", FormatRules::defaults(), plain.fem(), dir / "out/case.k", {});
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    int failedExports = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(dir / "case.k", c.content);
        const auto outcome = [&](HumanBodyModel& m) {
            try {
                KeywordDeck::read(dir / "case.k", FormatRules::defaults(), m.fem());
            } catch (const std::runtime_error& e) {
                return std::string(e.what());
            }
            return std::string();
        };
        serial();
        HumanBodyModel one;
        const std::string oneMessage = outcome(one);
        tinyChunks();
        HumanBodyModel many;
        const std::string manyMessage = outcome(many);
        EXPECT_EQ(oneMessage, manyMessage);
        if (*c.error) {
            EXPECT_THAT(oneMessage, HasSubstr(c.error));
            // an export of the faulty deck stops at the same card, also after batches were written
            serial();
            const std::string oneExport = exportOutcome();
            tinyChunks();
            EXPECT_EQ(exportOutcome(), oneExport);
            if (!oneExport.empty()) {
                EXPECT_THAT(oneExport, HasSubstr(c.error));
                ++failedExports;
            }
            continue;
        }
        ASSERT_EQ(oneMessage, "");
        expectIdentical(one, many);
        EXPECT_EQ(one.fem().getNode(20).get(), Eigen::Vector3d(10.0, -20.0, 2.0));
        EXPECT_EQ(one.fem().getElements2D().size(), 3u);
        // a moved node: one line differs, the same on one thread and in small chunks
        many.fem().getNode(20).setCoord(10.0, -20.25, 2.0);
        KeywordDeck::exportFrom(dir / "case.k", FormatRules::defaults(), many.fem(), dir / "out/chunked.k", {});
        serial();
        KeywordDeck::exportFrom(dir / "case.k", FormatRules::defaults(), many.fem(), dir / "out/serial.k", {});
        const std::string exported = readText(dir / "out/chunked.k");
        EXPECT_EQ(exported, readText(dir / "out/serial.k"));
        std::size_t changed = 0;
        std::istringstream a(c.content), b(exported);
        for (std::string la, lb; std::getline(a, la) && std::getline(b, lb);)
            changed += la != lb;
        EXPECT_EQ(changed, 1u);
        EXPECT_NE(exported.find("-20.25"), std::string::npos);
    }
    EXPECT_GE(failedExports, 1); // a card the export cannot take, after batches written
}

// A section's end is the first line from `from` on that starts with the keyword prefix, wherever
// it falls in the 64-byte blocks the scan takes at once; the lines passed are counted. Random
// texts (prefix characters inside lines, blank and CRLF lines, no final line feed) against a
// line-by-line search from every line start.
TEST(DeckScan, SectionEndsAndTheirLinesAgreeWithALineByLineSearch)
{
    std::mt19937 random(7);
    for (const std::string prefix : {"*", "*KEY"}) {
        for (int round = 0; round < 40; ++round) {
            std::string text;
            const int lines = int(random() % 60);
            for (int l = 0; l < lines; ++l) {
                const int kind = int(random() % 8);
                if (kind == 0)
                    text += prefix + "WORD";
                else if (kind == 1)
                    text += "*KE"; // a part of the longer prefix only
                else if (kind == 2)
                    text += "\r";
                for (int n = int(random() % 150); n > 0; --n)
                    text += "  0123456789.*-eE,"[random() % 18];
                if (l + 1 < lines || random() % 2)
                    text += '\n';
            }
            std::vector<std::size_t> starts{0};
            for (std::size_t i = 0; i < text.size(); ++i)
                if (text[i] == '\n')
                    starts.push_back(i + 1);
            for (std::size_t from : starts) {
                // line by line: the first line from `from` starting with the prefix
                std::size_t want = text.size();
                for (std::size_t s : starts)
                    if (s >= from && s < text.size() && text.compare(s, prefix.size(), prefix) == 0) {
                        want = s;
                        break;
                    }
                const auto feeds = std::count(text.begin() + long(from), text.begin() + long(want), '\n');
                const int wantLines = int(feeds) + (want == text.size() && want > from && text.back() != '\n' ? 1 : 0);
                int got = 0;
                ASSERT_EQ(deck::sectionEnd(text, from, prefix, got), want) << "from " << from << " in:\n" << text;
                ASSERT_EQ(got, wantLines) << "from " << from;
            }
        }
    }
}

// Lines formatted through the local buffer are the text the string appends give, however long the
// line and whatever the numbers' lengths (the longest doubles and ids, text and fields longer than
// the buffer).
TEST(LineBuffers, LinesAreTheTextOfTheirFields)
{
    const double doubles[] = {0.0,
                              -0.0,
                              1.5,
                              -2.2250738585072014e-308,
                              -1.7976931348623157e+308,
                              4.9406564584124654e-324,
                              -123456.789012345,
                              std::nan("")};
    const std::uint32_t ids[] = {0, 7, 4294967295u};
    const std::string longText(300, 'x');
    for (int fields : {1, 10, 1000}) {
        std::string expected = "head:", got = "head:";
        LineBuffer line(got);
        for (int i = 0; i < fields; ++i) {
            const double d = doubles[std::size_t(i) % std::size(doubles)];
            const std::uint32_t id = ids[std::size_t(i) % std::size(ids)];
            appendNumber(expected, d);
            expected += ' ';
            appendNumber(expected, id);
            expected += i % 97 == 5 ? longText : std::string("HEXA8");
            // fields of 0, 8 and 16 columns, and of 200: wider than half the buffer
            const std::size_t width = std::size_t(i % 4 == 3 ? 200 : i % 4 * 8);
            const std::string digits = std::to_string(id);
            expected += std::string(width > digits.size() ? width - digits.size() : 0, ' ') + digits;
            line.number(d);
            line.put(' ');
            line.number(id);
            line.put(i % 97 == 5 ? longText.c_str() : "HEXA8");
            line.aligned(id, width);
        }
        expected += '\n';
        line.put('\n');
        line.flush();
        EXPECT_EQ(got, expected) << fields << " fields";
    }
}

// A number in a fixed-width field: its shortest text when it leaves a leading blank, else as many
// significant digits as do, else the shortest text overflowing the field.
TEST(DeckFields, NumbersAreFittedToTheirColumns)
{
    const struct
    {
        double value;
        int width;
        const char* field;
    } cases[] = {
        {1.5, 8, "     1.5"},
        {-76.02750000099596, 16, "   -76.027500001"},
        {0.30000000000000004, 10, "       0.3"},
        {123456789.125, 8, " 1.2e+08"},
        {-1234567.0, 8, "  -1e+06"},
        {1e22, 4, "1e+22"},
    };
    for (const auto& c : cases) {
        std::string out = "x";
        deck::appendFitted(out, c.value, c.width);
        EXPECT_EQ(out, std::string("x") + c.field) << c.value << " in " << c.width;
    }
}

// The fitted text is what "%.*g" gives at the largest precision that fits (to_chars at each
// precision in turn): for numbers of every magnitude, 17-digit coordinates, short decimals whose
// rounding ties, their neighbours, powers of ten and runs of nines, in fields of 1 to 24 columns.
TEST(DeckFields, FittedNumbersAreThoseOfTheLargestPrecisionThatFits)
{
    const auto reference = [](double v, std::size_t w) {
        char buf[32];
        std::string text(buf, std::size_t(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
        for (int prec = 16; text.size() >= w && prec > 0; --prec) {
            char* end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, prec).ptr;
            if (std::size_t(end - buf) < w)
                text.assign(buf, std::size_t(end - buf));
        }
        return std::string(w > text.size() ? w - text.size() : 0, ' ') + text;
    };
    std::mt19937_64 random(7);
    std::vector<double> values;
    for (int i = 0; i < 2000; ++i) {
        std::uint64_t bits = random();
        double v = 0;
        std::memcpy(&v, &bits, sizeof v);
        if (std::isfinite(v))
            values.push_back(v);
        const double scale = std::pow(10.0, int(random() % 40) - 20);
        values.push_back((double(random() >> 11) / 9007199254740992.0 - 0.5) * 2 * scale);
        const std::string digits = std::to_string(random() % 100000000000000000ull).substr(0, 1 + random() % 17);
        const double decimal =
            std::stod((random() & 1 ? "-1." : "7.") + digits + "e" + std::to_string(int(random() % 30) - 12));
        const double power = std::pow(10.0, int(random() % 36) - 12);
        for (double d : {decimal, power})
            values.insert(values.end(), {d, std::nextafter(d, 0.0), std::nextafter(d, HUGE_VAL)});
        values.insert(values.end(), {power * 9.9999999999999995, power * 0.99999999999999989});
    }
    values.insert(values.end(), {0.0, -0.0, 0.5, 2.5, -0.125, 1e-5, 4e15, 5e-324, 1.7976931348623157e308});
    for (int e = -16; e < 52; e += 3) { // exact ties of the digits, where the rounding is the library's
        values.push_back(std::ldexp(1.0, e) + 0.5);
        values.push_back(std::ldexp(double(random() % 4096) / 2048.0 + 1.0, e));
    }
    int mismatches = 0;
    for (double v : values)
        for (std::size_t w = 1; w <= 24; ++w) {
            std::string got;
            deck::appendFitted(got, v, int(w));
            const std::string expected = reference(v, w);
            if (got != expected && ++mismatches <= 10)
                ADD_FAILURE() << std::setprecision(17) << v << " in " << w << ": \"" << got << "\", not \"" << expected
                              << "\"";
        }
    EXPECT_EQ(mismatches, 0);
}

// A large file read into memory on the threads (the exporter's way) holds the file's bytes, keeps
// the file open for copies, and reports a missing file as a mapped one does.
TEST_F(Bulk, FilesReadOnTheThreadsHoldTheirBytes)
{
    tinyChunks(); // pieces of a few hundred bytes: many of them, the last one short
    Parallel::setMinChunk(1000);
    const fs::path file = fs::temp_directory_path() / ("korpo-read-" + std::to_string(::getpid()));
    std::string bytes(123457, '\0');
    std::mt19937 random(3);
    for (char& c : bytes)
        c = char(random());
    writeFileAtomically(file.string(), bytes);
    {
        const MappedFile read(file.string(), MappedFile::Load::read);
        const MappedFile mapped(file.string(), MappedFile::Load::mapped);
        ASSERT_EQ(read.size(), bytes.size());
        EXPECT_EQ(std::memcmp(read.data(), bytes.data(), bytes.size()), 0);
        EXPECT_EQ(std::memcmp(mapped.data(), bytes.data(), bytes.size()), 0);
        EXPECT_GE(read.descriptor(), 0);
    }
    fs::remove(file);
    for (auto load : {MappedFile::Load::read, MappedFile::Load::mapped})
        EXPECT_THROW(
            {
                try {
                    MappedFile m(file.string(), load);
                } catch (const std::runtime_error& e) {
                    EXPECT_THAT(e.what(), HasSubstr("cannot open file"));
                    throw;
                }
            },
            std::runtime_error);
}

// A file that holds fewer bytes than its size says is reported, not padded with what the buffer held.
// A kernel attribute file says it holds a page and gives one short line: a file cut short, without
// racing a program that truncates one.
TEST_F(Bulk, FilesCutShortWhileReadAreReported)
{
    const std::string attribute = "/sys/kernel/mm/transparent_hugepage/enabled";
    struct stat st
    {
    };
    if (::stat(attribute.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 1024 ||
        ::access(attribute.c_str(), R_OK) != 0)
        GTEST_SKIP() << attribute << " is not here as a readable page-sized file";
    // 0: the default, so that the file is small; 16: large, read in pieces of 128 bytes, the first
    // one short and the rest empty
    for (const std::size_t minChunk : {std::size_t(0), std::size_t(16)}) {
        tinyChunks();
        Parallel::setMinChunk(minChunk);
        EXPECT_THROW(
            {
                try {
                    MappedFile m(attribute, MappedFile::Load::read);
                } catch (const std::runtime_error& e) {
                    EXPECT_THAT(e.what(), HasSubstr("the file was cut short while being read"));
                    throw;
                }
            },
            std::runtime_error)
            << "smallest chunk " << minChunk;
    }
}
