// QML tests of the Ontobase search components, on the shipped ontology.

#include "ontobase/AnatomicTreeModel.h"
#include "ontobase/ontobase.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml>
#include <QtQuickTest>

class Setup : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void applicationAvailable()
    {
        ontobase::init("");
        // The front end registers the model type; the tests do it the same way.
        qmlRegisterType<ontobase::AnatomicTreeModel>("OntobaseModels", 1, 0, "AnatomicTreeModel");
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qml"));
        const QString screenshot = QStringLiteral(ONTOBASE_SCREENSHOT);
        QDir().mkpath(QFileInfo(screenshot).absolutePath());
        engine->rootContext()->setContextProperty(QStringLiteral("screenshotPath"), screenshot);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(ontobase_quick, Setup)

#include "QuickTestMain.moc"
