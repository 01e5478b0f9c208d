#pragma once

#include <QObject>

#include <functional>

namespace morva {

class OctaveProcess;
class Project;

// What the layers below the application context use of it: the open project, the shared Octave
// process and the one background task at a time. The context implements it and registers itself;
// the layers below reach it through instance() and never include the context.
class Workspace : public QObject
{
    Q_OBJECT

public:
    // The application's workspace (the context, built on first use). Throws std::runtime_error when no
    // context is linked in, or as the context does (in batch mode).
    static Workspace& instance();

    using Provider = Workspace& (*)();

    virtual Project& project() = 0;
    virtual OctaveProcess& octaveProcess() = 0;

    // Runs the task as the background task and emits the flagged change signals once it has ended
    // (see Context for the order of requests from several threads).
    virtual void performAsynchronousOperation(std::function<void()> task, bool model, bool updated, bool metadata,
                                              bool target, bool env) = 0;

    // Called once by the implementation, when its library is loaded.
    static void setProvider(Provider provider);

signals:
    void metadataChanged();

protected:
    Workspace() = default;
    ~Workspace() override = default;
};

} // namespace morva
