// The `with` statement: __enter__, the body, then __exit__ with the body's
// exception (which __exit__ may suppress) or with three Nones.
#pragma once

#include "call.hpp"

namespace vantorel::pyapi {

namespace detail {
// Calls exit(type, value, traceback) while the body's exception is the one being
// handled, so that an error of __exit__ itself gets it as context, as in Python.
Ref exit_with_exception(PyObject* exit, PyObject* type, PyObject* value, PyObject* traceback);
}  // namespace detail

// Runs `body(entered)` inside `with manager as entered:`; returns the body's
// result, or None when __exit__ suppressed the body's exception.
template <class Body>
Ref with_block(PyObject* manager, Body&& body) {
    Ref exit = attribute(manager, "__exit__");
    Ref entered = call_method(manager, "__enter__");
    Ref result;
    try {
        result = body(entered);
    } catch (const PythonError&) {
        PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
        PyErr_Fetch(&type, &value, &traceback);
        PyErr_NormalizeException(&type, &value, &traceback);
        if (traceback != nullptr) PyException_SetTraceback(value, traceback);
        Ref owned_type = Ref::steal(type);
        Ref owned_value = Ref::steal(value);
        Ref owned_traceback = traceback != nullptr ? Ref::steal(traceback) : Ref::borrow(Py_None);
        Ref suppress = detail::exit_with_exception(exit.get(), type, value, owned_traceback.get());
        if (check(PyObject_IsTrue(suppress.get()))) return Ref::borrow(Py_None);
        PyErr_Restore(owned_type.release(), owned_value.release(),
                      traceback != nullptr ? owned_traceback.release() : nullptr);
        throw;
    }
    call(exit, Py_None, Py_None, Py_None);
    return result;
}

}  // namespace vantorel::pyapi
