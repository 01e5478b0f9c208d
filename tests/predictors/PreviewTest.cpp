// The kriging preview on the sample model in the context's 3D view (a hidden window under Xvfb): the
// preview points equal the kriging result at their nodes, the model and its own actors never move, the
// control-point sets and their pairing lines; a screenshot of the previews goes to the test-output folder.
#include "PredictorTestHost.h"
#include "TestHelpers.h"

#include "context/Context.h"
#include "deformation/KrigingDisplay.h"
#include "display/QVTKFrameBufferObjectItem.h"
#include "display/VtkDisplayActor.h"
#include "kriging/KrigingMorvaInterface.h"

#include "korpo/FEModel.h"
#include "korpo/FEModelVTK.h"
#include "korpo/HumanBodyModel.h"
#include "korpo/TargetList.h"

#include <QCoreApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

#include <vtkIdTypeArray.h>
#include <vtkPointData.h>
#include <vtkPointSet.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnstructuredGrid.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;
using morva::Context;
using morva::KrigingMorvaInterface;
using morva::kriging::KrigingDisplay;
using namespace morva::test;
using Points = std::vector<Eigen::Vector3d>;

namespace {

std::string sampleProject()
{
    return (fs::path(QCoreApplication::applicationDirPath().toStdString()) / ".." / "share" / "project" / "sample.mpj")
        .lexically_normal()
        .string();
}

Points pointsOf(vtkPoints* points)
{
    Points out;
    for (vtkIdType i = 0; i < points->GetNumberOfPoints(); ++i) {
        double p[3];
        points->GetPoint(i, p);
        out.emplace_back(p[0], p[1], p[2]);
    }
    return out;
}

double largestDistance(const Points& a, const Points& b)
{
    EXPECT_EQ(a.size(), b.size());
    double d = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        d = std::max(d, (a[i] - b[i]).norm());
    return d;
}

// Control points at the corners of the model's box; the upper ones move by `shift`, the lower stay.
void setUpHolder(KrigingMorvaInterface& holder, const Eigen::Vector3d& shift)
{
    double b[6];
    Context::instance().project().model().fem().getFEModelVTK()->getVTKMesh()->GetBounds(b);
    Points source, target;
    for (int i = 0; i < 8; ++i) {
        const Eigen::Vector3d p(b[i & 1], b[2 + ((i >> 1) & 1)], b[4 + ((i >> 2) & 1)]);
        source.push_back(p);
        target.push_back((i >> 2) & 1 ? Eigen::Vector3d(p + shift) : p);
    }
    holder.setup(source, target, {}, true, true);
    ASSERT_TRUE(holder.compute(false, 0.0));
}

// The model's points where the model's own entity actors read them.
struct ModelSnapshot
{
    Points nodes;
    vtkPoints* meshPoints = nullptr;
};

ModelSnapshot snapshot()
{
    auto& model = Context::instance().project().model();
    ModelSnapshot s;
    for (const auto& n : model.fem().getNodes())
        s.nodes.push_back(n->get());
    s.meshPoints = model.fem().getFEModelVTK()->getVTKMesh()->GetPoints();
    return s;
}

// Every entity actor of the view still draws the model's own points at the model's positions.
void expectModelActorsUntouched(const ModelSnapshot& before)
{
    Context& c = Context::instance();
    const ModelSnapshot now = snapshot();
    EXPECT_EQ(largestDistance(now.nodes, before.nodes), 0.0);
    for (const auto& [name, mesh] : c.project().model().fem().getFEModelVTK()->getEntityMeshes()) {
        SCOPED_TRACE(name);
        EXPECT_EQ(mesh->GetPoints(), now.meshPoints);
        auto* actors = c.display().GetDisplayActors();
        auto actor = actors->find(name);
        ASSERT_NE(actor, actors->end());
        vtkSmartPointer<vtkPointSet> drawn = actor->second->GetOriginalDataSet();
        ASSERT_TRUE(drawn);
        EXPECT_EQ(largestDistance(pointsOf(drawn->GetPoints()), pointsOf(now.meshPoints)), 0.0);
    }
}

class PreviewTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Context& c = Context::instance();
        window = new QQuickWindow;
        window->resize(700, 900);
        window->setColor(Qt::black);
        auto* item = new morva::QVTKFrameBufferObjectItem(window->contentItem());
        item->setSize(QSizeF(700, 900));
        c.display().setFrameBuffer(item);
        // Entities are the parts to show; opening the project then loads them into the view.
        c.loadDataIntoDisplay(false, true, false, false);
        c.openProject(QUrl::fromLocalFile(QString::fromStdString(sampleProject())));
        waitUntil([&] { return !c.isBusy() && c.hasModel() && c.display().HasActor("Skin_of_trunk"); });
        // Let the queued end-of-task reactions run out.
        waitUntil([&] {
            QCoreApplication::processEvents();
            return !c.isBusy();
        });
    }
    static void TearDownTestSuite()
    {
        delete window;
        window = nullptr;
    }
    static QQuickWindow* window;
};

QQuickWindow* PreviewTest::window = nullptr;

} // namespace

TEST_F(PreviewTest, PreviewsShowTheKrigingWithoutMovingTheModel)
{
    Context& c = Context::instance();
    ASSERT_FALSE(c.project().model().empty());
    const ModelSnapshot before = snapshot();
    KrigingMorvaInterface skin, bone;
    // The skin leans to one side, the bones to the other: both stand clear of the model in the picture.
    setUpHolder(skin, {0, -150, 0});
    setUpHolder(bone, {0, 80, 0});
    KrigingDisplay preview;
    preview.init(&skin, &bone, &c.display());

    // The skin preview: the model's skin moved by the skin kriging, point by point.
    preview.updateSkinPreview(false);
    ASSERT_TRUE(preview.getSkinPreviewValid());
    ASSERT_TRUE(c.display().IsActorVisible("preview_skin"));
    auto& model = c.project().model();
    vtkPolyData* modelSkin = model.fem().getFEModelVTK()->getSkin(false, model.metadata().entities(), model.fem());
    Points expectedSkin;
    skin.applyToPoints(pointsOf(modelSkin->GetPoints()), expectedSkin);
    EXPECT_LT(largestDistance(pointsOf(preview.GetSkinPreview()->GetPoints()), expectedSkin), 1e-9);
    EXPECT_GT(largestDistance(pointsOf(modelSkin->GetPoints()), expectedSkin), 10.0) << "the skin preview moved";

    // The bone previews: every bone node at the bone kriging's result, in copies of the bone meshes.
    preview.updateBonePreview(false);
    ASSERT_TRUE(preview.getBonePreviewValid());
    ASSERT_FALSE(preview.GetBonePreview()->empty());
    const auto boneIds = model.findBoneNodes(true, false, true);
    Points boneNodes, expectedBones;
    for (auto id : boneIds)
        boneNodes.push_back(model.fem().getNode(id).get());
    bone.applyToPoints(boneNodes, expectedBones);
    auto* nid =
        vtkIdTypeArray::SafeDownCast(model.fem().getFEModelVTK()->getVTKMesh()->GetPointData()->GetArray("nid"));
    ASSERT_TRUE(nid);
    std::map<vtkIdType, vtkIdType> pointOf;
    for (vtkIdType i = 0; i < nid->GetNumberOfTuples(); ++i)
        pointOf[nid->GetValue(i)] = i;
    for (const auto& [name, mesh] : *preview.GetBonePreview()) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(c.display().IsActorVisible(name));
        EXPECT_NE(mesh->GetPoints(), before.meshPoints);
        Points got, want;
        for (std::size_t k = 0; k < boneIds.size(); ++k) {
            double p[3];
            mesh->GetPoints()->GetPoint(pointOf.at(vtkIdType(boneIds[k])), p);
            got.emplace_back(p[0], p[1], p[2]);
            want.push_back(expectedBones[k]);
        }
        EXPECT_LT(largestDistance(got, want), 1e-9);
    }
    expectModelActorsUntouched(before);

    // The picture: the model's entities with the red skin preview and the yellow bone previews.
    c.display().ActivateDisplayMode(morva::ENTITIES | morva::NORMALS);
    window->show();
    waitUntil([&] { return window->isExposed(); });
    c.display().Refresh(true);
    c.display().SetCamera(0);
    QImage picture;
    waitUntil([&] {
        picture = window->grabWindow();
        return !picture.isNull();
    });
    const fs::path shot = fs::path(MORVA_TEST_OUTPUT_DIR) / "predictors" / "kriging-preview.png";
    fs::create_directories(shot.parent_path());
    picture.save(QString::fromStdString(shot.string()));
    int red = 0, yellow = 0;
    for (int y = 0; y < picture.height(); y += 4)
        for (int x = 0; x < picture.width(); x += 4) {
            const QColor p = picture.pixelColor(x, y);
            red += p.red() > 100 && p.green() < 90 && p.blue() < 90;
            yellow += p.red() > 120 && p.green() > 120 && p.blue() + 60 < std::min(p.red(), p.green());
        }
    EXPECT_GT(red, 50) << "the skin preview is drawn";
    EXPECT_GT(yellow, 20) << "the bone previews are drawn";
    window->hide();

    // Removed: no preview actor left, the model's actors as they were.
    preview.reset();
    EXPECT_FALSE(c.display().HasActor("preview_skin"));
    for (const auto& [name, actor] : *c.display().GetDisplayActors())
        EXPECT_NE(name.rfind("preview_", 0), 0u) << name;
    expectModelActorsUntouched(before);
}

TEST_F(PreviewTest, InvalidPreviewsAreRecomputedWhenShown)
{
    Context& c = Context::instance();
    const ModelSnapshot before = snapshot();
    KrigingMorvaInterface skin, bone;
    setUpHolder(skin, {60, 0, 0});
    setUpHolder(bone, {0, 80, 0});
    KrigingDisplay preview;
    preview.init(&skin, &bone, &c.display());
    preview.updateSkinPreview(false);
    preview.updateBonePreview(false);
    const Points skinFirst = pointsOf(preview.GetSkinPreview()->GetPoints());
    const Points boneFirst = pointsOf(preview.GetBonePreview()->begin()->second->GetPoints());

    // A new kriging is not seen until the preview is recomputed: an update without force keeps it.
    setUpHolder(skin, {-40, 0, 0});
    setUpHolder(bone, {0, -30, 0});
    preview.updateSkinPreview(false);
    EXPECT_EQ(largestDistance(pointsOf(preview.GetSkinPreview()->GetPoints()), skinFirst), 0.0);

    // Marked invalid, then shown: both previews come back with the new kriging.
    preview.setSkinPreviewValid(false);
    preview.setBonePreviewValid(false);
    EXPECT_FALSE(c.display().HasActor("preview_skin"));
    const std::string boneActor = preview.GetBonePreview()->begin()->first;
    EXPECT_FALSE(c.display().HasActor(boneActor));
    preview.visibleSkinPreview(true, true);
    preview.visibleBonePreview(true, true);
    EXPECT_TRUE(c.display().IsActorVisible("preview_skin"));
    EXPECT_TRUE(c.display().IsActorVisible(boneActor));
    EXPECT_GT(largestDistance(pointsOf(preview.GetSkinPreview()->GetPoints()), skinFirst), 10.0);
    EXPECT_GT(largestDistance(pointsOf(preview.GetBonePreview()->begin()->second->GetPoints()), boneFirst), 10.0);

    // A forced update recomputes at once.
    setUpHolder(skin, {0, 0, 25});
    const Points skinSecond = pointsOf(preview.GetSkinPreview()->GetPoints());
    preview.updateSkinPreview(true);
    EXPECT_GT(largestDistance(pointsOf(preview.GetSkinPreview()->GetPoints()), skinSecond), 10.0);

    // A holder without a computed kriging is reported and leaves the preview invalid.
    KrigingMorvaInterface empty;
    KrigingDisplay broken;
    broken.init(&empty, nullptr, &c.display());
    LogCapture log;
    broken.updateSkinPreview(false);
    EXPECT_FALSE(broken.getSkinPreviewValid());
    EXPECT_TRUE(log.has("Kriging preview of the skin", QtCriticalMsg)) << log.all();
    broken.reset();
    preview.reset();
    expectModelActorsUntouched(before);
}

TEST_F(PreviewTest, ControlPointSetsAndTheirPairingLines)
{
    Context& c = Context::instance();
    KrigingDisplay display;
    display.init(nullptr, nullptr, &c.display());

    // A name that is no control-point set draws nothing, and showing it does nothing.
    display.displayControlPointsSource("No_such_set", true, false);
    EXPECT_FALSE(c.display().HasActor("cpsource_No_such_set"));

    display.displayControlPointsSource("Skin_source", true, false);
    display.displayControlPointsSource("Skin_source", false, false);
    EXPECT_TRUE(c.display().HasActor("cpsource_Skin_source"));
    EXPECT_FALSE(display.GetCPSourceVisible("Skin_source")) << "the second call only hides it";
    display.displayControlPointsSource("Skin_source", true, false);
    EXPECT_TRUE(display.GetCPSourceVisible("Skin_source"));

    // Targets from the model's target set; the pairing lines join point i to point i.
    display.displayControlPointsTarget("Skin_target", true, false);
    ASSERT_TRUE(c.display().HasActor("cptarget_Skin_target"));
    display.displayAsso("Skin_target", false, "Skin_source");
    ASSERT_TRUE(c.display().HasActor("Asso_Skin_target"));

    // Sets of different sizes are not paired.
    auto& targets = c.project().target();
    morva::korpo::ControlPoint four("Four");
    four.setValue(Points(4, Eigen::Vector3d(1, 2, 3)));
    targets.add(four);
    display.displayControlPointsTarget("Four", true, false);
    display.displayAsso("Four", false, "Skin_source");
    EXPECT_FALSE(c.display().HasActor("Asso_Four"));
    targets.controlPoint.pop_back();

    // Highlighting one set colours it, an empty name restores every set.
    display.HighlightControlPointsSource("Skin_source");
    auto colour = [&](const std::string& name) { return *c.display().GetDisplayActors()->at(name)->GetBaseColor(); };
    EXPECT_EQ(colour("cpsource_Skin_source"), vtkColor4d(1, 0, 0, 1));
    display.HighlightControlPointsSource("");
    EXPECT_NEAR(colour("cpsource_Skin_source")[0], 224.0 / 255.0, 1e-6);

    // Removing the target set removes its lines.
    display.removeControlPointsTarget("Skin_target", false);
    EXPECT_FALSE(c.display().HasActor("cptarget_Skin_target"));
    EXPECT_FALSE(c.display().HasActor("Asso_Skin_target"));
    display.reset();
    EXPECT_FALSE(c.display().HasActor("cpsource_Skin_source"));
    EXPECT_FALSE(c.display().HasActor("cptarget_Four"));
}

TEST_F(PreviewTest, CallsBeforeInitAreReportedNotFollowed)
{
    KrigingDisplay display;
    LogCapture log;
    display.displayControlPointsSource("Skin_source", true, true);
    display.updateSkinPreview(true);
    display.visibleBonePreview(true, true, true);
    EXPECT_EQ(log.count("Kriging preview: no 3D view was given to it"), 3u) << log.all();
    EXPECT_FALSE(Context::instance().display().HasActor("cpsource_Skin_source"));
}
