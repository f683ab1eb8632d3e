// The module boundary: C++ errors become Python exceptions and NULL returns.
// Every function the interpreter calls goes through `guarded`.
#pragma once

#include "pyapi/ref.hpp"

#include <exception>
#include <new>

namespace vantorel::pyapi {

// Runs `body` (returning a Ref) and hands its reference to the interpreter;
// a PythonError leaves the set exception in place and returns NULL.
template <class Body>
PyObject* guarded(Body&& body) noexcept {
    try {
        return body().release();
    } catch (const PythonError&) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "error return without exception set");
        return nullptr;
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        return nullptr;
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_SystemError, e.what());
        return nullptr;
    }
}

// The same for a body that returns nothing: 0 on success, -1 with an exception set.
template <class Body>
int guarded_status(Body&& body) noexcept {
    try {
        body();
        return 0;
    } catch (const PythonError&) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "error return without exception set");
        return -1;
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        return -1;
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_SystemError, e.what());
        return -1;
    }
}

}  // namespace vantorel::pyapi
