#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include "ChildRun.h"

#include "korpo/AtomicFile.h"
#include "korpo/AtomicSave.h"
#include "korpo/DataSyncer.h"
#include "korpo/HumanBodyModel.h"
#include "korpo/IdPositions.h"
#include "korpo/TargetList.h"

using namespace morva::korpo;

namespace {
// Two hexahedra sharing a face (nodes 1..12) and a quad shell coating the first one's
// bottom face: a small fixture whose envelope is known.
void buildTwoHexes(FEModel& fem)
{
    int id = 1;
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                fem.getNodes().add(std::make_shared<Node>(Id(id++), double(x), double(y), double(z)));
    // node id of (x, y, z)
    auto n = [](int x, int y, int z) { return Id(1 + x + 3 * y + 6 * z); };
    fem.set(std::make_shared<Element3D>(
        1, ELT_HEXA,
        VId{n(0, 0, 0), n(1, 0, 0), n(1, 1, 0), n(0, 1, 0), n(0, 0, 1), n(1, 0, 1), n(1, 1, 1), n(0, 1, 1)}));
    fem.set(std::make_shared<Element3D>(
        2, ELT_HEXA,
        VId{n(1, 0, 0), n(2, 0, 0), n(2, 1, 0), n(1, 1, 0), n(1, 0, 1), n(2, 0, 1), n(2, 1, 1), n(1, 1, 1)}));
    fem.set(std::make_shared<Element2D>(10, ELT_QUAD, VId{n(0, 0, 0), n(0, 1, 0), n(1, 1, 0), n(1, 0, 0)}));
    fem.set(std::make_shared<Element1D>(20, VId{n(0, 0, 0), n(2, 1, 1)}));
    fem.set(std::make_shared<GroupElements3D>(5, "solids", VId{1, 2}));
    fem.set(std::make_shared<GroupElements2D>(5, "coat", VId{10}));
    fem.set(std::make_shared<GroupElements1D>(6, "beam", VId{20}));
}
} // namespace

TEST(KorpoNodes, InsertionKeepsIdOrderAndReplacesSameId)
{
    Nodes nodes;
    EXPECT_EQ(nodes.name(), "NODES");
    for (Id id : {5u, 9u, 1u, 7u})
        nodes.add(std::make_shared<Node>(id, double(id), 0, 0));
    auto replacement = std::make_shared<Node>(7, 70, 0, 0);
    nodes.add(replacement);
    ASSERT_EQ(nodes.ids(), (VId{1, 5, 7, 9}));
    EXPECT_EQ(nodes.find(7), replacement);
    EXPECT_EQ(nodes.find(8), nullptr);
    EXPECT_THROW(nodes.get(8), std::out_of_range);
}

TEST(KorpoNodes, CopyIsDeepAssignmentShares)
{
    Nodes a;
    a.add(std::make_shared<Node>(1, 1, 2, 3));
    const std::size_t before = IdGenerator<Node>::counter;
    const Id lastId = IdGenerator<Node>::lastId;
    Nodes copy(a);
    EXPECT_EQ(IdGenerator<Node>::counter, before + 1);
    EXPECT_EQ(IdGenerator<Node>::lastId, lastId);
    EXPECT_NE(copy.find(1), a.find(1));
    EXPECT_EQ(*copy.find(1), *a.find(1));

    Nodes assigned;
    assigned.add(std::make_shared<Node>(2, 0, 0, 0));
    assigned = a;
    EXPECT_EQ(assigned.ids(), VId{1});
    EXPECT_EQ(assigned.find(1), a.find(1));
}

TEST(KorpoNodes, ConvIdRenumbersAndSorts)
{
    Nodes a;
    for (Id id : {1u, 2u, 3u})
        a.add(std::make_shared<Node>(id, double(id), 0, 0));
    a.convId({{1, 30}, {3, 10}});
    EXPECT_EQ(a.ids(), (VId{2, 10, 30}));
    EXPECT_EQ(a.get(30).getCoordX(), 1.0);
}

// Element node lists live in the element up to eight ids and on the heap beyond; either way they
// behave as the id vectors they are made from and turn into.
TEST(KorpoElements, NodeListsBehaveAsIdVectorsAcrossTheInlineLimit)
{
    for (std::size_t n : {0u, 3u, 8u, 9u, 20u}) {
        SCOPED_TRACE(n);
        VId v;
        NodeList l;
        for (Id i = 1; i <= Id(n); ++i) {
            v.push_back(10 * i);
            l.push_back(10 * i);
        }
        EXPECT_EQ(VId(l), v);
        EXPECT_TRUE(l == v);
        NodeList copy = l, moved = std::move(copy);
        EXPECT_EQ(moved, l);
        EXPECT_TRUE(copy.empty()); // NOLINT: a moved-from list is empty and usable
        copy.push_back(7);
        EXPECT_EQ(VId(copy), VId{7});

        // the same edits on both
        v.insert(v.begin(), 5);
        l.insert(l.begin(), 5);
        v.erase(v.begin() + std::ptrdiff_t(v.size() / 2));
        l.erase(l.begin() + std::ptrdiff_t(l.size() / 2));
        v.insert(v.end(), {1, 2});
        const Id more[] = {1, 2};
        l.insert(l.end(), std::begin(more), std::end(more));
        EXPECT_EQ(VId(l), v);
        v.resize(4);
        l.resize(4);
        EXPECT_EQ(VId(l), v);
        EXPECT_THROW(l.at(4), std::out_of_range);
        l = v;
        EXPECT_EQ(VId(l), v);
    }
    // a solid of nine nodes is undefined and keeps them all; its copy too
    Element3D e(1, ELT_HEXA, VId{1, 2, 3, 4, 5, 6, 7, 8});
    e.set(VId{1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(e.getType(), ELT_UNDEFINED);
    const Element3D copy = e;
    EXPECT_EQ(VId(copy.get()), (VId{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_TRUE(copy == e);
}

TEST(KorpoFEModel, GroupsLookupsAndMissingIds)
{
    FEModel fem;
    buildTwoHexes(fem);
    EXPECT_EQ(fem.getGroupElements3D(5), (VId{1, 2}));
    EXPECT_TRUE(fem.getGroupElements3D(99).empty());
    EXPECT_EQ(fem.get<GroupElements2D>(99), nullptr);
    EXPECT_EQ(fem.getElement3D(2).getType(), ELT_HEXA);
    EXPECT_THROW(fem.getElement3D(3), std::out_of_range);
    EXPECT_THROW(fem.getNode(100), std::out_of_range);
    auto g = fem.get_GroupElements2DPtr();
    EXPECT_NE(g->getId(), 5u);
    g->addInGroup(10);
    fem.set(g);
    EXPECT_EQ(fem.getGroupElements2D(g->getId()), VId{10});

    FEModel copy(fem);
    EXPECT_TRUE(copy.sameContent(fem));
    copy.getNode(1).setCoord(9, 9, 9);
    EXPECT_EQ(fem.getNode(1).getCoordX(), 0.0);
    EXPECT_FALSE(copy.sameContent(fem));
}

TEST(KorpoFEModel, FrameOriginAndOrientation)
{
    FEModel fem;
    fem.getNodes().add(std::make_shared<Node>(1, 1, 1, 1));
    fem.getNodes().add(std::make_shared<Node>(2, 1, 3, 1)); // x axis along +Y
    fem.getNodes().add(std::make_shared<Node>(3, 0, 1, 1)); // plane towards -X
    fem.set(std::make_shared<FEFrame>(4, 1, 2, 3));
    fem.set(std::make_shared<FEFrame>(5, 1, 0, 0));
    EXPECT_EQ(fem.getFrameOrigin(4), Eigen::Vector3d(1, 1, 1));
    const Eigen::Matrix3d r = fem.getFrameOrientation(4).toRotationMatrix();
    EXPECT_TRUE(r.col(0).isApprox(Eigen::Vector3d(0, 1, 0)));
    EXPECT_TRUE(r.col(1).isApprox(Eigen::Vector3d(-1, 0, 0)));
    EXPECT_TRUE(r.col(2).isApprox(Eigen::Vector3d(0, 0, 1)));
    EXPECT_FALSE(fem.get<FEFrame>(5)->isCompletelyDefined());
    EXPECT_THROW(fem.getFrameOrientation(5), std::runtime_error);
}

TEST(KorpoMetadata, EnvelopeOfSolidsAndShells)
{
    FEModel fem;
    buildTwoHexes(fem);
    Entity e("Left_femur");
    e.addGroupElement3D(5);
    e.addGroupElement2D(5);
    // 12 outer quads of the two-brick block: the shared face is inside, the coat duplicates
    // the first brick's bottom face.
    EXPECT_EQ(e.getEnvelopElements(fem).size(), 10u);
    EXPECT_EQ(e.getEnvelopNodes(fem).size(), 12u);
    // In the order of the elements and of their faces, as each solid lists them; the nodes in
    // their order of first use: the skin's points are numbered so.
    const std::vector<VId> faces = {{1, 4, 5, 2}, {7, 8, 11, 10}, {1, 2, 8, 7}, {5, 4, 10, 11}, {4, 1, 7, 10},
                                    {2, 5, 6, 3}, {8, 9, 12, 11}, {2, 3, 9, 8}, {3, 6, 12, 9},  {6, 5, 11, 12}};
    EXPECT_EQ(e.getEnvelopElements(fem), faces);
    EXPECT_EQ(e.getEnvelopNodes(fem), (VId{1, 4, 5, 2, 7, 8, 11, 10, 6, 3, 9, 12}));
    const auto& index = e.getEnvelopNodesToIndexMap(fem);
    for (std::size_t i = 0; i < e.getEnvelopNodes(fem).size(); ++i)
        EXPECT_EQ(index.at(e.getEnvelopNodes(fem)[i]), i);

    Entity shellOnly("Skin");
    shellOnly.addGroupElement2D(5);
    EXPECT_EQ(shellOnly.getEnvelopElements(fem).size(), 1u);
    EXPECT_EQ(shellOnly.getNodeIdVec(fem), (VId{1, 2, 4, 5}));
}

// Envelopes prepared side by side are those each set computes alone.
TEST(KorpoMetadata, EnvelopesPreparedTogetherAreThoseOfEachSet)
{
    FEModel fem;
    buildTwoHexes(fem);
    std::vector<Entity> sets(12, Entity("Set"));
    for (std::size_t i = 0; i < sets.size(); ++i) {
        if (i % 3 != 1)
            sets[i].addGroupElement3D(5);
        if (i % 3 != 0)
            sets[i].addGroupElement2D(5);
    }
    std::vector<const ElementSetMetadata*> pointers;
    for (const Entity& e : sets)
        pointers.push_back(&e);
    ElementSetMetadata::prepareEnvelopes(pointers, fem);
    for (std::size_t i = 0; i < sets.size(); ++i) {
        const Entity alone = sets[i]; // a copy computes its envelope afresh
        EXPECT_EQ(sets[i].getEnvelopElements(fem), alone.getEnvelopElements(fem)) << i;
        EXPECT_EQ(sets[i].getEnvelopNodes(fem), alone.getEnvelopNodes(fem)) << i;
    }
}

TEST(KorpoMetadata, LandmarkPositionsByType)
{
    FEModel fem;
    // Six points of the sphere of centre (1, 2, 3) and radius 2.
    const Eigen::Vector3d c(1, 2, 3);
    const Eigen::Vector3d dirs[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0.6, 0.8, 0}};
    Id id = 1;
    for (const auto& d : dirs)
        fem.getNodes().add(std::make_shared<Node>(id++, c + 2 * d));
    fem.set(std::make_shared<GroupNode>(1, "g", VId{4, 5, 6}));

    Landmark point("Head_center_of_left_femur", Landmark::POINT);
    point.setNodes({3});
    EXPECT_EQ(point.position(fem), c + Eigen::Vector3d(0, 2, 0));

    Landmark sphere("Head_center_of_right_femur", Landmark::SPHERE);
    sphere.setNodes({1, 2, 3});
    sphere.setGroupNodes({1});
    EXPECT_TRUE(sphere.position(fem).isApprox(c, 1e-12));

    Landmark bary("RASIS", Landmark::BARYCENTER);
    bary.setNodes({1, 2});
    EXPECT_TRUE(bary.position(fem).isApprox(c));

    Landmark none("LASIS");
    EXPECT_THROW(none.position(fem), std::runtime_error);
}

TEST(KorpoMetadata, SphereLandmarkOnAFlatPatchStaysAtTheMean)
{
    // A 3 x 3 grid of face nodes 15 apart whose middle row is lifted by `sag`. A fraction of a
    // millimetre must not throw the centre hundreds of millimetres off; a real cap gives its centre.
    struct Case
    {
        double sag;
        bool atMean;
    } cases[] = {{0.0, true}, {0.25, true}, {-0.4, true}, {6.0, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.sag);
        FEModel fem;
        Id id = 1;
        Eigen::Vector3d mean = Eigen::Vector3d::Zero();
        for (int i = -1; i <= 1; ++i)
            for (int j = -1; j <= 1; ++j) {
                const Eigen::Vector3d p(15.0 * i, 90.0 + 15.0 * j,
                                        900.0 + (j == 0 ? k.sag : 0.0) + (i == 0 ? k.sag : 0.0));
                mean += p / 9.0;
                fem.getNodes().add(std::make_shared<Node>(id++, p));
            }
        Landmark head("Head_center_of_left_femur", Landmark::SPHERE);
        head.setNodes({1, 2, 3, 4, 5, 6, 7, 8, 9});
        const Eigen::Vector3d centre = head.position(fem);
        if (k.atMean)
            EXPECT_TRUE(centre.isApprox(mean, 1e-12)) << centre.transpose();
        else
            EXPECT_NEAR(centre.z(), 912.0 - 24.75, 3.0); // the centre of the cap, not its mean
    }
}

TEST(KorpoMetadata, AddRefusesTakenNamesAndLookupsThrow)
{
    Metadata m;
    EXPECT_TRUE(m.addEntity(Entity("Sacrum")));
    EXPECT_FALSE(m.addEntity(Entity("Sacrum")));
    EXPECT_THROW(m.entity("Femur"), std::out_of_range);
    EXPECT_EQ(m.interactionControlPoint("cp"), nullptr);
    InteractionControlPoint cp("cp", {1, 2});
    EXPECT_TRUE(std::isnan(cp.getGlobalWeight()));
    EXPECT_TRUE(m.addInteractionControlPoint(cp));
    EXPECT_FALSE(m.addInteractionControlPoint(InteractionControlPoint("")));
    ASSERT_NE(m.interactionControlPoint("cp"), nullptr);
    EXPECT_EQ(m.interactionControlPoint("cp")->getNbControlPt(), 2u);
    EXPECT_FALSE(m.isGravityDefined());
    m.setGravity({0, 0, -9.81});
    EXPECT_TRUE(m.isGravityDefined());
    Metadata copy(m);
    EXPECT_TRUE(copy.sameContent(m));
    EXPECT_TRUE(m.removeEntity("Sacrum"));
    EXPECT_FALSE(copy.sameContent(m));
}

TEST(KorpoHistory, SwitchingVersionsSwapsCoordinatesInPlace)
{
    HumanBodyModel model;
    buildTwoHexes(model.fem());
    model.history().reset();
    NodePtr node = model.fem().getNodes().find(1);
    node->setCoord(5, 5, 5);                   // a deformation...
    model.history().addNewHistory("deformed"); // ...saved as a new version

    EXPECT_EQ(model.history().getHistoryList(), (std::vector<std::string>{"baseline", "deformed"}));
    EXPECT_EQ(model.history().getCurrent(), "deformed");
    model.history().setCurrentModel("baseline");
    EXPECT_EQ(model.fem().getNodes().find(1), node);  // same node object...
    EXPECT_EQ(node->get(), Eigen::Vector3d(0, 0, 0)); // ...original place
    model.history().setCurrentModel("deformed");
    EXPECT_EQ(node->get(), Eigen::Vector3d(5, 5, 5));

    EXPECT_EQ(model.history().getValidHistoryName(" deformed "), "deformed_1");
    EXPECT_EQ(model.history().getValidHistoryName("a b/c"), "a_b_c");
    EXPECT_EQ(model.history().getValidHistoryName(""), "model");
    EXPECT_THROW(model.history().addNewHistory("baseline"), std::runtime_error);
    EXPECT_THROW(model.history().renameCurrentModel("baseline"), std::runtime_error);
    EXPECT_THROW(model.history().setCurrentModel("nope"), std::runtime_error);
    model.history().renameCurrentModel("seated");
    EXPECT_EQ(model.history().getCurrent(), "seated");
}

TEST(KorpoModel, BoneNodesAndEmptiness)
{
    HumanBodyModel model;
    EXPECT_TRUE(model.empty());
    buildTwoHexes(model.fem());
    EXPECT_FALSE(model.empty());
    Entity femur("Left_femur");
    femur.addGroupElement3D(5);
    Entity skin("Skin");
    skin.addGroupElement2D(5);
    model.metadata().addEntity(femur);
    model.metadata().addEntity(skin);
    EXPECT_TRUE(HumanBodyModel::isBoneName("T12"));
    EXPECT_FALSE(HumanBodyModel::isBoneName("Skin_of_femur"));
    EXPECT_EQ(model.findBoneNodes(true, false, false).size(), 12u);
    EXPECT_EQ(model.findBoneNodes(true, false, true).size(), 8u);
    model.clear();
    EXPECT_TRUE(model.empty());
}

TEST(KorpoModel, RelativePath)
{
    EXPECT_EQ(relativePath("/a/b/c/db.sqlite", "/a/b"), "c/db.sqlite");
    EXPECT_EQ(relativePath("/a/x.txt", "/a/b"), "../x.txt");
    EXPECT_EQ(relativePath("", "/a"), "");
}

TEST(KorpoFiles, TwoOpenOutputFilesKeepTheirOwnData)
{
    char tmpl[] = "/tmp/korpo-atomic-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    {
        AtomicFile a(dir + "/a.txt"), b(dir + "/b.txt");
        for (int i = 0; i < 1000; ++i) {
            a.write("a" + std::to_string(i) + "\n");
            b.write("b" + std::to_string(i) + "\n");
        }
        a.commit();
        b.commit();
    }
    std::string expectA, expectB;
    for (int i = 0; i < 1000; ++i) {
        expectA += "a" + std::to_string(i) + "\n";
        expectB += "b" + std::to_string(i) + "\n";
    }
    EXPECT_EQ(readWholeFile(dir + "/a.txt"), expectA);
    EXPECT_EQ(readWholeFile(dir + "/b.txt"), expectB);
    std::filesystem::remove_all(dir);
}

// Runs of another file copied into a save: the same bytes, in place between what was written,
// whether the system copies them, or they are written from memory (no file, or one the system
// cannot copy from).
TEST(KorpoFiles, CopiedRunsLandInPlaceWhoeverCopiesThem)
{
    char tmpl[] = "/tmp/korpo-atomic-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    std::string text;
    for (int i = 0; text.size() < 700000; ++i)
        text += std::to_string(i) + (i % 7 ? " " : "\n");
    writeFileAtomically(dir + "/source.txt", text);
    const std::string expected =
        "head\n" + text.substr(5, 300000) + "mid" + text.substr(10, 100) + text.substr(400000) + "tail";
    struct Case
    {
        const char* name;
        int flags; // how the source is opened; -1: not at all
    };
    for (const Case& c : {Case{"by the system", O_RDONLY}, Case{"from memory", -1}, Case{"not readable", O_WRONLY}}) {
        SCOPED_TRACE(c.name);
        const int fd = c.flags < 0 ? -1 : ::open((dir + "/source.txt").c_str(), c.flags | O_CLOEXEC);
        ASSERT_TRUE(c.flags < 0 || fd >= 0);
        {
            AtomicFile out(dir + "/out.txt");
            out.write("head\n");
            out.copy(fd, 5, text.data() + 5, 300000);
            out.write("mid");
            out.copy(fd, 10, text.data() + 10, 100);
            out.copy(fd, 400000, text.data() + 400000, text.size() - 400000);
            out.write("tail");
            out.commit();
        }
        if (fd >= 0)
            ::close(fd);
        EXPECT_TRUE(readWholeFile(dir + "/out.txt") == expected);
    }
    std::filesystem::remove_all(dir);
}

// A save large enough to be synced while it is written, through every way bytes reach the file
// (the stdio buffer, large writes, copies by the system): its bytes as written; a save given up
// on the way leaves nothing behind.
TEST(KorpoFiles, LargeSavesSyncedAsTheyGrowKeepTheirBytes)
{
    char tmpl[] = "/tmp/korpo-atomic-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    std::string piece(1 << 20, '\0');
    for (std::size_t i = 0; i < piece.size(); ++i)
        piece[i] = char('a' + i % 23);
    writeFileAtomically(dir + "/source.txt", piece);
    const int source = ::open((dir + "/source.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(source, 0);
    std::string expected;
    for (bool commit : {true, false}) {
        AtomicFile out(dir + "/out.txt");
        for (int k = 0; k < 24; ++k) {                                 // 24 MiB: three times the step of the syncs
            out.write(piece.data(), k % 3 == 0 ? 1000 : piece.size()); // small writes, large ones
            out.copy(source, 7, piece.data() + 7, piece.size() - 7);
            if (commit)
                expected += piece.substr(0, k % 3 == 0 ? 1000 : piece.size()) + piece.substr(7);
        }
        if (commit)
            out.commit();
    }
    ::close(source);
    EXPECT_TRUE(readWholeFile(dir + "/out.txt") == expected);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 2);
    std::filesystem::remove_all(dir);
}

// Syncs beside the writes follow the file step by step, and one that fails is reported when the
// syncing stops: the system reports a write-back fault to one sync only, so the save's last sync
// could pass.
TEST(KorpoFiles, SyncsBesideTheWritesFollowTheFileAndReportTheirFaults)
{
    const auto syncedUpTo = [](DataSyncer& s, std::size_t bytes) {
        for (int k = 0; k < 5000 && s.synced() < bytes; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return s.synced();
    };
    char tmpl[] = "/tmp/korpo-sync-XXXXXX";
    const int file = ::mkstemp(tmpl);
    ASSERT_GE(file, 0);
    ::unlink(tmpl);
    {
        DataSyncer syncer(file, 4096);
        const std::string page(4096, 'p');
        for (int k = 1; k <= 3; ++k) {
            ASSERT_EQ(::write(file, page.data(), page.size()), ssize_t(page.size()));
            syncer.wrote(page.size()); // each step passed wakes the thread again
            EXPECT_EQ(syncedUpTo(syncer, std::size_t(k) * 4096), std::size_t(k) * 4096);
        }
        EXPECT_EQ(syncer.stop(), 0);
    }
    ::close(file);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0); // a pipe cannot be synced
    {
        DataSyncer syncer(fds[1], 16);
        syncer.wrote(10);
        syncer.wrote(10); // the step passed: a sync on the thread
        EXPECT_EQ(syncedUpTo(syncer, 20), 20u);
        EXPECT_EQ(syncer.stop(), EINVAL);
        syncer.wrote(100); // after the stop: nothing runs
        EXPECT_EQ(syncer.stop(), EINVAL);
    }
    {
        DataSyncer quiet(fds[1], 16);
        quiet.wrote(10); // below the step: no sync, nothing to report
        EXPECT_EQ(quiet.stop(), 0);
    }
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(KorpoFiles, TwoSavesOfOneTargetAtOnceEachWriteWholeFiles)
{
    char tmpl[] = "/tmp/korpo-atomic-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    {
        AtomicFile first(dir + "/t.txt"), second(dir + "/t.txt");
        first.write("first\n");
        second.write("second\n");
        first.commit();
        EXPECT_EQ(readWholeFile(dir + "/t.txt"), "first\n");
        second.commit();
    }
    EXPECT_EQ(readWholeFile(dir + "/t.txt"), "second\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
    std::filesystem::remove_all(dir);
}

TEST(KorpoFiles, TemporariesOfKilledSavesAreRemovedByTheNextSave)
{
    const pid_t dead = ::fork(); // a process that is surely gone
    if (dead == 0)
        _exit(0);
    ::waitpid(dead, nullptr, 0);
    const std::string gone = std::to_string(dead), alive = std::to_string(::getppid());
    struct Case
    {
        std::string name;
        bool removed;
    };
    const Case cases[] = {
        {"t.txt.tmp" + gone + "-a1b2c3", true},
        {"t.txt.tmp" + gone, true},               // the form older versions left
        {"t.txt.tmp" + alive + "-a1b2c3", false}, // a save running in another process
        {"t.txt.tmp" + gone + "-notes", false},   // not a name we make
        {"t.txt.tmpfile", false},
        {"u.txt.tmp" + gone + "-a1b2c3", false}, // another target's
    };
    char tmpl[] = "/tmp/korpo-atomic-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    for (const Case& c : cases)
        writeFileAtomically(dir + "/" + c.name, "left over");
    writeFileAtomically(dir + "/t.txt", "saved");
    for (const Case& c : cases)
        EXPECT_EQ(std::filesystem::exists(dir + "/" + c.name), !c.removed) << c.name;
    EXPECT_EQ(readWholeFile(dir + "/t.txt"), "saved");
    std::filesystem::remove_all(dir);
}

// Files saved as one are all written and synced before the first rename: a save stopped at any of
// its steps, by a fault or by the end of its process, has replaced exactly the files renamed before
// that step, in their order, and a fault leaves no temporary file behind.
TEST(KorpoFiles, ASaveOfSeveralFilesStoppedAtAStepReplacesOnlyWhatItRenamed)
{
    const std::vector<std::string> names{"p.mpj", "p.mmd", "p.vtu"};
    struct Case
    {
        const char* stopBefore; // the rename the save stops at; none: it ends
        bool killed;            // the process ends there (no clean-up), else an exception
        std::size_t replaced;
    };
    const Case cases[] = {
        {"p.mpj", false, 0}, {"p.mmd", false, 1}, {"p.vtu", false, 2}, {"", false, 3},
        {"p.mpj", true, 0},  {"p.mmd", true, 1},  {"p.vtu", true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.killed ? "killed" : "fault") + " before renaming " + c.stopBefore);
        char tmpl[] = "/tmp/korpo-atomic-XXXXXX";
        const std::string dir = ::mkdtemp(tmpl);
        for (const std::string& n : names)
            writeFileAtomically(dir + "/" + n, "old " + n);
        std::vector<std::string> steps;
        const auto save = [&] {
            AtomicSave s;
            for (const std::string& n : names)
                s.add(dir + "/" + n).write("new " + n);
            s.commit([&](const std::string& target) {
                steps.push_back(target);
                if (!c.killed && target == dir + "/" + c.stopBefore)
                    throw std::runtime_error("stopped");
                if (c.killed && target == dir + "/" + c.stopBefore)
                    _exit(0);
            });
        };
        if (c.killed) {
            const auto stopped = [&] { // the child ends at the step (0); a save that went on fails (1)
                save();
                throw std::runtime_error("not stopped");
            };
            EXPECT_TRUE(morva::test::runKilledAfter(stopped, -1).succeeded);
        } else if (*c.stopBefore) {
            EXPECT_THROW(save(), std::runtime_error);
            EXPECT_EQ(steps.size(), c.replaced + 1) << "a step for each rename, in order";
        } else {
            save();
            EXPECT_EQ(steps, (std::vector<std::string>{dir + "/p.mpj", dir + "/p.mmd", dir + "/p.vtu"}));
        }
        for (std::size_t k = 0; k < names.size(); ++k)
            EXPECT_EQ(readWholeFile(dir + "/" + names[k]), (k < c.replaced ? "new " : "old ") + names[k]);
        std::size_t files = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            files += e.is_regular_file();
        EXPECT_EQ(files, c.killed ? names.size() * 2 - c.replaced : names.size()) << "temporary files";
        std::filesystem::remove_all(dir);
    }
}

TEST(KorpoFiles, EntityNamesCannotLeaveTheExportFolder)
{
    // Entity names come from model files: one naming a path must not write outside the folder.
    char tmpl[] = "/tmp/korpo-export-XXXXXX";
    const std::filesystem::path root = ::mkdtemp(tmpl);
    std::filesystem::create_directory(root / "out");
    HumanBodyModel m;
    buildTwoHexes(m.fem());
    for (const char* name : {"../escaped", "..", "Left_femur"}) {
        Entity e(name);
        e.addGroupElement3D(5);
        m.metadata().addEntity(e);
    }
    m.exportEntityNodes((root / "out").string());
    EXPECT_FALSE(std::filesystem::exists(root / "escaped.txt"));
    EXPECT_TRUE(std::filesystem::exists(root / "out" / ".._escaped.txt"));
    EXPECT_TRUE(std::filesystem::exists(root / "out" / ".._.txt"));
    EXPECT_EQ(readWholeFile((root / "out" / "Left_femur.txt").string()).substr(0, 8), "1 0 0 0\n");
    std::filesystem::remove_all(root);
}

TEST(KorpoMetadata, ImportKeepsTheModelsUnits)
{
    // A metadata file written for a model in metres, imported into a model in millimetres:
    // the model stays in millimetres and the file's values follow.
    char tmpl[] = "/tmp/korpo-units-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(tmpl);
    const std::string file = (dir / "meta.mmr").string();
    {
        std::ofstream out(file);
        out << "<ModelRules><units length=\"m\" mass=\"g\" age=\"month\"/>"
               "<anthropometry age=\"360\" weight=\"70000\" height=\"1.8\"/>"
               "<gravity x=\"0\" y=\"0\" z=\"-9.81\"/>"
               "<controlPoint name=\"Target\" role=\"TARGET\"><points>0.1 0.2 0.3</points></controlPoint>"
               "</ModelRules>";
    }
    HumanBodyModel m;
    buildTwoHexes(m.fem());
    m.metadata().importMetadata(file, m.fem());
    const Metadata& md = m.metadata();
    EXPECT_EQ(md.lengthUnit(), morva::units::Length::mm);
    EXPECT_EQ(md.massUnit(), morva::units::Mass::kg);
    EXPECT_EQ(md.ageUnit(), morva::units::Age::year);
    EXPECT_DOUBLE_EQ(md.anthropometry().height, 1800.0);
    EXPECT_DOUBLE_EQ(md.anthropometry().weight, 70.0);
    EXPECT_NEAR(md.anthropometry().age, 30.0, 1e-9);
    EXPECT_DOUBLE_EQ(md.gravity().z(), -9810.0);
    ASSERT_NE(md.interactionControlPoint("Target"), nullptr);
    EXPECT_TRUE(md.interactionControlPoint("Target")->getControlPt3dCont()[0].isApprox(Eigen::Vector3d(100, 200, 300)));
    std::filesystem::remove_all(dir);
}

TEST(KorpoFiles, NamesWithCarriageReturnsSurviveEveryFile)
{
    // A name may hold any character; a raw carriage return in XML is read back as a line feed.
    const std::string name = "Left\rfemur\r\n";
    char tmpl[] = "/tmp/korpo-names-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    HumanBodyModel m;
    buildTwoHexes(m.fem());
    m.fem().set(std::make_shared<GroupElements3D>(7, name, VId{1}));
    Entity e(name);
    e.addGroupElement3D(7);
    m.metadata().addEntity(e);

    m.write(dir + "/m.mmd");
    HumanBodyModel model;
    model.read(dir + "/m.mmd");
    EXPECT_EQ(model.fem().get<GroupElements3D>(7)->getName(), name);
    EXPECT_TRUE(model.metadata().hasEntity(name));

    m.metadata().exportMetadata(dir + "/m.mmr", m.fem());
    Metadata metadata;
    metadata.importMetadata(dir + "/m.mmr", m.fem());
    EXPECT_TRUE(metadata.hasEntity(name));

    TargetList targets;
    targets.add(FixedBoneTarget(name, name));
    targets.write(dir + "/t.mtt");
    TargetList back;
    EXPECT_EQ(back.read(dir + "/t.mtt"), "");
    ASSERT_EQ(back.size(), 1u);
    EXPECT_TRUE(back == targets);
    std::filesystem::remove_all(dir);
}

// Positions of ids packed, with gaps, far apart, unsorted or repeated (the last position counts);
// ids not listed are not found, below, between and above the listed ones.
TEST(KorpoIdPositions, FindsEveryListedIdAndNoOther)
{
    struct Case
    {
        const char* name;
        VId ids;
    };
    const Case cases[] = {
        {"packed", {5, 6, 7, 8}},    {"gaps", {5, 7, 8, 11}},    {"far apart", {5, 1000, 2000000, 4000000000u}},
        {"unsorted", {8, 5, 11, 7}}, {"repeated", {5, 7, 5, 8}}, {"repeated far apart", {4000000000u, 5, 4000000000u}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IdPositions positions(c.ids.size(), [&c](std::size_t i) { return c.ids[i]; });
        for (std::size_t i = 0; i < c.ids.size(); ++i) {
            const std::size_t last =
                c.ids.size() - 1 - std::size_t(std::find(c.ids.rbegin(), c.ids.rend(), c.ids[i]) - c.ids.rbegin());
            EXPECT_EQ(positions.find(c.ids[i]), std::int64_t(last)) << "id " << c.ids[i];
        }
        for (Id absent : {0u, 4u, 6u, 9u, 12u, 3000000000u}) {
            if (std::find(c.ids.begin(), c.ids.end(), absent) == c.ids.end()) {
                EXPECT_EQ(positions.find(absent), IdPositions::npos) << "id " << absent;
            }
        }
    }
    EXPECT_EQ(IdPositions().find(5), IdPositions::npos);
}
