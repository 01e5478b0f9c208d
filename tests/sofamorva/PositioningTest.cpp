// Physics-based positioning of the sample project: knee flexion with the other leg's femur fixed.
#include <Python.h>

#include "KneePicture.h"

#include "../project/ProjectTestSupport.h"

#include "core/Init.h"
#include "core/Project.h"
#include "deformation/PhysPosiDeform.h"

#include "korpo/HumanBodyModel.h"
#include "korpo/TargetList.h"

#include <QCoreApplication>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>

using namespace morva;
namespace fs = std::filesystem;

namespace {

std::string sampleProject()
{
    return (fs::path(QCoreApplication::applicationDirPath().toStdString()) / ".." / "share" / "project" / "sample.mpj")
        .lexically_normal()
        .string();
}

class Positioning : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "sofamorva_positioning_test";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        init();
        sofaInit();
    }
};

using Coords = std::map<korpo::Id, Eigen::Vector3d>;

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

Coords coordinates(const korpo::HumanBodyModel& m, const korpo::VId& ids)
{
    Coords c;
    for (korpo::Id id : ids) c[id] = m.fem().getNode(id).get();
    return c;
}

// The rotation taking the points `a` onto `b` best (least squares).
Eigen::Matrix3d fittedRotation(const Coords& a, const Coords& b)
{
    Eigen::Vector3d ca = Eigen::Vector3d::Zero(), cb = Eigen::Vector3d::Zero();
    for (const auto& [id, p] : a) {
        ca += p;
        cb += b.at(id);
    }
    ca /= double(a.size());
    cb /= double(a.size());
    Eigen::Matrix3d h = Eigen::Matrix3d::Zero();
    for (const auto& [id, p] : a) h += (p - ca) * (b.at(id) - cb).transpose();
    Eigen::JacobiSVD<Eigen::Matrix3d> svd(h, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix3d d = Eigen::Matrix3d::Identity();
    d(2, 2) = (svd.matrixV() * svd.matrixU().transpose()).determinant() < 0 ? -1 : 1;
    return svd.matrixV() * d * svd.matrixU().transpose();
}

// Largest relative change of the distances between a node and the others of a set.
double distanceChange(const Coords& a, const Coords& b)
{
    double worst = 0;
    const auto first = a.begin();
    for (const auto& [id, p] : a) {
        const double d0 = (p - first->second).norm();
        if (d0 == 0) continue;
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
            v += m.fem().getNode(face[0]).get().dot(m.fem().getNode(face[k]).get().cross(m.fem().getNode(face[k + 1]).get())) / 6;
    return v;
}

struct Quality
{
    double minScaledJacobian = 1;
    double shareBelow03 = 0;
    double minJacobian = 1e300;
};

// Corner Jacobians of the hexahedra of an entity: the smallest scaled one (edges normalised) and
// the smallest one, and the share of elements whose smallest scaled corner Jacobian is below 0.3.
Quality quality(const korpo::HumanBodyModel& m, const std::string& entity)
{
    static const int corner[8][4] = {{0, 1, 3, 4}, {1, 2, 0, 5}, {2, 3, 1, 6}, {3, 0, 2, 7},
                                     {4, 7, 5, 0}, {5, 4, 6, 1}, {6, 5, 7, 2}, {7, 6, 4, 3}};
    Quality q;
    std::size_t n = 0, low = 0;
    for (korpo::Id g : m.metadata().entity(entity).get_groupElement3D())
        for (korpo::Id e : m.fem().getGroupElements3D(g)) {
            const korpo::VId& v = m.fem().getElement3D(e).get();
            if (v.size() != 8) continue;
            double elementMin = 1;
            for (const auto& c : corner) {
                const Eigen::Vector3d o = m.fem().getNode(v[c[0]]).get();
                Eigen::Matrix3d j;
                for (int k = 0; k < 3; ++k) j.col(k) = m.fem().getNode(v[c[k + 1]]).get() - o;
                q.minJacobian = std::min(q.minJacobian, j.determinant());
                for (int k = 0; k < 3; ++k) j.col(k).normalize();
                elementMin = std::min(elementMin, j.determinant());
            }
            q.minScaledJacobian = std::min(q.minScaledJacobian, elementMin);
            ++n;
            if (elementMin < 0.3) ++low;
        }
    q.shareBelow03 = n ? double(low) / double(n) : 0;
    return q;
}

} // namespace

TEST_F(Positioning, KneeFlexionTurnsTheLegAndKeepsBonesAndTissueSound)
{
    Project project;
    project.read(sampleProject());
    korpo::HumanBodyModel& model = project.model();
    const auto nodesOf = [&](const std::string& e) { return model.metadata().entity(e).getNodeIdVec(model.fem()); };
    std::map<std::string, Coords> before;
    for (const auto& [name, entity] : model.metadata().entities())
        if (korpo::HumanBodyModel::isBoneName(name)) before[name] = coordinates(model, entity.getNodeIdVec(model.fem()));
    const Quality q0 = quality(model, "Flesh_of_left_lower_limb");
    const double skinVolume = enclosedVolume(model, "Skin_of_left_lower_limb");
    Coords rest;
    for (const auto& n : model.fem().getNodes()) rest[n->getId()] = n->get();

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
        for (const auto& [id, p] : before[still]) ASSERT_EQ(model.fem().getNode(id).get(), p) << still;
    // no soft-tissue element inverted, the skin's nodes all finite
    for (const char* flesh : {"Flesh_of_left_lower_limb", "Flesh_of_right_lower_limb", "Flesh_of_left_upper_limb"})
        EXPECT_GT(quality(model, flesh).minJacobian, 0.0) << flesh;
    for (korpo::Id id : nodesOf("Skin_of_left_lower_limb")) ASSERT_TRUE(model.fem().getNode(id).get().allFinite());
    // the skin still closes around the limb: nearly the same volume inside
    EXPECT_NEAR(enclosedVolume(model, "Skin_of_left_lower_limb") / skinVolume, 1.0, 0.1);
    const Quality q1 = quality(model, "Flesh_of_left_lower_limb");
    if (const char* picture = std::getenv("KNEE_PICTURE")) writeKneePicture(picture, model, rest, "Left");
    std::cout << "[ figures ] left lower limb soft tissue: smallest scaled corner Jacobian " << q0.minScaledJacobian
              << " -> " << q1.minScaledJacobian << ", share below 0.3 " << q0.shareBelow03 << " -> " << q1.shareBelow03
              << "; skin volume ratio " << enclosedVolume(model, "Skin_of_left_lower_limb") / skinVolume << "; run "
              << seconds << " s" << std::endl;
}

TEST_F(Positioning, TheScenesControllersRefuseWhatTheyCannotDrive)
{
    Project project;
    project.read(sampleProject());
    const Eigen::Vector3d tibia = project.model().fem().getNode(
        project.model().metadata().entity("Left_tibia").getNodeIdVec(project.model().fem()).front()).get();
    korpo::TargetList targets;
    targets.add(korpo::FixedBoneTarget("no bone", "No_such_bone"));
    targets.add(korpo::JointTarget("no joint", "No_such_joint"));
    korpo::JointTarget knee("knee", "Left_knee_joint");
    knee.getValue()[0] = 5.0;  // a translation: not driven
    knee.getValue()[4] = 0.0;  // no flexion
    targets.add(knee);
    projecttest::LogCapture log;
    physPosiDeform(project, targets);
    for (const char* line : {"Target ignored: no bone", "Target ignored: no joint", "Target value ignored: knee - 0:5",
                             "Added targets: 1/3", "Model updated"})
        EXPECT_GE(log.find(line), 0) << line;
    EXPECT_LT(log.find("Target ignored: knee"), 0);
    EXPECT_FALSE(positioningModuleHoldsAScene()) << "the unloaded scene lives on";
    // nothing to reach: the leg stays where it was
    EXPECT_LT((project.model().fem().getNode(
                   project.model().metadata().entity("Left_tibia").getNodeIdVec(project.model().fem()).front()).get() -
               tibia).norm(), 1e-9);
}
