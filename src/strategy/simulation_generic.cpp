// The run on Python objects, operation for operation as the algorithm reads
// in Python, the loop conditions and the stake computed afresh where it says so.
#include "strategy/simulation_generic.hpp"

#include "core/engine/endless_run.hpp"
#include "core/rules/simulator_rules.hpp"
#include "pyapi/call.hpp"
#include "pyapi/iteration.hpp"
#include "pyapi/lookup.hpp"
#include "pyapi/ops.hpp"
#include "pyapi/rounding.hpp"
#include "pyapi/statements.hpp"

#include <cmath>
#include <iterator>

namespace vantorel::strategy {

using pyapi::Ref;
using pyapi::round2;

namespace {

PyObject* immortal(PyObject* p) {
    if (p == nullptr) throw pyapi::PythonError{};
    return p;  // kept for the life of the process, like the module itself
}

SimulationConstants make_constants() {
    SimulationConstants c{};
    c.random_name = immortal(PyUnicode_InternFromString("random"));
    c.randint_name = immortal(PyUnicode_InternFromString("randint"));
    c.len_name = immortal(PyUnicode_InternFromString("len"));
    c.two = immortal(PyLong_FromLong(2));
    c.yes = immortal(PyUnicode_InternFromString("yes"));
    c.no = immortal(PyUnicode_InternFromString("no"));
    c.zero = immortal(PyLong_FromLong(0));
    c.one = immortal(PyLong_FromLong(1));
    c.splits_nb = immortal(PyLong_FromLong(core::simulator_splits));
    c.eighteen = immortal(PyLong_FromLong(core::payout_factor));
    c.wheel_top = immortal(PyLong_FromLong(core::wheel_top));
    static_assert(std::size(core::simulator_split_list) == std::size(c.splits));
    Ref numbers = pyapi::new_list();
    std::size_t i = 0;
    for (const core::Split& split : core::simulator_split_list) {
        Ref first = pyapi::make_int(split.first);
        Ref second = pyapi::make_int(split.second);
        pyapi::append(numbers.get(), first.get());
        pyapi::append(numbers.get(), second.get());
        c.splits[i++] = immortal(PyTuple_Pack(2, first.get(), second.get()));
    }
    c.winning_numbers = numbers.release();
    return c;
}

// A new list of the simulator's splits, as the set-up's list display makes it.
Ref new_split_list() {
    const SimulationConstants& c = simulation_constants();
    Ref splits = Ref::steal(PyList_New(static_cast<Py_ssize_t>(std::size(c.splits))));
    for (std::size_t i = 0; i < std::size(c.splits); ++i) {
        Py_INCREF(c.splits[i]);
        PyList_SET_ITEM(splits.get(), static_cast<Py_ssize_t>(i), c.splits[i]);
    }
    return splits;
}

// Whether the list still holds the simulator's splits, and only them, in order.
bool is_pristine_split_list(PyObject* splits) {
    const SimulationConstants& c = simulation_constants();
    if (!PyList_CheckExact(splits) || PyList_GET_SIZE(splits) != static_cast<Py_ssize_t>(std::size(c.splits))) {
        return false;
    }
    for (std::size_t i = 0; i < std::size(c.splits); ++i) {
        if (PyList_GET_ITEM(splits, static_cast<Py_ssize_t>(i)) != c.splits[i]) return false;
    }
    return true;
}

// [number for split in splits for number in split]
Ref numbers_of(PyObject* splits) {
    Ref numbers = pyapi::new_list();
    pyapi::for_each(splits, [&](const Ref& split) {
        pyapi::for_each(split.get(), [&](const Ref& number) { pyapi::append(numbers.get(), number.get()); });
    });
    return numbers;
}

// round(splits_nb * base_unit, 2)
Ref base_stake(PyObject* module, const GenericRun& run) {
    return round2(module, pyapi::multiply(run.splits_nb.get(), run.base_unit.get()).get());
}

bool loss_test_holds(const GenericRun& run) {
    Ref after_stake = pyapi::subtract(run.balance.get(), run.bet_amount.get());
    Ref loss_floor = pyapi::subtract(run.initial_balance.get(), run.max_loss.get());
    return pyapi::condition(after_stake.get(), loss_floor.get(), Py_GE);
}

bool goal_reached(const GenericRun& run, int op) {
    Ref goal_line = pyapi::add(run.initial_balance.get(), run.goal.get());
    return pyapi::condition(run.balance.get(), goal_line.get(), op);
}

bool is_exact_number(PyObject* x) { return PyLong_CheckExact(x) || PyFloat_CheckExact(x); }

// x as a double, or NaN when it does not fit one (a huge int).
double as_double(PyObject* x) {
    const double value = PyLong_CheckExact(x) ? PyLong_AsDouble(x) : PyFloat_AS_DOUBLE(x);
    if (value == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        return std::nan("");
    }
    return value;
}

// Whether booking the stake surely moves the balance: a stake of at least a cent
// against a balance below 2**44 (where doubles are far finer than a cent), or
// a non-zero int stake against an int balance.
bool booking_surely_moves(PyObject* balance, PyObject* stake) {
    const double s = as_double(stake);
    if (!(s != 0.0)) return false;
    if (PyLong_CheckExact(balance) && PyLong_CheckExact(stake)) return true;
    return std::fabs(as_double(balance)) < std::ldexp(1.0, 44) && std::fabs(s) >= 0.005;
}

// core::stake_cannot_move_balance with the interpreter's own arithmetic: the
// same operations on the run's own objects as its spins would make, for up to
// core::endless_streak stakes. Only for exact ints and floats under the
// builtin round, whose operations run no Python code, so that looking ahead
// cannot be told from not looking; and only when booking_surely_moves leaves
// the question open, so that ordinary runs pay two type tests.
bool stake_cannot_move_balance(PyObject* module, const GenericRun& run) {
    PyObject* balance = run.balance.get();
    if (!is_exact_number(balance) || !is_exact_number(run.bet_amount.get()) ||
        booking_surely_moves(balance, run.bet_amount.get())) {
        return false;
    }
    if (!is_exact_number(run.base_unit.get()) || !is_exact_number(run.initial_balance.get()) ||
        !is_exact_number(run.max_loss.get()) || !PyLong_CheckExact(run.splits_nb.get()) ||
        !pyapi::stock_round_in_use(module)) {
        return false;
    }
    const SimulationConstants& c = simulation_constants();
    try {
        Ref loss_floor = pyapi::subtract(run.initial_balance.get(), run.max_loss.get());
        Ref stake = run.bet_amount;
        Ref base = base_stake(module, run);
        for (int losses = 0; losses < core::endless_streak; ++losses) {
            Ref after_stake = pyapi::subtract(balance, stake.get());
            if (!pyapi::condition(after_stake.get(), loss_floor.get(), Py_GE)) return false;
            Ref booked = round2(module, pyapi::subtract(balance, round2(module, stake.get()).get()).get());
            if (!pyapi::condition(booked.get(), balance, Py_EQ)) return false;
            Ref payout = pyapi::true_divide(pyapi::multiply(c.eighteen, stake.get()).get(), run.splits_nb.get());
            Ref paid = round2(module, pyapi::add(booked.get(), round2(module, payout.get()).get()).get());
            if (!pyapi::condition(paid.get(), balance, Py_EQ)) return false;
            stake = pyapi::add(stake.get(), base.get());
        }
        return true;
    } catch (const pyapi::PythonError&) {
        // An overflow of the look-ahead: the spins themselves will meet it, or not.
        if (!PyErr_ExceptionMatches(PyExc_Exception)) throw;
        PyErr_Clear();
        return false;
    }
}

}  // namespace

Ref draw_wheel_number(PyObject* module) {
    const SimulationConstants& c = simulation_constants();
    Ref random = pyapi::global(module, c.random_name);
    PyObject* arguments[] = {random.get(), c.zero, c.wheel_top};
    return Ref::steal(PyObject_VectorcallMethod(c.randint_name, arguments, 3, nullptr));
}

bool stock_set_up_in_use(PyObject* module) noexcept {
    const SimulationConstants& c = simulation_constants();
    return pyapi::stock_round_in_use(module) &&
           pyapi::is_builtin_function(pyapi::find_global(module, c.len_name), "len");
}

const SimulationConstants& simulation_constants() {
    static const SimulationConstants constants = make_constants();
    return constants;
}

GenericRun start_generic_run(PyObject* module, PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                             PyObject* max_loss) {
    GenericRun run;
    run.base_unit = Ref::borrow(base_unit);
    run.initial_balance = round2(module, initial_balance);
    run.balance = run.initial_balance;
    run.last_balance = run.initial_balance;
    run.max_loss = round2(module, max_loss);
    run.goal = round2(module, goal);
    // splits_nb = len(splits): the builtin len of the new list is 13 and runs no code.
    const SimulationConstants& c = simulation_constants();
    PyObject* len = pyapi::find_global(module, c.len_name);  // borrowed
    Ref splits;
    if (len == nullptr) {
        pyapi::global(module, c.len_name);  // the NameError
    } else if (pyapi::is_builtin_function(len, "len")) {
        run.splits_nb = Ref::borrow(c.splits_nb);
    } else {
        splits = new_split_list();
        run.splits_nb = pyapi::call(Ref::borrow(len), splits);
    }
    run.bet_amount = base_stake(module, run);
    // The list a len of the namespace was handed may have changed since.
    if (splits && !is_pristine_split_list(splits.get())) run.winning_numbers = numbers_of(splits.get());
    return run;
}

Ref finish_generic_run(PyObject* module, GenericRun& run) {
    const SimulationConstants& c = simulation_constants();
    unsigned spins_since_check = 0;
    // while balance - bet_amount >= initial_balance - max_loss and balance < initial_balance + goal:
    while (run.pending_result || (loss_test_holds(run) && goal_reached(run, Py_LT))) {
        Ref result = std::move(run.pending_result);
        if (!result) {
            if (run.before_first_spin) {
                run.before_first_spin = false;
                // A zero base stake would never move the balance: the run ends at once.
                if (pyapi::condition(run.bet_amount.get(), c.zero, Py_EQ)) return Ref::borrow(c.no);
            }
            // Nor would a stake that rounds away against the balance (core/endless_run.hpp).
            if (run.at_base_stake && stake_cannot_move_balance(module, run)) return Ref::borrow(c.no);
            Ref booked = round2(module, run.bet_amount.get());
            run.balance = round2(module, pyapi::subtract(run.balance.get(), booked.get()).get());
            result = draw_wheel_number(module);
        }

        Ref counts;
        if (run.winning_numbers) {
            if (pyapi::contains(run.winning_numbers.get(), result.get())) {
                counts = Ref::steal(PyObject_CallMethod(run.winning_numbers.get(), "count", "O", result.get()));
            }
        } else if (PyLong_CheckExact(result.get())) {
            // An exact int equals a list entry only by value: each winning number once.
            int overflow = 0;
            const long number = PyLong_AsLongAndOverflow(result.get(), &overflow);
            if (number == -1 && PyErr_Occurred()) throw pyapi::PythonError{};
            if (overflow == 0 && core::is_winning_number(number)) counts = Ref::borrow(c.one);
        } else if (pyapi::contains(c.winning_numbers, result.get())) {
            counts = Ref::steal(PyObject_CallMethod(c.winning_numbers, "count", "O", result.get()));
        }

        if (counts) {
            Ref payout = pyapi::multiply(c.eighteen, run.bet_amount.get());
            payout = pyapi::true_divide(payout.get(), run.splits_nb.get());
            payout = round2(module, payout.get());
            payout = pyapi::multiply(counts.get(), payout.get());
            run.balance = round2(module, pyapi::add(run.balance.get(), payout.get()).get());
            Ref mark = round2(module, run.last_balance.get());
            if (pyapi::condition(run.balance.get(), mark.get(), Py_GE)) {
                run.last_balance = round2(module, run.balance.get());
                run.bet_amount = base_stake(module, run);
                run.at_base_stake = true;
            }
        } else {
            run.bet_amount = pyapi::add(run.bet_amount.get(), base_stake(module, run).get());
            run.at_base_stake = false;
        }
        if (++spins_since_check == signal_check_interval) {
            spins_since_check = 0;
            pyapi::check(PyErr_CheckSignals());
        }
    }
    if (goal_reached(run, Py_GE)) return Ref::borrow(c.yes);
    Ref after_stake = pyapi::subtract(run.balance.get(), run.bet_amount.get());
    Ref loss_floor = pyapi::subtract(run.initial_balance.get(), run.max_loss.get());
    // With a NaN neither of the two tests holds: the run has no answer.
    if (pyapi::condition(after_stake.get(), loss_floor.get(), Py_LT)) return Ref::borrow(c.no);
    return Ref::borrow(Py_None);
}

}  // namespace vantorel::strategy
