// Large-file reading and writing: the model read from a file, and the file written from a model,
// do not depend on how many threads share the work or where the blocks are cut.
#include <cstring>

#include "TestHelpers.h"

#include "SampleModel.h"
#include "korpo/HumanBodyModel.h"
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

class Bulk : public ::testing::Test {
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

TEST_F(Bulk, SampleReadsAndWritesTheSameOnOneThreadAndInSmallChunks)
{
    TempDir dir;
    makeSample(dir.path.string());
    HumanBodyModel m;
    m.initSource(dir / "sample.mmr");
    m.applySource();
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
    HumanBodyModel many;
    many.read(dir / "serial.mmd");
    expectIdentical(one, many);
    expectIdentical(one, m);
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
    struct Case {
        const char* name;
        std::string content;
        const char* error; // empty: the file reads
    };
    const Case cases[] = {
        {"plain", model(nodes, elements), ""},
        {"carriage returns and blank lines", model("\r\n\r\n" + replaced(nodes, "\n", "\r\n\n", true), elements), ""},
        {"record over two lines", model(replaced(nodes, "20 20.5 -20 1e-3\n", "20\n20.5 -20\n1e-3\n"), elements), ""},
        {"ids out of order", model(replaced(nodes, "2 2.5 -2 1e-3\n3 3.5 -3 1e-3\n", "3 3.5 -3 1e-3\n2 2.5 -2 1e-3\n"),
                                   elements),
         ""},
        {"ids descending", model(replaced(nodes, "30 30.5 -30 1e-3\n", "") + "30 30.5 -30 1e-3\n", elements), ""},
        {"entity", model(replaced(nodes, "5 5.5", "5&#32;5.5"), elements), ""},
        {"bad coordinate late in the block", model(replaced(nodes, "33 33.5", "33 3x.5"), elements),
         "line 37: bad coordinate \"3x.5\""},
        {"duplicate node", model(replaced(nodes, "36 36.5", "35 36.5"), elements), "line 40: duplicate node id 35"},
        {"unknown node", model(nodes, replaced(elements, "38 39 40", "38 39 41")),
         "line 48: element 8 uses unknown node id 41"},
        {"element over two lines", model(nodes, replaced(elements, "2 3 4\n", "2\n3 4\n")),
         "line 47: element 7 has too few nodes for QUAD"},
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
}
