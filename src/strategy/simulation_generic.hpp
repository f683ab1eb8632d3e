// A simulated run on Python objects: every rounding, operator and comparison
// goes through the interpreter, so ints of any size, floats, Decimal, Fraction
// and other number types behave exactly as they do in Python code, and every
// spin draws from `random.randint(0, 36)` as the namespace holds it then.
#pragma once

#include "pyapi/ref.hpp"

namespace vantorel::strategy {

// The locals of a run between two spins.
struct GenericRun {
    pyapi::Ref base_unit;                        // as given, never rounded
    pyapi::Ref initial_balance, goal, max_loss;  // rounded
    pyapi::Ref balance, last_balance, bet_amount;
    pyapi::Ref splits_nb;  // len(splits), as the set-up's len answered
    // The numbers that win when a len of the namespace changed the split list
    // it was handed; null for the list's own 26 numbers.
    pyapi::Ref winning_numbers;
    bool before_first_spin = true;
    // A number drawn and not yet settled: the run goes on from that draw (its
    // stake booked), before the loop conditions are tested again.
    pyapi::Ref pending_result;
    // The stake is the base stake: no losing spin since set-up or the last
    // return to it.
    bool at_base_stake = true;
};

// The set-up of a run from its four arguments.
GenericRun start_generic_run(PyObject* module, PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                             PyObject* max_loss);

// Whether round and len, as the namespace resolves them now, are the
// interpreter's own: a run's set-up then runs no Python code and counts 13
// splits, as the native runs take it. Runs no Python code itself.
bool stock_set_up_in_use(PyObject* module) noexcept;

// Plays the run to its end from where it stands; returns "yes", "no" or None.
pyapi::Ref finish_generic_run(PyObject* module, GenericRun& run);

// random.randint(0, 36), with `random` looked up in the namespace at this moment.
pyapi::Ref draw_wheel_number(PyObject* module);

// Python code meets the eval loop's signal check at every call into random;
// a run checks signals itself every so many spins, so that it stays
// interruptible even if randint is a builtin.
constexpr unsigned signal_check_interval = 1U << 16;

// Interned constants shared by the simulation code, made once per process.
struct SimulationConstants {
    PyObject* yes;
    PyObject* no;
    PyObject* zero;
    PyObject* one;
    PyObject* splits_nb;  // 13
    PyObject* eighteen;
    PyObject* wheel_top;        // 36
    PyObject* winning_numbers;  // the list of the 26 numbers, split by split
    PyObject* splits[13];       // the simulator's splits as (first, second) tuples
    PyObject* two;
    PyObject* random_name;
    PyObject* randint_name;
    PyObject* len_name;
};
const SimulationConstants& simulation_constants();

}  // namespace vantorel::strategy
