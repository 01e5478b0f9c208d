// Python.h must come first: it sets feature macros for the system headers.
#include <Python.h>

#include "core/PythonInterpreter.h"

#include "core/Log.h"

#include <QCoreApplication>

namespace morva {

namespace {

PyThreadState* g_mainThreadState = nullptr;

// The pending Python exception as text (and cleared), for the log.
QString takePythonError()
{
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    QString text = QStringLiteral("unknown error");
    if (PyObject* str = value ? PyObject_Str(value) : nullptr) {
        if (const char* utf8 = PyUnicode_AsUTF8(str))
            text = QString::fromUtf8(utf8);
        Py_DECREF(str);
    }
    PyErr_Clear();
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    return text;
}

// The path goes in as a value, never as source text, so any character in an install path is safe.
void appendPackageFolder()
{
    const QByteArray folder = pythonPackageFolderPath().toUtf8();
    PyObject* path = PySys_GetObject("path");  // borrowed
    PyObject* entry = PyUnicode_DecodeFSDefaultAndSize(folder.constData(), folder.size());
    if (!path || !entry || PyList_Append(path, entry) != 0)
        qCCritical(morvaApp).noquote().nospace()
            << "Python package folder could not be added to sys.path: " << folder << " - " << takePythonError();
    Py_XDECREF(entry);
}

// Numbers must be written and read with "." whatever the user's locale.
void setPortableLocale()
{
    PyObject* locale = PyImport_ImportModule("locale");
    PyObject* result = nullptr;
    if (locale) {
        if (PyObject* category = PyObject_GetAttrString(locale, "LC_ALL")) {
            result = PyObject_CallMethod(locale, "setlocale", "Os", category, "C");
            Py_DECREF(category);
        }
    }
    if (!result)
        qCCritical(morvaApp).noquote().nospace() << "Python locale could not be set to C: " << takePythonError();
    Py_XDECREF(result);
    Py_XDECREF(locale);
}

} // namespace

QString pythonPackageFolderPath()
{
    return QCoreApplication::applicationDirPath()
        + QStringLiteral("/../lib/python%1.%2/site-packages").arg(PY_MAJOR_VERSION).arg(PY_MINOR_VERSION);
}

void startPythonInterpreter()
{
    if (Py_IsInitialized())
        return;
    Py_InitializeEx(0);  // the host keeps its own signal handling
    appendPackageFolder();
    setPortableLocale();
    g_mainThreadState = PyEval_SaveThread();
}

void stopPythonInterpreter()
{
    if (!Py_IsInitialized())
        return;
    if (g_mainThreadState) {
        PyEval_RestoreThread(g_mainThreadState);
        g_mainThreadState = nullptr;
    }
    Py_FinalizeEx();
}

} // namespace morva
