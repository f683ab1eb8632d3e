// `for item in iterable:` over whatever the host or the caller hands in: a
// list, a tuple, a dict view, a range, a generator or any other iterable.
#pragma once

#include "pyapi/ref.hpp"
#include "pyapi/statements.hpp"

#include <type_traits>

namespace vantorel::pyapi {

// Calls `body(item)` for each item, as a for statement does: iter(iterable),
// then next() until it is exhausted, with an error of either propagated, and
// the signal check of the loop's back edge after every pass. A body that
// returns bool ends the loop early by returning false (a `break`).
template <class Body>
void for_each(PyObject* iterable, Body&& body) {
    Ref iterator = Ref::steal(PyObject_GetIter(iterable));
    for (;;) {
        PyObject* next = PyIter_Next(iterator.get());
        if (next == nullptr) {
            if (PyErr_Occurred()) throw PythonError{};
            return;
        }
        Ref item = Ref::steal(next);
        if constexpr (std::is_same_v<decltype(body(item)), bool>) {
            if (!body(item)) return;
        } else {
            body(item);
        }
        loop_back_edge();
    }
}

}  // namespace vantorel::pyapi
