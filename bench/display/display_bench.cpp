// The 3D view's overhead over bare VTK on the large sample model (run under Xvfb by hand):
//   xvfb-run -a -s "-screen 0 1280x1024x24" display_bench [folder] [nodes] [frames]
// (defaults: /tmp/korpo-bench, 1000000, 30). Both sides show the same full mesh through a surface
// filter in an 800x800 picture and read every picture back (Qt Quick's grab, VTK's pixel read),
// turning the camera 3 degrees between frames.
//   load:  from handing the mesh over to the first picture read back;
//   frame: mean time of one turn, render and read-back.
// Then, without a window, the selection tools on the same mesh: selection boxes of every node
// (clustering and boxes), one blanking level of the front half of the elements, and unblanking.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QGuiApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSurfaceFormat>
#include <QtQml>

#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkDataSetSurfaceFilter.h>
#include <vtkPolyDataMapper.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>
#include <vtkUnsignedCharArray.h>
#include <vtkUnstructuredGrid.h>

#include "display/QVTKFrameBufferObjectItem.h"
#include "display/VtkDisplay.h"
#include "display/VtkDisplayActor.h"
#include "korpo/vtkSelectionTools.h"
#include <vtkBitArray.h>
#include "korpo/FEModelVTK.h"
#include "korpo/HumanBodyModel.h"

using namespace morva;
namespace fs = std::filesystem;

namespace {

// The Qt view, the bare window and the pixel reads all take their size from this value, so the two
// sides still draw pictures of one size if it changes.
constexpr int side = 800;

double since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Figures
{
    // Both are in seconds; main multiplies frame by 1000 for its table.
    double load = 0, frame = 0;
    long visible = 0; // non-background pixels of the last picture: both sides must show the model
};

// Measures the display side: a QML item hosts the VTK picture, VtkDisplay draws into it, and each
// grabWindow both renders and reads back. It needs the QGuiApplication and the VtkView
// registration that main sets up first.
Figures morvaView(vtkUnstructuredGrid* mesh, int frames)
{
    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    QQmlComponent component(view.engine());
    // The objectName here is what findChild looks for below, so the two strings must stay equal.
    component.setData("import QtQuick 2.0\nimport MorvaBench 1.0\n"
                      "Item { VtkView { objectName: \"vtk\"; anchors.fill: parent } }",
                      QUrl());
    view.setContent(QUrl(), &component, component.create());
    view.resize(side, side);
    view.show();
    QElapsedTimer clock;
    clock.start();
    // Events are pumped by hand because no event loop runs here; the wait ends once the window is
    // exposed, or after 10 seconds at the latest.
    while (!view.isExposed() && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    auto* item = view.rootObject()->findChild<QVTKFrameBufferObjectItem*>("vtk");
    VtkDisplay display;
    display.setFrameBuffer(item);
    view.grabWindow(); // the item's renderer exists from the first frame on

    Figures f;
    // The clock starts after the first grab, so creating the window and its first frame is not
    // charged to load. The bare side likewise renders once before its clock starts.
    auto t0 = std::chrono::steady_clock::now();
    display.AddVtkPointSet(mesh, "full_mesh", true, FULL_MODEL, true, true);
    display.SetDisplayMode(FULL_MODEL);
    display.SetCamera(3);
    display.Refresh(true);
    QImage image = view.grabWindow();
    f.load = since(t0);
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        display.GetCamera()->Azimuth(3);
        display.Render();
        image = view.grabWindow();
    }
    f.frame = since(t0) / frames;
    // The mask drops alpha and keeps the 24 colour bits: 0xff000000 (opaque black) adds 0,
    // 0xff000001 adds 1. The count runs after the timing, on the last picture only.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            f.visible += (image.pixel(x, y) & 0xffffff) != 0;
    // The actors are removed and one more frame is drawn while the view, the item and the display
    // all exist. Locals go in reverse order, so display is destroyed before view.
    display.RemoveAllActors();
    display.Refresh();
    view.grabWindow();
    return f;
}

// The baseline: the same mesh through a hand-built pipeline of surface filter, mapper and actor,
// with the same turn, render and read-back per frame as in morvaView.
Figures bareVtk(vtkUnstructuredGrid* mesh, int frames)
{
    Figures f;
    auto window = vtkSmartPointer<vtkRenderWindow>::New();
    window->SetSize(side, side);
    auto renderer = vtkSmartPointer<vtkRenderer>::New();
    window->AddRenderer(renderer);
    renderer->GetActiveCamera()->ParallelProjectionOn();
    window->Render();

    auto t0 = std::chrono::steady_clock::now();
    auto surface = vtkSmartPointer<vtkDataSetSurfaceFilter>::New();
    // Passing the original cell and point ids through makes the filter fill two more arrays, and
    // that work is part of load.
    surface->PassThroughCellIdsOn();
    surface->PassThroughPointIdsOn();
    surface->SetInputData(mesh);
    auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    mapper->SetInputConnection(surface->GetOutputPort());
    auto actor = vtkSmartPointer<vtkActor>::New();
    actor->SetMapper(mapper);
    renderer->AddActor(actor);
    vtkCamera* camera = renderer->GetActiveCamera();
    // Only the direction matters here, a look along the x axis with z up: ResetCamera then moves
    // the camera along that line until the whole model fits.
    camera->SetFocalPoint(0, 0, 0);
    camera->SetPosition(1, 0, 0);
    camera->SetViewUp(0, 0, 1);
    renderer->ResetCamera();
    window->Render();
    auto pixels = vtkSmartPointer<vtkUnsignedCharArray>::New();
    // The corner coordinates are inclusive, hence side - 1. The same array is filled again for
    // every frame.
    window->GetPixelData(0, 0, side - 1, side - 1, 0, pixels);
    f.load = since(t0);
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        // At 3 degrees a frame, the default 30 frames turn the camera by 90 degrees in total.
        camera->Azimuth(3);
        window->Render();
        window->GetPixelData(0, 0, side - 1, side - 1, 0, pixels);
    }
    f.frame = since(t0) / frames;
    // Each tuple holds red, green and blue, so pixel 2 is values 6, 7 and 8. A pixel adds 1 as
    // soon as one of them is not zero.
    for (vtkIdType i = 0; i < pixels->GetNumberOfTuples(); ++i)
        f.visible += pixels->GetValue(3 * i) || pixels->GetValue(3 * i + 1) || pixels->GetValue(3 * i + 2);
    return f;
}

// Times the selection tools one after another on a single display. The order matters: blanking
// works on the elements the plane has just selected, and unblanking on the level that blanking
// made.
void selectionFigures(vtkUnstructuredGrid* mesh)
{
    VtkDisplay display;
    display.SetDisplayMode(FULL_MODEL);
    display.AddVtkPointSet(mesh, "full_mesh", true, FULL_MODEL, true, true);
    display.UpdateActor("full_mesh");
    // The selection is written straight into the mesh's point array, one entry per node, before
    // the clock starts, so the boxes figure leaves out the selecting.
    vtkBitArray* points = korpo::vtkSelectionTools::ObtainSelectionArrayPoints(mesh, false);
    for (vtkIdType i = 0; i < points->GetNumberOfTuples(); ++i)
        points->SetValue(i, 1);
    display.UpdateActor("full_mesh");
    auto t0 = std::chrono::steady_clock::now();
    display.BuildBoxesBySelPoints();
    const double boxes = since(t0);
    std::printf("selection boxes of %lld selected nodes: %.3f s, %zu boxes\n",
                static_cast<long long>(mesh->GetNumberOfPoints()), boxes,
                display.highlighters.GetSelectionBoxes()->size());

    double bounds[6];
    mesh->GetBounds(bounds);
    t0 = std::chrono::steady_clock::now();
    // The plane passes through the middle of the x range with its normal along x: bounds of -0.2
    // and 0.6 put it at x = 0.2. With that normal, the zeros given for y and z do not move it.
    display.SelectElementsByPlane((bounds[0] + bounds[1]) / 2, 0, 0, 1, 0, 0, true);
    const double plane = since(t0);
    VtkDisplayActor* actor = (*display.GetDisplayActors())["full_mesh"];
    // Read between two timed parts, while the selection still stands and before blanking uses it.
    const int selected = actor->GetNoSelectedCells();
    t0 = std::chrono::steady_clock::now();
    display.BlankSelectedElements();
    const double blank = since(t0);
    const vtkIdType left = (*display.GetDisplayActors())["full_mesh"]->GetOriginalDataSet()->GetNumberOfCells();
    t0 = std::chrono::steady_clock::now();
    display.Unblank(false);
    const double unblank = since(t0);
    std::printf("plane selection: %.3f s (%d of %lld elements); one blanking level: %.3f s (%lld left); "
                "unblank: %.3f s\n",
                plane, selected, static_cast<long long>(mesh->GetNumberOfCells()), blank, static_cast<long long>(left),
                unblank);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string dir = argc > 1 ? argv[1] : "/tmp/korpo-bench";
    const long nodes = argc > 2 ? std::atol(argv[2]) : 1000000;
    const int frames = argc > 3 ? std::atoi(argv[3]) : 30;
    fs::create_directories(dir);
    const std::string rules = dir + "/sample.mmr";
    // An existing sample is reused as it is, so the nodes argument counts only when the folder has
    // no sample.mmr yet.
    if (!fs::exists(rules)) {
        // The generator is found relative to the path the program was started with:
        // bin/display_bench leads to bin/../share/korpo.
        const std::string share = (fs::path(argv[0]).parent_path() / ".." / "share" / "korpo").string();
        const std::string cmd =
            "/usr/bin/python3 " + share + "/make_sample_model.py --out " + dir + " --nodes " + std::to_string(nodes);
        std::printf("generating: %s\n", cmd.c_str());
        if (std::system(cmd.c_str()) != 0)
            return 1;
    }

    // The default format has to be set before the application and its windows exist, as contexts
    // created later take their settings from it.
    QSurfaceFormat format;
    format.setVersion(3, 2);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    format.setAlphaBufferSize(8);
    QSurfaceFormat::setDefaultFormat(format);
    qmlRegisterType<QVTKFrameBufferObjectItem>("MorvaBench", 1, 0, "VtkView");
    auto* app = new QGuiApplication(argc, argv); // never destroyed: Qt's statics may be gone at exit
    (void)app;

    korpo::HumanBodyModel model;
    model.initSource(rules);
    model.applySource();
    // The mesh is reached through model, which must outlive every use of this pointer; it stays in
    // scope until main returns.
    vtkUnstructuredGrid* mesh = model.fem().getFEModelVTK()->getVTKMesh();
    std::printf("model: %lld points, %lld cells; %dx%d pixels, %d frames\n",
                static_cast<long long>(mesh->GetNumberOfPoints()), static_cast<long long>(mesh->GetNumberOfCells()),
                side, side, frames);

    const Figures bare = bareVtk(mesh, frames);
    const Figures ours = morvaView(mesh, frames);
    std::printf("%-28s %10s %10s %12s\n", "", "load (s)", "frame (ms)", "model pixels");
    std::printf("%-28s %10.3f %10.2f %12ld\n", "bare vtkRenderWindow", bare.load, bare.frame * 1e3, bare.visible);
    std::printf("%-28s %10.3f %10.2f %12ld\n", "VtkDisplay in Qt Quick item", ours.load, ours.frame * 1e3,
                ours.visible);
    // A ratio above 1 means the display is slower than bare VTK: 0.015 s against 0.010 s a frame
    // prints 1.50.
    std::printf("ratio ours / bare: load %.2f, frame %.2f\n", ours.load / bare.load, ours.frame / bare.frame);
    selectionFigures(mesh);
    return 0;
}
