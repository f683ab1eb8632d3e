// vantorel_odds._solver.profile: the distributions of a live run's stakes,
// spins, lowest balance and largest stake (core/exact_odds/run_profile.hpp),
// solved interruptibly without the GIL. The package checks every argument;
// this layer refuses a count that does not fit the core's, never wraps it.
#include "pyapi/boundary.hpp"
#include "pyapi/ref.hpp"

#include "odds/count_argument.hpp"
#include "odds/interruptible_solve.hpp"

#include "core/exact_odds/live_odds.hpp"
#include "core/exact_odds/run_profile.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace vantorel::odds {

using vantorel::pyapi::check;
using vantorel::pyapi::PythonError;
using vantorel::pyapi::Ref;

namespace {

// The package's own bound on threads (WORKERS_LIMIT).
constexpr std::uint64_t max_workers = 1024;

// The doubles as bytes, in the machine's order: array("d") reads them back
// without a Python float for each of the hundreds of thousands of counts.
Ref bytes_of(const std::vector<double>& doubles) {
    return Ref::steal(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(doubles.data()),
                                                static_cast<Py_ssize_t>(doubles.size() * sizeof(double))));
}

Ref counts_of(const core::CountDistribution& counts) {
    const Ref chances = bytes_of(counts.probability);
    const Ref at_most = bytes_of(counts.at_most);
    const Ref tail = Ref::steal(PyFloat_FromDouble(counts.tail));
    return Ref::steal(PyTuple_Pack(3, chances.get(), at_most.get(), tail.get()));
}

Ref values_of(const std::vector<core::ValueChance>& values) {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(values.size())));
    for (std::size_t i = 0; i < values.size(); ++i) {
        PyObject* pair = Py_BuildValue("(dd)", values[i].value, values[i].probability);
        if (pair == nullptr) throw PythonError{};
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), pair);
    }
    return list;
}

}  // namespace

// profile(base_unit, initial_balance, goal, max_loss, holders, splits, split_limit, wait, state_budget,
//         work_budget, workers) -> {"bets": (chances, at_most, tail), "spins": (...),
//                                       "lowest_balance": [(value, p), ...], "largest_stake": [...],
//                                       "states": int, "work": float}
// where chances and at_most are the doubles of P(count = c) and P(count <= c) for c = 0, 1, ... as bytes.
PyObject* profile(PyObject* module, PyObject* args) {
    return vantorel::pyapi::guarded([&] {
        core::LiveRules rules{};
        PyObject *holders = nullptr, *splits = nullptr, *wait = nullptr, *budget = nullptr, *workers = nullptr;
        double work_budget = 0.0;
        if (!PyArg_ParseTuple(args, "ddddOOdOOdO:profile", &rules.base_unit, &rules.initial_balance, &rules.goal,
                              &rules.max_loss, &holders, &splits, &rules.split_limit, &wait, &budget, &work_budget,
                              &workers)) {
            throw PythonError{};
        }
        if (!PyTuple_Check(holders) || PyTuple_GET_SIZE(holders) != 37) {
            PyErr_SetString(PyExc_ValueError, "holders must be a tuple of a count for each of the 37 wheel numbers");
            throw PythonError{};
        }
        for (std::size_t i = 0; i < rules.holders.size(); ++i) {
            rules.holders[i] = static_cast<std::uint32_t>(
                count_argument(PyTuple_GET_ITEM(holders, static_cast<Py_ssize_t>(i)), "holders", 0, 0xFFFFFFFFu));
        }
        rules.splits = static_cast<std::uint32_t>(count_argument(splits, "splits", 0, 0xFFFFFFFFu));
        const auto misses_wait = static_cast<std::uint32_t>(count_argument(wait, "wait", 0, 0xFFFFFFFFu));
        core::ProfileLimits limits{count_argument(budget, "state_budget", 1, ~std::uint64_t{0}), work_budget};
        limits.workers = static_cast<unsigned>(count_argument(workers, "workers", 1, max_workers));
        if (!(work_budget > 0.0)) {
            PyErr_SetString(PyExc_ValueError, "work_budget must be above 0");
            throw PythonError{};
        }
        const core::LiveProfile solved = solve_interruptibly<core::LiveProfile>(
            module,
            [&](const std::atomic<bool>& stop) { return core::live_profile(rules, misses_wait, limits, stop); });
        Ref result = Ref::steal(PyDict_New());
        check(PyDict_SetItemString(result.get(), "bets", counts_of(solved.bets).get()));
        check(PyDict_SetItemString(result.get(), "spins", counts_of(solved.spins).get()));
        check(PyDict_SetItemString(result.get(), "lowest_balance", values_of(solved.lowest_balance).get()));
        check(PyDict_SetItemString(result.get(), "largest_stake", values_of(solved.largest_stake).get()));
        check(
            PyDict_SetItemString(result.get(), "states", Ref::steal(PyLong_FromUnsignedLongLong(solved.states)).get()));
        check(PyDict_SetItemString(result.get(), "work", Ref::steal(PyFloat_FromDouble(solved.work)).get()));
        return result;
    });
}

}  // namespace vantorel::odds
