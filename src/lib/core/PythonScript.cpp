#include <Python.h>

#include "core/PythonScript.h"

#include "core/Log.h"
#include "core/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <mutex>

namespace morva {

namespace {

std::recursive_mutex& scriptMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

PyObject* toPython(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return PyUnicode_FromStringAndSize(utf8.constData(), utf8.size());
}

// Result of a run that raised: SystemExit ends only the script (its code decides), other exceptions print
// their traceback. PyErr_Print is never reached with SystemExit, which would end the host.
int reportException()
{
    if (!PyErr_ExceptionMatches(PyExc_SystemExit)) {
        PyErr_Print();
        return 1;
    }
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    int result = 1;
    PyObject* code = value ? PyObject_GetAttrString(value, "code") : nullptr;
    if (!code || code == Py_None) {
        result = code ? 0 : 1;
    } else if (PyLong_Check(code)) {
        result = PyLong_AsLong(code) == 0 ? 0 : 1;
    } else {
        PyObject_Print(code, stderr, Py_PRINT_RAW);
        std::fputc('\n', stderr);
    }
    PyErr_Clear();
    Py_XDECREF(code);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    return result;
}

int runWrapper(const QString& wrapper, const QStringList& argv)
{
    const QByteArray wrapperName = QFile::encodeName(wrapper);
    FILE* file = std::fopen(wrapperName.constData(), "rb");
    if (!file) {
        qCCritical(morvaApp).noquote().nospace() << "Python wrapper script cannot be opened: " << wrapper;
        return 1;
    }
    PyObject* globals = PyModule_GetDict(PyImport_AddModule("__main__"));  // borrowed
    // A script may run another on its thread: the caller gets its own sys.argv and __file__ back.
    PyObject* previousArgv = PySys_GetObject("argv");
    Py_XINCREF(previousArgv);
    PyObject* previousFile = PyDict_GetItemString(globals, "__file__");
    Py_XINCREF(previousFile);

    PyObject* list = PyList_New(0);
    for (const QString& item : argv) {
        PyObject* entry = toPython(item);
        PyList_Append(list, entry);
        Py_XDECREF(entry);
    }
    PySys_SetObject("argv", list);
    Py_DECREF(list);

    PyObject* file_ = toPython(wrapper);
    PyDict_SetItemString(globals, "__file__", file_);
    Py_XDECREF(file_);
    PyObject* result = PyRun_FileExFlags(file, wrapperName.constData(), Py_file_input, globals, globals, 1, nullptr);
    const int status = result ? 0 : reportException();
    Py_XDECREF(result);

    if (previousArgv)
        PySys_SetObject("argv", previousArgv);
    if (previousFile)
        PyDict_SetItemString(globals, "__file__", previousFile);
    else if (PyDict_DelItemString(globals, "__file__") != 0)
        PyErr_Clear();
    Py_XDECREF(previousArgv);
    Py_XDECREF(previousFile);
    return status;
}

} // namespace

int runPythonScript(const QString& scriptPath, const QStringList& arguments)
{
    std::lock_guard<std::recursive_mutex> lock(scriptMutex());
    if (!Py_IsInitialized()) {
        qCCritical(morvaApp).noquote().nospace() << "Python interpreter is not running: cannot run " << scriptPath;
        return 1;
    }
    const QString wrapper = shareFolderPath() + QStringLiteral("/python/traceback_to_morva.py");
    // Resolved before the working directory changes, so a relative path still names the same file.
    const QFileInfo script(scriptPath);
    const QString previous = QDir::currentPath();
    const QString folder = script.absolutePath();
    if (!QDir::setCurrent(folder))
        qCWarning(morvaApp).noquote().nospace() << "Working directory could not be changed to :" << folder;

    const PyGILState_STATE gil = PyGILState_Ensure();
    const int result = runWrapper(wrapper, QStringList{wrapper, script.absoluteFilePath()} + arguments);
    PyGILState_Release(gil);

    QDir::setCurrent(previous);
    return result;
}

PythonScript::PythonScript() = default;

QUrl PythonScript::pathUrl() const
{
    return QUrl::fromLocalFile(m_path);
}

void PythonScript::setPathUrl(QUrl scriptPath)
{
    m_path = scriptPath.toLocalFile();
    m_args.clear();
}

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

bool PythonScript::run()
{
    if (!QFileInfo(m_path).isFile()) {
        m_success = false;
        qCCritical(morvaApp).noquote().nospace() << ERRORMSG << "PythonScript: file not found: " << m_path;
        return false;
    }
    qCInfo(morvaApp).noquote().nospace() << START << "running script at " << m_path << " - arguments ("
                                         << m_args.size() << "): " << m_args;
    m_success = runPythonScript(m_path, QStringList(m_args)) == 0;
    if (!m_success)
        qCCritical(morvaApp).noquote().nospace() << ERRORMSG << "PythonScript: error in script: " << m_path;
    qCInfo(morvaApp).noquote().nospace() << DONE;
    return m_success;
}

bool PythonScript::run(const QString& path, const QStringList& args)
{
    m_path = path;
    m_args = args;
    return run();
}

} // namespace morva
