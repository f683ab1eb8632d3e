// vantorel_odds._solver: the exact-odds solver of the core, for the package
// vantorel_odds. The package checks and converts every argument; this layer
// only carries plain numbers in and the solution out, and turns the core's
// errors into Python exceptions. The solve runs without the GIL.
#include "pyapi/boundary.hpp"
#include "pyapi/ref.hpp"

#include "core/odds_chain.hpp"
#include "core/odds_live.hpp"
#include "core/odds_planning.hpp"

#include <functional>
#include <stdexcept>
#include <string>

namespace vantorel::odds {
PyObject* ceiling(PyObject* module, PyObject* args);  // ceiling_binding.cpp
}

namespace {

using vantorel::core::RunOdds;
using vantorel::pyapi::check;
using vantorel::pyapi::PythonError;
using vantorel::pyapi::Ref;

// Runs `solve` without the GIL and turns the core's errors into Python ones.
RunOdds solve_released(PyObject* module, const std::function<RunOdds()>& solve) {
    RunOdds odds;
    std::string text;
    enum { none, budget, invalid, memory, other } failure = none;
    Py_BEGIN_ALLOW_THREADS try { odds = solve(); } catch (const vantorel::core::StateBudgetExceeded& e) {
        failure = budget;
        text = e.what();
    } catch (const std::invalid_argument& e) {
        failure = invalid;
        text = e.what();
    } catch (const std::bad_alloc&) {
        failure = memory;
    } catch (const std::exception& e) {
        failure = other;
        text = e.what();
    }
    Py_END_ALLOW_THREADS switch (failure) {
        case none: return odds;
        case budget: {
            const Ref type = Ref::steal(PyObject_GetAttrString(module, "StateBudgetError"));
            PyErr_SetString(type.get(), text.c_str());
            throw PythonError{};
        }
        case invalid: PyErr_SetString(PyExc_ValueError, text.c_str()); throw PythonError{};
        case memory: PyErr_NoMemory(); throw PythonError{};
        case other: break;
    }
    PyErr_SetString(PyExc_RuntimeError, text.c_str());
    throw PythonError{};
}

void set_item(PyObject* dict, const char* key, Ref value) { check(PyDict_SetItemString(dict, key, value.get())); }

Ref as_dict(const RunOdds& odds, double waiting_spins) {
    Ref result = Ref::steal(PyDict_New());
    Ref finals = Ref::steal(PyList_New(static_cast<Py_ssize_t>(odds.finals.size())));
    for (std::size_t i = 0; i < odds.finals.size(); ++i) {
        const auto& f = odds.finals[i];
        Ref item = Ref::steal(Py_BuildValue("(idd)", f.outcome, f.balance, f.probability));
        PyList_SET_ITEM(finals.get(), static_cast<Py_ssize_t>(i), item.release());
    }
    set_item(result.get(), "finals", finals);
    const auto& p = odds.outcome_probability;
    set_item(result.get(), "outcomes", Ref::steal(Py_BuildValue("(dddd)", p[0], p[1], p[2], p[3])));
    set_item(result.get(), "expected_bets", Ref::steal(PyFloat_FromDouble(odds.expected_bets)));
    set_item(result.get(), "expected_fresh_bets", Ref::steal(PyFloat_FromDouble(odds.expected_fresh_bets)));
    set_item(result.get(), "waiting_spins", Ref::steal(PyFloat_FromDouble(waiting_spins)));
    set_item(result.get(), "initial_balance", Ref::steal(PyFloat_FromDouble(odds.initial_balance)));
    set_item(result.get(), "expected_balance", Ref::steal(PyFloat_FromDouble(odds.expected_balance)));
    set_item(result.get(), "profit_sd", Ref::steal(PyFloat_FromDouble(odds.profit_sd)));
    set_item(result.get(), "states", Ref::steal(PyLong_FromUnsignedLongLong(odds.states)));
    set_item(result.get(), "solved_states", Ref::steal(PyLong_FromUnsignedLongLong(odds.solved_states)));
    set_item(result.get(), "bytes", Ref::steal(PyLong_FromSize_t(odds.bytes)));
    return result;
}

// live(base_unit, initial_balance, goal, max_loss, holders, splits, split_limit, wait, state_budget)
PyObject* live(PyObject* module, PyObject* args) {
    return vantorel::pyapi::guarded([&] {
        vantorel::core::LiveRules rules{};
        PyObject* holders = nullptr;
        unsigned int splits = 0, wait = 0;
        unsigned long long budget = 0;
        if (!PyArg_ParseTuple(args, "ddddO!IdIK:live", &rules.base_unit, &rules.initial_balance, &rules.goal,
                              &rules.max_loss, &PyTuple_Type, &holders, &splits, &rules.split_limit, &wait, &budget)) {
            throw PythonError{};
        }
        if (PyTuple_GET_SIZE(holders) != 37) {
            PyErr_SetString(PyExc_ValueError, "holders must give a count for each of the 37 wheel numbers");
            throw PythonError{};
        }
        for (Py_ssize_t i = 0; i < 37; ++i) {
            const unsigned long count = PyLong_AsUnsignedLong(PyTuple_GET_ITEM(holders, i));
            if (PyErr_Occurred()) throw PythonError{};
            if (count > 0xFFFFFFFFul) {
                PyErr_SetString(PyExc_OverflowError, "too many splits hold one number");
                throw PythonError{};
            }
            rules.holders[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(count);
        }
        rules.splits = splits;
        std::uint32_t misses = 0;
        for (auto count : rules.holders) misses += count == 0;
        double waiting = 0.0;
        const RunOdds odds = solve_released(module, [&] {
            RunOdds solved = vantorel::core::live_odds(rules, budget);
            waiting = vantorel::core::expected_waiting_spins(solved, misses / 37.0, wait);
            return solved;
        });
        return as_dict(odds, waiting);
    });
}

// planning(base_unit, initial_balance, goal, max_loss, state_budget)
PyObject* planning(PyObject* module, PyObject* args) {
    return vantorel::pyapi::guarded([&] {
        vantorel::core::PlanningRules rules{};
        unsigned long long budget = 0;
        if (!PyArg_ParseTuple(args, "ddddK:planning", &rules.base_unit, &rules.initial_balance, &rules.goal,
                              &rules.max_loss, &budget)) {
            throw PythonError{};
        }
        const RunOdds odds = solve_released(module, [&] { return vantorel::core::planning_odds(rules, budget); });
        return as_dict(odds, 0.0);
    });
}

PyMethodDef functions[] = {
    {"live", live, METH_VARARGS, "The exact odds of a live run (arguments checked by vantorel_odds)."},
    {"planning", planning, METH_VARARGS, "The exact odds of a simulated run (arguments checked by vantorel_odds)."},
    {"ceiling", vantorel::odds::ceiling, METH_VARARGS, "The best single-bet plan (checked by vantorel_odds)."},
    {nullptr, nullptr, 0, nullptr},
};

int exec_module(PyObject* module) {
    return vantorel::pyapi::guarded_status([&] {
        Ref error = Ref::steal(PyErr_NewExceptionWithDoc(
            "vantorel_odds.StateBudgetError",
            "The run's chain has more states than the state budget allows; no number is given.", PyExc_RuntimeError,
            nullptr));
        check(PyModule_AddObjectRef(module, "StateBudgetError", error.get()));
    });
}

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
#if PY_VERSION_HEX >= 0x030C0000
    {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
#endif
    {0, nullptr},
};

PyModuleDef definition = {PyModuleDef_HEAD_INIT,
                          "vantorel_odds._solver",
                          "The exact-odds solver behind vantorel_odds.",
                          0,
                          functions,
                          slots,
                          nullptr,
                          nullptr,
                          nullptr};

}  // namespace

PyMODINIT_FUNC PyInit__solver() { return PyModuleDef_Init(&definition); }
