// Python.h must come first: it sets feature macros for the system headers.
#include <Python.h>

#include "core/PythonInterpreter.h"

#include "core/Log.h"
#include "core/PyRef.h"

#include <QCoreApplication>

namespace morva {

namespace {

PyThreadState* g_mainThreadState = nullptr;

// The pending Python exception as text (and cleared), for the log.
QString takePythonError()
{
    PyRef type, value, traceback;
    PyErr_Fetch(type.slot(), value.slot(), traceback.slot());
    QString text = QStringLiteral("unknown error");
    if (const PyRef str{value ? PyObject_Str(value.get()) : nullptr}) {
        if (const char* utf8 = PyUnicode_AsUTF8(str.get()))
            text = QString::fromUtf8(utf8);
    }
    PyErr_Clear();
    return text;
}

// The path goes in as a value, never as source text, so any character in an install path is safe.
void appendPackageFolder()
{
    const QByteArray folder = pythonPackageFolderPath().toUtf8();
    PyObject* path = PySys_GetObject("path"); // borrowed
    const PyRef entry{PyUnicode_DecodeFSDefaultAndSize(folder.constData(), folder.size())};
    if (!path || !entry || PyList_Append(path, entry.get()) != 0)
        qCCritical(morvaApp).noquote().nospace()
            << "Python package folder could not be added to sys.path: " << folder << " - " << takePythonError();
}

// Numbers must be written and read with "." whatever the user's locale.
void setPortableLocale()
{
    const PyRef locale{PyImport_ImportModule("locale")};
    PyRef result;
    if (locale) {
        if (const PyRef category{PyObject_GetAttrString(locale.get(), "LC_ALL")})
            result = PyRef(PyObject_CallMethod(locale.get(), "setlocale", "Os", category.get(), "C"));
    }
    if (!result)
        qCCritical(morvaApp).noquote().nospace() << "Python locale could not be set to C: " << takePythonError();
}

} // namespace

QString pythonPackageFolderPath()
{
    return QCoreApplication::applicationDirPath() +
           QStringLiteral("/../lib/python%1.%2/site-packages").arg(PY_MAJOR_VERSION).arg(PY_MINOR_VERSION);
}

void startPythonInterpreter()
{
    if (Py_IsInitialized())
        return;
    Py_InitializeEx(0); // the host keeps its own signal handling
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
