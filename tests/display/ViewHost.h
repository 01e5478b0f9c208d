#pragma once

// A QML window holding the 3D view's item, with the scene manager attached, for tests under Xvfb.
// Pictures are grabbed from the Qt Quick window (what the user sees), written under the build's
// test-output folder and judged by pixel classes rather than exact images.

#include <filesystem>
#include <memory>
#include <string>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSurfaceFormat>
#include <QtQml>

#include <vtkRenderer.h>

#include "display/QVTKFrameBufferObjectItem.h"
#include "display/VtkDisplay.h"
#include "display/VtkDisplayActor.h"
#include "display/vtkInternalOpenGLRenderWindow.h"

#include "../korpo/SampleModel.h"
#include "korpo/FEModelVTK.h"
#include "korpo/HumanBodyModel.h"

namespace displaytest {

// One application per test program, never destroyed (Qt's own statics may be gone at exit);
// VTK's OpenGL 3.2 paths need a core-profile context.
inline QGuiApplication& app()
{
    static int argc = 1;
    static char name[] = "display_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* instance = [] {
        QSurfaceFormat format;
        format.setRenderableType(QSurfaceFormat::OpenGL);
        format.setVersion(3, 2);
        format.setProfile(QSurfaceFormat::CoreProfile);
        format.setDepthBufferSize(24);
        format.setStencilBufferSize(8);
        format.setAlphaBufferSize(8);
        QSurfaceFormat::setDefaultFormat(format);
        qmlRegisterType<morva::QVTKFrameBufferObjectItem>("MorvaTest", 1, 0, "VtkView");
        return new QGuiApplication(argc, argv);
    }();
    return *instance;
}

inline std::string outputDir()
{
    const std::string dir = std::string(MORVA_TEST_OUTPUT_DIR) + "/display";
    std::filesystem::create_directories(dir);
    return dir;
}

class ViewHost
{
public:
    explicit ViewHost(int width = 480, int height = 640)
    {
        app();
        view = std::make_unique<QQuickView>();
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->setColor(Qt::white); // Qt's own clear colour: seen only where the item does not draw
        QQmlComponent component(view->engine());
        component.setData("import QtQuick 2.0\nimport MorvaTest 1.0\n"
                          "Item { VtkView { objectName: \"vtk\"; anchors.fill: parent } }",
                          QUrl());
        view->setContent(QUrl(), &component, component.create());
        view->resize(width, height);
        view->show();
        QElapsedTimer clock;
        clock.start();
        while (!view->isExposed() && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        item = view->rootObject()->findChild<morva::QVTKFrameBufferObjectItem*>("vtk");
        display.setFrameBuffer(item);
        window = display.GetRenderWindow();
        frame(); // the first frame creates the item's renderer
    }
    ~ViewHost()
    {
        display.RemoveAllActors();
        view.reset();
    }

    // Refreshes the scene and returns the next picture.
    QImage refresh(bool resetCamera = false)
    {
        display.Refresh(resetCamera);
        return frame();
    }
    // Renders one Qt Quick frame (the render thread runs the item's render pass) and grabs it.
    QImage frame()
    {
        item->update();
        QImage image = view->grabWindow();
        QCoreApplication::processEvents();
        return image.convertToFormat(QImage::Format_RGB32);
    }
    static void save(const QImage& image, const std::string& name)
    {
        image.save(QString::fromStdString(outputDir() + "/" + name + ".png"));
    }
    vtkRenderer* mainRenderer() const { return window->GetMainRenderer(); }
    vtkRenderer* pickableRenderer() const { return window->GetPickableRenderer(); }

    std::unique_ptr<QQuickView> view;
    morva::QVTKFrameBufferObjectItem* item = nullptr;
    morva::VtkDisplay display;
    vtkSmartPointer<morva::vtkInternalOpenGLRenderWindow> window;
};

// The coarse sample body model (x forward, y left, z up, millimetres), loaded once a program.
inline morva::korpo::HumanBodyModel& sampleModel()
{
    static std::unique_ptr<morva::korpo::HumanBodyModel> model = [] {
        static korpotest::TempDir dir;
        korpotest::makeSample(dir.path.string(), 30.0);
        auto m = std::make_unique<morva::korpo::HumanBodyModel>();
        m->initSource(dir / "sample.mmr");
        m->applySource();
        return m;
    }();
    return *model;
}

// Pixel classes of the pictures: colours are chosen so that one channel dominates under lighting.
enum class Px { Background, Red, Green, Blue, Other };

inline Px classify(QRgb c)
{
    const int r = qRed(c), g = qGreen(c), b = qBlue(c);
    if (r < 20 && g < 20 && b < 20)
        return Px::Background;
    if (r > 40 && r > 2 * g && r > 2 * b)
        return Px::Red;
    if (g > 40 && g > 2 * r && g > 2 * b)
        return Px::Green;
    if (b > 40 && b > 2 * r && b > 2 * g)
        return Px::Blue;
    return Px::Other;
}

struct Census
{
    int count = 0;
    double meanX = 0, meanY = 0; // image coordinates (y down)
    int minY = 1 << 30, maxY = -1;
};

// Pixels of one class inside the rows [y0, y1).
inline Census census(const QImage& image, Px cls, int y0 = 0, int y1 = -1)
{
    Census c;
    if (y1 < 0)
        y1 = image.height();
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (classify(image.pixel(x, y)) == cls) {
                ++c.count;
                c.meanX += x;
                c.meanY += y;
                c.minY = std::min(c.minY, y);
                c.maxY = std::max(c.maxY, y);
            }
    if (c.count) {
        c.meanX /= c.count;
        c.meanY /= c.count;
    }
    return c;
}

} // namespace displaytest
