// The context's state: construction, busy and cancel state, the background task machinery and
// the memory-use timer.
#include "context/Context.h"

#include "core/Log.h"
#include "core/LoggingParameter.h"

#include "korpo/HumanBodyModel.h"

#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

#include <cstdio>
#include <stdexcept>

#include <unistd.h>

namespace morva {

std::atomic<Context*> Context::s_constructed{nullptr};

namespace {

const char* const sequentialWarning =
    "operationWatcher already has a task, the new task will be now handled sequentially. If this task is being "
    "invoked by the task currently observed by the operationWatcher, it will run within that \"parent\" task's "
    "thread, but consider refactoring your code to avoid this anyway. But if this task is being invoked from a "
    "completely different, parallel thread, it is very likely it will cause data corruption and crashes - refactor "
    "your code if that is the case.";

// The process's resident size in bytes.
unsigned long long residentBytes()
{
    unsigned long long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%llu %llu", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE));
}

// The layers below the context reach it as their workspace.
const bool workspaceRegistered = [] {
    Workspace::setProvider([]() -> Workspace& { return Context::instance(); });
    return true;
}();

} // namespace

Context& Context::instance()
{
    // Tested before the construction, so that a batch host never builds the GUI-side state.
    if (qEnvironmentVariableIsSet("MORVA_BATCH_MODE"))
        throw std::runtime_error("Context cannot be accessed in batch mode");
    static Context context;
    return context;
}

Context::Context()
{
    m_display.SetDisplayMode(ENTITIES);
    // Selections the view starts itself (a box drag's release) run as context tasks, like every other scene change.
    m_display.SetSceneTaskRunner([this](std::function<void()> task) {
        performAsynchronousOperation(std::move(task), false, false, false, false, false);
    });

    connect(&operationWatcher, &QFutureWatcherBase::started, this, &Context::setBusy);
    connect(this, &Context::modelChanged, this, &Context::reloadVisualization);
    connect(this, &Context::modelChanged, this, &Context::metadataChanged);
    connect(this, &Context::modelUpdated, this, &Context::updateModelVTKRepresentation);
    connect(this, &Context::modelChanged, this, &Context::historyListChanged);
    connect(this, &Context::modelUpdated, this, &Context::historyListChanged);
    connect(this, &Context::envChanged, this, &Context::createEnvironment);
    connect(this, &Context::modelChanged, this, &Context::updateLengthsForUnit);
    connect(this, &Context::metadataChanged, this, &Context::updateLengthsForUnit);
    connect(this, &Context::envScaled, this, [this](QString name, double x, double y, double z) {
        m_display.SetActorScale_qt(name, x, y, z);
        m_display.Render();
    });
    connect(this, &Context::envTranslated, this, [this](QString name, double x, double y, double z) {
        m_display.SetActorTranslation_qt(name, x, y, z);
        m_display.Render();
    });
    connect(this, &Context::envRotated, this, [this](QString name, double x, double y, double z) {
        m_display.SetActorRotation_qt(name, x, y, z);
        m_display.Render();
    });
    connect(this, &Context::envVisibleChanged, this, [this](QString name, bool visible) {
        m_display.SetActorVisible(name, visible);
        m_display.Render();
    });
    connect(this, &Context::envOpacityChanged, this, [this](double opacity) {
        m_display.SetDisplayModeOpacity(ENVIRONMENT, float(opacity));
        m_display.Render();
    });
    connect(&m_octaveProcess, &QProcess::started, this, &Context::setBusy);
    connect(&m_octaveProcess, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &Context::setNotBusy);
    connect(this, &Context::busyTaskCancelled, this, [this] {
        if (m_busyTaskCancelRequested.exchange(false))
            emit busyTaskCancelRequestedChanged(false);
    });

    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &Context::updateMemoryUsage);
    timer->start(1000);
    s_constructed = this;
}

Context::~Context()
{
    s_constructed = nullptr;
    // The pool must not run a task on members being destroyed.
    operationWatcher.waitForFinished();
}

bool Context::hasModel() const
{
    return !m_project.model().empty();
}

void Context::setProjectFile(const QUrl& url)
{
    m_projectFile = url;
    emit projectFileChanged();
}

// ---------------------------------------------------------------- busy and cancel

void Context::setBusy()
{
    if (m_isBusy)
        return;
    m_isBusy = true;
    emit busyChanged(true);
}

void Context::setNotBusy()
{
    if (!m_isBusy)
        return;
    m_isBusy = false;
    if (m_busyCancelVisible) {
        m_busyCancelVisible = false;
        emit busyCancelVisibleChanged(false);
    }
    emit busyChanged(false);
}

void Context::onOperationWatcherFinished()
{
    setNotBusy();
}

void Context::setBusyCancelVisible(bool visible)
{
    if (visible == m_busyCancelVisible)
        return;
    m_busyCancelVisible = visible;
    emit busyCancelVisibleChanged(visible);
}

void Context::onCancelTaskButtonClicked()
{
    if (m_busyTaskCancelRequested.exchange(true))
        return;
    emit busyTaskCancelRequestedChanged(true);
}

void Context::updateMemoryUsage()
{
    m_memoryUsage = static_cast<uint>(double(residentBytes()) / double(1 << 20));
    emit memoryUsageChanged();
}

// ---------------------------------------------------------------- tasks

bool Context::taskRunning() const
{
    return operationWatcher.isRunning();
}

void Context::setOperationSignals(bool model, bool updated, bool metadata, bool target, bool env)
{
    disconnect(&operationWatcher, &QFutureWatcherBase::finished, nullptr, nullptr);
    connect(&operationWatcher, &QFutureWatcherBase::finished, this, &Context::onOperationWatcherFinished);
    if (env)
        connect(&operationWatcher, &QFutureWatcherBase::finished, this, &Context::envChanged);
    if (model)
        connect(&operationWatcher, &QFutureWatcherBase::finished, this, &Context::modelChanged);
    if (updated)
        connect(&operationWatcher, &QFutureWatcherBase::finished, this, &Context::modelUpdated);
    if (metadata)
        connect(&operationWatcher, &QFutureWatcherBase::finished, this, &Context::metadataChanged);
    if (target)
        connect(&operationWatcher, &QFutureWatcherBase::finished, this, &Context::targetChanged);
    connect(&operationWatcher, &QFutureWatcherBase::finished, this, &Context::operationFinished);
    // Requests that waited for this task run once every reaction to its end has run (queued, so
    // also after the display has unblocked rendering).
    connect(&operationWatcher, &QFutureWatcherBase::finished, this, &Context::runDeferred, Qt::QueuedConnection);
}

// Called with operationMutex held, on the GUI thread, no task running.
void Context::startTask(Request request)
{
    setOperationSignals(request.model, request.updated, request.metadata, request.target, request.env);
    m_display.PrepareRenderBlockingAction(operationWatcher);
    std::function<void()> task = std::move(request.task);
    QFuture<void> future = QtConcurrent::run(QThreadPool::globalInstance(), [this, task] {
        struct Running
        {
            std::atomic<QThread*>& thread;
            ~Running() { thread = nullptr; }
        } running{m_taskThread};
        m_taskThread = QThread::currentThread();
        task();
    });
    operationWatcher.setFuture(future);
    // Busy at once, before anything the task emits can arrive (the watcher's own started report
    // is posted and may come after signals the task has already queued).
    setBusy();
}

void Context::performAsynchronousOperation(std::function<void()> task, bool model, bool updated, bool metadata,
                                           bool target, bool env)
{
    std::unique_lock<std::mutex> lock(operationMutex);
    const bool running = taskRunning();
    QThread* const current = QThread::currentThread();
    if (running && m_taskThread == current) {
        lock.unlock();
        qDebug().noquote().nospace() << WARNING << sequentialWarning;
        task();
        if (model)
            emit modelChanged();
        if (updated)
            emit modelUpdated();
        if (metadata)
            emit metadataChanged();
        if (target)
            emit targetChanged();
        if (env)
            emit envChanged();
        qDebug().noquote().nospace() << WARNING << "Sequential task done.";
        return;
    }
    Request request{std::move(task), model, updated, metadata, target, env, false};
    if (running || current != thread() || !m_deferred.empty()) {
        // Beside the running task it would change the same project unprotected: it waits for the
        // task's end (the watcher only takes tasks on its own thread, hence also a queued start
        // for requests from other threads while idle).
        m_deferred.push_back(std::move(request));
        if (!running)
            QMetaObject::invokeMethod(this, &Context::runDeferred, Qt::QueuedConnection);
        return;
    }
    startTask(std::move(request));
}

void Context::runDeferred()
{
    for (;;) {
        Request next;
        {
            std::lock_guard<std::mutex> lock(operationMutex);
            if (m_deferred.empty() || taskRunning())
                return; // the running task's end calls again
            next = std::move(m_deferred.front());
            m_deferred.pop_front();
            if (!next.onGuiThread) {
                startTask(std::move(next));
                return;
            }
        }
        guarded(next.task); // may start a task itself: the loop then stops
    }
}

bool Context::deferredBesideTask(std::function<void()> work)
{
    std::lock_guard<std::mutex> lock(operationMutex);
    if (!taskRunning() || m_taskThread == QThread::currentThread())
        return false;
    m_deferred.push_back({std::move(work), false, false, false, false, false, true});
    return true;
}

std::function<void()> Context::projectTask(std::function<void(Project&)> call)
{
    return [this, call] {
        try {
            call(m_project);
        } catch (const std::exception& e) {
            qCCritical(morvaApp()).noquote().nospace() << e.what();
        }
    };
}

void Context::guarded(const std::function<void()>& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        // Everything the project and the libraries under it throw derives from std::exception.
        qCCritical(morvaApp()).noquote().nospace() << e.what();
    }
}

// ---------------------------------------------------------------- log panel

QStringList logPanelPieces(const QString& text)
{
    constexpr int piece = 2048;
    QStringList out;
    if (text.size() < piece) {
        out << text;
        return out;
    }
    int start = 0;
    while (start < text.size()) {
        int end = start + piece;
        if (end >= text.size()) {
            out << text.mid(start);
            break;
        }
        const int comma = text.indexOf(QLatin1Char(','), end);
        end = comma < 0 ? end : comma + 1;
        out << text.mid(start, end - start);
        start = end;
    }
    return out;
}

void logPanelMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Runs on the logging thread under the dispatcher's lock: no logging, no waiting, no exception.
    try {
        Context* ctx = Context::s_constructed;
        if (!ctx)
            return;
        QString text = composeLogMessage(type, context, message);
        {
            QTextStream stream(&text);
            stream << morva::endl;
        }
        const bool important = type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg;
        const QStringList pieces = logPanelPieces(text);
        // Emitted on the GUI thread: receivers there may log again without meeting the lock.
        QMetaObject::invokeMethod(
            ctx,
            [ctx, important, pieces] {
                if (important)
                    emit ctx->importantMessageReceived();
                for (const QString& p : pieces)
                    emit ctx->newLogMessage(p);
            },
            Qt::QueuedConnection);
    } catch (const std::exception& e) {
        // Only allocations throw here. Logging again would re-enter the dispatcher: the panel's loss
        // goes to the standard error stream, which the file and console handlers do not depend on.
        std::fprintf(stderr, "Log panel: a message was dropped: %s\n", e.what());
    }
}

} // namespace morva
