// The control-point file format: rows without numbers are not rows, ragged rows are refused.
#include "deformation/ControlPointFileReader.h"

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

struct Case
{
    const char* what;
    const char* text;
    bool ok;
    Points points;
    const char* error; // part of the error of a refused file
};

const Points two{{1, 2, 3}, {4, 5, 6}};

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
};

TEST(ControlPointFile, Table)
{
    const std::string path = ::testing::TempDir() + "cp.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(path) << c.text;
        ControlPointFileReader reader;
        Points points{{-1, -1, -1}};
        ASSERT_EQ(reader.read(path), c.ok);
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

TEST(ControlPointFile, MissingFileIsReported)
{
    ControlPointFileReader reader;
    EXPECT_FALSE(reader.read("/nonexistent/cp.txt"));
    EXPECT_EQ(reader.error(), " unable to open /nonexistent/cp.txt");
}

} // namespace
