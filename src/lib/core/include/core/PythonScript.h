#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace morva {

// Runs a script file in the embedded interpreter through the installation's wrapper
// (share/python/traceback_to_morva.py), with the script's folder as working directory for the run.
// Returns 0 when no uncaught exception ended it (SystemExit with code 0 or None included).
// One script runs at a time; a script may run another on the same thread.
int runPythonScript(const QString& scriptPath, const QStringList& arguments);

// A module script as QML sees it: path, arguments, description from its leading comment lines.
class PythonScript : public QObject
{
    Q_OBJECT
public:
    PythonScript();

    const QString& path() const { return m_path; }
    void setPath(const QString& path) { m_path = path; }
    Q_INVOKABLE QUrl pathUrl() const;
    Q_INVOKABLE void setPathUrl(QUrl scriptPath); // also empties the arguments

    Q_INVOKABLE QStringList args() const { return m_args; }
    Q_INVOKABLE void setArgs(QStringList args = QStringList()) { m_args = args; }

    bool success() const { return m_success; }
    Q_INVOKABLE QString description() const;

    // Runs as the context's background task (the object must outlive it); returns at once.
    Q_INVOKABLE void runAsynchronous();
    // Runs on the calling thread; returns success().
    Q_INVOKABLE bool run();
    bool run(const QString& path, const QStringList& args);

signals:
    void descriptionChanged();

private:
    bool m_success = false;
    QString m_path;
    QStringList m_args;
};

} // namespace morva
