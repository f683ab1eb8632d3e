// Argument binding for the exported functions that take every parameter by
// position or by keyword: the interpreter-style TypeError texts, identical in
// both modules, raised before the function does any work.
//
// A function's arguments are a struct of borrowed PyObject* members, one per
// parameter in parameter order, that carries its signature:
//
//     struct SimulatorArguments {
//         PyObject* base_unit;
//         ...
//         static constexpr pyapi::Signature<4> signature{"Vantorel_Simulator", {"base_unit", ...}};
//     };
//
// and `bind<SimulatorArguments>(...)` fills it, so the code reads `args.base_unit`.
#pragma once

#include "ref.hpp"

#include <array>
#include <cstddef>
#include <utility>

namespace vantorel::pyapi {

// The function's name (for the error texts) and its parameter names, in order.
template <std::size_t N>
struct Signature {
    const char* function_name;
    std::array<const char*, N> names;
};

// Parameters shared by several functions, under the name of one of them:
// `using SimulatorArguments = NamedArguments<RunArguments, simulator_name>;`
// with `Parameters::names` the parameter names and `function_name` a constexpr char array.
template <class Parameters, const char* function_name>
struct NamedArguments : Parameters {
    static constexpr Signature<Parameters::names.size()> signature{function_name, Parameters::names};
};

// Binds a METH_FASTCALL | METH_KEYWORDS call to `count` required parameters;
// `bound` receives borrowed references, valid for the duration of the call.
void bind_arguments(const char* function_name, const char* const* parameter_names, std::size_t count,
                    PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames, PyObject** bound);

namespace detail {
template <class Arguments, std::size_t N, std::size_t... I>
Arguments named(const std::array<PyObject*, N>& bound, std::index_sequence<I...>) {
    return Arguments{bound[I]...};
}
}  // namespace detail

// The call's arguments, bound by Arguments::signature, as the named struct.
template <class Arguments>
Arguments bind(PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    constexpr const auto& signature = Arguments::signature;
    constexpr std::size_t count = signature.names.size();
    static_assert(sizeof(Arguments) == count * sizeof(PyObject*), "one PyObject* member per parameter");
    std::array<PyObject*, count> bound{};
    bind_arguments(signature.function_name, signature.names.data(), count, args, nargsf, kwnames, bound.data());
    return detail::named<Arguments>(bound, std::make_index_sequence<count>{});
}

}  // namespace vantorel::pyapi
