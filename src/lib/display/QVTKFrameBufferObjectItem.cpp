#include "display/QVTKFrameBufferObjectItem.h"

#include <functional>
#include <memory>

#include <QMouseEvent>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QThread>
#include <QVTKInteractorAdapter.h>

#include <vtkCommand.h>
#include <vtkEventQtSlotConnect.h>
#include <vtkRenderWindowInteractor.h>

#include "core/Log.h"
#include "display/QVTKFramebufferObjectRenderer.h"
#include "display/vtkInternalOpenGLRenderWindow.h"
#include "display/vtkMousePickStyleMORVA.h"

namespace morva {

QVTKFrameBufferObjectItem::QVTKFrameBufferObjectItem(QQuickItem* parent)
    : QQuickFramebufferObject(parent), renderWindow(vtkSmartPointer<vtkInternalOpenGLRenderWindow>::New()),
      interactorAdapter(new QVTKInteractorAdapter(this)), slotConnector(vtkSmartPointer<vtkEventQtSlotConnect>::New())
{
    setAcceptedMouseButtons(Qt::AllButtons);
    setAcceptHoverEvents(false);
    // VTK's picture reaches the framebuffer with its rows top-down for Qt Quick; mirroring the
    // texture shows it upright and keeps screen rows where the interactor's y-up positions
    // (and so every pick) expect them, without a mirrored camera and clockwise front faces.
    setMirrorVertically(true);
    renderWindow->SetQuickItem(this);
    // The window asks for its context on the render thread while it draws: the answer must come
    // from that thread at once (a queued call would run later, on another thread, and write
    // through a pointer into a finished stack frame).
    slotConnector->Connect(renderWindow, vtkCommand::WindowMakeCurrentEvent, this, SLOT(MakeCurrent()), nullptr, 0.0,
                           Qt::DirectConnection);
    slotConnector->Connect(renderWindow, vtkCommand::WindowIsCurrentEvent, this,
                           SLOT(IsCurrent(vtkObject*, unsigned long, void*, void*)), nullptr, 0.0,
                           Qt::DirectConnection);
    slotConnector->Connect(renderWindow, vtkCommand::StartEvent, this, SLOT(Start()), nullptr, 0.0,
                           Qt::DirectConnection);
    slotConnector->Connect(renderWindow, vtkCommand::EndEvent, this, SLOT(End()), nullptr, 0.0, Qt::DirectConnection);
    slotConnector->Connect(renderWindow, vtkCommand::WindowIsDirectEvent, this,
                           SLOT(IsDirect(vtkObject*, unsigned long, void*, void*)), nullptr, 0.0, Qt::DirectConnection);
    slotConnector->Connect(renderWindow, vtkCommand::WindowSupportsOpenGLEvent, this,
                           SLOT(SupportsOpenGL(vtkObject*, unsigned long, void*, void*)), nullptr, 0.0,
                           Qt::DirectConnection);
}

QVTKFrameBufferObjectItem::~QVTKFrameBufferObjectItem()
{
    interruptInteraction();
    slotConnector->Disconnect();
    renderWindow->SetQuickItem(nullptr);
    delete interactorAdapter;
}

vtkSmartPointer<vtkInternalOpenGLRenderWindow> QVTKFrameBufferObjectItem::GetRenderWindow() const
{
    return renderWindow;
}

QQuickFramebufferObject::Renderer* QVTKFrameBufferObjectItem::createRenderer() const
{
    return new QVTKFramebufferObjectRenderer(renderWindow, window());
}

void QVTKFrameBufferObjectItem::MakeCurrent()
{
    QQuickWindow* w = window();
    QOpenGLContext* context = w ? w->openglContext() : nullptr;
    // The context belongs to the render thread; a request from any other thread (a VTK query
    // made from the GUI thread) must not take it, Qt would abort.
    if (context && QOpenGLContext::currentContext() != context && context->thread() == QThread::currentThread())
        context->makeCurrent(w);
}

void QVTKFrameBufferObjectItem::IsCurrent(vtkObject*, unsigned long, void*, void* callData)
{
    if (callData)
        *static_cast<bool*>(callData) = window() && window()->openglContext();
}

void QVTKFrameBufferObjectItem::Start()
{
    // VTK 9 initialises its OpenGL state itself at the start of each frame.
}

void QVTKFrameBufferObjectItem::End()
{
}

void QVTKFrameBufferObjectItem::IsDirect(vtkObject*, unsigned long, void*, void* callData)
{
    if (callData)
        *static_cast<int*>(callData) = 1;
}

void QVTKFrameBufferObjectItem::SupportsOpenGL(vtkObject*, unsigned long, void*, void* callData)
{
    if (callData)
        *static_cast<int*>(callData) = 1;
}

qreal QVTKFrameBufferObjectItem::devicePixelRatio() const
{
    return window() ? window()->devicePixelRatio() : 1.0;
}

QMouseEvent* QVTKFrameBufferObjectItem::openGLToNative(const QMouseEvent& event)
{
    const qreal ratio = devicePixelRatio();
    const QPointF local(event.localPos().x() * ratio, event.localPos().y() * ratio);
    return new QMouseEvent(event.type(), local, event.windowPos(), event.screenPos(), event.button(), event.buttons(),
                           event.modifiers());
}

void QVTKFrameBufferObjectItem::forwardMouse(QMouseEvent* event)
{
    event->accept();
    vtkRenderWindowInteractor* interactor = renderWindow->GetInteractor();
    if (!interactor)
        return;
    guarded([&] {
        // The interactor works in the picture's pixels: its size and the positions it gets are the
        // item's scaled by the device pixel ratio, so that its y-up rows are the picture's rows.
        // The size is rounded as Qt Quick rounds the framebuffer's.
        const QSize size = QSize(static_cast<int>(width()), static_cast<int>(height())) * devicePixelRatio();
        interactor->SetSize(size.width(), size.height());
        std::unique_ptr<QMouseEvent> native(openGLToNative(*event));
        interactorAdapter->ProcessEvent(native.get(), interactor);
    });
}

void QVTKFrameBufferObjectItem::forward(QEvent* event)
{
    event->accept();
    vtkRenderWindowInteractor* interactor = renderWindow->GetInteractor();
    if (!interactor)
        return;
    guarded([&] { interactorAdapter->ProcessEvent(event, interactor); });
}

void QVTKFrameBufferObjectItem::guarded(const std::function<void()>& step)
{
    // Nothing thrown while an event is handled may reach Qt's event loop. The warning level gives
    // the line its tag.
    try {
        step();
    } catch (const std::exception& e) {
        qCWarning(morvaApp).noquote() << "3D view input: " << e.what();
    } catch (...) {
        qCWarning(morvaApp).noquote() << "3D view input: unknown error";
    }
}

void QVTKFrameBufferObjectItem::interruptInteraction()
{
    if (vtkRenderWindowInteractor* interactor = renderWindow->GetInteractor())
        if (auto* style = vtkMousePickStyleMORVA::SafeDownCast(interactor->GetInteractorStyle()))
            style->InterruptInteraction();
}

void QVTKFrameBufferObjectItem::itemChange(ItemChange change, const ItemChangeData& value)
{
    // A drag whose window goes away or hides never sees its release: end it now.
    if ((change == ItemSceneChange && !value.window) || (change == ItemVisibleHasChanged && !value.boolValue))
        interruptInteraction();
    QQuickFramebufferObject::itemChange(change, value);
}

void QVTKFrameBufferObjectItem::mousePressEvent(QMouseEvent* event)
{
    forceActiveFocus();
    forwardMouse(event);
}
void QVTKFrameBufferObjectItem::mouseMoveEvent(QMouseEvent* event)
{
    forwardMouse(event);
}
void QVTKFrameBufferObjectItem::mouseReleaseEvent(QMouseEvent* event)
{
    forwardMouse(event);
}

void QVTKFrameBufferObjectItem::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (vtkRenderWindowInteractor* interactor = renderWindow->GetInteractor())
        if (auto* style = vtkMousePickStyleMORVA::SafeDownCast(interactor->GetInteractorStyle()))
            style->SetIsDoubleClick(true);
    forwardMouse(event);
}

void QVTKFrameBufferObjectItem::wheelEvent(QWheelEvent* event)
{
    forward(event);
}
void QVTKFrameBufferObjectItem::keyPressEvent(QKeyEvent* event)
{
    forward(event);
}
void QVTKFrameBufferObjectItem::keyReleaseEvent(QKeyEvent* event)
{
    forward(event);
}
void QVTKFrameBufferObjectItem::focusInEvent(QFocusEvent* event)
{
    forward(event);
}
void QVTKFrameBufferObjectItem::focusOutEvent(QFocusEvent* event)
{
    forward(event);
    interruptInteraction();
}

} // namespace morva
