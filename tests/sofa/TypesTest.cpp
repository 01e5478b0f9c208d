// Types and their text form, as scenes write and read them.
#include "sofa/core/objectmodel/Data.h"
#include "sofa/core/topology/Topology.h"
#include "sofa/defaulttype/RigidTypes.h"
#include "sofa/defaulttype/VecTypes.h"
#include "sofa/helper/OptionsGroup.h"
#include "sofa/helper/vector.h"

#include <gtest/gtest.h>

#include <list>
#include <sstream>

using namespace sofa;
using defaulttype::Vec3d;

// Goes through Data, so the tests see the same text as a component field would write.
template <class T>
static std::string textOf(const T& v)
{
    Data<T> d;
    d.setValue(v);
    return d.getValueString();
}

// start is what the field holds before reading, which lets a test tell replaced content from kept
// content. A failed read is reported but does not stop the test, and the value held afterwards is
// still returned.
template <class T>
static T fromText(const std::string& s, const T& start = T())
{
    Data<T> d;
    d.setValue(start);
    EXPECT_TRUE(d.read(s)) << s;
    return d.getValue();
}

TEST(SofaTypes, VecArithmeticAndText)
{
    const Vec3d a(1, 2, 3), b(4, 5, 6);
    // 4 + 10 + 18.
    EXPECT_EQ(a * b, 32.0); // dot product
    EXPECT_EQ(defaulttype::cross(a, b), Vec3d(-3, 6, -3));
    EXPECT_EQ(a + b, Vec3d(5, 7, 9));
    EXPECT_DOUBLE_EQ(Vec3d(3, 4, 0).norm(), 5.0);
    EXPECT_EQ(textOf(a), "1 2 3");
    EXPECT_EQ(fromText<Vec3d>("0.5 -2 1e3"), Vec3d(0.5, -2, 1000));
    EXPECT_EQ(textOf(defaulttype::Vec1d(2.5)), "2.5");
}

TEST(SofaTypes, VectorTextRoundTrips)
{
    helper::vector<Vec3d> points{{1, 2, 3}, {4, 5, 6}};
    // Nothing marks where one point ends, so reading has to regroup the numbers in threes.
    EXPECT_EQ(textOf(points), "1 2 3 4 5 6");
    EXPECT_EQ(fromText<helper::vector<Vec3d>>(textOf(points)), points);

    helper::vector<defaulttype::Vec<2, int>> pairs{{0, 5}, {-1, 6}};
    typedef helper::vector<defaulttype::Vec2i> Pairs;
    EXPECT_EQ(fromText<Pairs>("0 5 -1 6"), pairs);

    // A trailing incomplete element is dropped; reading replaces the old content.
    EXPECT_EQ(fromText<helper::vector<Vec3d>>("1 2 3 4", {{9, 9, 9}, {8, 8, 8}}), (helper::vector<Vec3d>{{1, 2, 3}}));

    // The repeated 2 checks that duplicates and order survive.
    const std::list<size_t> valid{2, 0, 2};
    EXPECT_EQ(textOf(valid), "2 0 2");
    EXPECT_EQ(fromText<std::list<size_t>>("2 0 2"), valid);

    helper::vector<core::topology::Topology::Triangle> tris{{0, 1, 2}, {2, 1, 3}};
    EXPECT_EQ(fromText<helper::vector<core::topology::Topology::Triangle>>(textOf(tris)), tris);

    // A string takes the whole text, including the space, where a number would stop at it.
    EXPECT_EQ(fromText<std::string>("two words"), "two words");
    EXPECT_TRUE(fromText<bool>("true"));
    // Starting from true shows that the false comes from the text and is not the default.
    EXPECT_FALSE(fromText<bool>("0", true));
}

TEST(SofaTypes, EmptyTextEmptiesFixedSizeVectors)
{
    EXPECT_TRUE(fromText<helper::vector<double>>("", {1, 2}).empty());
    // Text made of blanks counts as empty, so the two starting entries must go.
    EXPECT_TRUE(fromText<std::list<size_t>>("  ", {1, 2}).empty());
    // A number keeps its value: there is nothing to read.
    EXPECT_EQ(fromText<double>("", 4.0), 4.0);
}

TEST(SofaTypes, BadTextFailsAndKeepsValue)
{
    Data<double> d;
    d.setValue(1.5);
    // A failed read returns false and must leave the old value whole, not set it to zero.
    EXPECT_FALSE(d.read("abc"));
    EXPECT_EQ(d.getValue(), 1.5);
}

TEST(SofaTypes, VecTypesNames)
{
    EXPECT_STREQ(defaulttype::Vec3dTypes::Name(), "Vec3d");
    EXPECT_STREQ(defaulttype::Vec1dTypes::Name(), "Vec1d");
    EXPECT_STREQ(defaulttype::Vec3fTypes::Name(), "Vec3f");
    EXPECT_STREQ(defaulttype::Rigid3dTypes::Name(), "Rigid3d");
}

TEST(SofaTypes, RigidCoordAndQuaternion)
{
    const auto q = defaulttype::Quat::axisToQuat(Vec3d(0, 0, 1), M_PI / 2);
    // A quarter turn about z takes the x axis to the y axis.
    const Vec3d r = q.rotate(Vec3d(1, 0, 0));
    EXPECT_NEAR(r[0], 0, 1e-12);
    EXPECT_NEAR(r[1], 1, 1e-12);
    double m[3][3];
    q.toMatrix(m);
    defaulttype::Quat back;
    back.fromMatrix(m);
    // q and its negative describe the same rotation, so comparing components also fixes the sign
    // that fromMatrix chooses. Here the last component is positive, about 0.707.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(back[i], q[i], 1e-12);

    defaulttype::Rigid3dTypes::Coord c(Vec3d(1, 2, 3), defaulttype::Quat());
    // The centre comes first, then the quaternion with its scalar part last, so no rotation reads
    // 0 0 0 1.
    EXPECT_EQ(textOf(c), "1 2 3 0 0 0 1");
    EXPECT_EQ(fromText<defaulttype::Rigid3dTypes::Coord>("1 2 3 0 0 0 1"), c);
}

TEST(SofaTypes, OptionsGroupSelectsByNameOrIndex)
{
    helper::OptionsGroup g{"Nearest", "Linear"};
    g.setSelectedItem(1u);
    EXPECT_EQ(textOf(g), "Linear");
    // g is passed as the start because the text carries a choice and not the list of options. The
    // name and the zero-based index are both accepted.
    EXPECT_EQ(fromText<helper::OptionsGroup>("Nearest", g).getSelectedId(), 0u);
    EXPECT_EQ(fromText<helper::OptionsGroup>("1", g).getSelectedItem(), "Linear");
    Data<helper::OptionsGroup> d;
    d.setValue(g);
    // An unknown name is refused and the selection stays at 1.
    EXPECT_FALSE(d.read("Cubic"));
    EXPECT_EQ(d.getValue().getSelectedId(), 1u);
}
