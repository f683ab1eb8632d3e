// Argument binding for the exported functions that take every parameter by
// position or by keyword: the interpreter-style TypeError texts, identical in
// both modules, raised before the function does any work.
#pragma once

#include "ref.hpp"

#include <array>
#include <cstddef>

namespace vantorel::pyapi {

// Binds a METH_FASTCALL | METH_KEYWORDS call to `count` required parameters;
// `bound` receives borrowed references, valid for the duration of the call.
void bind_arguments(const char* function_name, const char* const* parameter_names, std::size_t count,
                    PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames, PyObject** bound);

template <std::size_t N>
struct Parameters {
    const char* function_name;
    std::array<const char*, N> names;
};

template <std::size_t N>
std::array<PyObject*, N> bind(const Parameters<N>& parameters, PyObject* const* args, Py_ssize_t nargsf,
                              PyObject* kwnames) {
    std::array<PyObject*, N> bound{};
    bind_arguments(parameters.function_name, parameters.names.data(), N, args, nargsf, kwnames, bound.data());
    return bound;
}

}  // namespace vantorel::pyapi
