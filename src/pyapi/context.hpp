// The `with` statement: __enter__, the body, then __exit__ with the body's
// exception (which __exit__ may suppress) or with three Nones.
#pragma once

#include "pyapi/call.hpp"
#include "pyapi/pending_error.hpp"

namespace vantorel::pyapi {

namespace detail {
// Calls exit(type(exception), exception, traceback) while `exception` is the one
// being handled, so that an error of __exit__ itself gets it as context, as in Python.
Ref exit_with_exception(PyObject* exit, PyObject* exception);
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
        // An error of __exit__ itself propagates instead of the body's, which is dropped.
        PendingError error;
        Ref suppress = detail::exit_with_exception(exit.get(), error.exception());
        if (check(PyObject_IsTrue(suppress.get()))) return Ref::borrow(Py_None);
        error.restore();
        throw;
    }
    call(exit, Py_None, Py_None, Py_None);
    return result;
}

}  // namespace vantorel::pyapi
