// Placeholder for a function whose behaviour has not landed yet: binds the
// arguments, then raises NotImplementedError. Remove once nothing uses it.
#pragma once

#include "pyapi/binding.hpp"
#include "pyapi/boundary.hpp"

namespace vantorel::strategy {

template <std::size_t N>
PyObject* not_implemented(const pyapi::Parameters<N>& parameters, PyObject* const* args, Py_ssize_t nargsf,
                          PyObject* kwnames) {
    return pyapi::guarded([&]() -> pyapi::Ref {
        pyapi::bind(parameters, args, nargsf, kwnames);
        pyapi::raise(PyExc_NotImplementedError, parameters.function_name);
    });
}

}  // namespace vantorel::strategy
