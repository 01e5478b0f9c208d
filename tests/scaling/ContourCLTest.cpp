// Contour-centreline definitions: a sound tree is built; cycles, missing branches and several
// roots are refused with a code and a message, and the metadata keeps its previous tree.
#include "contours/ParseContourCL.h"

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

struct Case
{
    const char* what;
    const char* text;
    int code;
    const char* message; // part of the message; empty for a success
};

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
    {"cycle below the root",
     "region Root\n joints J1\njoint J1\n below A\nregion A\n joints J2\njoint J2\n below A\n",
     ParseContourCL::Cycle, "region A"},
    {"cycle without a root", "region A\n joints J\njoint J\n below A\n", ParseContourCL::Cycle, "cycle"},
    {"joint names a missing region", "region Root\n joints J\njoint J\n below Arm\n", ParseContourCL::MissingBranch,
     "undefined region Arm"},
    {"region lists a missing joint", "region Root\n joints Knee\n", ParseContourCL::MissingBranch,
     "undefined joint Knee"},
    {"two roots", "region A\nregion B\n", ParseContourCL::SeveralRoots, "A, B"},
    {"unknown field", "region A\n colour red\n", ParseContourCL::SyntaxError, "unknown field"},
    {"field before a record", "joints J\n", ParseContourCL::SyntaxError, ":1:"},
    {"five spline landmarks", "region A\n joints J\njoint J\n spline a b c\n spline d e\n",
     ParseContourCL::SyntaxError, "four"},
};

TEST(ContourCL, DefinitionTable)
{
    const std::string path = ::testing::TempDir() + "contourcl.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(path) << c.text;
        morva::korpo::FEModel fem;
        morva::korpo::Metadata metadata;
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
            EXPECT_TRUE(metadata.contourCLElements().empty());
        }
    }
    std::remove(path.c_str());
}

TEST(ContourCL, SoundTreeHoldsEveryRecord)
{
    const std::string path = ::testing::TempDir() + "contourcl-sound.txt";
    std::ofstream(path) << sound;
    morva::korpo::FEModel fem;
    morva::korpo::Metadata metadata;
    ASSERT_EQ(ParseContourCL().readContourCLfile(path, fem, metadata), ParseContourCL::Ok);
    std::remove(path.c_str());
    const auto& root = metadata.contourCLRoot();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name, "Torso");
    EXPECT_EQ(root->ctrlPtLandmarks, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(root->ctrlPtLandmarkDescriptions.size(), 2u);
    EXPECT_EQ(root->skinGenericMetadata, "Skin_Torso");
    ASSERT_EQ(root->joints.size(), 2u);
    const auto& neck = *root->joints[0];
    EXPECT_EQ(neck.name, "Neck");
    EXPECT_EQ(neck.splineLandmarks, (std::array<std::string, 4>{"S1", "", "S3", ""}));
    ASSERT_TRUE(neck.bodyRegion);
    EXPECT_EQ(neck.bodyRegion->description, "The head, whole");
    EXPECT_FALSE(root->joints[1]->bodyRegion);
    EXPECT_EQ(root->joints[1]->flexionAxesLandmarks, (std::vector<std::string>{"F1", "F2"}));
    // The definitions stay in the metadata, and building again from them gives the same tree.
    EXPECT_EQ(ParseContourCL().readContourCLxml(fem, metadata), ParseContourCL::Ok);
    EXPECT_EQ(metadata.contourCLRoot()->joints[0]->bodyRegion->name, "Head");
}

} // namespace
