// The application side of IntermediateTargetsInterface: decimation and nuggets on small point
// sets put in place directly, and the whole chain on the sample body model.
#include "deformation/IntermediateTargetsInterface.h"
#include "deformation/IntermediateTargetsSteps.h"

#include "../korpo/SampleModel.h"
#include "korpo/FEModel.h"
#include "korpo/FEModelVTK.h"
#include "korpo/HumanBodyModel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <omp.h>

#include <vtkIdTypeArray.h>
#include <vtkKdTreePointLocator.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnstructuredGrid.h>

#include <Eigen/Geometry>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace morva {

// Puts intermediate control points in place (as if built) and reads the caches.
struct IntermediateTargetsInterfaceAccess
{
    using Points = std::vector<Eigen::Vector3d>;

    static vtkSmartPointer<vtkKdTreePointLocator> locator(vtkPoints* points)
    {
        auto data = vtkSmartPointer<vtkPolyData>::New();
        data->SetPoints(points);
        auto l = vtkSmartPointer<vtkKdTreePointLocator>::New();
        l->SetDataSet(data);
        l->BuildLocator();
        return l;
    }
    static vtkSmartPointer<vtkPoints> points(const Points& list)
    {
        auto p = vtkSmartPointer<vtkPoints>::New();
        p->SetDataTypeToDouble();
        for (const auto& x : list)
            p->InsertNextPoint(x.data());
        return p;
    }
    // Intermediate points: the first `bones` are bone points.
    static void place(IntermediateTargetsInterface& o, const Points& sources, const Points& targets, std::size_t bones)
    {
        o.m_boneTargetNodes.clear();
        for (std::size_t b = 0; b < bones; ++b)
            o.m_boneTargetNodes.push_back(std::make_shared<korpo::Node>(static_cast<korpo::Id>(b + 1), sources[b]));
        o.m_intermediateSourcePoints = points(sources);
        o.m_intermediateTargetPoints = points(targets);
        o.m_wholeModel.sourceLocator = locator(o.m_intermediateSourcePoints);
        o.m_wholeModel.targetLocator = locator(o.m_intermediateTargetPoints);
        o.m_decimated.assign(sources.size(), 0);
        o.m_nuggets.assign(sources.size(), 0.0);
    }
    static void setControlPoints(IntermediateTargetsInterface& o, const Points& boneSource, const Points& boneTarget,
                                 const Points& skinSource, const Points& skinTarget)
    {
        o.resetControlPoints();
        o.m_boneSourceCP = boneSource;
        o.m_boneTargetCP = boneTarget;
        o.m_boneWeights.assign(boneSource.size(), 0.0);
        o.m_skinSourceCP = skinSource;
        o.m_skinTargetCP = skinTarget;
        o.m_skinWeights.assign(skinSource.size(), 0.0);
    }
    // The kriging over boxes of `original` (one root box around it), control points moved in `moved`.
    static void applyBoxes(IntermediateTargetsInterface& o, vtkPoints* original, vtkPoints* moved,
                           const std::vector<vtkIdType>& controlPoints, unsigned splitThreshold)
    {
        using Steps = IntermediateTargetsInterface::Steps;
        Steps::Piecewise work;
        work.moved = moved;
        work.original = original;
        work.controlPoints = controlPoints;
        work.fixed.assign(static_cast<std::size_t>(original->GetNumberOfPoints()), 0);
        work.nuggets.assign(static_cast<std::size_t>(original->GetNumberOfPoints()), 0.0);
        double bounds[6];
        original->GetBounds(bounds);
        work.roots.push_back(Steps::boundingBox(bounds));
        Steps::applyPiecewise(o, work, splitThreshold);
    }
    // Domains over the points of `original` by their ids, each with itself as skin; every point is
    // an intermediate control point (not decimated) with the nugget given.
    static void setDomains(IntermediateTargetsInterface& o, vtkPoints* original,
                           const std::vector<std::vector<vtkIdType>>& domains, const std::vector<double>& nuggets)
    {
        o.m_domains.clear();
        for (const auto& ids : domains) {
            auto local = vtkSmartPointer<vtkPoints>::New();
            local->SetDataTypeToDouble();
            auto meshIds = vtkSmartPointer<vtkIdTypeArray>::New();
            meshIds->SetName("vtkOriginalPointIds");
            for (vtkIdType id : ids) {
                local->InsertNextPoint(original->GetPoint(id));
                meshIds->InsertNextValue(id);
            }
            KrigingDomain domain;
            domain.skinPart = vtkSmartPointer<vtkPolyData>::New();
            domain.skinPart->SetPoints(local);
            domain.meshPart = vtkSmartPointer<vtkUnstructuredGrid>::New();
            domain.meshPart->SetPoints(local);
            domain.meshPart->GetPointData()->AddArray(meshIds);
            o.m_domains.push_back(domain);
        }
        o.m_meshToIntermediate.clear();
        for (vtkIdType m = 0; m < original->GetNumberOfPoints(); ++m)
            o.m_meshToIntermediate[m] = m;
        o.m_decimated.assign(nuggets.size(), 0);
        o.m_nuggets = nuggets;
    }
    static void applyPerDomain(IntermediateTargetsInterface& o, vtkPoints* work, vtkPoints* original,
                               unsigned splitThreshold)
    {
        const std::vector<char> fixed(static_cast<std::size_t>(original->GetNumberOfPoints()), 0);
        IntermediateTargetsInterface::Steps::applyPerDomain(o, work, original, fixed, 0.0, splitThreshold);
    }
    // The domains one after the other, each reading what the earlier ones wrote.
    static void applyDomainByDomain(IntermediateTargetsInterface& o, vtkPoints* work, vtkPoints* original,
                                    unsigned splitThreshold)
    {
        using Steps = IntermediateTargetsInterface::Steps;
        for (const KrigingDomain& domain : o.m_domains) {
            auto* ids = vtkIdTypeArray::SafeDownCast(domain.meshPart->GetPointData()->GetArray("vtkOriginalPointIds"));
            auto local0 = vtkSmartPointer<vtkPoints>::New();
            local0->SetDataTypeToDouble();
            auto localWork = vtkSmartPointer<vtkPoints>::New();
            localWork->SetDataTypeToDouble();
            Steps::Piecewise piecewise;
            for (vtkIdType k = 0; k < ids->GetNumberOfValues(); ++k) {
                local0->InsertNextPoint(original->GetPoint(ids->GetValue(k)));
                localWork->InsertNextPoint(work->GetPoint(ids->GetValue(k)));
                piecewise.controlPoints.push_back(k);
                piecewise.nuggets.push_back(o.m_nuggets[static_cast<std::size_t>(ids->GetValue(k))]);
            }
            piecewise.moved = localWork;
            piecewise.original = local0;
            piecewise.fixed.assign(piecewise.nuggets.size(), 0);
            double bounds[6];
            domain.skinPart->GetBounds(bounds);
            piecewise.roots.push_back(Steps::boundingBox(bounds));
            Steps::applyPiecewise(o, piecewise, splitThreshold);
            for (vtkIdType k = 0; k < ids->GetNumberOfValues(); ++k)
                work->SetPoint(ids->GetValue(k), localWork->GetPoint(k));
        }
    }
};

} // namespace morva

namespace {

using morva::IntermediateTargetsInterface;
using Access = morva::IntermediateTargetsInterfaceAccess;
using Points = Access::Points;
using ::testing::HasSubstr;

std::vector<int> flags(const std::vector<unsigned char>& v)
{
    return std::vector<int>(v.begin(), v.end());
}

// ---------------------------------------------------------------------------------------------
// Decimation and nuggets on placed points

// Bone point 0 and skin points in a grid of 1 x 1 x 1 cells (two divisions along x over 0..2):
// in cell (0,0,0) the skin point nearest the centre stays and the bone point stays beside it;
// points at (i, j) = (2, 0) and (0, 1) are in different cells (their old keys were equal).
TEST(IntermediateTargetsDecimation, GridKeepsOnePointACellPerKind)
{
    IntermediateTargetsInterface o;
    const Points s = {{0.5, 0.5, 0}, {0, 0, 0}, {0.5, 0.45, 0}, {0.9, 0.9, 0}, {2, 0, 0}, {0.1, 1.2, 0}};
    Access::place(o, s, s, 1);
    ASSERT_TRUE(o.setDecimationGridDivisions(2));
    ASSERT_TRUE(o.setDecimateHomogeneously(true));
    std::vector<std::string> info;
    o.setInfoSink([&](const std::string& t) { info.push_back(t); });
    o.decimate();
    EXPECT_EQ(flags(o.decimated()), (std::vector<int>{0, 1, 0, 1, 0, 0}));
    EXPECT_THAT(info, ::testing::ElementsAre("Decimating control points homogenously..."));
    EXPECT_TRUE(o.decimationValid());
}

// A cluster moving as one: each point is predicted by the others and dropped, until the last,
// whose neighbours are all dropped, stays. Far from it, a point that moves unlike the ring of
// points around it, and an isolated point, stay too. The order is drawn from a fixed seed, so a
// second object agrees.
TEST(IntermediateTargetsDecimation, DisplacementKeepsWhatNeighboursDoNotPredict)
{
    Points s, t;
    for (int i = 0; i < 12; ++i) {
        s.emplace_back(i * 1.0, 0.0, 0.0);
        t.push_back(s.back() + Eigen::Vector3d(0.5, 0.1, 0.0));
    }
    s.emplace_back(200.0, 0.0, 0.0); // moves 1 more than the ring around it
    t.push_back(s.back() + Eigen::Vector3d(1.5, 0.1, 0.0));
    for (int i = 0; i < 4; ++i) {
        s.emplace_back(200.0 + 2.0 * std::cos(i * 1.5708), 2.0 * std::sin(i * 1.5708), 0.0);
        t.push_back(s.back() + Eigen::Vector3d(0.5, 0.1, 0.0));
    }
    s.emplace_back(500.0, 0.0, 0.0); // alone
    t.push_back(s.back());
    auto run = [&] {
        IntermediateTargetsInterface o;
        Access::place(o, s, t, 0);
        o.setDecimateByDisplacement(true);
        o.setInfoSink([](const std::string&) {});
        o.decimate();
        return flags(o.decimated());
    };
    const std::vector<int> decimated = run();
    int kept = 0;
    for (int i = 0; i < 12; ++i)
        kept += decimated[static_cast<std::size_t>(i)] == 0;
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(decimated[12], 0);
    EXPECT_EQ(decimated[17], 0);
    EXPECT_EQ(run(), decimated);
}

struct NuggetCase
{
    const char* name;
    bool fixBones;
    std::size_t bones;
    double boneWeight;
    std::vector<double> expected; // nugget of each point
};

class IntermediateTargetsNuggets : public ::testing::TestWithParam<NuggetCase>
{
};

// Points 0 and 1 at distance 1 with displacements 0 and 1 (along x); point 2 alone. The
// deviation of 0 from 1's displacement is 1, and the other way round.
TEST_P(IntermediateTargetsNuggets, GrowWithTheDeviationFromNeighbours)
{
    const NuggetCase c = GetParam();
    const Points s = {{0, 0, 0}, {1, 0, 0}, {100, 0, 0}};
    const Points t = {{0, 0, 0}, {2, 0, 0}, {101, 0, 0}};
    IntermediateTargetsInterface o;
    Access::place(o, s, t, c.bones);
    o.setUseDefaultNugget(false);
    o.setFixBones(c.fixBones);
    o.setNuggetBoneWeight(c.boneWeight);
    o.setNuggetScaleBones(2.0);
    o.setInfoSink([](const std::string&) {});
    o.computeNuggets();
    EXPECT_TRUE(o.nuggetsValid());
    ASSERT_EQ(o.nuggets().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(o.nuggets()[i], c.expected[i]) << "point " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, IntermediateTargetsNuggets,
                         ::testing::Values(NuggetCase{"skinOnly", false, 0, 0.25, {-0.75, -0.75, 0.0}},
                                           // point 0 is a bone (scale 2): its neighbour 1 is skin
                                           NuggetCase{"boneAndSkin", false, 1, 0.25, {-1.5, -0.25, 0.0}},
                                           NuggetCase{"fixedBones", true, 1, 0.25, {0.0, -0.25, 0.0}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IntermediateTargetsNuggets, DefaultNuggetSkipsEvenTheDecimation)
{
    IntermediateTargetsInterface o;
    Access::place(o, {{0, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {2, 0, 0}}, 0);
    o.setDecimateByDisplacement(true);
    o.computeNuggets();
    EXPECT_FALSE(o.decimationValid());
    EXPECT_FALSE(o.nuggetsValid());
}

// ---------------------------------------------------------------------------------------------
// Boxes too poor in control points to be solved

struct PoorBoxCase
{
    const char* name;
    int farControlPoints; // control points at x = 100; the near half (x < 50) has 9, or none
    bool nearControlPoints;
    std::size_t translated; // points expected to move with the control points
    const char* warning;
};

class IntermediateTargetsPoorBoxes : public ::testing::TestWithParam<PoorBoxCase>
{
};

// A 100 x 20 x 20 grid (5 apart) whose control points all move by (0, 0, 10). Nine of them on the
// planes x = 0 and x = 5, the others at x = 100: a threshold of 10 splits the grid at x = 50,
// and the far box, with fewer than 5 control points, is not solved. Its points must not stay
// behind: they take the near box's field, which (with the drift) is the translation itself.
TEST_P(IntermediateTargetsPoorBoxes, PointsOfNoSolvedBoxFollowTheNearestOne)
{
    const PoorBoxCase c = GetParam();
    auto original = vtkSmartPointer<vtkPoints>::New();
    original->SetDataTypeToDouble();
    for (int i = 0; i <= 20; ++i)
        for (int j = 0; j <= 4; ++j)
            for (int k = 0; k <= 4; ++k)
                original->InsertNextPoint(5.0 * i, 5.0 * j, 5.0 * k);
    auto index = [](int i, int j, int k) { return static_cast<vtkIdType>((i * 5 + j) * 5 + k); };
    std::vector<vtkIdType> controls;
    if (c.nearControlPoints) {
        for (int n = 0; n < 6; ++n)
            controls.push_back(index(0, n % 5, (n * 2 + n / 5) % 5));
        for (int n = 0; n < 3; ++n)
            controls.push_back(index(1, n + 1, 4 - n));
    }
    for (int n = 0; n < c.farControlPoints; ++n)
        controls.push_back(index(20, n, n));
    const Eigen::Vector3d shift(0.0, 0.0, 10.0);
    auto moved = vtkSmartPointer<vtkPoints>::New();
    moved->DeepCopy(original);
    for (vtkIdType id : controls) {
        Eigen::Vector3d p;
        original->GetPoint(id, p.data());
        const Eigen::Vector3d q = p + shift;
        moved->SetPoint(id, q.data());
    }

    IntermediateTargetsInterface o;
    o.setUseDrift(true);
    std::vector<std::string> warnings;
    o.setWarningSink([&](const std::string& t) { warnings.push_back(t); });
    Access::applyBoxes(o, original, moved, controls, 10);

    std::size_t translated = 0;
    for (vtkIdType id = 0; id < original->GetNumberOfPoints(); ++id) {
        Eigen::Vector3d p, q;
        original->GetPoint(id, p.data());
        moved->GetPoint(id, q.data());
        if ((q - p - shift).cwiseAbs().maxCoeff() < 1e-9)
            ++translated;
        else
            EXPECT_EQ(q, p) << "point " << id << " neither kept nor translated";
    }
    EXPECT_EQ(translated, c.translated);
    EXPECT_THAT(warnings, ::testing::ElementsAre(HasSubstr(c.warning)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IntermediateTargetsPoorBoxes,
    // 11 x 25 points in the far half, x = 50 included; 525 in all
    ::testing::Values(PoorBoxCase{"farBoxWithTwo", 2, true, 525, "273 points were in no solved kriging box"},
                      // no box solved at all: nothing to take a field from; only the control points move
                      PoorBoxCase{"noSolvedBox", 4, false, 4, "521 points were moved by no kriging box"}),
    [](const auto& info) { return std::string(info.param.name); });

// Two domains that share a band of points, every point a control point with a nugget, so that
// the earlier domain moves the shared ones off their targets. The later domain must read what the
// earlier one wrote, even where its boxes run beside the earlier domain's: the nodes are those
// of the domains solved one after the other, to the bit.
TEST(IntermediateTargetsDomains, LaterDomainReadsWhatTheEarlierWrote)
{
    auto original = vtkSmartPointer<vtkPoints>::New();
    original->SetDataTypeToDouble();
    std::vector<std::vector<vtkIdType>> domains(2);
    std::vector<double> nuggets;
    for (int i = 0; i < 32; ++i)
        for (int j = 0; j < 6; ++j)
            for (int k = 0; k < 6; ++k) {
                const vtkIdType id = original->InsertNextPoint(10.0 * i, 10.0 * j + 0.3 * i, 10.0 * k);
                if (i <= 17)
                    domains[0].push_back(id);
                if (i >= 14)
                    domains[1].push_back(id);
                nuggets.push_back(0.5 + 0.01 * double((i * 7 + j * 3 + k) % 11));
            }
    auto targets = vtkSmartPointer<vtkPoints>::New();
    targets->DeepCopy(original);
    for (vtkIdType id = 0; id < original->GetNumberOfPoints(); ++id) {
        double p[3];
        original->GetPoint(id, p);
        const double q[3] = {p[0] + 0.1 * p[2] + 3.0 * std::sin(0.05 * p[1]), p[1] + 0.02 * p[0] * std::cos(0.1 * p[2]),
                             p[2] + 5.0 * std::sin(0.03 * p[0] + 0.2 * (id % 5))};
        targets->SetPoint(id, q);
    }
    // The object over the two domains, and the points holding the targets.
    auto setUp = [&](IntermediateTargetsInterface& o, unsigned concurrency, bool drift) {
        o.setUseDrift(drift);
        o.setUseDefaultNugget(false);
        o.setBoxConcurrency(concurrency);
        o.setInfoSink([](const std::string&) {});
        o.setWarningSink([](const std::string&) {});
        Access::setDomains(o, original, domains, nuggets);
        auto work = vtkSmartPointer<vtkPoints>::New();
        work->DeepCopy(targets);
        return work;
    };
    for (const bool drift : {false, true}) {
        SCOPED_TRACE(drift ? "drift" : "no drift");
        auto run = [&](unsigned concurrency, bool byHand) {
            IntermediateTargetsInterface o;
            auto work = setUp(o, concurrency, drift);
            if (byHand)
                Access::applyDomainByDomain(o, work, original, 150);
            else
                Access::applyPerDomain(o, work, original, 150);
            EXPECT_GE(o.lastBoxSolves().size(), 8u);
            std::vector<Eigen::Vector3d> out(static_cast<std::size_t>(work->GetNumberOfPoints()));
            for (vtkIdType id = 0; id < work->GetNumberOfPoints(); ++id)
                work->GetPoint(id, out[static_cast<std::size_t>(id)].data());
            return out;
        };
        const auto reference = run(1, true);
        EXPECT_TRUE(run(1, false) == reference) << "one box after the other";
        EXPECT_TRUE(run(4, false) == reference) << "side by side";
    }

    // A box of the earlier domain that fails: the later domain's boxes that wait for it are not
    // solved, nothing hangs, and the error is the one the serial run meets.
    nuggets[5] = std::nan("");
    for (const unsigned concurrency : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(concurrency) + " side by side");
        IntermediateTargetsInterface o;
        auto work = setUp(o, concurrency, false);
        try {
            Access::applyPerDomain(o, work, original, 150);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr("is nan: nuggets must be finite"));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The sample body model

class SampleApplication : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = new korpotest::TempDir;
        korpotest::makeSample(folder->path.string(), 30.0);
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }

    void SetUp() override
    {
        model.initSource((*folder) / "sample.mmr", std::filesystem::current_path().string());
        model.applySource();
        for (const auto& node : model.fem().getNodes())
            original.push_back(node->get());
    }

    // Control points: every 40th bone node and every 40th skin node, moved by `map`.
    template <class Map>
    void controlPoints(IntermediateTargetsInterface& o, Map map, bool bones = true, bool skin = true)
    {
        std::set<morva::korpo::Id> boneIds;
        for (auto id : model.findBoneNodes(true, false, false))
            boneIds.insert(id);
        vtkPolyData* surface = model.fem().getFEModelVTK()->getSkin(false, model.metadata().entities(), model.fem());
        auto* nid = vtkIdTypeArray::SafeDownCast(surface->GetPointData()->GetArray("nid"));
        Points bs, bt, ss, st;
        int k = 0;
        for (morva::korpo::Id id : boneIds)
            if (bones && k++ % 40 == 0) {
                bs.push_back(model.fem().getNodes().get(id).get());
                bt.push_back(map(bs.back()));
            }
        for (vtkIdType i = 0; skin && i < nid->GetNumberOfValues(); i += 40) {
            ss.push_back(model.fem().getNodes().get(static_cast<morva::korpo::Id>(nid->GetValue(i))).get());
            st.push_back(map(ss.back()));
        }
        Access::setControlPoints(o, bs, bt, ss, st);
    }

    static korpotest::TempDir* folder;
    morva::korpo::HumanBodyModel model;
    std::vector<Eigen::Vector3d> original;
};
korpotest::TempDir* SampleApplication::folder = nullptr;

Eigen::Vector3d affine(const Eigen::Vector3d& p)
{
    Eigen::Matrix3d a;
    a << 1.02, 0.01, -0.005, 0.0, 0.97, 0.02, 0.01, 0.0, 1.05;
    return a * p + Eigen::Vector3d(3.0, -2.0, 10.0);
}

Eigen::Vector3d bend(const Eigen::Vector3d& p)
{
    return p + Eigen::Vector3d(8.0 * std::sin(p.z() / 300.0), 0.02 * p.x(), 5.0 * std::cos(p.y() / 200.0));
}

// With the drift every field reproduces an affine map exactly, so every node, skin, bone or
// neither, ends at its affine image: in one system and in boxes alike.
TEST_F(SampleApplication, AffineDisplacementReachesEveryNode)
{
    for (unsigned threshold : {100000u, 600u}) {
        SCOPED_TRACE(threshold);
        IntermediateTargetsInterface o(&model);
        o.setUseDrift(true);
        controlPoints(o, affine);
        std::vector<std::string> warnings;
        o.setInfoSink([](const std::string&) {});
        o.setWarningSink([&](const std::string& t) { warnings.push_back(t); });
        morva::korpo::Nodes out;
        o.applyWithIntermediateTargets(out, threshold, 0.0);
        ASSERT_EQ(out.size(), original.size());
        double worst = 0.0;
        for (std::size_t i = 0; i < out.size(); ++i)
            worst = std::max(worst, (out[i]->get() - affine(original[i])).cwiseAbs().maxCoeff());
        EXPECT_LT(worst, 1e-9);
        EXPECT_TRUE(warnings.empty()) << warnings.front();
        // The intermediate control points: sources where the model is, targets at their image.
        vtkPoints* sources = o.intermediateSourcePoints();
        vtkPoints* targets = o.intermediateTargetPoints();
        ASSERT_GT(sources->GetNumberOfPoints(), 0);
        double drift = 0.0;
        for (vtkIdType k = 0; k < sources->GetNumberOfPoints(); ++k) {
            Eigen::Vector3d s, t;
            sources->GetPoint(k, s.data());
            targets->GetPoint(k, t.data());
            drift = std::max(drift, (t - affine(s)).cwiseAbs().maxCoeff());
        }
        EXPECT_LT(drift, 1e-9);
        for (std::size_t i = 0; i < original.size(); ++i)
            ASSERT_EQ(model.fem().getNodes()[i]->get(), original[i]) << "the model itself moved";
        EXPECT_FALSE(o.boneKrigingReady());
    }
}

// A fixed seed for the decimation order and no other randomness: two runs, same bits.
TEST_F(SampleApplication, RepeatedRunsGiveIdenticalCoordinates)
{
    auto run = [&] {
        IntermediateTargetsInterface o(&model);
        controlPoints(o, bend);
        o.setDecimateByDisplacement(true);
        o.setDecimationDeviation(0.5);
        o.setUseDefaultNugget(false);
        o.setInfoSink([](const std::string&) {});
        o.setWarningSink([](const std::string&) {});
        morva::korpo::Nodes out;
        o.applyWithIntermediateTargets(out, 700, 0.0);
        std::vector<Eigen::Vector3d> coords;
        for (const auto& n : out)
            coords.push_back(n->get());
        return coords;
    };
    const auto first = run();
    EXPECT_EQ(run(), first);
    EXPECT_NE(first, original);
}

// The sample's waist ring cuts the skin in two: two domains, every model point in one at least,
// and the application runs domain by domain.
TEST_F(SampleApplication, OneRingGivesTwoDomains)
{
    IntermediateTargetsInterface o(&model);
    controlPoints(o, bend);
    o.setUseIntermediateDomains(true);
    std::vector<std::string> info, warnings;
    o.setInfoSink([&](const std::string& t) { info.push_back(t); });
    o.setWarningSink([&](const std::string& t) { warnings.push_back(t); });
    o.buildDomains();
    ASSERT_EQ(o.domains().size(), 2u);
    EXPECT_THAT(info, ::testing::Contains(HasSubstr("decomposed into 2 domains")));
    std::set<vtkIdType> covered;
    for (const auto& d : o.domains()) {
        auto* ids = vtkIdTypeArray::SafeDownCast(d.meshPart->GetPointData()->GetArray("vtkOriginalPointIds"));
        ASSERT_NE(ids, nullptr);
        for (vtkIdType k = 0; k < ids->GetNumberOfValues(); ++k)
            covered.insert(ids->GetValue(k));
        EXPECT_NE(d.sourceLocator, nullptr);
    }
    EXPECT_EQ(covered.size(), original.size());
    // The domains' message comes after the fields' ones, as their points are assigned after them.
    const auto at = [&](const char* text) {
        return std::find_if(info.begin(), info.end(), [&](const std::string& t) { return t.find(text) != t.npos; }) -
               info.begin();
    };
    EXPECT_LT(at("Computing skin deformation field"), at("decomposed into 2 domains"));
    EXPECT_LT(at("Scaling bones"), at("decomposed into 2 domains"));
    info.clear();
    morva::korpo::Nodes out;
    o.applyWithIntermediateTargets(out, 100000, 0.0);
    EXPECT_EQ(std::count_if(info.begin(), info.end(),
                            [](const std::string& t) { return t.find("to domain with") != std::string::npos; }),
              2);
    EXPECT_EQ(out.size(), original.size());
}

// The domains are cut before the fields are computed and filled beside them: a field that fails
// leaves no domain behind, and the next build makes them whole.
TEST_F(SampleApplication, AFailedFieldLeavesNoHalfBuiltDomains)
{
    IntermediateTargetsInterface o(&model);
    controlPoints(o, bend);
    o.setUseIntermediateDomains(true);
    o.setWarningSink([](const std::string&) {});
    o.setInfoSink([](const std::string& t) {
        if (t.find("Computing skin deformation field") != t.npos)
            throw std::runtime_error("stopped by the sink");
    });
    EXPECT_THROW(o.buildDomains(), std::runtime_error);
    EXPECT_TRUE(o.domains().empty());
    o.setInfoSink([](const std::string&) {});
    o.buildDomains();
    ASSERT_EQ(o.domains().size(), 2u);
    std::size_t points = 0;
    for (const auto& d : o.domains()) {
        ASSERT_NE(d.meshPart->GetPointData()->GetArray("vtkOriginalPointIds"), nullptr);
        points += static_cast<std::size_t>(d.meshPart->GetNumberOfPoints());
        EXPECT_NE(d.sourceLocator, nullptr);
    }
    EXPECT_GE(points, original.size());
}

// A second run whose control points are all skin ones: the bone nodes of the first run must
// not stand as intermediate sources without targets.
TEST_F(SampleApplication, AKindWithoutControlPointsLeavesNoStaleSources)
{
    IntermediateTargetsInterface o(&model);
    o.setInfoSink([](const std::string&) {});
    o.setWarningSink([](const std::string&) {});
    controlPoints(o, bend);
    morva::korpo::Nodes out;
    o.applyWithIntermediateTargets(out, 100000, 0.0);
    const std::size_t skinNodes = o.skinSourceNodes().size();
    ASSERT_GT(o.boneSourceNodes().size(), 0u);

    controlPoints(o, affine, false, true);
    ASSERT_NO_THROW(o.applyWithIntermediateTargets(out, 100000, 0.0));
    EXPECT_TRUE(o.boneSourceNodes().empty());
    EXPECT_EQ(o.intermediateSourcePoints()->GetNumberOfPoints(), static_cast<vtkIdType>(skinNodes));
    EXPECT_EQ(o.intermediateTargetPoints()->GetNumberOfPoints(), static_cast<vtkIdType>(skinNodes));
}

// Fixed bones keep their positions exactly, even without bone control points.
TEST_F(SampleApplication, FixedBonesStayWhereTheyAre)
{
    IntermediateTargetsInterface o(&model);
    o.setInfoSink([](const std::string&) {});
    o.setWarningSink([](const std::string&) {});
    controlPoints(o, bend, false, true);
    o.setFixBones(true);
    morva::korpo::Nodes out;
    o.applyWithIntermediateTargets(out, 600, 0.0);
    const auto bones = model.findBoneNodes(true, false, false);
    ASSERT_FALSE(bones.empty());
    for (auto id : bones) {
        const std::size_t i = model.fem().getNodes().indexOf(id);
        EXPECT_EQ(out[i]->get(), original[i]) << "bone node " << id;
    }
}

// Boxes gathered and solved side by side, each on a holder of its own, give the nodes of the run
// that does everything on one thread, one box after the other, to the bit, with nuggets, with and
// without the drift, per domain and over the whole model; every solve is recorded. Fewer boxes
// than threads share the threads left.
TEST_F(SampleApplication, BoxesSideBySideGiveTheSerialNodesBitForBit)
{
    using BoxSolve = IntermediateTargetsInterface::BoxSolve;
    struct Case
    {
        bool drift, domains;
        unsigned threshold, concurrency;
    };
    // Small boxes take the factorisations; boxes of thousands of points, the iterations.
    const Case cases[] = {{false, false, 150, 4}, {false, true, 150, 4},   {true, false, 150, 4},
                          {true, true, 150, 4},   {false, false, 3500, 4}, {false, false, 3500, 2}};
    for (const Case& c : cases) {
        const bool drift = c.drift, domains = c.domains;
        const unsigned concurrency = c.concurrency;
        SCOPED_TRACE(std::string(drift ? "drift" : "no drift") + (domains ? ", domains" : ", whole model") +
                     ", threshold " + std::to_string(c.threshold) + ", " + std::to_string(concurrency) +
                     " side by side");
        auto run = [&](unsigned boxes, std::vector<BoxSolve>& solves) {
            IntermediateTargetsInterface o(&model);
            controlPoints(o, bend);
            o.setUseDrift(drift);
            o.setUseDefaultNugget(false);
            o.setUseIntermediateDomains(domains);
            o.setBoxConcurrency(boxes);
            o.setInfoSink([](const std::string&) {});
            o.setWarningSink([](const std::string&) {});
            morva::korpo::Nodes out;
            o.applyWithIntermediateTargets(out, c.threshold, 0.0);
            solves = o.lastBoxSolves();
            // Never more side by side than the last domain has boxes.
            EXPECT_EQ(o.lastBoxConcurrency(), domains ? boxes : std::min<unsigned>(boxes, solves.size()));
            std::vector<Eigen::Vector3d> coords;
            for (const auto& node : out)
                coords.push_back(node->get());
            return coords;
        };
        std::vector<BoxSolve> serialSolves, parallelSolves;
        const int threads = omp_get_max_threads();
        omp_set_num_threads(1);
        const auto serial = run(1, serialSolves);
        omp_set_num_threads(threads);
        const auto parallel = run(concurrency, parallelSolves);
        ASSERT_GE(serialSolves.size(), c.threshold < 1000 ? 4u : 2u);
        ASSERT_EQ(parallelSolves.size(), serialSolves.size());
        EXPECT_TRUE(parallel == serial) << "the nodes differ";
        EXPECT_NE(serial, original);
        for (std::size_t b = 0; b < serialSolves.size(); ++b) {
            EXPECT_EQ(parallelSolves[b].solver, serialSolves[b].solver);
            EXPECT_EQ(parallelSolves[b].controlPoints, serialSolves[b].controlPoints);
            EXPECT_GE(serialSolves[b].controlPoints, 5u);
            EXPECT_GE(serialSolves[b].points, 60u);
            EXPECT_FALSE(serialSolves[b].solver.empty());
            if (c.threshold > 1000) {
                EXPECT_THAT(serialSolves[b].solver, HasSubstr("GMRES"));
            }
        }
    }
}

// The direct kriging of all control points: a point both bone and skin comes twice and is merged.
TEST_F(SampleApplication, DirectApplicationMergesPointsListedTwice)
{
    IntermediateTargetsInterface o(&model);
    const Points s = {{0, 0, 900}, {100, 0, 1000}, {0, 100, 1100}, {0, 0, 1300}, {50, 50, 1200}};
    Points t;
    for (const auto& p : s)
        t.push_back(bend(p));
    Access::setControlPoints(o, s, t, {s[0]}, {t[0]});
    morva::korpo::Nodes out;
    ASSERT_NO_THROW(o.applyDirect(model.fem().getNodes(), out));
    ASSERT_EQ(out.size(), original.size());
}

} // namespace
