/*
 * Joins Qt Quick's framebuffer to a VTK render window: Qt calls synchronize() while the GUI thread
 * is held, then render(), and asks createFramebufferObject() for a target when the size changes.
 */
#pragma once

#include <QQuickFramebufferObject>

#include <vtkSmartPointer.h>

class QOpenGLFramebufferObject;

namespace morva {

class vtkInternalOpenGLRenderWindow;

// Lives on Qt Quick's render thread: draws the VTK window into the item's framebuffer.
class QVTKFramebufferObjectRenderer : public QQuickFramebufferObject::Renderer
{
public:
    QVTKFramebufferObjectRenderer(vtkSmartPointer<vtkInternalOpenGLRenderWindow> window, QQuickWindow* quickWindow);
    ~QVTKFramebufferObjectRenderer() override;

    void render() override;
    QOpenGLFramebufferObject* createFramebufferObject(const QSize& size) override;
    // Item state is to be read here, not in render(), because only here does the GUI thread wait.
    void synchronize(QQuickFramebufferObject* item) override;

private:
    vtkSmartPointer<vtkInternalOpenGLRenderWindow> renderWindow;
    QOpenGLFramebufferObject* framebufferObject = nullptr;
    QQuickWindow* quickWindow = nullptr;
    bool contextInitialised = false;
};

} // namespace morva
