/*
 * Runs Python scripts inside the host process through a wrapper script, with a mutex that keeps
 * threads from running them at the same time. runPythonScript() takes the mutex, enters the
 * script's folder, takes the GIL and calls runWrapper(), which swaps sys.argv and __file__ around
 * the run. PythonScript keeps a path, arguments and the last success; runAsynchronous() does the
 * same work on copies in a workspace task. The interpreter must already be running.
 */
#include <Python.h>

#include "core/PythonScript.h"

#include "core/Workspace.h"

#include "core/Log.h"
#include "core/Paths.h"
#include "core/PyRef.h"
#include "core/WorkingDirectoryScope.h"

#include <QDir>
#include <QPointer>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <mutex>

namespace morva {

namespace {

std::recursive_mutex& scriptMutex()
{
    // Recursive, because a nested run comes in on the thread that already holds the mutex and
    // would otherwise wait for itself.
    static std::recursive_mutex mutex;
    return mutex;
}

PyRef toPython(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return PyRef(PyUnicode_FromStringAndSize(utf8.constData(), utf8.size()));
}

// Result of a run that raised: SystemExit ends only the script (its code decides), other exceptions print
// their traceback. PyErr_Print is never reached with SystemExit, which would end the host.
int reportException()
{
    if (!PyErr_ExceptionMatches(PyExc_SystemExit)) {
        PyErr_Print();
        return 1;
    }
    PyRef type, value, traceback;
    PyErr_Fetch(type.slot(), value.slot(), traceback.slot());
    // The fetched value may be a bare argument; normalizing makes it a SystemExit object that has
    // a code attribute.
    PyErr_NormalizeException(type.slot(), value.slot(), traceback.slot());
    int result = 1;
    const PyRef code{value ? PyObject_GetAttrString(value.get(), "code") : nullptr};
    if (!code || code.get() == Py_None) {
        result = code ? 0 : 1;
    } else if (PyLong_Check(code.get())) {
        // sys.exit(0) gives 0 and sys.exit(3) gives 1. A number too large for long comes back as
        // -1, so it gives 1 too, and PyErr_Clear() below drops the overflow error.
        result = PyLong_AsLong(code.get()) == 0 ? 0 : 1;
    } else {
        // For a call such as sys.exit("text"), the text goes to stderr and the result stays 1.
        PyObject_Print(code.get(), stderr, Py_PRINT_RAW);
        std::fputc('\n', stderr);
    }
    PyErr_Clear();
    return result;
}

int runWrapper(const QString& wrapper, const QStringList& argv)
{
    const QByteArray wrapperName = QFile::encodeName(wrapper);
    // Opened before sys.argv is touched, so the early return has nothing to restore.
    FILE* file = std::fopen(wrapperName.constData(), "rb");
    if (!file) {
        qCCritical(morvaApp).noquote().nospace() << "Python wrapper script cannot be opened: " << wrapper;
        return 1;
    }
    PyObject* globals = PyModule_GetDict(PyImport_AddModule("__main__")); // borrowed
    // A script may run another on its thread: the caller gets its own sys.argv and __file__ back.
    const PyRef previousArgv = PyRef::borrow(PySys_GetObject("argv"));
    const PyRef previousFile = PyRef::borrow(PyDict_GetItemString(globals, "__file__"));

    {
        const PyRef list{PyList_New(0)};
        for (const QString& item : argv) {
            const PyRef entry = toPython(item);
            if (list && entry)
                PyList_Append(list.get(), entry.get());
        }
        if (list)
            PySys_SetObject("argv", list.get());
        const PyRef fileName = toPython(wrapper);
        if (fileName)
            PyDict_SetItemString(globals, "__file__", fileName.get());
    }
    int status = 0;
    {
        // The 1 makes Python close the file after the run. The dictionary of __main__ serves as
        // globals and locals, so names defined there by a script can remain for later runs.
        const PyRef result{
            PyRun_FileExFlags(file, wrapperName.constData(), Py_file_input, globals, globals, 1, nullptr)};
        status = result ? 0 : reportException();
    }

    if (previousArgv)
        PySys_SetObject("argv", previousArgv.get());
    // Without an earlier __file__ the entry is removed. The script may have deleted it already;
    // that KeyError is cleared so it cannot surface in a later call.
    if (previousFile)
        PyDict_SetItemString(globals, "__file__", previousFile.get());
    else if (PyDict_DelItemString(globals, "__file__") != 0)
        PyErr_Clear();
    return status;
}

} // namespace

int runPythonScript(const QString& scriptPath, const QStringList& arguments)
{
    // Taken before the GIL: a thread waiting here with the GIL held would block the script that
    // owns the mutex.
    std::lock_guard<std::recursive_mutex> lock(scriptMutex());
    if (!Py_IsInitialized()) {
        qCCritical(morvaApp).noquote().nospace() << "Python interpreter is not running: cannot run " << scriptPath;
        return 1;
    }
    const QString wrapper = shareFolderPath() + QStringLiteral("/python/traceback_to_morva.py");
    // Resolved before the working directory changes, so a relative path still names the same file.
    const QFileInfo script(scriptPath);
    // The working directory belongs to the whole process. Declared after the lock, this object is
    // destroyed while the mutex is still held.
    const WorkingDirectoryScope folder(script.absolutePath());

    const PyGILState_STATE gil = PyGILState_Ensure();
    // The wrapper finds itself in argv[0], the script in argv[1] and the script's arguments from
    // argv[2] on.
    const int result = runWrapper(wrapper, QStringList{wrapper, script.absoluteFilePath()} + arguments);
    PyGILState_Release(gil);
    return result;
}

PythonScript::PythonScript() = default;

QUrl PythonScript::pathUrl() const
{
    return QUrl::fromLocalFile(m_path);
}

void PythonScript::setPathUrl(QUrl scriptPath)
{
    // A URL that is no local file gives an empty path, which run() reports as not found. Old
    // arguments are dropped with the old script.
    m_path = scriptPath.toLocalFile();
    m_args.clear();
}

// Collects the comment lines at the top of the script, up to the first blank or other line. The
// lines "# A", "#B" and "x = 1" give " A" and "B", both ending in a line feed. A file that cannot
// be opened gives an empty text.
QString PythonScript::description() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QTextStream in(&file);
    QString result;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || !line.startsWith(QLatin1Char('#')))
            break;
        result += line.mid(1) + QLatin1Char('\n');
    }
    return result;
}

void PythonScript::runAsynchronous()
{
    Workspace& context = Workspace::instance();
    // The task runs on copies: QML may destroy this object while the script runs. The result comes
    // back on this object's thread, if the object is still there.
    const QString path = m_path;
    const QStringList args = m_args;
    const QPointer<PythonScript> self(this);
    context.performAsynchronousOperation(
        [path, args, self, &context] {
            // Stays false if the run throws, so an exception is recorded as a failure.
            bool ok = false;
            try {
                PythonScript script;
                ok = script.run(path, args);
            } catch (const std::exception& e) {
                qCCritical(morvaApp()).noquote().nospace() << e.what();
            }
            QMetaObject::invokeMethod(
                &context,
                [self, ok] {
                    if (self)
                        self->m_success = ok;
                },
                Qt::QueuedConnection);
        },
        false, false, false, false, false);
}

bool PythonScript::run()
{
    if (!QFileInfo(m_path).isFile()) {
        m_success = false;
        qCCritical(morvaApp).noquote().nospace() << ERRORMSG << "PythonScript: file not found: " << m_path;
        return false;
    }
    qCInfo(morvaApp).noquote().nospace() << START << "running script at " << m_path << " - arguments (" << m_args.size()
                                         << "): " << m_args;
    m_success = runPythonScript(m_path, QStringList(m_args)) == 0;
    if (!m_success)
        qCCritical(morvaApp).noquote().nospace() << ERRORMSG << "PythonScript: error in script: " << m_path;
    qCInfo(morvaApp).noquote().nospace() << DONE;
    return m_success;
}

// Replaces the stored path and arguments, so a later run() without parameters repeats this one.
bool PythonScript::run(const QString& path, const QStringList& args)
{
    m_path = path;
    m_args = args;
    return run();
}

} // namespace morva
