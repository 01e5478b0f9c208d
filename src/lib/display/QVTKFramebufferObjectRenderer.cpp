/*
 * Draws the VTK window into the framebuffer of a Qt Quick item. The object registers itself with
 * the window for as long as it lives. Qt Quick first asks for a framebuffer, which also sets the
 * window's size, and then calls render for each frame: the first one that is not blocked sets VTK
 * up on the current context, and each one ends by giving Qt Quick a clean OpenGL state.
 */
#include "display/QVTKFramebufferObjectRenderer.h"

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QQuickWindow>

#include "core/Log.h"
#include "display/vtkInternalOpenGLRenderWindow.h"

namespace morva {

QVTKFramebufferObjectRenderer::QVTKFramebufferObjectRenderer(vtkSmartPointer<vtkInternalOpenGLRenderWindow> window,
                                                             QQuickWindow* qw)
    : renderWindow(window), quickWindow(qw)
{
    renderWindow->SetQuickRenderer(this);
}

QVTKFramebufferObjectRenderer::~QVTKFramebufferObjectRenderer()
{
    renderWindow->SetQuickRenderer(nullptr);
    // The front-face rule belongs to the context, so it can be put back only while one is current.
    if (QOpenGLContext* context = QOpenGLContext::currentContext())
        context->functions()->glFrontFace(GL_CCW);
}

QOpenGLFramebufferObject* QVTKFramebufferObjectRenderer::createFramebufferObject(const QSize& size)
{
    QOpenGLFramebufferObjectFormat format;
    format.setAttachment(QOpenGLFramebufferObject::Depth);
    // Qt Quick owns the returned object and deletes it, for example when the item is resized; the
    // member only keeps its address.
    framebufferObject = new QOpenGLFramebufferObject(size, format);
    renderWindow->SetSize(size.width(), size.height());
    renderWindow->Modified();
    return framebufferObject;
}

void QVTKFramebufferObjectRenderer::synchronize(QQuickFramebufferObject*)
{
}

void QVTKFramebufferObjectRenderer::render()
{
    // A blocked frame leaves the framebuffer as it was, and the context setup below waits for the
    // next frame that is drawn.
    if (renderWindow->renderingBlocked)
        return;
    if (!contextInitialised) {
        // Each renderer may come with a new scene graph and so a new context.
        renderWindow->InitializeFromCurrentContext();
        contextInitialised = true;
        const QSurfaceFormat format = QOpenGLContext::currentContext()->format();
        // The minor version counts only for major version 3: 3.1 fails, 3.2 and 4.0 pass.
        // VtkDisplay reads this flag to choose between glyphs and plain sphere geometry.
        renderWindow->contextSupportsOpenGL32 =
            format.majorVersion() > 3 || (format.majorVersion() == 3 && format.minorVersion() >= 2);
        if (!renderWindow->contextSupportsOpenGL32 && morvaApp().isInfoEnabled()) {
            qCInfo(morvaApp).noquote() << WARNING
                                       << "OpenGL 3.2-compatible hardware not detected, using \"legacy\" visualization "
                                          "code. Rendering and interaction with the models might feel slow, "
                                          "especially during selection operations. Landmark picking by mouse will "
                                          "not work.";
            qCInfo(morvaApp).noquote() << WARNING
                                       << "OpenGL 3.2-compatible hardware is required to correctly render "
                                          "transluscent objects. Transluscent objects might incorrectly appear to "
                                          "be \"behind\" or \"in front\" of other objects.";
        }
    }
    renderWindow->RenderPass();
    // VTK leaves its own OpenGL state behind; Qt Quick draws the rest of the scene next.
    if (quickWindow)
        quickWindow->resetOpenGLState();
}

} // namespace morva
