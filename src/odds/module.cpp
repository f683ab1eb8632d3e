// vantorel_odds._solver: the exact-odds solver of the core, for the package
// vantorel_odds. The package checks and converts every argument; this layer
// only carries plain numbers in and the solution out, and turns the core's
// errors into Python exceptions. The solve runs on a thread of its own without
// the GIL, while the calling thread runs the signal handlers: Ctrl-C stops it.
#include "pyapi/boundary.hpp"
#include "pyapi/ref.hpp"

#include "core/odds_chain.hpp"
#include "core/odds_live.hpp"
#include "core/odds_planning.hpp"
#include "core/odds_stop.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace {

using vantorel::core::RunOdds;
using vantorel::pyapi::check;
using vantorel::pyapi::PythonError;
using vantorel::pyapi::Ref;

// How long the calling thread waits for the solve between two runs of the signal handlers.
constexpr std::chrono::milliseconds signal_check_interval{25};

// The GIL released for the lifetime of the object (taken back on every path out).
class ReleasedGil {
public:
    ReleasedGil() noexcept : state_(PyEval_SaveThread()) {}
    ~ReleasedGil() { PyEval_RestoreThread(state_); }
    ReleasedGil(const ReleasedGil&) = delete;
    ReleasedGil& operator=(const ReleasedGil&) = delete;

private:
    PyThreadState* state_;
};

// One solve on a thread of its own: its answer or its exception, handed over
// when the thread is done. The thread is always joined before the object goes:
// on a path that leaves early the destructor stops the solve and waits for it.
class SolveThread {
public:
    using Solve = std::function<RunOdds(const std::atomic<bool>& stop)>;

    // Throws std::system_error when no thread can be started.
    explicit SolveThread(Solve solve) : solve_(std::move(solve)), thread_([this] { run(); }) {}
    ~SolveThread() {
        stop_.store(true, std::memory_order_relaxed);
        if (thread_.joinable()) thread_.join();
    }
    SolveThread(const SolveThread&) = delete;
    SolveThread& operator=(const SolveThread&) = delete;

    // Whether the solve ended within `timeout`; call without the GIL.
    bool wait_for(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        return ended_.wait_for(lock, timeout, [this] { return done_; });
    }
    // Stops the solve and waits until its thread is gone; call without the GIL.
    void stop_and_join() {
        stop_.store(true, std::memory_order_relaxed);
        thread_.join();
    }
    // The answer of an ended solve, or its exception rethrown.
    RunOdds result() {
        if (thread_.joinable()) thread_.join();
        if (failure_) std::rethrow_exception(failure_);
        return std::move(odds_);
    }

private:
    void run() noexcept {
        try {
            odds_ = solve_(stop_);
        } catch (...) {
            failure_ = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        ended_.notify_one();
    }

    Solve solve_;
    std::atomic<bool> stop_{false};
    RunOdds odds_;
    std::exception_ptr failure_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread thread_;  // last: it starts once everything it uses is made
};

// Raises the Python exception for one of the core's errors, rethrown by the caller.
[[noreturn]] void raise_core_error(PyObject* module) {
    try {
        throw;
    } catch (const vantorel::core::StateBudgetExceeded& e) {
        const Ref type = Ref::steal(PyObject_GetAttrString(module, "StateBudgetError"));
        PyErr_SetString(type.get(), e.what());
    } catch (const std::invalid_argument& e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "the solve failed with an unknown error");
    }
    throw PythonError{};
}

// Runs `solve` without the GIL on a thread of its own, and the signal handlers
// every few hundredths of a second meanwhile. A handler's exception (KeyboardInterrupt
// for Ctrl-C) stops the solve and is the call's error, unchanged; the core's
// errors become Python ones.
RunOdds solve_interruptibly(PyObject* module, SolveThread::Solve solve) {
    try {
        std::optional<SolveThread> thread;
        {
            ReleasedGil released;
            thread.emplace(std::move(solve));
        }
        for (;;) {
            bool ended;
            {
                ReleasedGil released;
                ended = thread->wait_for(signal_check_interval);
            }
            if (ended) break;
            if (PyErr_CheckSignals() < 0) {
                ReleasedGil released;
                thread->stop_and_join();
                throw PythonError{};  // the handler's exception; the solve's own end is of no account
            }
        }
        return thread->result();
    } catch (const PythonError&) {
        throw;
    } catch (...) {
        raise_core_error(module);
    }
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
        const RunOdds odds = solve_interruptibly(module, [&](const std::atomic<bool>& stop) {
            RunOdds solved = vantorel::core::live_odds(rules, budget, stop);
            waiting = vantorel::core::expected_waiting_spins(solved, misses / 37.0, wait, stop);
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
        const RunOdds odds = solve_interruptibly(
            module, [&](const std::atomic<bool>& stop) { return vantorel::core::planning_odds(rules, budget, stop); });
        return as_dict(odds, 0.0);
    });
}

PyMethodDef functions[] = {
    {"live", live, METH_VARARGS, "The exact odds of a live run (arguments checked by vantorel_odds)."},
    {"planning", planning, METH_VARARGS, "The exact odds of a simulated run (arguments checked by vantorel_odds)."},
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
