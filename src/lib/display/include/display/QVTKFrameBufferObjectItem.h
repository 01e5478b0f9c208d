#pragma once

#include <QQuickFramebufferObject>

#include <functional>

#include <vtkSmartPointer.h>

class QMouseEvent;
class QVTKInteractorAdapter;
class vtkEventQtSlotConnect;
class vtkObject;

namespace morva {

class vtkInternalOpenGLRenderWindow;

// The QML item of the 3D view: Qt Quick composes the VTK window's picture, and the item turns
// Qt input events into VTK interactor events.
class QVTKFrameBufferObjectItem : public QQuickFramebufferObject
{
    Q_OBJECT
public:
    explicit QVTKFrameBufferObjectItem(QQuickItem* parent = nullptr);
    ~QVTKFrameBufferObjectItem() override;

    vtkSmartPointer<vtkInternalOpenGLRenderWindow> GetRenderWindow() const;
    Renderer* createRenderer() const override;

protected slots:
    virtual void MakeCurrent();
    virtual void IsCurrent(vtkObject* caller, unsigned long vtkEvent, void* clientData, void* callData);
    virtual void Start();
    virtual void End();
    virtual void IsDirect(vtkObject* caller, unsigned long vtkEvent, void* clientData, void* callData);
    virtual void SupportsOpenGL(vtkObject* caller, unsigned long vtkEvent, void* clientData, void* callData);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

    void itemChange(ItemChange change, const ItemChangeData& value) override;

    QMouseEvent* openGLToNative(const QMouseEvent& event);
    // Ends a drag of the mouse style that lost its input (focus, window): it keeps what it
    // selected so far.
    void interruptInteraction();

private:
    qreal devicePixelRatio() const;
    void forwardMouse(QMouseEvent* event);
    void forward(QEvent* event);
    static void guarded(const std::function<void()>& step);

    vtkSmartPointer<vtkInternalOpenGLRenderWindow> renderWindow;
    QVTKInteractorAdapter* interactorAdapter = nullptr;
    vtkSmartPointer<vtkEventQtSlotConnect> slotConnector;
};

} // namespace morva
