// The proximity components of a contact scene, created by class name and connected by Data links:
// closest points -> projection -> sign filter -> distance mapping -> penetration force field.
#include "MeshFixtures.h"
#include "proximitylink/mapping/DistanceToMeshMapping.h"
#include "sofa/component/container/MechanicalObject.h"
#include "sofa/core/ObjectFactory.h"
#include "sofa/core/behavior/ForceField.h"
#include "sofa/simulation/Node.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace sofa;
using namespace proximitytest;
// The test casts components it made by class name down to these types, so they must agree with the
// templates the scene asks for.
typedef component::container::MechanicalObject<defaulttype::Vec3dTypes> MO3;
typedef component::container::MechanicalObject<defaulttype::Vec1dTypes> MO1;

namespace {
// Builds one component from its class name and string attributes. The local smart pointer lets go
// on return, so the raw pointer handed back lasts only as long as the node keeps the component.
core::objectmodel::BaseObject* create(simulation::Node* node, const std::string& type, const std::string& name,
                                      std::initializer_list<std::pair<const char*, std::string>> attributes)
{
    core::objectmodel::BaseObjectDescription desc(name, type);
    for (const auto& a : attributes)
        desc.setAttribute(a.first, a.second);
    auto obj = core::ObjectFactory::CreateObject(node, &desc);
    // This check does not stop the test: a class name the factory cannot build is reported here
    // and null is returned.
    EXPECT_TRUE(obj) << type << ": " << desc.getErrors().size();
    return obj.get();
}

// Writes each value followed by a space, the form in which list attributes are parsed. The stream
// keeps six significant digits, enough for the short decimals in points.
template <class T>
std::string text(const T& values)
{
    std::ostringstream os;
    for (const auto& v : values)
        os << v << ' ';
    return os.str();
}
} // namespace

TEST(ProximityScene, PenetratingPointsArePushedOutThroughTheChain)
{
    const Mesh cube = unitCube();
    // In order: 0.5 above the top face, 0.1 below it, 0.05 above the bottom face, and far outside.
    // Only the middle two are inside the cube.
    const VecCoord points = {Vec3d(0.25, 0.75, 1.5), Vec3d(0.3, 0.4, 0.9), Vec3d(0.6, 0.3, 0.05), Vec3d(2, 2, 2)};
    auto root = simulation::Node::create("root");
    create(root.get(), "MechanicalObject", "mesh", {{"position", text(cube.positions)}});
    create(root.get(), "MechanicalObject", "points", {{"position", text(points)}});
    create(root.get(), "ClosestPointEngine", "closest",
           {{"sourcePosition", "@points.position"}, {"targetPosition", "@mesh.position"}});
    create(root.get(), "ProjectionToMeshEngine", "projection",
           {{"template", "Vec3d"},
            {"sourcePosition", "@points.position"},
            {"position", "@mesh.position"},
            {"triangles", text(cube.triangles)},
            {"indexPairs", "@closest.indexPairs"}});
    // Keeps the pairs whose signed distance is negative; the mapping takes them as validPairs.
    create(root.get(), "ClosestKeepNegativeEngine", "inside",
           {{"template", "Vec3d"}, {"closests", "@projection.closests"}, {"indexPairs", "@closest.indexPairs"}});
    // The contact components live one node down, which is why their links to the engines start
    // with "@../".
    auto contact = root->createChild("contact");
    // No position is given: the mapping sizes this state, here to 2 entries for 4 points.
    auto* distances = create(contact.get(), "MechanicalObject", "distances", {{"template", "Vec1d"}});
    auto* mapping = create(contact.get(), "DistanceToMeshMapping", "mapping",
                           {{"template", "Vec3d,Vec1d"},
                            {"input", "@../points"},
                            {"output", "@distances"},
                            {"closests", "@../projection.closests"},
                            {"indexPairs", "@../closest.indexPairs"},
                            {"validPairs", "@../inside.output"}});
    auto* ff = create(contact.get(), "PenetrationForceField", "contacts", {{"hardStiffness", "100"}});
    // Comes after the whole graph is built, since the links join components of both nodes.
    root->init();

    auto* m = dynamic_cast<core::BaseMapping*>(mapping);
    ASSERT_NE(m, nullptr);
    // No simulation step runs here, so the test drives the passes itself: apply fills the
    // distances, addForce turns them into forces, and applyJT carries those back to the points.
    m->apply(core::MechanicalParams::defaultInstance());
    const auto& d = static_cast<MO1*>(distances)->x.getValue();
    ASSERT_EQ(d.size(), 2u); // the two points inside
    EXPECT_NEAR(d[0][0], -0.1, 1e-12);
    EXPECT_NEAR(d[1][0], -0.05, 1e-12);

    auto* forceField = dynamic_cast<core::behavior::BaseForceField*>(ff);
    ASSERT_NE(forceField, nullptr);
    forceField->addForce(core::MechanicalParams::defaultInstance());
    m->applyJT(core::MechanicalParams::defaultInstance());
    const auto& f = static_cast<MO3*>(root->getObject("points"))->f.getValue();
    EXPECT_NEAR(f[1][2], 10, 1e-9); // pushed up through the top face: 100 * 0.1
    // 100 * 0.05 = 5, along negative z.
    EXPECT_NEAR(f[2][2], -5, 1e-9); // and down through the bottom face
    // The outside points are in no valid pair, so nothing is added to them and exact comparison
    // holds.
    EXPECT_EQ(f[0], Vec3d());
    EXPECT_EQ(f[3], Vec3d());

    // Moving a point out of the cube updates every engine on the next read.
    VecCoord moved = points;
    // From 0.1 below the top face to 0.2 above it, which leaves only the point near the bottom
    // inside.
    moved[1] = Vec3d(0.3, 0.4, 1.2);
    static_cast<MO3*>(root->getObject("points"))->x.setValue(moved);
    m->apply(core::MechanicalParams::defaultInstance());
    // The size falls from 2 to 1 without another init, so apply has to resize the output and not
    // just refill it.
    ASSERT_EQ(static_cast<MO1*>(distances)->x.getValue().size(), 1u);
}
