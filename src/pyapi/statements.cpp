// Pieces of Python statements that take more than one C API call: a
// comparison used as a condition and `a, b = pair` unpacking.
#include "pyapi/statements.hpp"

namespace vantorel::pyapi {

bool condition(PyObject* a, PyObject* b, int op) {
    Ref outcome = Ref::steal(PyObject_RichCompare(a, b, op));
    // PyObject_IsTrue gives -1 on error, which a bare != 0 would read as true, so the result goes
    // through check first.
    return check(PyObject_IsTrue(outcome.get())) != 0;
}

std::pair<Ref, Ref> unpack_pair(PyObject* value) {
    PyObject* raw_iterator = PyObject_GetIter(value);
    if (raw_iterator == nullptr) {
        // Only a type with neither tp_iter nor the sequence protocol gets the reworded message; a
        // TypeError raised inside an object's own __iter__ passes through unchanged.
        if (PyErr_ExceptionMatches(PyExc_TypeError) && Py_TYPE(value)->tp_iter == nullptr && !PySequence_Check(value)) {
            PyErr_Clear();
            PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object", Py_TYPE(value)->tp_name);
        }
        throw PythonError{};
    }
    Ref iterator = Ref::steal(raw_iterator);
    Ref items[2];
    for (int taken = 0; taken < 2; ++taken) {
        PyObject* next = PyIter_Next(iterator.get());
        if (next == nullptr) {
            // Null means either exhaustion or an error; a pending exception is kept. A one-item
            // value fails with taken at 1: "expected 2, got 1".
            if (!PyErr_Occurred())
                PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected 2, got %d)", taken);
            throw PythonError{};
        }
        items[taken] = Ref::steal(next);
    }
    PyObject* extra = PyIter_Next(iterator.get());
    if (extra != nullptr) {
        Py_DECREF(extra);
        PyErr_SetString(PyExc_ValueError, "too many values to unpack (expected 2)");
        throw PythonError{};
    }
    // A null third fetch can also be a failing iterator, so the pair is returned only if no
    // exception is pending.
    if (PyErr_Occurred()) throw PythonError{};
    return {std::move(items[0]), std::move(items[1])};
}

}  // namespace vantorel::pyapi
