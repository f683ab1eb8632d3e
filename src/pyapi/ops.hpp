// The interpreter's operators, spelled as functions: the same number rules,
// comparisons and truth tests that Python code gets, with owned results.
#pragma once

#include "pyapi/ref.hpp"

namespace vantorel::pyapi {

inline Ref add(PyObject* a, PyObject* b) { return Ref::steal(PyNumber_Add(a, b)); }
inline Ref subtract(PyObject* a, PyObject* b) { return Ref::steal(PyNumber_Subtract(a, b)); }
inline Ref multiply(PyObject* a, PyObject* b) { return Ref::steal(PyNumber_Multiply(a, b)); }
inline Ref true_divide(PyObject* a, PyObject* b) { return Ref::steal(PyNumber_TrueDivide(a, b)); }
inline Ref power(PyObject* a, PyObject* b) { return Ref::steal(PyNumber_Power(a, b, Py_None)); }

// bool(x)
inline bool truth(PyObject* x) { return check(PyObject_IsTrue(x)) != 0; }
// item in container
inline bool contains(PyObject* container, PyObject* item) { return check(PySequence_Contains(container, item)) != 0; }
// obj[index]
inline Ref item(PyObject* obj, Py_ssize_t index) {
    Ref key = Ref::steal(PyLong_FromSsize_t(index));
    return Ref::steal(PyObject_GetItem(obj, key.get()));
}

inline Ref make_int(long long value) { return Ref::steal(PyLong_FromLongLong(value)); }
inline Ref make_float(double value) { return Ref::steal(PyFloat_FromDouble(value)); }
inline Ref make_str(const char* text) { return Ref::steal(PyUnicode_FromString(text)); }
inline Ref new_list() { return Ref::steal(PyList_New(0)); }
inline void append(PyObject* list, PyObject* value) { check(PyList_Append(list, value)); }

}  // namespace vantorel::pyapi
