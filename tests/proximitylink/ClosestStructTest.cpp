// The closest-pair record's text form and its Data.
#include "proximitylink/ClosestStruct.h"
#include "sofa/core/objectmodel/Data.h"
#include "sofa/helper/logging/RecordingMessageHandler.h"

#include <gtest/gtest.h>

using namespace sofa;
using component::ClosestStruct;
using component::VecClosestStruct;
using helper::logging::Message;

namespace {
// Checks the text form of the closest-pair record, how its Data counts edits, and the order of its
// weights. The text holds only the distance, so reading it back gives default records. record()
// fills the other fields too, so a kept record is easy to tell from a default one.
ClosestStruct record(double dist)
{
    ClosestStruct c;
    c.dist = dist;
    c.indexWeights = {{3, 0.25}, {4, 0.75}};
    c.u = defaulttype::Vec3d(0, 0, 1);
    c.n = defaulttype::Vec3d(0, 1, 0);
    c.isPlane = true;
    return c;
}
} // namespace

TEST(ClosestStruct, WritesDistancesAndReadsPlaceholdersWithOneWarningPerWord)
{
    Data<VecClosestStruct> closests;
    closests.setValue({record(1.5), record(-2), record(3)});
    const std::string text = closests.getValueString();
    // Each record writes its distance and a space, and the list puts one more space between
    // records, hence the double spaces and the trailing one.
    EXPECT_EQ(text, "1.5  -2  3 ");

    helper::logging::RecordingMessageHandler rec;
    Data<VecClosestStruct> back;
    // The old record must not survive: three words in the text give three records.
    back.setValue({record(9)});
    ASSERT_TRUE(back.read(text));
    ASSERT_EQ(back.getValue().size(), 3u);
    for (const ClosestStruct& c : back.getValue())
        EXPECT_EQ(c, ClosestStruct());
    EXPECT_EQ(rec.count(Message::Warning, "ClosestStruct is not yet readable"), 3u);
    for (const Message& m : rec.messages())
        EXPECT_EQ(m.sender(), "ProjectToMesh");
}

TEST(ClosestStruct, EmptyTextKeepsRecordsButCountsAsEdit)
{
    Data<VecClosestStruct> closests;
    closests.setValue({record(1), record(2)});
    // Clears the set flag, so the later isSet() check proves that the empty read set it again.
    closests.unset();
    const int counter = closests.getCounter();
    ASSERT_TRUE(closests.read(""));
    EXPECT_EQ(closests.getValue().size(), 2u);
    EXPECT_EQ(closests.getValue()[1], record(2));
    EXPECT_TRUE(closests.isSet());
    EXPECT_EQ(closests.getCounter(), counter + 1);
}

TEST(ClosestStruct, WeightsAreOrderedByIndexThenWeight)
{
    ClosestStruct c;
    c.indexWeights.insert({3, 0.5});
    c.indexWeights.insert({1, 0.75});
    c.indexWeights.insert({3, 0.25});
    c.indexWeights.insert({3, 0.25});
    std::vector<std::pair<unsigned, double>> order(c.indexWeights.begin(), c.indexWeights.end());
    // The repeated {3, 0.25} is stored once, while {3, 0.5} stays as a separate entry.
    EXPECT_EQ(order, (std::vector<std::pair<unsigned, double>>{{1, 0.75}, {3, 0.25}, {3, 0.5}}));
    const double eps = helper::ProjectToMesh<defaulttype::Vec3d, double>::EPSILON;
    EXPECT_EQ(eps, std::ldexp(1.0, -52));
}
