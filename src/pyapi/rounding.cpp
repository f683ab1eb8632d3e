// round(x, 2) on money values: the core's exact rounding of floats when
// `round` is the builtin, else the module's own `round` called as Python would.
#include "pyapi/rounding.hpp"

#include "core/rounding/cent_rounding.hpp"
#include "pyapi/lookup.hpp"
#include "pyapi/ops.hpp"

namespace vantorel::pyapi {

namespace {

// Made once and kept for the life of the process; NULL only if the first try ran out of memory.
PyObject* round_name() noexcept {
    static PyObject* const name = PyUnicode_InternFromString("round");
    if (name == nullptr) PyErr_Clear();
    return name;
}

}  // namespace

bool is_stock_round(PyObject* round) noexcept { return is_builtin_function(round, "round"); }

bool stock_round_in_use(PyObject* module) noexcept {
    PyObject* name = round_name();
    return name != nullptr && is_stock_round(find_global(module, name));
}

Ref round2(PyObject* module, PyObject* x) {
    // Taken at every spin of a generic run: the stock case holds no reference.
    PyObject* name = round_name();
    if (name == nullptr) {
        PyErr_NoMemory();
        throw PythonError{};
    }
    PyObject* found = find_global(module, name);        // borrowed
    if (found == nullptr) return global(module, name);  // the NameError
    if (is_stock_round(found)) {
        if (PyLong_CheckExact(x)) return Ref::borrow(x);
        if (PyFloat_CheckExact(x)) return make_float(core::round_to_cents(PyFloat_AS_DOUBLE(x)));
    }
    Ref round = Ref::borrow(found);                   // kept alive while it runs, whatever it rebinds
    static PyObject* const two = PyLong_FromLong(2);  // a small int: never fails, never freed
    PyObject* arguments[] = {x, two};
    return Ref::steal(PyObject_Vectorcall(round.get(), arguments, 2, nullptr));
}

}  // namespace vantorel::pyapi
