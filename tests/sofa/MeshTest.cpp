// Mass properties of closed meshes and the mesh-loader base.
#include "sofa/core/loader/MeshLoader.h"
#include "sofa/helper/GenerateRigid.h"
#include "sofa/helper/io/Mesh.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace sofa;
using defaulttype::Vec3d;

namespace {

// Axis-aligned box [0,a]x[0,b]x[0,c] with outward quads (or triangles), shifted by `o`.
class BoxMesh : public helper::io::Mesh
{
public:
    BoxMesh(double a, double b, double c, Vec3d o, bool triangles)
    {
        // The bits of k choose the corner: bit 0 is x, bit 1 is y and bit 2 is z. For example k =
        // 5 gives (a, 0, c).
        for (int k = 0; k < 8; ++k)
            vertices.push_back(o + Vec3d(k & 1 ? a : 0, k & 2 ? b : 0, k & 4 ? c : 0));
        // The corner order makes each normal point outwards: 0, 2, 3 on the bottom face turns
        // towards -z. A reversed face would count with the wrong sign in the volume integrals.
        const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        for (const auto& q : quads) {
            if (triangles) {
                // Both triangles share the diagonal from q[0] to q[2] and keep the quad's turning
                // direction: {0, 2, 3, 1} becomes {0, 2, 3} and {0, 3, 1}.
                facets.push_back({{q[0], q[1], q[2]}, {}, {}});
                facets.push_back({{q[0], q[2], q[3]}, {}, {}});
            } else {
                facets.push_back({{q[0], q[1], q[2], q[3]}, {}, {}});
            }
        }
    }
};

} // namespace

TEST(SofaGenerateRigid, BoxMassCentreAndInertia)
{
    // The same values are expected for quads and triangles, since both describe the same solid.
    for (bool triangles : {false, true}) {
        BoxMesh box(2, 4, 6, Vec3d(1, 1, 1), triangles);
        helper::GenerateRigidInfo info;
        ASSERT_TRUE(helper::generateRigid(info, &box, "box", 0.5));
        // Density times volume: 0.5 * 2 * 4 * 6 = 24.
        const double m = 0.5 * 48;
        EXPECT_NEAR(info.mass, m, 1e-9);
        // The shift (1, 1, 1) plus half the box size (1, 2, 3).
        EXPECT_NEAR((info.com - Vec3d(2, 3, 4)).norm(), 0, 1e-9);
        // Solid box formula about the centre of mass, where each axis uses the squares of the
        // other two sides: 24 * 52 / 12 = 104, then 80 and 40.
        const Vec3d expected(m * (16 + 36) / 12, m * (4 + 36) / 12, m * (4 + 16) / 12);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(info.inertia[i][i], expected[i], 1e-9);
            for (int j = 0; j < 3; ++j)
                if (i != j) {
                    EXPECT_NEAR(info.inertia[i][j], 0, 1e-9);
                }
        }
        // Principal inertia ascending: z axis (smallest), then y, then x.
        EXPECT_NEAR(info.principalInertia[0], expected[2], 1e-9);
        EXPECT_NEAR(info.principalInertia[2], expected[0], 1e-9);
        const Vec3d firstAxis = info.inertia_rotation.rotate(Vec3d(1, 0, 0));
        // An axis may come out with either sign, so the absolute value is compared.
        EXPECT_NEAR(std::abs(firstAxis[2]), 1, 1e-9);
    }
}

TEST(SofaGenerateRigid, RotatedBoxHasTiltedPrincipalAxes)
{
    BoxMesh box(1, 1, 4, Vec3d(0, 0, 0), true);
    helper::GenerateRigidInfo info;
    // The last two vectors are a unit scale and a rotation of 90 degrees about x.
    ASSERT_TRUE(helper::generateRigid(info, &box, "box", 1.0, Vec3d(1, 1, 1), Vec3d(90, 0, 0)));
    EXPECT_NEAR(info.mass, 4, 1e-9);
    // The long axis (z) is turned onto -y: the smallest principal inertia lies along y.
    const Vec3d longAxis = info.inertia_rotation.rotate(Vec3d(1, 0, 0));
    EXPECT_NEAR(std::abs(longAxis[1]), 1, 1e-9);
    // The centre of the unrotated box has z = 2, which the turn moves to y = -2.
    EXPECT_NEAR(info.com[1], -2, 1e-9);
}

TEST(SofaGenerateRigid, EmptyMeshHasNoMass)
{
    helper::io::Mesh empty;
    helper::GenerateRigidInfo info;
    // A mesh without facets succeeds with zero mass and an unrotated frame, whereas a null mesh is
    // reported as failure.
    EXPECT_TRUE(helper::generateRigid(info, &empty, "empty", 1.0));
    EXPECT_EQ(info.mass, 0.0);
    EXPECT_EQ(info.inertia_rotation, defaulttype::Quatd());
    EXPECT_FALSE(helper::generateRigid(info, nullptr, "none", 1.0));
}

namespace {
// Loader that reads no file: load writes fixed points and one edge, and counts its calls.
class TwoPointLoader : public core::loader::MeshLoader
{
    SOFA_CLASS(TwoPointLoader, core::loader::MeshLoader)
public:
    bool canLoad() override { return true; }
    bool load() override
    {
        d_positions.setValue({Vec3d(1, 0, 0), Vec3d(0, 1, 0)});
        d_edges.setValue({{0, 1}});
        ++loads;
        return true;
    }
    int loads = 0;
};
} // namespace

TEST(SofaMeshLoader, InitLoadsThenTransforms)
{
    auto l = core::objectmodel::New<TwoPointLoader>();
    // The transform is set before init, which loads the points and then applies it.
    l->findData("scale3d")->read("2 2 2");
    l->findData("rotation")->read("0 0 90");
    l->findData("translation")->read("0 0 1");
    l->init();
    EXPECT_EQ(l->loads, 1);
    const auto& p = l->d_positions.getValue();
    ASSERT_EQ(p.size(), 2u);
    // Scale, rotation, then translation: (1, 0, 0) becomes (2, 0, 0), then (0, 2, 0), then (0, 2,
    // 1). Another order would give other numbers, since translating first would double the z
    // offset.
    EXPECT_NEAR((p[0] - Vec3d(0, 2, 1)).norm(), 0, 1e-12);
    EXPECT_NEAR((p[1] - Vec3d(-2, 0, 1)).norm(), 0, 1e-12);
    // The transform moves points and leaves the indices alone.
    EXPECT_EQ(l->d_edges.getValueString(), "0 1");
}
