#include "context.hpp"

namespace vantorel::pyapi {

namespace detail {

Ref exit_with_exception(PyObject* exit, PyObject* type, PyObject* value, PyObject* traceback) {
    PyObject *saved_type = nullptr, *saved_value = nullptr, *saved_traceback = nullptr;
    PyErr_GetExcInfo(&saved_type, &saved_value, &saved_traceback);
    Py_INCREF(type);
    Py_INCREF(value);
    Py_INCREF(traceback);
    PyErr_SetExcInfo(type, value, traceback);
    PyObject* suppress = PyObject_CallFunctionObjArgs(exit, type, value, traceback, nullptr);
    PyErr_SetExcInfo(saved_type, saved_value, saved_traceback);
    return Ref::steal(suppress);
}

}  // namespace detail

}  // namespace vantorel::pyapi
