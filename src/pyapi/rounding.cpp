#include "rounding.hpp"

#include "core/cent_rounding.hpp"
#include "lookup.hpp"
#include "ops.hpp"

#include <cstring>

namespace vantorel::pyapi {

namespace {

PyObject* round_name() {
    static PyObject* const name = interned("round");
    return name;
}

}  // namespace

bool is_stock_round(PyObject* round) noexcept {
    if (round == nullptr || !PyCFunction_Check(round)) return false;
    auto* function = reinterpret_cast<PyCFunctionObject*>(round);
    PyObject* owner = PyCFunction_GET_SELF(round);
    if (std::strcmp(function->m_ml->ml_name, "round") != 0 || owner == nullptr || !PyModule_Check(owner)) return false;
    const char* owner_name = PyModule_GetName(owner);
    if (owner_name == nullptr) {
        PyErr_Clear();
        return false;
    }
    return std::strcmp(owner_name, "builtins") == 0;
}

bool stock_round_in_use(PyObject* module) noexcept {
    PyObject* name = PyUnicode_InternFromString("round");
    if (name == nullptr) {
        PyErr_Clear();
        return false;
    }
    const bool stock = is_stock_round(find_global(module, name));
    Py_DECREF(name);
    return stock;
}

Ref round2(PyObject* module, PyObject* x) {
    Ref round = global(module, round_name());
    if (is_stock_round(round.get())) {
        if (PyLong_CheckExact(x)) return Ref::borrow(x);
        if (PyFloat_CheckExact(x)) return make_float(core::round_to_cents(PyFloat_AS_DOUBLE(x)));
    }
    static PyObject* const two = PyLong_FromLong(2);  // a small int: never fails, never freed
    PyObject* arguments[] = {x, two};
    return Ref::steal(PyObject_Vectorcall(round.get(), arguments, 2, nullptr));
}

}  // namespace vantorel::pyapi
