// The entries of a module's method table: each exported function is written as
// a plain body returning a Ref, and its entry here binds the arguments, runs the
// body and turns a C++ error into the Python exception and NULL return.
//
//     PyMethodDef functions[] = {
//         pyapi::keyword_function<Vantorel_Simulator>(),   // Ref (PyObject* module, const SimulatorArguments&)
//         pyapi::single_argument_function<process_data>("process_data"),  // Ref (PyObject* module, PyObject*)
//     };
#pragma once

#include "pyapi/binding.hpp"
#include "pyapi/boundary.hpp"

namespace vantorel::pyapi {

namespace detail {
template <class Body>
struct arguments_of;
template <class Arguments>
struct arguments_of<Ref (*)(PyObject*, const Arguments&)> {
    using type = Arguments;
};

// The method table stores every calling convention as a PyCFunction.
template <class Function>
PyCFunction as_method(Function* function) noexcept {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}
}  // namespace detail

// What the interpreter calls for `Body` (METH_FASTCALL | METH_KEYWORDS).
template <auto Body>
PyObject* keyword_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) noexcept {
    using Arguments = typename detail::arguments_of<decltype(Body)>::type;
    return guarded([&]() -> Ref { return Body(module, bind<Arguments>(args, nargsf, kwnames)); });
}

// What the interpreter calls for `Body` (METH_O: one positional argument, no keywords).
template <auto Body>
PyObject* single_argument_entry(PyObject* module, PyObject* argument) noexcept {
    return guarded([&]() -> Ref { return Body(module, argument); });
}

// The table entry of a function whose parameters all bind by position or keyword,
// named by its signature, with the text signature made from it and then
// `documentation` (the text after the "--" line; none by default).
template <auto Body, const char* documentation = detail::no_documentation>
PyMethodDef keyword_function() {
    using Arguments = typename detail::arguments_of<decltype(Body)>::type;
    return {Arguments::signature.function_name, detail::as_method(&keyword_entry<Body>), METH_FASTCALL | METH_KEYWORDS,
            text_signature<Arguments, documentation>.data()};
}

// The same with `documentation` as the whole documentation string, and no text signature.
template <auto Body>
PyMethodDef keyword_function(const char* documentation) {
    using Arguments = typename detail::arguments_of<decltype(Body)>::type;
    return {Arguments::signature.function_name, detail::as_method(&keyword_entry<Body>), METH_FASTCALL | METH_KEYWORDS,
            documentation};
}

// The table entry of a function of exactly one positional argument.
template <auto Body>
PyMethodDef single_argument_function(const char* name, const char* documentation = nullptr) {
    return {name, detail::as_method(&single_argument_entry<Body>), METH_O, documentation};
}

// Whether `function` is the builtin function object made from Body's entry.
template <auto Body>
bool is_entry_of(PyObject* function) noexcept {
    return PyCFunction_Check(function) && PyCFunction_GET_FUNCTION(function) == detail::as_method(&keyword_entry<Body>);
}

}  // namespace vantorel::pyapi
