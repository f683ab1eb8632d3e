// Vantorel_Optimal_Base_Unit: the table base unit with the best success estimate.
#include "strategy/functions.hpp"

#include "pyapi/call.hpp"
#include "pyapi/iteration.hpp"
#include "pyapi/lookup.hpp"
#include "pyapi/ops.hpp"
#include "pyapi/statements.hpp"
#include "strategy/simulation_estimate.hpp"

namespace vantorel::strategy {

using pyapi::Ref;

namespace {

// base_unit <= goal and base_unit <= initial_balance and base_unit <= max_loss,
// in that order, stopping at the first that fails.
bool passes_size_test(PyObject* base_unit, PyObject* initial_balance, PyObject* goal, PyObject* max_loss) {
    return pyapi::condition(base_unit, goal, Py_LE) && pyapi::condition(base_unit, initial_balance, Py_LE) &&
           pyapi::condition(base_unit, max_loss, Py_LE);
}

// Whether comparing, rounding and adding `x` runs no Python code: an exact
// int, bool or float.
bool plain_number(PyObject* x) { return PyLong_CheckExact(x) || PyBool_Check(x) || PyFloat_CheckExact(x); }

}  // namespace

Ref Vantorel_Optimal_Base_Unit(PyObject* module, const signatures::BaseUnitSearchArguments& args) {
    Ref message = pyapi::make_str("Please wait while calculating the optimal base unit ...");
    pyapi::call(pyapi::global(module, "print"), message);
    Ref percentages = pyapi::new_list();
    Ref host = pyapi::global(module, "Kestrava");
    Ref base_units = pyapi::call_method(host, "get_base_units", args.casino, args.table, args.currency);

    // Walking an exact list or tuple of plain numbers, testing their sizes
    // against plain money values and collecting floats runs no Python code,
    // so nothing between two estimates could see the generator: its state
    // stays native from one to the next and is written back once.
    const bool quiet_walk = (PyList_CheckExact(base_units.get()) || PyTuple_CheckExact(base_units.get())) &&
                            plain_number(args.initial_balance) && plain_number(args.goal) &&
                            plain_number(args.max_loss);
    HeldGenerator held;
    pyapi::for_each(base_units.get(), [&](const Ref& base_unit) {
        if (!plain_number(base_unit.get())) held.release();  // its size test may run Python code
        Ref percentage =
            passes_size_test(base_unit.get(), args.initial_balance, args.goal, args.max_loss)
                ? success_percentage(module, base_unit.get(), args.initial_balance, args.goal, args.max_loss, &held)
                : pyapi::make_float(0.0);
        if (!quiet_walk) held.release();  // the next step of the walk may run Python code
        pyapi::append(percentages.get(), percentage.get());
    });
    held.release();

    Ref max_percentage = pyapi::call(pyapi::global(module, "max"), percentages);
    Ref index = pyapi::call_method(percentages, "index", max_percentage);
    Ref chosen = Ref::steal(PyObject_GetItem(base_units.get(), index.get()));
    return Ref::steal(PyTuple_Pack(2, chosen.get(), max_percentage.get()));
}

}  // namespace vantorel::strategy
