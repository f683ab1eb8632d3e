// The exception on its way out, set aside while cleanup code calls into the
// interpreter, and put back when the cleanup is done.
#pragma once

#include "pyapi/ref.hpp"

namespace vantorel::pyapi {

// Takes the pending exception (normalised, its traceback attached) out of the
// interpreter on construction, so that cleanup code may raise and clear errors
// of its own; `restore` sets it again. One that is neither restored nor
// released is dropped with the helper, as an except clause drops what it caught.
class PendingError {
public:
    PendingError() noexcept {
#if PY_VERSION_HEX >= 0x030C0000
        exception_ = PyErr_GetRaisedException();
#else
        PyObject *type = nullptr, *traceback = nullptr;
        PyErr_Fetch(&type, &exception_, &traceback);
        PyErr_NormalizeException(&type, &exception_, &traceback);
        if (traceback != nullptr && exception_ != nullptr) PyException_SetTraceback(exception_, traceback);
        Py_XDECREF(type);
        Py_XDECREF(traceback);
#endif
    }
    PendingError(const PendingError&) = delete;
    PendingError& operator=(const PendingError&) = delete;
    ~PendingError() { Py_XDECREF(exception_); }

    // The exception object, borrowed; NULL when none was pending.
    PyObject* exception() const noexcept { return exception_; }

    // Hands the exception over (a new reference, or NULL).
    PyObject* release() noexcept {
        PyObject* exception = exception_;
        exception_ = nullptr;
        return exception;
    }

    // Sets the exception again, replacing any error raised in between.
    void restore() noexcept {
        if (exception_ == nullptr) return;
#if PY_VERSION_HEX >= 0x030C0000
        PyErr_SetRaisedException(release());
#else
        PyObject* exception = release();
        PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(exception));
        Py_INCREF(type);
        PyErr_Restore(type, exception, PyException_GetTraceback(exception));
#endif
    }

private:
    PyObject* exception_ = nullptr;
};

}  // namespace vantorel::pyapi
