// Global names looked up as Python code looks them up (the module's namespace
// at the moment of use, then the builtins), the test of whether a name still
// holds the builtin function, and the interned names the lookups use.
#include "pyapi/lookup.hpp"

#include <cstring>

namespace vantorel::pyapi {

namespace {

// Neither dictionary can fail for a str key, but an error is kept, not hidden.
PyObject* lookup_in(PyObject* dictionary, PyObject* name) {
    // A missing key gives null with no exception set, so only PyErr_Occurred tells absence from
    // failure.
    PyObject* value = PyDict_GetItemWithError(dictionary, name);  // borrowed
    if (value == nullptr && PyErr_Occurred()) throw PythonError{};
    return value;
}

PyObject* builtins_dictionary() {
    PyObject* builtins = PyEval_GetBuiltins();  // borrowed
    if (builtins == nullptr) throw PythonError{};
    return builtins;
}

}  // namespace

Ref global(PyObject* module, PyObject* name) {
    PyObject* globals = PyModule_GetDict(module);  // borrowed
    if (globals == nullptr) throw PythonError{};
    PyObject* value = lookup_in(globals, name);
    if (value == nullptr) value = lookup_in(builtins_dictionary(), name);
    if (value == nullptr) {
        PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
        throw PythonError{};
    }
    return Ref::borrow(value);
}

Ref global(PyObject* module, const char* name) {
    Ref key = Ref::steal(PyUnicode_InternFromString(name));
    return global(module, key.get());
}

// Returns a borrowed reference, or null when neither dictionary has the name; unlike global, it
// sets no NameError.
PyObject* find_global(PyObject* module, PyObject* name) noexcept {
    for (PyObject* dictionary : {PyModule_GetDict(module), PyEval_GetBuiltins()}) {
        if (dictionary == nullptr) continue;
        PyObject* value = PyDict_GetItemWithError(dictionary, name);  // borrowed
        if (value != nullptr) return value;
        if (PyErr_Occurred()) PyErr_Clear();
    }
    return nullptr;
}

bool is_builtin_function(PyObject* function, const char* name) noexcept {
    if (function == nullptr || !PyCFunction_Check(function)) return false;
    auto* c_function = reinterpret_cast<PyCFunctionObject*>(function);
    PyObject* owner = PyCFunction_GET_SELF(function);
    // Compares the name in the method definition, not the one it was looked up by: after size =
    // len, size still matches "len". The owner matters too, as math.pow is also named "pow" but
    // belongs to the math module.
    if (std::strcmp(c_function->m_ml->ml_name, name) != 0 || owner == nullptr || !PyModule_Check(owner)) return false;
    const char* owner_name = PyModule_GetName(owner);
    if (owner_name == nullptr) {
        // The answer is a plain false, so the exception from PyModule_GetName must not stay
        // pending.
        PyErr_Clear();
        return false;
    }
    return std::strcmp(owner_name, "builtins") == 0;
}

PyObject* interned(const char* text) {
    PyObject* name = PyUnicode_InternFromString(text);
    if (name == nullptr) throw PythonError{};
    return name;  // kept for the life of the process, like the modules themselves
}

}  // namespace vantorel::pyapi
