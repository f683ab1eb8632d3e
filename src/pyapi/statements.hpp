// Pieces of Python statements that take more than one C API call to mirror:
// a comparison used as a condition, `a, b = pair` unpacking, and the signal
// check the interpreter makes on every loop back-edge.
#pragma once

#include "pyapi/ref.hpp"

#include <utility>

namespace vantorel::pyapi {

// `if a <op> b:` in Python code: the rich comparison, then the truth of its
// result. Unlike PyObject_RichCompareBool there is no identity shortcut, so an
// object that is unequal to itself (a float NaN) stays unequal.
bool condition(PyObject* a, PyObject* b, int op);

// `first, second = value`, with the interpreter's errors for a value that is not
// iterable or does not hold exactly two items.
std::pair<Ref, Ref> unpack_pair(PyObject* value);

// Runs pending signal handlers, as Python code does at the end of every loop
// pass; a KeyboardInterrupt raised by them ends the loop.
inline void loop_back_edge() { check(PyErr_CheckSignals()); }

}  // namespace vantorel::pyapi
