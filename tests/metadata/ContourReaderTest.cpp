// The contour reader: region lists in file order, shared node objects between files, and files
// refused with a message naming the line, leaving the caller's map and node list as they were.
#include "contours/MainRepositioning.h"

#include "ChildRun.h"
#include "NonRegularFiles.h"
#include "TestHelpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using morva::contours::MainRepositioning;
using morva::korpo::ContourPtr;
using morva::korpo::NodePtr;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The temporary directory keeps fixtures out of the source tree. An existing file of the same name
// is overwritten, so the refused cases can all share one name.
std::string write(const std::string& name, const std::string& text)
{
    const std::string path = ::testing::TempDir() + name;
    // The stream is a temporary, so the text is flushed and the file closed at the end of this
    // statement, before the path reaches the reader.
    std::ofstream(path) << text;
    return path;
}

std::vector<int> ids(const std::vector<ContourPtr>& contours)
{
    std::vector<int> out;
    for (const auto& c : contours)
        out.push_back(c->id);
    return out;
}

// A contour line gives id, region, order and then node ids: "contour 7 3 7 1 2 3 4" is contour 7
// in region 3 with order 7 and four nodes. Contour 5 names no nodes, and contours 7 and 2 share
// nodes 3 and 4.
const char* const sample = "# two regions\n"
                           "contours 1\n"
                           "node 1 0 0 0\n"
                           "node 2 10 0 0\n"
                           "node 3 10 10 0\n"
                           "node 4 0 10 0   # last\n"
                           "contour 7 3 7 1 2 3 4\n"
                           "contour 2 3 2 4 3\n"
                           "contour 5 3 5\n"
                           "contour 9 33 0 2\n";

TEST(ContourReader, RegionsHoldTheFileContoursInFileOrder)
{
    // The null entry under 99 plays an earlier file's contour. Four entries after the read, for
    // contours 7, 2, 5 and 9, mean that it was dropped.
    std::map<int, ContourPtr> map{{99, nullptr}};
    std::vector<NodePtr> nodes;
    const auto record = MainRepositioning::readContour(write("regions.txt", sample), &map, &nodes);
    ASSERT_EQ(record.regions.size(), 34u);
    EXPECT_THAT(ids(record.regions[3]), ElementsAre(7, 2, 5));
    EXPECT_THAT(ids(record.regions[33]), ElementsAre(9));
    EXPECT_EQ(record.regions[3][0]->order, 7);
    EXPECT_TRUE(record.regions[3][2]->nodes.empty());
    EXPECT_TRUE(record.regionLists.empty());
    // The map is the file's: the earlier entry went.
    EXPECT_EQ(map.size(), 4u);
    EXPECT_EQ(map.at(2), record.regions[3][1]);
    ASSERT_EQ(nodes.size(), 4u);
    const auto& ring = record.regions[3][0]->nodes;
    // These compare pointers, not ids: the ring and the caller's node list must hold the same
    // object, so that moving a node moves it in both.
    EXPECT_EQ(ring[2], nodes[2]);
    EXPECT_EQ(ring[2]->getId(), 3u);
    EXPECT_DOUBLE_EQ(ring[2]->getCoordY(), 10.0);
    EXPECT_EQ(record.regions[3][1]->nodes[0], ring[3]); // one object a node
}

TEST(ContourReader, NodesAreKeptBetweenFiles)
{
    // Both reads get the same list and map. The list grows from four nodes to five, because node 2
    // is known and only node 8 is new, while the map is replaced and ends with the second file's
    // single contour.
    std::vector<NodePtr> nodes;
    std::map<int, ContourPtr> map;
    MainRepositioning::readContour(write("first.txt", sample), &map, &nodes);
    // Kept across the second read to show that node 2 is updated in place: same object, x moved
    // from 10 to 11.
    const NodePtr two = nodes[1];
    const auto second = MainRepositioning::readContour(
        write("second.txt", "contours 1\nnode 2 11 1 1\nnode 8 1 2 3\ncontour 1 0 0 2 8\n"), &map, &nodes);
    ASSERT_EQ(nodes.size(), 5u);
    EXPECT_EQ(second.regions[0][0]->nodes[0], two);
    EXPECT_DOUBLE_EQ(two->getCoordX(), 11.0);
    EXPECT_EQ(nodes[4]->getId(), 8u);
    EXPECT_EQ(map.size(), 1u);
}

// One refused file: a label for the failure trace, the file's text, and a part of the message that
// must appear.
struct Refused
{
    const char* what;
    const char* text;
    const char* message;
};

TEST(ContourReader, RefusedFilesNameTheLineAndChangeNothing)
{
    const Refused cases[] = {
        {"no header", "node 1 0 0 0\n", ":1: not a contour file"},
        {"empty", "# nothing\n", "empty file"},
        {"other version", "contours 2\n", "unsupported format version"},
        {"unknown statement", "contours 1\nring 1 2 3\n", ":2: unknown statement \"ring\""},
        {"region too high", "contours 1\ncontour 1 34 0\n", "body region 34 outside 0 to 33"},
        {"negative region", "contours 1\ncontour 1 -1 0\n", "body region -1"},
        {"node used before it is defined", "contours 1\ncontour 1 0 0 5\nnode 5 0 0 0\n",
         ":2: contour 1 uses node 5, not defined above it"},
        {"node id not a number", "contours 1\nnode 1 0 0 0\ncontour 1 0 0 1 x\n", "\"x\" is not a node id"},
        {"node defined twice", "contours 1\nnode 1 0 0 0\nnode 1 1 1 1\n", ":3: node 1 is defined twice"},
        {"contour defined twice", "contours 1\ncontour 4 0 0\ncontour 4 1 0\n", "contour 4 is defined twice"},
        {"coordinate missing", "contours 1\nnode 1 0 0\n", "expected three node coordinates"},
        {"coordinate not a number", "contours 1\nnode 1 0 nan 0\n", "expected three node coordinates"},
        {"coordinate out of range", "contours 1\nnode 1 0 1e999 0\n", "expected three node coordinates"},
        {"trailing word", "contours 1\nnode 1 0 0 0 extra\n", "unexpected \"extra\""},
        {"node id negative", "contours 1\nnode -3 0 0 0\n", "out of range"},
        {"failure after a known node", "contours 1\nnode 1 9 9 9\ncontour 1 0 0 1\ncontour 1 0 0 1\n",
         ":4: contour 1 is defined twice"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.what);
        // A known node whose coordinates a refused file must not move.
        std::vector<NodePtr> nodes{std::make_shared<morva::korpo::Node>(1, 5.0, 5.0, 5.0)};
        // The null entry must survive the refusal, including in cases where valid contours come
        // before the bad line.
        std::map<int, ContourPtr> map{{42, nullptr}};
        const std::string path = write("refused.txt", c.text);
        EXPECT_THAT(morva::test::thrownMessage([&] { MainRepositioning::readContour(path, &map, &nodes); }),
                    HasSubstr(c.message));
        EXPECT_EQ(nodes.size(), 1u);
        EXPECT_DOUBLE_EQ(nodes[0]->getCoordX(), 5.0);
        EXPECT_EQ(map.size(), 1u);
    }
}

TEST(ContourReader, DevicesPipesAndFoldersAreRefusedWithoutBlocking)
{
    const morva::test::NonRegularFiles files;
    for (const std::string& path : files.paths()) {
        SCOPED_TRACE(path);
        // In a child: a reader that blocked on the pipe or read /dev/zero without end is killed.
        const auto seen = morva::test::runInChild([&] {
            std::vector<NodePtr> nodes{std::make_shared<morva::korpo::Node>(1, 5.0, 5.0, 5.0)};
            std::map<int, ContourPtr> map{{42, nullptr}};
            MainRepositioning::readContour(path, &map, &nodes);
            return std::string("read");
        });
        // An empty result means the child ended without an answer; otherwise it holds the returned
        // text or, after "exception: ", the message thrown.
        ASSERT_TRUE(seen) << "the reader did not return";
        EXPECT_EQ(*seen, "exception: contours: " + path + ": not a regular file");
    }
}

TEST(ContourReader, MissingFile)
{
    EXPECT_THAT(morva::test::thrownMessage([] {
                    MainRepositioning::readContour(::testing::TempDir() + "no-such-contours.txt", nullptr, nullptr);
                }),
                HasSubstr("unable to open"));
}

} // namespace
