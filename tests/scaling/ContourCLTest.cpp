// Contour-centreline definitions: a sound tree is built; cycles, missing branches and several
// roots are refused with a code and a message, and the metadata keeps its previous tree; so are a
// joint naming two regions below it, a chain deeper than the stated limit, devices and pipes.
#include "contours/ParseContourCL.h"

#include "ChildRun.h"
#include "NonRegularFiles.h"

#include "korpo/ContourCL.h"
#include "korpo/FEModel.h"
#include "korpo/Metadata.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

using morva::contours::ParseContourCL;
using ::testing::HasSubstr;

// A row is one definitions file and the outcome it must give. The code is compared exactly and the
// message only by a part, so a row can pin a line number or a record name without repeating the
// full wording.
struct Case
{
    const char* what;
    const char* text;
    int code;
    const char* message; // part of the message; empty for a success
};

// Also read by SoundTreeHoldsEveryRecord, whose expectations quote these names. It includes a
// trailing # comment, a - in place of a spline landmark, a joint with no region below and a
// description with a comma; a change here needs a matching change there.
const char* const sound = "region Torso\n"
                          "  joints Neck Hip\n"
                          "  landmarks A B  # two\n"
                          "  skin Skin_Torso\n"
                          "joint Neck\n"
                          "  below Head\n"
                          "  spline S1 - S3\n"
                          "joint Hip\n"
                          "  flexion F1 F2\n"
                          "region Head\n"
                          "  description The head, whole\n";

const Case cases[] = {
    {"sound tree", sound, ParseContourCL::Ok, ""},
    {"cycle below the root", "region Root\n joints J1\njoint J1\n below A\nregion A\n joints J2\njoint J2\n below A\n",
     ParseContourCL::Cycle, "region A"},
    {"cycle without a root", "region A\n joints J\njoint J\n below A\n", ParseContourCL::Cycle, "cycle"},
    {"joint names a missing region", "region Root\n joints J\njoint J\n below Arm\n", ParseContourCL::MissingBranch,
     "undefined region Arm"},
    {"region lists a missing joint", "region Root\n joints Knee\n", ParseContourCL::MissingBranch,
     "undefined joint Knee"},
    {"two roots", "region A\nregion B\n", ParseContourCL::SeveralRoots, "A, B"},
    {"unknown field", "region A\n colour red\n", ParseContourCL::SyntaxError, "unknown field"},
    {"field before a record", "joints J\n", ParseContourCL::SyntaxError, ":1:"},
    {"five spline landmarks", "region A\n joints J\njoint J\n spline a b c\n spline d e\n", ParseContourCL::SyntaxError,
     "four"},
    {"joint with two regions below", "region Root\n joints J\njoint J\n below A\n below B\nregion A\nregion B\n",
     ParseContourCL::SyntaxError, ":5: joint J names a second region below it (the first on line 4)"},
    {"second region below after other fields",
     "region Root\n joints J\njoint J\n below A\n flexion F1 F2\n\n # the hand\n below B\nregion A\nregion B\n",
     ParseContourCL::SyntaxError, ":8: joint J names a second region below it (the first on line 4)"},
    {"the same region below twice", "region Root\n joints J\njoint J\n below A\n below A\nregion A\n",
     ParseContourCL::SyntaxError, ":5: joint J names a second region below it"},
};

TEST(ContourCL, DefinitionTable)
{
    const std::string path = ::testing::TempDir() + "contourcl.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The stream is a temporary destroyed at the end of this statement, so the text is flushed
        // and closed before the parser opens the path. Opening it again truncates what the
        // previous row wrote.
        std::ofstream(path) << c.text;
        morva::korpo::FEModel fem;
        morva::korpo::Metadata metadata;
        // An empty tree that serves as a marker. The local pointer keeps it alive, so a newly
        // built tree cannot get the same address, and the pointer comparisons below tell a
        // replaced tree from a kept one.
        auto previous = std::make_shared<morva::korpo::ContourCLbr>();
        metadata.contourCLRoot() = previous;
        ParseContourCL parser;
        EXPECT_EQ(parser.readContourCLfile(path, fem, metadata), c.code);
        if (c.code == ParseContourCL::Ok) {
            EXPECT_EQ(parser.message(), "");
            EXPECT_NE(metadata.contourCLRoot(), previous);
        } else {
            EXPECT_THAT(parser.message(), HasSubstr(c.message));
            EXPECT_EQ(metadata.contourCLRoot(), previous);
            // The definition records started empty and must still be so after a refusal.
            EXPECT_TRUE(metadata.contourCLElements().empty());
        }
    }
    std::remove(path.c_str());
}

TEST(ContourCL, DefinitionsWithTwoRegionsBelowAJointAreRefused)
{
    // Definitions held in the metadata (read from its file) have no lines: the joint is named.
    morva::korpo::FEModel fem;
    morva::korpo::Metadata metadata;
    // Each pair is a record heading with its field lines. The twist line in between shows that the
    // two below lines need not be adjacent to be caught.
    metadata.contourCLElements() = {{"region Root", {"joints J"}},
                                    {"joint J", {"below A", "twist T1 T2", "below B"}},
                                    {"region A", {}},
                                    {"region B", {}}};
    ParseContourCL parser;
    EXPECT_EQ(parser.readContourCLxml(fem, metadata), ParseContourCL::SyntaxError);
    EXPECT_EQ(parser.message(), "ContourCL: joint J names a second region below it (\"below B\" after \"below A\")");
    EXPECT_FALSE(metadata.contourCLRoot());
}

// A chain Root - J1 - R1 - J2 - R2 ... of `regions` regions in all, as a definitions file.
std::string chain(int regions)
{
    // chain(3) gives R0 with joint J1, J1 with R1 below, R1 with joint J2, J2 with R2 below, and
    // R2 without joints. R0 is written before the loop because each turn starts by adding a joints
    // line to the region opened last.
    std::string text = "region R0\n";
    for (int i = 1; i < regions; ++i)
        text += " joints J" + std::to_string(i) + "\njoint J" + std::to_string(i) + "\n below R" + std::to_string(i) +
                "\nregion R" + std::to_string(i) + "\n";
    return text;
}

TEST(ContourCL, ChainsDeeperThanTheLimitAreRefused)
{
    const int limit = ParseContourCL::maxDepth;
    // The limit counts regions, root included: a chain of exactly that many is read and one more
    // is refused.
    const struct
    {
        int regions;
        int code;
    } cases[] = {{limit, ParseContourCL::Ok}, {limit + 1, ParseContourCL::TooDeep}, {14375, ParseContourCL::TooDeep}};
    const std::string path = ::testing::TempDir() + "contourcl-chain.txt";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.regions);
        std::ofstream(path) << chain(c.regions);
        morva::korpo::FEModel fem;
        morva::korpo::Metadata metadata;
        ParseContourCL parser;
        EXPECT_EQ(parser.readContourCLfile(path, fem, metadata), c.code);
        if (c.code == ParseContourCL::Ok) {
            // The deepest region is there.
            auto region = metadata.contourCLRoot();
            // region is a copy of the root pointer, so walking down leaves the metadata as it is.
            // The root is depth 1, hence one step fewer than there are regions: for three regions,
            // two steps reach R2.
            for (int depth = 1; depth < c.regions; ++depth)
                region = region->joints.at(0)->bodyRegion;
            EXPECT_EQ(region->name, "R" + std::to_string(limit - 1));
        } else {
            // Names start at R0, so the region numbered limit is the first one too many. Both
            // refused chains therefore give the same message, however far they go on.
            EXPECT_EQ(parser.message(), "ContourCL: region R" + std::to_string(limit) +
                                            " would make the path from the root region longer than " +
                                            std::to_string(limit) + " regions, the most that is read");
            EXPECT_FALSE(metadata.contourCLRoot());
        }
    }
    std::remove(path.c_str());
}

TEST(ContourCL, DevicesPipesAndFoldersAreRefusedWithoutBlocking)
{
    const morva::test::NonRegularFiles files;
    for (const std::string& path : files.paths()) {
        SCOPED_TRACE(path);
        // In a child: a reader that blocked on the pipe or read /dev/zero without end is killed.
        const auto seen = morva::test::runInChild([&] {
            morva::korpo::FEModel fem;
            morva::korpo::Metadata metadata;
            ParseContourCL parser;
            // Code and message travel back as one string, since objects made in the child are not
            // visible to the parent.
            return std::to_string(parser.readContourCLfile(path, fem, metadata)) + " " + parser.message();
        });
        ASSERT_TRUE(seen) << "the reader did not return";
        EXPECT_EQ(*seen, std::to_string(ParseContourCL::FileError) + " ContourCL: " + path + ": not a regular file");
    }
}

TEST(ContourCL, SoundTreeHoldsEveryRecord)
{
    const std::string path = ::testing::TempDir() + "contourcl-sound.txt";
    std::ofstream(path) << sound;
    morva::korpo::FEModel fem;
    morva::korpo::Metadata metadata;
    ASSERT_EQ(ParseContourCL().readContourCLfile(path, fem, metadata), ParseContourCL::Ok);
    // The file is gone before the rebuild at the end, which can therefore draw only on the
    // definitions kept in the metadata.
    std::remove(path.c_str());
    const auto& root = metadata.contourCLRoot();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name, "Torso");
    // The text after # is dropped; otherwise "#" and "two" would be landmarks as well.
    EXPECT_EQ(root->ctrlPtLandmarks, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(root->ctrlPtLandmarkDescriptions.size(), 2u);
    EXPECT_EQ(root->skinGenericMetadata, "Skin_Torso");
    ASSERT_EQ(root->joints.size(), 2u);
    const auto& neck = *root->joints[0];
    EXPECT_EQ(neck.name, "Neck");
    // The four spline places are positional: - leaves the second empty, and the fourth, not given,
    // is empty too.
    EXPECT_EQ(neck.splineLandmarks, (std::array<std::string, 4>{"S1", "", "S3", ""}));
    ASSERT_TRUE(neck.bodyRegion);
    EXPECT_EQ(neck.bodyRegion->description, "The head, whole");
    // A joint without a below line is a valid end of the tree, not a missing branch, and its
    // region pointer is null.
    EXPECT_FALSE(root->joints[1]->bodyRegion);
    EXPECT_EQ(root->joints[1]->flexionAxesLandmarks, (std::vector<std::string>{"F1", "F2"}));
    // The definitions stay in the metadata, and building again from them gives the same tree.
    EXPECT_EQ(ParseContourCL().readContourCLxml(fem, metadata), ParseContourCL::Ok);
    // neck refers into the first tree without owning it, so after the rebuild the check starts
    // again from the metadata.
    EXPECT_EQ(metadata.contourCLRoot()->joints[0]->bodyRegion->name, "Head");
}

} // namespace
