/*
 * Carries a scene from the thread that builds it to the thread that draws it, and fills the pick
 * buffers on the way. SetPendingScene stores the props, Render asks Qt Quick for a frame, and
 * RenderPass then installs the props, recaptures the pick buffers if they are stale, and draws.
 * RenderPass holds drawMutex throughout and takes sceneMutex and later pickMutex inside it, so
 * code holding either of those must not wait for drawMutex.
 */
#include "display/vtkInternalOpenGLRenderWindow.h"

#include <algorithm>

#include <QMetaObject>
#include <QQuickFramebufferObject>

#include <vtkActor.h>
#include <vtkActorCollection.h>
#include <vtkCamera.h>
#include <vtkDataObject.h>
#include <vtkHardwareSelector.h>
#include <vtkObjectFactory.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>

#include "core/Log.h"

namespace morva {

vtkStandardNewMacro(vtkInternalOpenGLRenderWindow);

vtkInternalOpenGLRenderWindow::vtkInternalOpenGLRenderWindow()
    : hardwareSelector(vtkSmartPointer<vtkHardwareSelector>::New())
{
    // Qt Quick owns the context: VTK draws into its own buffer and blits into the framebuffer
    // that Qt Quick has bound for the item.
    SetOwnContext(false);
    // The generic window has no platform layer to ask about the context, so the answers are
    // supplied by hand. With ReadyForRendering false the base class would skip its Render.
    SetIsCurrent(true);
    SetIsDirect(1);
    SetSupportsOpenGL(1);
    SetReadyForRendering(true);
    SetFrameBlitModeToBlitToCurrent();
}

vtkInternalOpenGLRenderWindow::~vtkInternalOpenGLRenderWindow() = default;

vtkRenderer* vtkInternalOpenGLRenderWindow::GetMainRenderer() const
{
    return mainRenderer;
}
vtkRenderer* vtkInternalOpenGLRenderWindow::GetPickableRenderer() const
{
    return pickableRenderer;
}
vtkHardwareSelector* vtkInternalOpenGLRenderWindow::GetHardwareSelector() const
{
    return hardwareSelector;
}

void vtkInternalOpenGLRenderWindow::Render()
{
    // CaptureBuffers() draws by calling this window's Render. Scheduling a frame instead would
    // leave the selector reading buffers into which nothing was drawn.
    if (selectionPassRunning) {
        vtkGenericOpenGLRenderWindow::Render();
        return;
    }
    // Any thread may ask; the item's update runs on the GUI thread and schedules one frame.
    if (quickRenderer && quickItem)
        QMetaObject::invokeMethod(quickItem, "update", Qt::AutoConnection);
}

void vtkInternalOpenGLRenderWindow::AddRenderer(vtkRenderer* renderer)
{
    mainRenderer = renderer;
    vtkGenericOpenGLRenderWindow::AddRenderer(renderer);
    // Both renderers share one camera so that picks match the picture. AddPickableRenderer has the
    // mirror step, so the two may be added in either order.
    if (pickableRenderer)
        pickableRenderer->SetActiveCamera(renderer->GetActiveCamera());
}

void vtkInternalOpenGLRenderWindow::AddPickableRenderer(vtkRenderer* renderer)
{
    pickableRenderer = renderer;
    hardwareSelector->SetFieldAssociation(vtkDataObject::FIELD_ASSOCIATION_CELLS);
    hardwareSelector->SetRenderer(renderer);
    // Calls the base version on purpose: this class's AddRenderer would make the pickable renderer
    // the main one.
    vtkGenericOpenGLRenderWindow::AddRenderer(renderer);
    if (mainRenderer)
        renderer->SetActiveCamera(mainRenderer->GetActiveCamera());
    renderer->DrawOff();
    renderer->EraseOff();
}

void vtkInternalOpenGLRenderWindow::OpenGLInitState()
{
    MakeCurrent();
    vtkGenericOpenGLRenderWindow::OpenGLInitState();
    if (hasTranslucentActors && contextSupportsOpenGL32 && mainRenderer) {
        SetAlphaBitPlanes(1);
        SetMultiSamples(0);
        mainRenderer->SetUseDepthPeeling(1);
        mainRenderer->SetMaximumNumberOfPeels(10);
        // Peeling stops after 10 layers, or earlier once a layer touches under 1% of the pixels:
        // fewer than 8000 in a 1000 x 800 view.
        mainRenderer->SetOcclusionRatio(0.01);
    }
}

void vtkInternalOpenGLRenderWindow::SetPendingScene(std::vector<vtkSmartPointer<vtkProp>> drawn,
                                                    std::vector<vtkSmartPointer<vtkProp>> pickable)
{
    std::lock_guard<std::mutex> lock(sceneMutex);
    // Replaces a scene not yet installed rather than queueing behind it, so each call must pass
    // the complete scene.
    pendingDrawn = std::move(drawn);
    pendingPickable = std::move(pickable);
    scenePending = true;
    pickBuffersCurrent = false;
}

void vtkInternalOpenGLRenderWindow::installPendingScene()
{
    std::vector<vtkSmartPointer<vtkProp>> drawn, pickable;
    {
        std::lock_guard<std::mutex> lock(sceneMutex);
        if (!scenePending)
            return;
        // Swapping keeps the lock short, so SetPendingScene does not wait while the renderers are
        // refilled, and leaves no references behind in the pending lists.
        drawn.swap(pendingDrawn);
        pickable.swap(pendingPickable);
        scenePending = false;
    }
    if (mainRenderer) {
        mainRenderer->RemoveAllViewProps();
        for (auto& prop : drawn)
            mainRenderer->AddViewProp(prop);
    }
    if (pickableRenderer) {
        pickableRenderer->RemoveAllViewProps();
        for (auto& prop : pickable)
            pickableRenderer->AddViewProp(prop);
    }
    // Needed although SetPendingScene clears it too: if that call comes during a capture, the
    // capture sets the flag back to true for the old scene. Clearing it here forces a capture of
    // the new one.
    pickBuffersCurrent = false;
    ++installedScenes;
}

// RenderPass ensures that both renderers exist and that there is at least one pickable actor.
void vtkInternalOpenGLRenderWindow::capturePickBuffers()
{
    std::lock_guard<std::mutex> lock(pickMutex);
    selectionPassRunning = true;
    mainRenderer->DrawOff();
    mainRenderer->EraseOff();
    hardwareSelector->ClearBuffers();
    pickableRenderer->DrawOn();
    pickableRenderer->EraseOn();

    vtkActorCollection* actors = pickableRenderer->GetActors();
    auto* last = vtkActor::SafeDownCast(actors->GetLastItem());
    // Edges would cover thin cells in the id buffers.
    const bool edgesWereOn = last && last->GetProperty()->GetEdgeVisibility();
    vtkCollectionSimpleIterator it;
    actors->InitTraversal(it);
    while (vtkActor* actor = actors->GetNextActor(it)) {
        if (edgesWereOn)
            actor->GetProperty()->EdgeVisibilityOff();
        // Ids are written as colours, so blending a translucent actor would corrupt them.
        actor->ForceOpaqueOn();
    }

    const int* size = GetSize();
    // The area's upper corner is inclusive: 800 x 600 gives 799, 599. The max keeps a zero size
    // from becoming -1 and wrapping to a huge unsigned value.
    hardwareSelector->SetArea(0, 0, static_cast<unsigned int>(std::max(size[0] - 1, 0)),
                              static_cast<unsigned int>(std::max(size[1] - 1, 0)));
    hardwareSelector->CaptureBuffers();
    pickBuffersCurrent = true;
    ++capturePasses;

    pickableRenderer->DrawOff();
    pickableRenderer->EraseOff();
    selectionPassRunning = false;
    actors->InitTraversal(it);
    while (vtkActor* actor = actors->GetNextActor(it)) {
        if (edgesWereOn)
            actor->GetProperty()->EdgeVisibilityOn();
        actor->ForceOpaqueOff();
    }
    mainRenderer->DrawOn();
    mainRenderer->EraseOn();
}

void vtkInternalOpenGLRenderWindow::RenderPass()
{
    // A blocked frame leaves the pending scene in place for a later one, and returns before
    // waiting for drawMutex.
    if (renderingBlocked)
        return;
    std::lock_guard<std::mutex> lock(drawMutex);
    installPendingScene();
    // With no pickable actors the flag stays false, so the test is repeated on each frame until
    // there is something to capture.
    if (!pickCaptureDisabled && !pickBuffersCurrent && mainRenderer && pickableRenderer &&
        pickableRenderer->GetActors()->GetNumberOfItems() > 0)
        capturePickBuffers();
    // The base call does the drawing; this class's own Render would only schedule another frame
    // here.
    vtkGenericOpenGLRenderWindow::Render();
}

} // namespace morva
