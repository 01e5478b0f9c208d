// The control-point file format: rows without numbers are not rows, ragged rows are refused, and so
// are values the rows would silently misread, binary files, devices and pipes.
#include "deformation/ControlPointFileReader.h"

#include "ChildRun.h"
#include "NonRegularFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using morva::ControlPointFileReader;
using ::testing::HasSubstr;
using Points = std::vector<Eigen::Vector3d>;
using namespace std::string_literals;

struct Case
{
    const char* what;
    // A std::string because some texts hold NUL bytes, at which a C string would end.
    std::string text;
    bool ok;
    Points points;
    const char* error; // part of the error of a refused file
};

const Points two{{1, 2, 3}, {4, 5, 6}};

// Three numbers a row are a point; with four, the first is a row number and is dropped. One number
// a row is grouped by threes, so seven rows give 1 2 3 and 4 5 6 and the leftover 7 is ignored.
// Line numbers in the errors count the header too. A comma may end a value, as in "6,", but is
// refused between digits, as in "1,5". The s suffix keeps the text beyond the first NUL byte.
const Case cases[] = {
    {"plain", "1 2 3\n4 5 6\n", true, two, ""},
    {"no line end at the end", "1 2 3\n4 5 6", true, two, ""},
    {"numbered rows", "1 1 2 3\n2 4 5 6\n", true, two, ""},
    {"numbered rows and a trailing blank line", "1 1 2 3\n2 4 5 6\n\n", true, two, ""},
    {"header of words", "id x y z\n1 1 2 3\n2 4 5 6\n", true, two, ""},
    {"blank lines between rows", "\n1 2 3\n   \n4 5 6\n\n\n", true, two, ""},
    {"words after the numbers", "1 2 3 first\n4 5 6 second\n", true, two, ""},
    {"one number a row", "1\n2\n3\n4\n5\n6\n7\n", true, two, ""},
    {"empty file", "", true, {}, ""},
    {"ragged rows", "1 2 3\n4 5 6\n7 8 9 10\n", false, {}, "line 3"},
    {"ragged numbered rows", "id x y z\n1 1 2 3\n2 4 5\n", false, {}, "line 3"},
    {"header word beginning like a value", "Info x y z\nnano 1\n1 2 3\n4 5 6\n", true, two, ""},
    {"comma after the last value", "1 2 3, first\n4 5 6,\n", true, two, ""},
    // A value the stream would misread or stop at: each would move the model without a word.
    {"decimal commas",
     "1,5 2,5 3,5\n4,5 5,5 6,5\n7,5 8,5 9,5\n",
     false,
     {},
     "line 1: \"1,5\": a number directly followed by a comma"},
    {"decimal comma in a later row", "1 2 3\n4 5,25 6\n", false, {}, "line 2: \"5,25\""},
    {"values separated by commas", "id x y z\n1,1,2,3\n", false, {}, "line 2: \"1,1,2,3\""},
    {"nan", "1 2 3\n4 nan 6\n", false, {}, "line 2: \"nan\" is not a finite number"},
    {"nan with a payload", "NaN(1) 2 3\n", false, {}, "line 1: \"NaN(1)\" is not a finite number"},
    {"negative infinity", "1 2 -inf\n", false, {}, "line 1: \"-inf\" is not a finite number"},
    {"infinity", "1 2 3\n4 5 6\n+Infinity 8 9\n", false, {}, "line 3: \"+Infinity\""},
    {"overflow", "1 2 3\n4 5 1e999\n", false, {}, "line 2: \"1e999\" is out of range"},
    {"negative overflow", "-1e400 2 3\n", false, {}, "line 1: \"-1e400\" is out of range"},
    {"NUL bytes after the rows", "1 2 3\n4 5 6\n\0\0\0\0\n"s, false, {}, "line 3 holds a NUL byte"},
    {"binary file", "\0\x01\x02\xff\0"s, false, {}, "line 1 holds a NUL byte"},
};

TEST(ControlPointFile, Table)
{
    const std::string path = ::testing::TempDir() + "cp.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(path) << c.text;
        ControlPointFileReader reader;
        // A point already in the list shows that appendPoints adds behind existing points instead
        // of replacing them.
        Points points{{-1, -1, -1}};
        ASSERT_EQ(reader.read(path), c.ok);
        // Called after a refused read too, where it must add nothing, so that the list still holds
        // just the first point.
        reader.appendPoints(points);
        Points expected{{-1, -1, -1}};
        expected.insert(expected.end(), c.points.begin(), c.points.end());
        EXPECT_EQ(points, expected);
        if (!c.ok) {
            EXPECT_THAT(reader.error(), HasSubstr(c.error));
            EXPECT_TRUE(reader.values().empty());
        }
    }
    std::remove(path.c_str());
}

TEST(ControlPointFile, DevicesPipesAndFoldersAreRefusedWithoutBlocking)
{
    const morva::test::NonRegularFiles files;
    for (const std::string& path : files.paths()) {
        SCOPED_TRACE(path);
        // In a child: a reader that blocked on the pipe or read /dev/zero without end is killed.
        const auto seen = morva::test::runInChild([&] {
            ControlPointFileReader reader;
            // An accepted file returns "read", which cannot match the refusal expected below.
            return reader.read(path) ? std::string("read") : reader.error();
        });
        // Without a result there is no string to compare, so the test stops before seen is
        // dereferenced.
        ASSERT_TRUE(seen) << "the reader did not return";
        EXPECT_EQ(*seen, " unable to open " + path + ": not a regular file");
    }
}

TEST(ControlPointFile, MissingFileIsReported)
{
    ControlPointFileReader reader;
    EXPECT_FALSE(reader.read("/nonexistent/cp.txt"));
    // The whole text is compared, leading blank included; unlike for a device or pipe, no reason
    // follows the path.
    EXPECT_EQ(reader.error(), " unable to open /nonexistent/cp.txt");
}

} // namespace
