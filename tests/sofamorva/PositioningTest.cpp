// Physics-based positioning of the sample project: knee flexion with the other leg's femur fixed.
#include <Python.h>

#include "KneePicture.h"
#include "SofaMorvaTestSupport.h"
#include "SoftTissueQuality.h"

#include "../project/ProjectTestSupport.h"

#include "core/Init.h"
#include "core/ModuleParameter.h"
#include "core/Project.h"
#include "deformation/PhysPosiDeform.h"

#include "korpo/HumanBodyModel.h"
#include "korpo/TargetList.h"

#include "sofa/helper/logging/RecordingMessageHandler.h"

#include <QCoreApplication>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>

using namespace morva;
using namespace morvatest;
namespace fs = std::filesystem;

namespace {

std::string shared(const std::string& name)
{
    return (fs::path(QCoreApplication::applicationDirPath().toStdString()) / ".." / "share" / "project" / name)
        .lexically_normal()
        .string();
}

std::string sampleProject()
{
    return shared("sample.mpj");
}

class Positioning : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { sofamorvatest::startHost(); }
};

// Whether the positioning scenes' module still refers to a scene (and so keeps its root node alive).
bool positioningModuleHoldsAScene()
{
    const PyGILState_STATE gil = PyGILState_Ensure();
    PyObject* module = PyDict_GetItemString(PyImport_GetModuleDict(), "morvaPositioning");
    PyObject* current = module ? PyObject_GetAttrString(module, "current") : nullptr;
    const bool holds = current && current != Py_None;
    Py_XDECREF(current);
    PyErr_Clear();
    PyGILState_Release(gil);
    return holds;
}

// Largest relative change of the distances between a node and the others of a set.
double distanceChange(const Coords& a, const Coords& b)
{
    double worst = 0;
    const auto first = a.begin();
    for (const auto& [id, p] : a) {
        const double d0 = (p - first->second).norm();
        if (d0 == 0)
            continue;
        worst = std::max(worst, std::fabs((b.at(id) - b.at(first->first)).norm() - d0) / d0);
    }
    return worst;
}

// Volume enclosed by an entity's closed quadrangle or triangle surface (positive for outward faces).
double enclosedVolume(const korpo::HumanBodyModel& m, const std::string& entity)
{
    double v = 0;
    for (const auto& face : m.metadata().entity(entity).getEnvelopElements(m.fem()))
        for (std::size_t k = 1; k + 1 < face.size(); ++k)
            v += m.fem().getNode(face[0]).get().dot(
                     m.fem().getNode(face[k]).get().cross(m.fem().getNode(face[k + 1]).get())) /
                 6;
    return v;
}

// Signed turn (degrees, about +y) of bone `b` relative to bone `a`, from their nodes before and after.
double relativeTurnAboutY(const Coords& a0, const Coords& a1, const Coords& b0, const Coords& b1)
{
    const Eigen::AngleAxisd turn(fittedRotation(a0, a1).transpose() * fittedRotation(b0, b1));
    EXPECT_GT(std::fabs(turn.axis().y()), 0.999);
    return turn.angle() * 180 / M_PI * (turn.axis().y() > 0 ? 1 : -1);
}

} // namespace

// The seated posture of the sample: both hips and knees and the left elbow at 90 degrees. The deck
// exported afterwards must be runnable: no soft-tissue solid inverted or badly shaped.
TEST_F(Positioning, SeatedPostureExportsADeckWithSoundSoftTissue)
{
    Project project;
    project.read(sampleProject());
    korpo::HumanBodyModel& model = project.model();
    korpo::TargetList targets;
    ASSERT_EQ(targets.read(shared("seated.mtt")), "");
    std::map<std::string, Coords> before;
    for (const auto& [name, entity] : model.metadata().entities())
        before[name] = coordinates(model, entity.getNodeIdVec(model.fem()));
    Coords rest;
    for (const auto& n : model.fem().getNodes())
        rest[n->getId()] = n->get();

    projecttest::LogCapture log;
    sofa::helper::logging::RecordingMessageHandler recorded;
    physPosiDeform(project, targets);
    EXPECT_GE(log.find("Added targets: 6/6"), 0);
    // settled before the iteration limit, without a warning
    EXPECT_GE(log.find(" - max dof velocity: 0"), 0);
    EXPECT_EQ(recorded.count(sofa::helper::logging::Message::Warning), 0u);

    projecttest::TempDir dir;
    korpo::HumanBodyModel exported;
    exported.initSource(shared("sample.mmr"));
    exported.applySource(model.exportModel(dir.path.string(), {}));
    for (const auto& [name, entity] : exported.metadata().entities()) {
        if (name.rfind("Flesh_of_", 0) != 0)
            continue;
        const Quality q = quality(exported, name);
        EXPECT_EQ(q.inverted, 0u) << name;
        EXPECT_GE(q.minScaledJacobian, 0.2) << name;
        std::cout << "[ figures ] " << name << ": smallest scaled corner Jacobian " << q.minScaledJacobian << std::endl;
    }

    const auto now = [&](const std::string& e) {
        return coordinates(model, model.metadata().entity(e).getNodeIdVec(model.fem()));
    };
    struct Turn
    {
        const char *first, *second;
        double degrees;
    };
    for (const Turn& t : {Turn{"Left_hip_bone", "Left_femur", -90}, Turn{"Right_hip_bone", "Right_femur", -90},
                          Turn{"Left_femur", "Left_tibia", 90}, Turn{"Right_femur", "Right_tibia", 90},
                          Turn{"Left_humerus", "Left_ulna", -90}})
        EXPECT_NEAR(relativeTurnAboutY(before[t.first], now(t.first), before[t.second], now(t.second)), t.degrees, 1.0)
            << t.first << " - " << t.second;
    // bones keep their shape; what the posture does not move keeps its coordinates to the bit
    const std::set<std::string> moved = {"Flesh_of_left_lower_limb",
                                         "Skin_of_left_lower_limb",
                                         "Flesh_of_right_lower_limb",
                                         "Skin_of_right_lower_limb",
                                         "Flesh_of_left_upper_limb",
                                         "Skin_of_left_upper_limb",
                                         "Left_femur",
                                         "Left_tibia",
                                         "Left_fibula",
                                         "Right_femur",
                                         "Right_tibia",
                                         "Right_fibula",
                                         "Left_ulna",
                                         "Left_radius"};
    for (const auto& [name, coords] : before) {
        if (korpo::HumanBodyModel::isBoneName(name)) {
            EXPECT_LT(distanceChange(coords, now(name)), 1e-6) << name;
        }
        if (moved.count(name))
            continue;
        for (const auto& [id, p] : coords)
            ASSERT_EQ(model.fem().getNode(id).get(), p) << name << " node " << id;
    }
    if (const char* picture = std::getenv("SEATED_PICTURES")) {
        writeKneePicture(std::string(picture) + "-side.png", model, rest, "Left", "after: seated",
                         KneeFraming::WholeLeg);
        writeKneePicture(std::string(picture) + "-knee.png", model, rest, "Left", "after: seated, knee section",
                         KneeFraming::KneeCloseUp);
    }
}

// The scene stops at the iteration limit whatever the tissue does; when the tissue still moves it
// says so, and it names the entities with inverted solids whenever some remain (here one solid of
// the calf turned inside out before the run).
TEST_F(Positioning, StoppingUnsettledOrWithInvertedSolidsIsWarned)
{
    struct Case
    {
        unsigned int iterationLimit;
        bool invertASolid;
        const char* expected; // warning expected, or nullptr for none
    };
    const char* unsettled = "Positioning stopped before the soft tissue settled: top speed ";
    const char* inverted = "inverted solids remain: Flesh_of_left_lower_limb (";
    for (const Case& c : {Case{1, false, unsettled}, Case{80, false, nullptr}, Case{80, true, inverted}}) {
        Project project;
        project.read(sampleProject());
        korpo::HumanBodyModel& model = project.model();
        project.moduleParameter().set("PhysPosi", "autoStopNbIterationMax", c.iterationLimit);
        if (c.invertASolid) {
            // the first solid's first corner pushed through its opposite corner
            const korpo::Id group = model.metadata().entity("Flesh_of_left_lower_limb").get_groupElement3D().front();
            const korpo::VId v = model.fem().getElement3D(model.fem().getGroupElements3D(group).front()).get();
            const Eigen::Vector3d far = model.fem().getNode(v[6]).get();
            model.fem().getNode(v[0]).setCoord(Eigen::Vector3d(far + (far - model.fem().getNode(v[0]).get())));
            ASSERT_GT(quality(model, "Flesh_of_left_lower_limb").inverted, 0u);
        }
        korpo::TargetList targets;
        korpo::JointTarget knee("knee flexion", "Left_knee_joint");
        knee.getValue()[4] = 30.0 * M_PI / 180.0;
        targets.add(knee);
        targets.add(korpo::FixedBoneTarget("hold the right thigh", "Right_femur"));
        sofa::helper::logging::RecordingMessageHandler recorded;
        physPosiDeform(project, targets);
        using sofa::helper::logging::Message;
        const std::string what = c.expected ? c.expected : "(none)";
        EXPECT_EQ(recorded.count(Message::Warning, unsettled), c.expected == unsettled ? 1u : 0u) << what;
        EXPECT_EQ(recorded.count(Message::Warning, "inverted solids remain"), c.invertASolid ? 1u : 0u) << what;
        if (c.expected) {
            EXPECT_EQ(recorded.count(Message::Warning, c.expected), 1u) << what;
        }
        if (c.expected == unsettled) {
            EXPECT_EQ(recorded.count(Message::Warning, "against the threshold 1e-06 after 1 "), 1u);
        }
    }
}

// Turns of the knee the seated posture does not make: a deep flexion, and a turn about the shank's
// own axis, which the tissue takes as a twist spread along the limb instead of a bend.
TEST_F(Positioning, DeepFlexionAndTwistOfTheKneeKeepTheTissueSound)
{
    struct Case
    {
        unsigned int dof;
        double degrees;
    };
    for (const Case& c : {Case{4, 120}, Case{5, 40}}) {
        Project project;
        project.read(sampleProject());
        korpo::HumanBodyModel& model = project.model();
        const auto nodesOf = [&](const std::string& e) {
            return coordinates(model, model.metadata().entity(e).getNodeIdVec(model.fem()));
        };
        const Coords femur = nodesOf("Left_femur"), tibia = nodesOf("Left_tibia");
        korpo::TargetList targets;
        korpo::JointTarget knee("knee", "Left_knee_joint");
        knee.getValue()[c.dof] = c.degrees * M_PI / 180.0;
        targets.add(knee);
        targets.add(korpo::FixedBoneTarget("pelvis", "Sacrum"));
        physPosiDeform(project, targets);
        const Eigen::AngleAxisd turn(fittedRotation(femur, nodesOf("Left_femur")).transpose() *
                                     fittedRotation(tibia, nodesOf("Left_tibia")));
        EXPECT_NEAR(turn.angle() * 180 / M_PI, c.degrees, 1.0) << c.dof;
        EXPECT_GT(std::fabs(turn.axis()[int(c.dof) - 3]), 0.999) << c.dof;
        const Quality q = quality(model, "Flesh_of_left_lower_limb");
        EXPECT_EQ(q.inverted, 0u) << c.dof;
        EXPECT_GE(q.minScaledJacobian, 0.2) << c.dof;
        std::cout << "[ figures ] knee dof " << c.dof << " at " << c.degrees
                  << " degrees: smallest scaled corner Jacobian " << q.minScaledJacobian << std::endl;
    }
}

TEST_F(Positioning, KneeFlexionTurnsTheLegAndKeepsBonesAndTissueSound)
{
    Project project;
    project.read(sampleProject());
    korpo::HumanBodyModel& model = project.model();
    const auto nodesOf = [&](const std::string& e) { return model.metadata().entity(e).getNodeIdVec(model.fem()); };
    std::map<std::string, Coords> before;
    for (const auto& [name, entity] : model.metadata().entities())
        if (korpo::HumanBodyModel::isBoneName(name))
            before[name] = coordinates(model, entity.getNodeIdVec(model.fem()));
    const Quality q0 = quality(model, "Flesh_of_left_lower_limb");
    const double skinVolume = enclosedVolume(model, "Skin_of_left_lower_limb");
    Coords rest;
    for (const auto& n : model.fem().getNodes())
        rest[n->getId()] = n->get();

    korpo::TargetList targets;
    korpo::JointTarget knee("knee flexion", "Left_knee_joint");
    knee.getValue()[4] = 30.0 * M_PI / 180.0;
    targets.add(knee);
    targets.add(korpo::FixedBoneTarget("hold the right thigh", "Right_femur"));

    const auto start = std::chrono::steady_clock::now();
    physPosiDeform(project, targets);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // the distal bones turn by 30 degrees about the lateral axis
    for (const char* bone : {"Left_tibia", "Left_fibula"}) {
        const Coords after = coordinates(model, nodesOf(bone));
        const Eigen::AngleAxisd turn(fittedRotation(before[bone], after));
        EXPECT_NEAR(turn.angle() * 180 / M_PI, 30.0, 1.0) << bone;
        EXPECT_GT(std::fabs(turn.axis().y()), 0.999) << bone;
    }
    // every bone keeps its shape; the fixed femur and the proximal femur do not move
    for (const auto& [bone, coords] : before) {
        const Coords after = coordinates(model, nodesOf(bone));
        EXPECT_LT(distanceChange(coords, after), 1e-6) << bone;
    }
    for (const char* still : {"Right_femur", "Left_femur"})
        for (const auto& [id, p] : before[still])
            ASSERT_EQ(model.fem().getNode(id).get(), p) << still;
    // no soft-tissue element inverted, the skin's nodes all finite
    for (const char* flesh : {"Flesh_of_left_lower_limb", "Flesh_of_right_lower_limb", "Flesh_of_left_upper_limb"})
        EXPECT_GT(quality(model, flesh).minJacobian, 0.0) << flesh;
    for (korpo::Id id : nodesOf("Skin_of_left_lower_limb"))
        ASSERT_TRUE(model.fem().getNode(id).get().allFinite());
    // the skin still closes around the limb: nearly the same volume inside
    EXPECT_NEAR(enclosedVolume(model, "Skin_of_left_lower_limb") / skinVolume, 1.0, 0.1);
    const Quality q1 = quality(model, "Flesh_of_left_lower_limb");
    if (const char* picture = std::getenv("KNEE_PICTURE"))
        writeKneePicture(picture, model, rest, "Left");
    std::cout << "[ figures ] left lower limb soft tissue: smallest scaled corner Jacobian " << q0.minScaledJacobian
              << " -> " << q1.minScaledJacobian << ", share below 0.3 " << q0.shareBelow03 << " -> " << q1.shareBelow03
              << "; skin volume ratio " << enclosedVolume(model, "Skin_of_left_lower_limb") / skinVolume << "; run "
              << seconds << " s" << std::endl;
}

TEST_F(Positioning, TheScenesControllersRefuseWhatTheyCannotDrive)
{
    Project project;
    project.read(sampleProject());
    const Eigen::Vector3d tibia =
        project.model()
            .fem()
            .getNode(project.model().metadata().entity("Left_tibia").getNodeIdVec(project.model().fem()).front())
            .get();
    korpo::TargetList targets;
    targets.add(korpo::FixedBoneTarget("no bone", "No_such_bone"));
    targets.add(korpo::JointTarget("no joint", "No_such_joint"));
    korpo::JointTarget knee("knee", "Left_knee_joint");
    knee.getValue()[0] = 5.0; // a translation: not driven
    knee.getValue()[4] = 0.0; // no flexion
    targets.add(knee);
    projecttest::LogCapture log;
    physPosiDeform(project, targets);
    for (const char* line : {"Target ignored: no bone", "Target ignored: no joint", "Target value ignored: knee - 0:5",
                             "Added targets: 1/3", "Model updated"})
        EXPECT_GE(log.find(line), 0) << line;
    EXPECT_LT(log.find("Target ignored: knee"), 0);
    EXPECT_FALSE(positioningModuleHoldsAScene()) << "the unloaded scene lives on";
    // nothing to reach: the leg stays where it was
    EXPECT_LT((project.model()
                   .fem()
                   .getNode(project.model().metadata().entity("Left_tibia").getNodeIdVec(project.model().fem()).front())
                   .get() -
               tibia)
                  .norm(),
              1e-9);
}
