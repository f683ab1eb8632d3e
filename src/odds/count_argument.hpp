// An int argument of a solve, from `minimum` to `maximum`: anything else is
// refused with a Python exception, never wrapped into the core's counts.
#pragma once

#include "pyapi/ref.hpp"

#include <Python.h>

#include <cstdint>

namespace vantorel::odds {

inline std::uint64_t count_argument(PyObject* value, const char* name, std::uint64_t minimum, std::uint64_t maximum) {
    if (PyBool_Check(value) || !PyLong_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s must be an int, not %.200s", name, Py_TYPE(value)->tp_name);
        throw vantorel::pyapi::PythonError{};
    }
    // Negative ints and those beyond 64 bits fail the unsigned conversion with
    // an OverflowError of their own, which the range error below replaces.
    const unsigned long long number = PyLong_AsUnsignedLongLong(value);
    const bool converted = !(number == static_cast<unsigned long long>(-1) && PyErr_Occurred());
    if (!converted) {
        if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw vantorel::pyapi::PythonError{};
        PyErr_Clear();
    }
    if (!converted || number < minimum || number > maximum) {
        PyErr_Format(PyExc_OverflowError, "%s must be an int from %llu to %llu", name,
                     static_cast<unsigned long long>(minimum), static_cast<unsigned long long>(maximum));
        throw vantorel::pyapi::PythonError{};
    }
    return number;
}

}  // namespace vantorel::odds
