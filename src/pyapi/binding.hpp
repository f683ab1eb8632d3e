// Argument binding for the exported functions that take every parameter by
// position or by keyword: the interpreter-style TypeError texts, identical in
// both modules, raised before the function does any work.
//
// A function's parameter list is written once, as a list macro, and both the
// struct of its borrowed arguments (one PyObject* member per parameter, in
// parameter order) and its parameter names come from it, so they cannot
// disagree:
//
//     #define RUN_PARAMETERS(X) X(base_unit) X(initial_balance) X(goal) X(max_loss)
//     struct SimulatorArguments {
//         RUN_PARAMETERS(VANTOREL_PYAPI_MEMBER)
//         static constexpr std::array names{RUN_PARAMETERS(VANTOREL_PYAPI_NAME)};
//         static constexpr pyapi::Signature<names.size()> signature{"Vantorel_Simulator", names};
//     };
//
// `bind<SimulatorArguments>(...)` fills it, so the code reads `args.base_unit`,
// and `text_signature<SimulatorArguments>` is the `__text_signature__` line that
// inspect.signature() reads, made from the same names.
#pragma once

#include "pyapi/ref.hpp"

#include <array>
#include <cstddef>
#include <utility>

namespace vantorel::pyapi {

// One member, and one name, of a parameter list macro.
#define VANTOREL_PYAPI_MEMBER(parameter) PyObject* parameter;
#define VANTOREL_PYAPI_NAME(parameter) #parameter,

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

namespace detail {
constexpr std::size_t text_length(const char* text) {
    std::size_t length = 0;
    while (text[length] != '\0') ++length;
    return length;
}

constexpr const char signature_opening[] = "($module";
constexpr const char signature_closing[] = ")\n--\n\n";
inline constexpr char no_documentation[] = "";

template <std::size_t N>
constexpr std::size_t text_signature_length(const Signature<N>& signature, const char* documentation) {
    std::size_t length = text_length(signature.function_name) + text_length(signature_opening) +
                         text_length(signature_closing) + text_length(documentation);
    for (const char* name : signature.names) length += 2 + text_length(name);
    return length;
}

template <std::size_t Size>
constexpr void append(std::array<char, Size>& text, std::size_t& at, const char* part) {
    for (std::size_t i = 0; part[i] != '\0'; ++i) text[at++] = part[i];
}

// "name($module, first, second)\n--\n\n" and the documentation, with its terminating zero.
template <std::size_t Size, std::size_t N>
constexpr std::array<char, Size> text_signature(const Signature<N>& signature, const char* documentation) {
    std::array<char, Size> text{};
    std::size_t at = 0;
    append(text, at, signature.function_name);
    append(text, at, signature_opening);
    for (const char* name : signature.names) {
        append(text, at, ", ");
        append(text, at, name);
    }
    append(text, at, signature_closing);
    append(text, at, documentation);
    return text;
}
}  // namespace detail

// The method's documentation string as the interpreter reads it: the
// `__text_signature__` line made from Arguments::signature, the "--" line,
// then `documentation` (what `__doc__` gives; None when empty).
template <class Arguments, const char* documentation = detail::no_documentation>
inline constexpr auto text_signature =
    detail::text_signature<detail::text_signature_length(Arguments::signature, documentation) + 1>(Arguments::signature,
                                                                                                   documentation);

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
