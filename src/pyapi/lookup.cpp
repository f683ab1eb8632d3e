#include "lookup.hpp"

namespace vantorel::pyapi {

Ref global(PyObject* module, const char* name) {
    PyObject* globals = PyModule_GetDict(module);  // borrowed
    if (globals == nullptr) throw PythonError{};
    Ref key = Ref::steal(PyUnicode_InternFromString(name));
    PyObject* value = PyDict_GetItemWithError(globals, key.get());  // borrowed
    if (value == nullptr) {
        if (PyErr_Occurred()) throw PythonError{};
        PyObject* builtins = PyEval_GetBuiltins();  // borrowed
        if (builtins == nullptr) throw PythonError{};
        value = PyDict_GetItemWithError(builtins, key.get());
        if (value == nullptr) {
            if (!PyErr_Occurred()) PyErr_Format(PyExc_NameError, "name '%U' is not defined", key.get());
            throw PythonError{};
        }
    }
    return Ref::borrow(value);
}

}  // namespace vantorel::pyapi
