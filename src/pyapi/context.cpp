// The `with` statement's exit on an exception: __exit__ called with the
// exception as the one being handled, as the interpreter calls it.
#include "pyapi/context.hpp"

namespace vantorel::pyapi {

namespace detail {

Ref exit_with_exception(PyObject* exit, PyObject* exception) {
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(exception));
    PyObject* raw_traceback = PyException_GetTraceback(exception);  // new reference or NULL
    Ref traceback = raw_traceback != nullptr ? Ref::steal(raw_traceback) : Ref::borrow(Py_None);
    PyObject *saved_type = nullptr, *saved_value = nullptr, *saved_traceback = nullptr;
    PyErr_GetExcInfo(&saved_type, &saved_value, &saved_traceback);
    // PyErr_SetExcInfo steals its three arguments, so each needs a reference of its own.
    Py_INCREF(type);
    Py_INCREF(exception);
    Py_INCREF(traceback.get());
    PyErr_SetExcInfo(type, exception, traceback.get());
    PyObject* suppress = PyObject_CallFunctionObjArgs(exit, type, exception, traceback.get(), nullptr);
    // Runs before the result is examined, so the earlier state returns even when the exit call
    // failed.
    PyErr_SetExcInfo(saved_type, saved_value, saved_traceback);
    return Ref::steal(suppress);
}

}  // namespace detail

}  // namespace vantorel::pyapi
