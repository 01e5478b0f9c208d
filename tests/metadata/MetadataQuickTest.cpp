// QML tests of the metadata viewer and the gravity proxy, driven as the front end drives them: the
// sample project is opened through the context, the 3D item lives in a window of its own, and the
// QML test files see the context's viewer and a small host that looks into the scene for them.
#include "core/Context.h"
#include "core/Init.h"
#include "core/Project.h"

#include "display/QVTKFrameBufferObjectItem.h"
#include "display/VtkDisplayActor.h"

#include "metadata/MetaViewManager.h"
#include "metadata/MetadataQmlProxy.h"

#include "korpo/FEModel.h"
#include "korpo/FEModelVTK.h"
#include "korpo/HumanBodyModel.h"
#include "korpo/vtkSelectionTools.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QThread>
#include <QtQml>
#include <QtQuickTest>

#include <vtkBitArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkProperty.h>
#include <vtkUnstructuredGrid.h>

#include <filesystem>

namespace fs = std::filesystem;
using morva::Context;
namespace korpo = morva::korpo;

namespace {

bool waitUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

// Waits for the context's running operation, and any it chains, to end.
bool settle()
{
    QElapsedTimer quiet;
    quiet.start();
    return waitUntil([&] {
        if (Context::instance().isBusy())
            quiet.restart();
        return quiet.elapsed() > 300;
    });
}

fs::path workDir()
{
    return fs::temp_directory_path() / ("morva-metadata-test-" + std::to_string(::getpid()));
}

morva::VtkDisplayActor* actor(const QString& name)
{
    auto* actors = Context::instance().display().GetDisplayActors();
    const auto it = actors->find(name.toStdString());
    return it == actors->end() ? nullptr : it->second.Get();
}

} // namespace

// What the QML tests look at beside the viewer's own answers: the scene and the saved model.
class TestHost : public QObject
{
    Q_OBJECT
public:
    QQuickWindow* window = nullptr;

    Q_INVOKABLE bool hasActor(const QString& name) const { return actor(name) != nullptr; }
    Q_INVOKABLE bool actorVisible(const QString& name) const
    {
        return Context::instance().display().IsActorVisible(name.toStdString());
    }
    Q_INVOKABLE uint actorMode(const QString& name) const
    {
        const auto* a = actor(name);
        return a ? a->GetDisplayMode() : 0;
    }
    // r, g, b, opacity of the actor's surface.
    Q_INVOKABLE QVariantList actorColor(const QString& name) const
    {
        auto* a = actor(name);
        if (!a)
            return {};
        const double* c = a->GetProperty()->GetColor();
        return {c[0], c[1], c[2], a->GetProperty()->GetOpacity()};
    }
    Q_INVOKABLE uint displayMode() const { return Context::instance().display().GetDisplayMode(); }
    Q_INVOKABLE void setDisplayMode(uint mode) { Context::instance().display().SetDisplayMode(mode); }

    // Whether the landmark is switched on among the mesh's nodes and among the landmark positions.
    Q_INVOKABLE QVariantList landmarkState(const QString& name) const
    {
        korpo::FEModelVTK* vtk = Context::instance().project().model().fem().getFEModelVTK();
        const std::string n = name.toStdString();
        auto* nodes = vtkBitArray::SafeDownCast(
            vtk->getVTKMesh()->GetPointData()->GetArray(korpo::FEModelVTK::activeLandmarksName));
        auto* positions = vtkBitArray::SafeDownCast(
            vtk->getLandmarkMesh()->GetPointData()->GetArray(korpo::FEModelVTK::activeLandmarksName));
        const auto* points = vtk->getLandmarkPoints(n);
        bool nodesOn = nodes && points && !points->empty();
        if (nodesOn)
            for (unsigned p : *points)
                nodesOn = nodesOn && nodes->GetValue(p) != 0;
        const auto& landmarks = Context::instance().project().model().metadata().landmarks();
        const auto it = landmarks.find(n);
        const vtkIdType index = vtkIdType(std::distance(landmarks.begin(), it));
        const bool positionOn = positions && it != landmarks.end() && positions->GetValue(index) != 0;
        return {nodesOn, positionOn};
    }

    // Marks points of an actor's data as selected, as picking does; an empty list clears them.
    Q_INVOKABLE void selectPoints(const QString& name, const QVariantList& indices)
    {
        auto* a = actor(name);
        if (!a || !a->GetOriginalDataSet())
            return;
        vtkBitArray* bits = korpo::vtkSelectionTools::ObtainSelectionArrayPoints(a->GetOriginalDataSet(), false);
        for (vtkIdType i = 0; i < bits->GetNumberOfTuples(); ++i)
            bits->SetValue(i, 0);
        for (const QVariant& i : indices)
            bits->SetValue(vtkIdType(i.toInt()), 1);
        a->AllPointsDeselected();
        a->PointsSelected(indices.size());
    }
    Q_INVOKABLE int pointCount(const QString& name) const
    {
        auto* a = actor(name);
        return a && a->GetOriginalDataSet() ? int(a->GetOriginalDataSet()->GetNumberOfPoints()) : 0;
    }
    // x, y, z of the node with that id.
    Q_INVOKABLE QVariantList nodeCoordinates(int id) const
    {
        const auto node = Context::instance().project().model().fem().get<korpo::Node>(korpo::Id(id));
        if (!node)
            return {};
        return {node->getCoordX(), node->getCoordY(), node->getCoordZ()};
    }
    // The node id of point `index` of the full mesh.
    Q_INVOKABLE int meshNodeId(int index) const
    {
        auto* mesh = Context::instance().project().model().fem().getFEModelVTK()->getVTKMesh();
        return int(mesh->GetPointData()->GetArray(korpo::FEModelVTK::nidArrayName)->GetComponent(index, 0));
    }

    // Saves the project through the context and reads the gravity back from the saved files.
    Q_INVOKABLE QVariantList savedGravity()
    {
        const fs::path dir = workDir();
        fs::create_directories(dir);
        const std::string file = (dir / "saved.mpj").string();
        Context::instance().saveProject(QUrl::fromLocalFile(QString::fromStdString(file)));
        settle();
        morva::Project reread(file);
        const auto& m = reread.model().metadata();
        if (!m.isGravityDefined())
            return {};
        return {m.gravity().x(), m.gravity().y(), m.gravity().z()};
    }

    // Shows the 3D view from the side, saves its picture and answers how many sample pixels are lit.
    Q_INVOKABLE int screenshot()
    {
        window->show();
        waitUntil([&] { return window->isExposed(); });
        Context::instance().display().Refresh(true);
        Context::instance().display().SetCamera(0);
        QImage picture;
        waitUntil([&] {
            QCoreApplication::processEvents();
            picture = window->grabWindow();
            return !picture.isNull();
        });
        const QString path = QStringLiteral(METADATA_SCREENSHOT);
        QDir().mkpath(QFileInfo(path).absolutePath());
        picture.save(path);
        int lit = 0;
        for (int y = 0; y < picture.height(); y += 8)
            for (int x = 0; x < picture.width(); x += 8)
                lit += qGray(picture.pixel(x, y)) > 40;
        return lit;
    }
};

class Setup : public QObject
{
    Q_OBJECT
public:
    TestHost host;

public Q_SLOTS:
    void applicationAvailable()
    {
        morva::init();
        qmlRegisterType<morva::MetadataQmlProxy>("Morva.Metadata", 1, 0, "MetadataQmlProxy");
        Context& c = Context::instance();
        window.resize(800, 900);
        window.setColor(Qt::black);
        auto* item = new morva::QVTKFrameBufferObjectItem(window.contentItem());
        item->setSize(QSizeF(800, 900));
        c.display().setFrameBuffer(item);
        host.window = &window;

        const fs::path dir = workDir();
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path share = fs::path(QCoreApplication::applicationDirPath().toStdString()) / ".." / "share" / "project";
        fs::copy_file(share / "sample.mmd", dir / "sample.mmd");
        fs::copy_file(share / "sample.mpj", dir / "sample.mpj");
        c.loadDataIntoDisplay(false, true, true, true);
        c.openProject(QUrl::fromLocalFile(QString::fromStdString((dir / "sample.mpj").string())));
        settle();
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        Context& c = Context::instance();
        engine->rootContext()->setContextProperty(QStringLiteral("metaManager"), &c.metaManager());
        engine->rootContext()->setContextProperty(QStringLiteral("context"), &c);
        engine->rootContext()->setContextProperty(QStringLiteral("host"), &host);
    }

    void cleanupTestCase()
    {
        std::error_code ec;
        fs::remove_all(workDir(), ec);
    }

private:
    QQuickWindow window;
};

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    int result = 0;
    {
        Setup setup;
        result = quick_test_main_with_setup(argc, argv, "metadata", QUICK_TEST_SOURCE_DIR, &setup);
    }
    morva::cleanup();
    return result;
}

#include "MetadataQuickTest.moc"
