/*
 * Looks a name up in the current builtins dictionary alone, so round2 here ignores a `round` bound
 * in a module's namespace.
 */
#include "ops.hpp"

#include "call.hpp"

namespace vantorel::pyapi {

Ref builtin(const char* name) {
    PyObject* builtins = PyEval_GetBuiltins();  // borrowed
    if (builtins == nullptr) throw PythonError{};
    Ref key = Ref::steal(PyUnicode_InternFromString(name));
    PyObject* value = PyDict_GetItemWithError(builtins, key.get());  // borrowed
    if (value == nullptr) {
        // NULL with no exception set means the name is absent; a failed lookup keeps its own
        // error.
        if (!PyErr_Occurred()) PyErr_Format(PyExc_NameError, "name '%s' is not defined", name);
        throw PythonError{};
    }
    return Ref::borrow(value);
}

Ref round2(PyObject* x) {
    Ref two = make_int(2);
    Ref round = builtin("round");
    return call(round, x, two);
}

}  // namespace vantorel::pyapi
