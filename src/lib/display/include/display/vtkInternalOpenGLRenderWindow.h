#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkSmartPointer.h>

class QQuickFramebufferObject;
class vtkHardwareSelector;
class vtkProp;
class vtkRenderer;

namespace morva {

class QVTKFramebufferObjectRenderer;

// A VTK window drawn by Qt Quick's render thread into the item's framebuffer. It holds the
// picture's renderer and the pickable renderer (drawn only while the hardware selector captures
// its buffers for picking). The scene manager on the GUI thread never touches the renderers'
// prop lists: it hands a scene over here and the render thread installs it before its next
// frame, because removing props releases their OpenGL resources and that needs the render
// thread's context.
class vtkInternalOpenGLRenderWindow : public vtkGenericOpenGLRenderWindow
{
public:
    static vtkInternalOpenGLRenderWindow* New();
    vtkTypeMacro(vtkInternalOpenGLRenderWindow, vtkGenericOpenGLRenderWindow);

    // Outside the capture pass, a render request only schedules a frame of the Qt Quick item.
    void Render() override;
    void AddRenderer(vtkRenderer* renderer) override;
    void AddPickableRenderer(vtkRenderer* renderer);
    void OpenGLInitState() override;

    // The render thread's frame: installs a pending scene, captures the pick buffers when they
    // are stale, and draws the main renderer.
    void RenderPass();
    // What the scene manager wants drawn (main renderer) and picked (pickable renderer).
    void SetPendingScene(std::vector<vtkSmartPointer<vtkProp>> drawn, std::vector<vtkSmartPointer<vtkProp>> pickable);

    vtkRenderer* GetMainRenderer() const;
    vtkRenderer* GetPickableRenderer() const;
    vtkHardwareSelector* GetHardwareSelector() const;

    void SetQuickItem(QQuickFramebufferObject* item) { quickItem = item; }
    void SetQuickRenderer(QVTKFramebufferObjectRenderer* renderer) { quickRenderer = renderer; }
    QVTKFramebufferObjectRenderer* GetQuickRenderer() const { return quickRenderer; }

    // Plain flags shared by the GUI thread, scene-loading tasks and the render thread. Atomics
    // only so that each read sees a whole value; ordering comes from the block itself: a task
    // changes the scene only between PrepareRenderBlockingAction and UnblockRendering.
    std::atomic<bool> hasTranslucentActors{false};
    std::atomic<bool> pickBuffersCurrent{false};
    std::atomic<bool> pickCaptureDisabled{true};
    std::atomic<bool> renderingBlocked{false};
    std::atomic<bool> selectionPassRunning{false};
    // Learnt from the context on the first frame; VTK 9 itself needs 3.2, so true until then.
    std::atomic<bool> contextSupportsOpenGL32{true};

    // Held while the capture pass refills the selector's buffers (render thread) and while a
    // pick reads them (GUI thread): the two may otherwise meet in the same frame.
    std::mutex& GetPickMutex() { return pickMutex; }

    // Held while the render thread draws and while the GUI thread brings the scene's pipelines up to
    // date (the scene manager asks the actors for their bounds): both would otherwise run the same
    // filters at once, for instance when rendering is unblocked after a task changed the data.
    std::mutex& GetDrawMutex() { return drawMutex; }

    // Counts for tests and the bench: capture passes run, scenes installed.
    int GetCapturePassCount() const { return capturePasses; }
    int GetInstalledSceneCount() const { return installedScenes; }

protected:
    vtkInternalOpenGLRenderWindow();
    ~vtkInternalOpenGLRenderWindow() override;

private:
    vtkInternalOpenGLRenderWindow(const vtkInternalOpenGLRenderWindow&) = delete;
    void operator=(const vtkInternalOpenGLRenderWindow&) = delete;

    void installPendingScene();
    void capturePickBuffers();

    QQuickFramebufferObject* quickItem = nullptr;
    std::atomic<QVTKFramebufferObjectRenderer*> quickRenderer{nullptr};
    vtkSmartPointer<vtkHardwareSelector> hardwareSelector;
    vtkSmartPointer<vtkRenderer> mainRenderer;
    vtkSmartPointer<vtkRenderer> pickableRenderer;

    std::mutex sceneMutex;
    std::mutex pickMutex;
    std::mutex drawMutex;
    bool scenePending = false;
    std::vector<vtkSmartPointer<vtkProp>> pendingDrawn;
    std::vector<vtkSmartPointer<vtkProp>> pendingPickable;
    std::atomic<int> capturePasses{0};
    std::atomic<int> installedScenes{0};
};

} // namespace morva
