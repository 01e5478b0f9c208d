#pragma once

// The sample model seen from the front in a QML host, with the helpers the picking tests share:
// window pixels of world points, the front-most node of an entity, and mouse input sent to the
// item as Qt delivers it (rows going down).

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>

#include <QMouseEvent>
#include <QWheelEvent>

#include <vtkCell.h>
#include <vtkMapper.h>
#include <vtkRenderer.h>
#include <vtkSphereSource.h>
#include <vtkUnstructuredGrid.h>

#include "SampleScene.h"

namespace displaytest {

class PickScene : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host = std::make_unique<ViewHost>();
        addSampleModel(host->display, sampleModel());
        host->display.SetCamera(3); // from the front
        host->refresh(true);
        host->frame();
        // The model's meshes, and so their selection arrays, outlive each test's view.
        host->display.DeselectAllCells();
        host->display.deselectAllPoints();
        host->refresh();
        host->frame();
    }
    morva::VtkDisplay& display() { return host->display; }
    morva::VtkDisplayActor* actor(const std::string& name) { return (*display().GetDisplayActors())[name]; }

    // Window pixel (y up) of a world point.
    std::array<int, 2> toWindow(const double* world)
    {
        vtkRenderer* r = host->mainRenderer();
        r->SetWorldPoint(world[0], world[1], world[2], 1.0);
        r->WorldToDisplay();
        const double* d = r->GetDisplayPoint();
        return {int(std::lround(d[0])), int(std::lround(d[1]))};
    }
    // The front-most node of an entity near its middle height, and its window pixel.
    vtkIdType frontNode(const std::string& entity, std::array<int, 2>& pixel)
    {
        vtkUnstructuredGrid* mesh = sampleModel().fem().getFEModelVTK()->getEntity(entity);
        // The entity's own extent (its grid holds every point of the model).
        double bounds[6] = {1e300, -1e300, 1e300, -1e300, 1e300, -1e300};
        for (vtkIdType c = 0; c < mesh->GetNumberOfCells(); ++c) {
            double cb[6];
            mesh->GetCell(c)->GetBounds(cb);
            for (int k = 0; k < 3; ++k) {
                bounds[2 * k] = std::min(bounds[2 * k], cb[2 * k]);
                bounds[2 * k + 1] = std::max(bounds[2 * k + 1], cb[2 * k + 1]);
            }
        }
        const double midZ = (bounds[4] + bounds[5]) / 2, midY = (bounds[2] + bounds[3]) / 2;
        vtkIdType best = -1;
        double bestScore = -1e300;
        for (vtkIdType c = 0; c < mesh->GetNumberOfCells(); ++c)
            for (vtkIdType k = 0; k < mesh->GetCell(c)->GetNumberOfPoints(); ++k) {
                const vtkIdType id = mesh->GetCell(c)->GetPointId(k);
                const double* p = mesh->GetPoint(id);
                const double score = p[0] - std::abs(p[2] - midZ) - std::abs(p[1] - midY);
                if (score > bestScore) {
                    bestScore = score;
                    best = id;
                }
            }
        pixel = toWindow(mesh->GetPoint(best));
        return best;
    }
    void target(int pickType)
    {
        display().SetPickingType(pickType);
        host->frame(); // the capture pass runs on this frame
    }

    // A landmark sphere on a node of the model, in landmark-drag mode; its source gives its centre.
    vtkSmartPointer<morva::VtkDisplayActor> addDraggableLandmark(vtkIdType node, vtkSphereSource*& source)
    {
        double p[3];
        sampleModel().fem().getFEModelVTK()->getVTKMesh()->GetPoint(node, p);
        auto sphere = display().highlighters.point(p[0], p[1], p[2], 6.0, 0, 0, 1);
        display().AddActor(sphere, "L#Sternum", false, morva::LANDMARKS, true, false);
        display().ActivateDisplayMode(morva::LANDMARKS);
        target(9);
        host->refresh();
        source = vtkSphereSource::SafeDownCast(sphere->GetMapper()->GetInputAlgorithm());
        return sphere;
    }
    static std::array<double, 3> centreOf(vtkSphereSource* source)
    {
        std::array<double, 3> c;
        source->GetCenter(c.data());
        return c;
    }

    // A mouse event at window pixel (x, y up), delivered to the item with rows going down.
    void mouse(QEvent::Type type, Qt::MouseButton button, int x, int y, Qt::MouseButtons held,
               Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        QMouseEvent e(type, QPointF(x, host->item->height() - 1 - y), button, held, keys);
        QCoreApplication::sendEvent(host->item, &e);
    }
    // A left-button drag from one pixel to another through a few moves, released there.
    void leftDrag(std::array<int, 2> from, std::array<int, 2> to, Qt::KeyboardModifiers keys = Qt::NoModifier,
                  bool release = true)
    {
        mouse(QEvent::MouseButtonPress, Qt::LeftButton, from[0], from[1], Qt::LeftButton, keys);
        for (int step = 1; step <= 3; ++step)
            mouse(QEvent::MouseMove, Qt::NoButton, from[0] + (to[0] - from[0]) * step / 3,
                  from[1] + (to[1] - from[1]) * step / 3, Qt::LeftButton, keys);
        if (release)
            mouse(QEvent::MouseButtonRelease, Qt::LeftButton, to[0], to[1], Qt::NoButton, keys);
    }
    // The wheel turned one notch, forward (away from the user) or backward.
    void wheel(bool forward)
    {
        const QPointF centre(host->item->width() / 2, host->item->height() / 2);
        QWheelEvent e(centre, centre, QPoint(), QPoint(0, forward ? 120 : -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(host->item, &e);
    }

    std::unique_ptr<ViewHost> host;
};

} // namespace displaytest
