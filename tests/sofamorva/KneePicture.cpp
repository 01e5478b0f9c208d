/*
 * Draws a leg twice in one off-screen window, from the stored coordinates on the left and from the
 * model's current nodes on the right, and saves the result as a PNG. The faces come from the
 * model, while a Position callback decides which coordinates a node id gets, so both halves show
 * the same connectivity in two states. The slice is picked once on the stored coordinates and then
 * followed to wherever its nodes went. The stored map must hold the nodes that are drawn or
 * measured, because it is read with at(), which throws on a missing id.
 */
#include "KneePicture.h"

#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkCellArray.h>
#include <vtkCoordinate.h>
#include <vtkNew.h>
#include <vtkPNGWriter.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkTextActor.h>
#include <vtkTextProperty.h>
#include <vtkWindowToImageFilter.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

using namespace morva;

namespace {

using Faces = std::vector<korpo::VId>;
using Position = std::function<Eigen::Vector3d(korpo::Id)>;

// Renumbers model node ids to consecutive VTK points in the order they are met, so neighbouring
// faces share points. Faces {7, 9, 12, 11} and {9, 20, 21, 12} become cells {0, 1, 2, 3} and {1,
// 4, 5, 2}, with six points in all.
vtkSmartPointer<vtkActor> actor(const Faces& faces, const Position& at, double r, double g, double b, double opacity,
                                bool edges)
{
    vtkNew<vtkPoints> points;
    vtkNew<vtkCellArray> polys;
    std::map<korpo::Id, vtkIdType> index;
    for (const auto& f : faces) {
        std::vector<vtkIdType> ids;
        for (korpo::Id n : f) {
            auto it = index.find(n);
            if (it == index.end()) {
                const Eigen::Vector3d p = at(n);
                // The callback runs once per distinct node, and the iterator from emplace spares a
                // second lookup.
                it = index.emplace(n, points->InsertNextPoint(p.x(), p.y(), p.z())).first;
            }
            ids.push_back(it->second);
        }
        polys->InsertNextCell(vtkIdType(ids.size()), ids.data());
    }
    vtkNew<vtkPolyData> poly;
    poly->SetPoints(points);
    poly->SetPolys(polys);
    vtkNew<vtkPolyDataMapper> mapper;
    mapper->SetInputData(poly);
    auto a = vtkSmartPointer<vtkActor>::New();
    a->SetMapper(mapper);
    a->GetProperty()->SetColor(r, g, b);
    a->GetProperty()->SetOpacity(opacity);
    if (edges) {
        a->GetProperty()->EdgeVisibilityOn();
        a->GetProperty()->SetEdgeColor(0.25, 0.1, 0.1);
    }
    return a;
}

Faces envelope(const korpo::HumanBodyModel& m, const std::string& entity)
{
    return m.metadata().entity(entity).getEnvelopElements(m.fem());
}

// Faces of the soft-tissue hexahedra lying in the sagittal grid plane nearest the limb's middle.
Faces sagittalSlice(const korpo::HumanBodyModel& m, const std::string& flesh,
                    const std::map<korpo::Id, Eigen::Vector3d>& rest)
{
    // The bounds start inverted so that the first node replaces both.
    double lo = 1e300, hi = -1e300;
    for (korpo::Id n : m.metadata().entity(flesh).getNodeIdVec(m.fem())) {
        lo = std::min(lo, rest.at(n).y());
        hi = std::max(hi, rest.at(n).y());
    }
    // The plane is a real node's y, not the midpoint itself, which may fall between two grid
    // layers and match no face. With layers at y = 60, 90 and 125 the midpoint is 92.5 and the
    // plane becomes 90. On a tie the first node met wins.
    double plane = 0, best = 1e300;
    for (korpo::Id n : m.metadata().entity(flesh).getNodeIdVec(m.fem()))
        if (std::fabs(rest.at(n).y() - (lo + hi) / 2) < best) {
            best = std::fabs(rest.at(n).y() - (lo + hi) / 2);
            plane = rest.at(n).y();
        }
    // Local corner numbers of a hexahedron's six faces: the two opposite ends, then the four sides
    // joining them.
    static const int quads[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    Faces out;
    for (korpo::Id g : m.metadata().entity(flesh).get_groupElement3D())
        for (korpo::Id e : m.fem().getGroupElements3D(g)) {
            const korpo::VId& v = m.fem().getElement3D(e).get();
            // The face table uses corners 0 to 7, so solids with another node count are left out.
            if (v.size() != 8)
                continue;
            for (const auto& q : quads) {
                bool inPlane = true;
                // A face counts when all four corners lie on the plane at rest. Two solids meeting
                // at the plane both contribute their common face.
                for (int k : q)
                    inPlane = inPlane && std::fabs(rest.at(v[std::size_t(k)]).y() - plane) < 1e-6;
                if (inPlane)
                    out.push_back(
                        {v[std::size_t(q[0])], v[std::size_t(q[1])], v[std::size_t(q[2])], v[std::size_t(q[3])]});
            }
        }
    return out;
}

// Centre (x, z) and half height of what a view shows.
struct Frame
{
    double x, z, half;
};

// Each view calls this with its own `at`, so the moving framings recentre per half, while the rest
// framing gives both halves the same window.
Frame frameOf(const korpo::HumanBodyModel& m, const std::string& side, const std::string& skin,
              const std::map<korpo::Id, Eigen::Vector3d>& rest, const Position& at, KneeFraming framing)
{
    // Fixed model coordinates: z from 150 to 910 is visible in both halves, so a displacement
    // shows as one.
    if (framing == KneeFraming::KneeAtRest)
        return {-20, 530, 380};
    if (framing == KneeFraming::KneeCloseUp) {
        // the knee: the femur's lowest nodes at rest, wherever they are now
        const korpo::VId femur = m.metadata().entity(side + "_femur").getNodeIdVec(m.fem());
        // The lowest nodes are selected on rest heights, even for the view after positioning, so
        // both views centre on the same part of the bone.
        double low = 1e300;
        for (korpo::Id n : femur)
            low = std::min(low, rest.at(n).z());
        Eigen::Vector3d c = Eigen::Vector3d::Zero();
        int count = 0;
        for (korpo::Id n : femur)
            if (rest.at(n).z() < low + 1e-6) {
                c += at(n);
                ++count;
            }
        // The maximum avoids dividing by zero when the femur has no nodes.
        c /= std::max(count, 1);
        return {c.x(), c.z(), 170};
    }
    Eigen::Vector3d lo = Eigen::Vector3d::Constant(1e300), hi = Eigen::Vector3d::Constant(-1e300);
    for (korpo::Id n : m.metadata().entity(skin).getNodeIdVec(m.fem())) {
        lo = lo.cwiseMin(at(n));
        hi = hi.cwiseMax(at(n));
    }
    // The factor 0.55 leaves a tenth of the larger extent as margin, plus 20 on either side: an
    // extent of 800 gives a half height of 460.
    return {(lo.x() + hi.x()) / 2, (lo.z() + hi.z()) / 2, 0.55 * std::max(hi.x() - lo.x(), hi.z() - lo.z()) + 20};
}

} // namespace

// `side` is expected to be "Left" or "Right", since it is used unchanged as the prefix of the bone
// names.
void writeKneePicture(const std::string& file, const korpo::HumanBodyModel& model,
                      const std::map<korpo::Id, Eigen::Vector3d>& before, const std::string& side,
                      const std::string& afterTitle, KneeFraming framing)
{
    const std::string lower = side == "Left" ? "left" : "right";
    const std::string flesh = "Flesh_of_" + lower + "_lower_limb";
    const Faces slice = sagittalSlice(model, flesh, before);
    vtkNew<vtkRenderWindow> window;
    window->SetOffScreenRendering(1);
    window->SetSize(1200, 800);
    const std::string titles[2] = {"before", afterTitle};
    for (int view = 0; view < 2; ++view) {
        // Captures `view` by reference, so it must not be kept beyond this pass of the loop.
        const Position at = [&](korpo::Id n) { return view == 0 ? before.at(n) : model.fem().getNode(n).get(); };
        vtkNew<vtkRenderer> renderer;
        renderer->SetViewport(0.5 * view, 0, 0.5 * (view + 1), 1);
        renderer->SetBackground(1, 1, 1);
        for (const char* bone : {"_femur", "_tibia", "_fibula"})
            renderer->AddActor(actor(envelope(model, side + bone), at, 0.93, 0.87, 0.7, 1.0, false));
        renderer->AddActor(actor(slice, at, 0.95, 0.6, 0.55, 1.0, true));
        if (framing != KneeFraming::KneeCloseUp)
            renderer->AddActor(
                actor(envelope(model, "Skin_of_" + lower + "_lower_limb"), at, 0.6, 0.7, 0.9, 0.2, false));
        vtkNew<vtkTextActor> text;
        text->SetInput(titles[view].c_str());
        text->GetTextProperty()->SetColor(0, 0, 0);
        text->GetTextProperty()->SetFontSize(22);
        // Makes the title position a fraction of its own half, not of the whole window.
        text->GetPositionCoordinate()->SetCoordinateSystemToNormalizedViewport();
        text->SetPosition(0.04, 0.03);
        renderer->AddActor2D(text);
        vtkCamera* camera = renderer->GetActiveCamera();
        // The camera stands on the outer side of the leg: towards +y for the left, towards -y for
        // the right.
        const double y = side == "Left" ? 1.0 : -1.0;
        const Frame f = frameOf(model, side, "Skin_of_" + lower + "_lower_limb", before, at, framing);
        camera->SetFocalPoint(f.x, 92.5 * y, f.z);
        camera->SetPosition(f.x, 92.5 * y + 2000 * y, f.z);
        camera->SetViewUp(0, 0, 1);
        // In parallel projection the distance of 2000 does not affect the size; the scale below,
        // half the visible height, sets it.
        camera->SetParallelProjection(1);
        camera->SetParallelScale(f.half);
        // Needs the actors and the final camera position, otherwise geometry could fall outside
        // the near and far planes.
        renderer->ResetCameraClippingRange();
        window->AddRenderer(renderer);
    }
    window->Render();
    vtkNew<vtkWindowToImageFilter> image;
    image->SetInput(window);
    image->Update();
    // The PNG writer does not create missing folders.
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    vtkNew<vtkPNGWriter> writer;
    writer->SetFileName(file.c_str());
    writer->SetInputConnection(image->GetOutputPort());
    writer->Write();
}
