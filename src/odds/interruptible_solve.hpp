// A solve run interruptibly: on a thread of its own without the GIL, while the
// calling thread runs the signal handlers every few hundredths of a second, so
// that Ctrl-C stops it at once; the core's errors become Python exceptions.
#pragma once

#include "pyapi/boundary.hpp"
#include "pyapi/ref.hpp"

#include "core/exact_odds/absorbing_chain.hpp"
#include "core/exact_odds/carried_error.hpp"
#include "core/exact_odds/wait_slice.hpp"

#include <Python.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>

namespace vantorel::odds {

using vantorel::pyapi::PythonError;
using vantorel::pyapi::Ref;

// How long the calling thread waits for the solve between two runs of the signal handlers.
constexpr std::chrono::milliseconds signal_check_interval{25};

// The calling thread's stop check: an object whose is_set() says the solve must stop (None: none).
// Signals reach the main thread alone; a solve on another thread (a pool's) learns of a stop from
// this object, which the main thread sets, at the same moments as the main thread runs the handlers.
inline thread_local PyObject* stop_check = nullptr;

// Sets the calling thread's stop check (a strong reference held until it is replaced).
inline void set_stop_check(PyObject* check) {
    PyObject* old = stop_check;
    stop_check = check == Py_None ? nullptr : Py_NewRef(check);
    Py_XDECREF(old);
}

// Whether the thread's stop check asks for a stop; with the GIL. A stop is a KeyboardInterrupt,
// as Ctrl-C is on the main thread; an error of the check itself is the call's error.
inline bool stop_asked() {
    if (stop_check == nullptr) return false;
    const Ref answer = Ref::steal(PyObject_CallMethod(stop_check, "is_set", nullptr));
    const int set = PyObject_IsTrue(answer.get());
    if (set < 0) throw PythonError{};
    if (set == 0) return false;
    PyErr_SetString(PyExc_KeyboardInterrupt, "the solve was told to stop");
    return true;
}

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
template <class Result>
class SolveThread {
public:
    using Solve = std::function<Result(const std::atomic<bool>& stop)>;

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
        return vantorel::core::wait_slice(ended_, lock, timeout, [this] { return done_; });
    }
    // Stops the solve and waits until its thread is gone; call without the GIL.
    void stop_and_join() {
        stop_.store(true, std::memory_order_relaxed);
        thread_.join();
    }
    // The answer of an ended solve, or its exception rethrown.
    Result result() {
        if (thread_.joinable()) thread_.join();
        if (failure_) failure_.rethrow();
        return std::move(odds_);
    }

private:
    void run() noexcept {
        try {
            odds_ = solve_(stop_);
        } catch (...) {
            failure_.capture();
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        ended_.notify_one();
    }

    Solve solve_;
    std::atomic<bool> stop_{false};
    Result odds_{};
    vantorel::core::CarriedError failure_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread thread_;  // last: it starts once everything it uses is made
};

// Raises the Python exception for one of the core's errors, rethrown by the caller.
[[noreturn]] inline void raise_core_error(PyObject* module) {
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
// for Ctrl-C) stops the solve and is the call's error, unchanged, and so does a stop asked
// by the thread's stop check; the core's errors become Python ones.
template <class Result>
Result solve_interruptibly(PyObject* module, typename SolveThread<Result>::Solve solve) {
    try {
        std::optional<SolveThread<Result>> thread;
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
            bool stopping = PyErr_CheckSignals() < 0;
            if (!stopping) {
                try {
                    stopping = stop_asked();
                } catch (const PythonError&) {
                    stopping = true;
                }
            }
            if (stopping) {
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

}  // namespace vantorel::odds
