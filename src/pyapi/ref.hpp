// Owned references and error propagation over the CPython C API.
//
// A `Ref` owns one strong reference and releases it when it goes out of scope;
// a plain `PyObject*` parameter is always borrowed. A failing C API call throws
// `PythonError` right where it fails (the Python exception stays set), and the
// module boundary (boundary.hpp) turns it back into a NULL return, so the code
// in between reads straight and every path releases what it holds.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

namespace vantorel::pyapi {

// Thrown when a Python exception is set; carries nothing, the interpreter holds it.
struct PythonError {};

class Ref {
public:
    Ref() noexcept = default;
    // Takes over a new reference; NULL means a Python error is set.
    static Ref steal(PyObject* p) {
        if (p == nullptr) throw PythonError{};
        return Ref(p);
    }
    // Takes a new reference to a borrowed object.
    static Ref borrow(PyObject* p) {
        if (p == nullptr) throw PythonError{};
        Py_INCREF(p);
        return Ref(p);
    }
    Ref(const Ref& other) noexcept : p_(other.p_) { Py_XINCREF(p_); }
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~Ref() { Py_XDECREF(p_); }

    PyObject* get() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    // Hands the reference to the caller (a C API function that steals, or a return).
    PyObject* release() noexcept { return std::exchange(p_, nullptr); }

private:
    explicit Ref(PyObject* p) noexcept : p_(p) {}
    PyObject* p_ = nullptr;
};

// A C API status: negative means a Python error is set.
inline int check(int status) {
    if (status < 0) throw PythonError{};
    return status;
}

// Raises a new Python exception of `type` with a fixed text.
[[noreturn]] inline void raise(PyObject* type, const char* text) {
    PyErr_SetString(type, text);
    throw PythonError{};
}

}  // namespace vantorel::pyapi
