#include <gtest/gtest.h>

#include <vtkBitArray.h>
#include <vtkCell.h>
#include <vtkCellData.h>
#include <vtkIdTypeArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkUnstructuredGrid.h>

#include "korpo/FEModelVTK.h"
#include "korpo/HumanBodyModel.h"

using namespace morva::korpo;

namespace {
// A brick (nodes 10..17) coated by a skin quad on its top face and a beam.
void buildModel(HumanBodyModel& m)
{
    FEModel& fem = m.fem();
    Id id = 10;
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                fem.getNodes().add(std::make_shared<Node>(id++, x, y, z));
    fem.set(std::make_shared<Element3D>(100, ELT_HEXA, VId{10, 11, 13, 12, 14, 15, 17, 16}));
    fem.set(std::make_shared<Element2D>(200, ELT_QUAD, VId{14, 15, 17, 16}));
    fem.set(std::make_shared<Element1D>(300, ELT_BAR, VId{10, 17}));
    fem.set(std::make_shared<GroupElements3D>(1, "bone", VId{100}));
    fem.set(std::make_shared<GroupElements2D>(2, "skin", VId{200}));
    fem.set(std::make_shared<GroupElements1D>(3, "lig", VId{300}));
    Entity bone("Left_femur");
    bone.addGroupElement3D(1);
    Entity skin("Skin_of_left_lower_limb");
    skin.addGroupElement2D(2);
    m.metadata().addEntity(bone);
    m.metadata().addEntity(skin);
    GenericMetadata lig("Knee_ligaments");
    lig.addGroupElement1D(3);
    m.metadata().addGenericmetadata(lig);
    Landmark a("Lateral_epicondyle_of_left_femur");
    a.setNodes({11});
    Landmark b("Head_center_of_left_femur", Landmark::BARYCENTER);
    b.setNodes({14, 15, 16, 17});
    m.metadata().addLandmark(a);
    m.metadata().addLandmark(b);
}
} // namespace

TEST(KorpoVTK, FullMeshEntityMeshesAndSkin)
{
    HumanBodyModel m;
    buildModel(m);
    FEModelVTK* vtk = m.fem().getFEModelVTK();
    vtkUnstructuredGrid* mesh = vtk->getVTKMesh();
    ASSERT_EQ(mesh->GetNumberOfPoints(), 8);
    ASSERT_EQ(mesh->GetNumberOfCells(), 3);
    auto* nid = vtkIdTypeArray::SafeDownCast(mesh->GetPointData()->GetArray("nid"));
    auto* eid = vtkIdTypeArray::SafeDownCast(mesh->GetCellData()->GetArray("eid"));
    ASSERT_TRUE(nid && eid);
    EXPECT_EQ(nid->GetValue(7), 17);
    EXPECT_EQ(eid->GetValue(0), 300); // 1D, then 2D, then 3D
    EXPECT_EQ(eid->GetValue(2), 100);
    EXPECT_EQ(mesh->GetCellType(2), VTK_HEXAHEDRON);

    vtk->setMeshAsEntities(m.metadata().entities(), m.fem(), false);
    vtkUnstructuredGrid* bone = vtk->getEntity("Left_femur");
    ASSERT_NE(bone, nullptr);
    EXPECT_EQ(bone->GetPoints(), mesh->GetPoints()); // indexes the full mesh's points
    EXPECT_EQ(bone->GetNumberOfCells(), 1);
    auto* orig = vtkIdTypeArray::SafeDownCast(bone->GetCellData()->GetArray("vtkOriginalCellIds"));
    ASSERT_NE(orig, nullptr);
    EXPECT_EQ(orig->GetValue(0), 2);
    EXPECT_EQ(vtk->getEntity("Sacrum"), nullptr);
    vtk->setMeshAsGenericMetadatas(m.metadata().genericmetadatas(), m.fem(), false);
    ASSERT_NE(vtk->getGenericMetadata("Knee_ligaments"), nullptr);
    EXPECT_EQ(vtk->getGenericMetadata("Knee_ligaments")->GetCellType(0), VTK_LINE);

    // an edited entity gets a mesh of its new groups; keepExisting returns the mesh as built
    Entity edited = m.metadata().entity("Left_femur");
    edited.addGroupElement2D(2);
    EXPECT_EQ(vtk->addEntityMesh(edited, m.fem(), true)->GetNumberOfCells(), 1);
    EXPECT_EQ(vtk->addEntityMesh(edited, m.fem(), false)->GetNumberOfCells(), 2);
    vtk->setMeshAsEntities(m.metadata().entities(), m.fem(), false);
    bone = vtk->getEntity("Left_femur");

    vtkPolyData* skin = vtk->getSkin(false, m.metadata().entities(), m.fem());
    EXPECT_EQ(skin->GetNumberOfPolys(), 1);
    EXPECT_EQ(vtk->getSkin(false, m.metadata().entities(), m.fem()), skin);
    auto* skinNid = vtkIdTypeArray::SafeDownCast(skin->GetPointData()->GetArray("nid"));
    ASSERT_NE(skinNid, nullptr);
    EXPECT_EQ(skinNid->GetValue(0), 14);

    // moving nodes moves every mesh, without new objects
    m.fem().getNode(14).setCoord(0, 0, 5);
    m.fem().updateVTKRepresentation();
    EXPECT_EQ(vtk->getVTKMesh(), mesh);
    EXPECT_EQ(mesh->GetPoint(4)[2], 5.0);
    EXPECT_EQ(bone->GetPoint(4)[2], 5.0);
    EXPECT_EQ(skin->GetPoint(0)[2], 5.0);
}

TEST(KorpoVTK, LandmarkMeshesAndActivation)
{
    HumanBodyModel m;
    buildModel(m);
    FEModelVTK* vtk = m.fem().getFEModelVTK();
    vtk->setModelLandmarks(m.metadata().landmarks(), m.fem(), false);
    vtkPolyData* lm = vtk->getLandmarkMesh();
    ASSERT_EQ(lm->GetNumberOfPoints(), 2);
    // name order: Head_center... first, at the top face's centre
    EXPECT_DOUBLE_EQ(lm->GetPoint(0)[0], 0.5);
    EXPECT_DOUBLE_EQ(lm->GetPoint(0)[2], 1.0);
    auto* active = vtkBitArray::SafeDownCast(vtk->getVTKMesh()->GetPointData()->GetArray("ActiveLandmarks"));
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->GetValue(1), 1); // node 11
    EXPECT_EQ(active->GetValue(0), 0);
    vtk->deactivateLandmarkPoints("Lateral_epicondyle_of_left_femur");
    EXPECT_EQ(active->GetValue(1), 0);
    // picking a glyph finds its landmarks, and a landmark its points
    EXPECT_EQ(vtk->getLandmarkAssociatedWithPoint(1), std::vector<std::string>{"Lateral_epicondyle_of_left_femur"});
    EXPECT_TRUE(vtk->getLandmarkAssociatedWithPoint(0).empty());
    ASSERT_NE(vtk->getLandmarkPoints("Head_center_of_left_femur"), nullptr);
    EXPECT_EQ(*vtk->getLandmarkPoints("Head_center_of_left_femur"), (std::vector<unsigned>{4, 5, 6, 7}));
    EXPECT_EQ(vtk->getLandmarkPoints("Sellion"), nullptr);
    auto* activePos = vtkBitArray::SafeDownCast(lm->GetPointData()->GetArray("ActiveLandmarks"));
    ASSERT_NE(activePos, nullptr);
    vtk->deactivateMeshLandmarkPositions("Head_center_of_left_femur");
    EXPECT_EQ(activePos->GetValue(0), 0);
    vtk->activateLandmarkPositions("Head_center_of_left_femur");
    EXPECT_EQ(activePos->GetValue(0), 1);

    m.fem().getNode(14).setCoord(0, 0, 3);
    m.fem().updateVTKRepresentation();
    EXPECT_DOUBLE_EQ(lm->GetPoint(0)[2], 1.5);
}

TEST(KorpoVTK, TheRepresentationOutlivesClearAndReload)
{
    HumanBodyModel m;
    buildModel(m);
    FEModelVTK* vtk = m.fem().getFEModelVTK();
    vtkUnstructuredGrid* mesh = vtk->getVTKMesh();
    vtk->setMeshAsEntities(m.metadata().entities(), m.fem(), false);
    FEModel copy(m.fem());
    m.clear();
    EXPECT_EQ(m.fem().getFEModelVTK(), vtk); // views holding it stay valid
    EXPECT_EQ(mesh->GetNumberOfPoints(), 0);
    EXPECT_EQ(vtk->getEntity("Left_femur"), nullptr);
    m.fem() = copy;
    EXPECT_EQ(m.fem().getFEModelVTK(), vtk);
    EXPECT_EQ(vtk->getVTKMesh(), mesh);
    EXPECT_EQ(mesh->GetNumberOfPoints(), 8);
}

TEST(KorpoVTK, AddingAnEntityKeepsTheFullMeshMarks)
{
    // The metadata editor registers a new element group and builds the entity's mesh while the
    // view shows landmark marks and a selection on the full mesh: both must stay.
    HumanBodyModel m;
    buildModel(m);
    FEModelVTK* vtk = m.fem().getFEModelVTK();
    vtk->setModelLandmarks(m.metadata().landmarks(), m.fem(), false);
    EXPECT_EQ(vtk->getSkin(false, m.metadata().entities(), m.fem())->GetNumberOfPolys(), 1);
    vtkUnstructuredGrid* mesh = vtk->getVTKMesh();
    auto* selected = vtkBitArray::New();
    selected->SetName(FEModelVTK::selectedCellsName);
    selected->SetNumberOfTuples(mesh->GetNumberOfCells());
    for (vtkIdType c = 0; c < mesh->GetNumberOfCells(); ++c)
        selected->SetValue(c, c == 1);
    mesh->GetCellData()->AddArray(selected);
    selected->Delete();

    auto group = m.fem().get_GroupElements3DPtr();
    group->set({100});
    m.fem().set(group);
    Entity added("Skin_of_left_knee");
    added.set_groupElement3D({group->getId()});
    m.metadata().addEntity(added);
    EXPECT_EQ(vtk->addEntityMesh(m.metadata().entity("Skin_of_left_knee"), m.fem(), false)->GetNumberOfCells(), 1);

    EXPECT_EQ(vtk->getVTKMesh(), mesh);
    auto* active = vtkBitArray::SafeDownCast(mesh->GetPointData()->GetArray("ActiveLandmarks"));
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->GetValue(1), 1);
    auto* sel = vtkBitArray::SafeDownCast(mesh->GetCellData()->GetArray(FEModelVTK::selectedCellsName));
    ASSERT_NE(sel, nullptr);
    EXPECT_EQ(sel->GetValue(1), 1);
    // the skin follows the new group at once: the brick's six faces, the top one drawn once
    // although the skin quad of the other skin entity covers it too
    EXPECT_EQ(vtk->getSkin(false, m.metadata().entities(), m.fem())->GetNumberOfPolys(), 6);
}

TEST(KorpoVTK, MovedSphereLandmarkStaysAtItsCentre)
{
    // Five corners of the unit brick lie on its circumscribed sphere: the landmark is the
    // sphere's centre, not the corners' mean, before and after the nodes move.
    HumanBodyModel m;
    buildModel(m);
    Landmark s("Centre_of_left_femoral_head", Landmark::SPHERE);
    s.setNodes({10, 11, 12, 13, 14});
    m.metadata().addLandmark(s);
    FEModelVTK* vtk = m.fem().getFEModelVTK();
    vtk->setModelLandmarks(m.metadata().landmarks(), m.fem(), false);
    vtkPolyData* lm = vtk->getLandmarkMesh();
    ASSERT_EQ(lm->GetNumberOfPoints(), 3);
    const Eigen::Vector3d shift(10, -20, 30);
    for (auto& n : m.fem().getNodes())
        n->get() += shift;
    m.fem().updateVTKRepresentation();
    const Eigen::Vector3d expected = Eigen::Vector3d(0.5, 0.5, 0.5) + shift;
    EXPECT_TRUE(m.metadata().landmark(s.name()).position(m.fem()).isApprox(expected, 1e-12));
    const double* p = lm->GetPoint(0); // first in name order
    EXPECT_TRUE(Eigen::Vector3d(p[0], p[1], p[2]).isApprox(expected, 1e-12)) << p[0] << " " << p[1] << " " << p[2];
}

TEST(KorpoVTK, EntityMeshesWithoutAView)
{
    // A batch run (section cuts of the anthropometric model) asks for an entity's grid
    // without any view having built the entity meshes.
    HumanBodyModel m;
    buildModel(m);
    FEModelVTK* vtk = m.fem().getFEModelVTK();
    vtkUnstructuredGrid* skin = vtk->getEntity("Skin_of_left_lower_limb");
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->GetNumberOfCells(), 1);
    EXPECT_EQ(skin->GetCellType(0), VTK_QUAD);
    EXPECT_EQ(vtk->getEntity("Skin_of_left_lower_limb"), skin);
    EXPECT_EQ(vtk->getEntity("Sacrum"), nullptr);
    // a copy of the model is no body model: it has no entities to build from
    FEModel copy(m.fem());
    EXPECT_EQ(copy.getFEModelVTK()->getEntity("Left_femur"), nullptr);
}

TEST(KorpoVTK, SolidCellsFaceOutwards)
{
    // Every solid kind as VTK draws it: each face of the cell points away from its centre.
    HumanBodyModel m;
    FEModel& fem = m.fem();
    const double p[][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    for (Id i = 0; i < 8; ++i)
        fem.getNodes().add(std::make_shared<Node>(i + 1, p[i][0], p[i][1], p[i][2]));
    fem.set(std::make_shared<Element3D>(1, ELT_HEXA, VId{1, 2, 3, 4, 5, 6, 7, 8}));
    fem.set(std::make_shared<Element3D>(2, ELT_TETRA, VId{1, 2, 4, 5}));
    fem.set(std::make_shared<Element3D>(3, ELT_PENTA, VId{1, 2, 4, 5, 6, 8}));
    fem.set(std::make_shared<Element3D>(4, ELT_PYRA, VId{1, 2, 3, 4, 7}));
    vtkUnstructuredGrid* mesh = fem.getFEModelVTK()->getVTKMesh();
    ASSERT_EQ(mesh->GetNumberOfCells(), 4);
    for (vtkIdType c = 0; c < 4; ++c) {
        vtkCell* cell = mesh->GetCell(c);
        Eigen::Vector3d centre(0, 0, 0);
        for (vtkIdType k = 0; k < cell->GetNumberOfPoints(); ++k)
            centre += Eigen::Vector3d(mesh->GetPoint(cell->GetPointId(k)));
        centre /= double(cell->GetNumberOfPoints());
        for (int f = 0; f < cell->GetNumberOfFaces(); ++f) {
            vtkCell* face = cell->GetFace(f);
            const vtkIdType n = face->GetNumberOfPoints();
            Eigen::Vector3d normal(0, 0, 0), mid(0, 0, 0);
            for (vtkIdType k = 0; k < n; ++k) {
                const Eigen::Vector3d a(face->GetPoints()->GetPoint(k)), b(face->GetPoints()->GetPoint((k + 1) % n));
                normal += a.cross(b);
                mid += a / double(n);
            }
            EXPECT_GT(normal.dot(mid - centre), 0) << "cell type " << cell->GetCellType() << " face " << f;
        }
    }
}

// The cells hold the positions of their nodes in the node list, whether the ids are packed, have
// gaps or are far apart; an element naming a node the model lacks is refused by its id.
TEST(KorpoVTK, CellsIndexTheirNodesWhateverTheSpacingOfTheIds)
{
    for (Id spacing : {1u, 2u, 1000u}) {
        SCOPED_TRACE("ids " + std::to_string(spacing) + " apart");
        auto id = [spacing](Id i) { return 5 + spacing * i; };
        HumanBodyModel m;
        FEModel& fem = m.fem();
        for (Id i = 0; i < 8; ++i)
            fem.getNodes().add(std::make_shared<Node>(id(i), i & 1, (i >> 1) & 1, i >> 2));
        fem.set(std::make_shared<Element3D>(1, ELT_HEXA, VId{id(0), id(1), id(3), id(2), id(4), id(5), id(7), id(6)}));
        vtkUnstructuredGrid* mesh = fem.getFEModelVTK()->getVTKMesh();
        vtkIdType count = 0;
        const vtkIdType* points = nullptr;
        mesh->GetCellPoints(0, count, points);
        EXPECT_EQ(std::vector<vtkIdType>(points, points + count), (std::vector<vtkIdType>{0, 1, 3, 2, 4, 5, 7, 6}));

        for (Id missing : {Id(4), id(8), id(7) - 1}) {
            if (missing == id(6))
                continue; // no gap between packed ids
            fem.set(std::make_shared<Element3D>(2, ELT_TETRA, VId{id(0), id(1), id(2), missing}));
            try {
                fem.getFEModelVTK()->getVTKMesh();
                ADD_FAILURE() << "node " << missing << " accepted";
            } catch (const std::out_of_range& e) {
                EXPECT_NE(std::string(e.what()).find(std::to_string(missing)), std::string::npos) << e.what();
            }
        }
    }
}
