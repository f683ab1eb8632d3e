// vantorel_odds._solver: the exact-odds solver of the core, for the package
// vantorel_odds. The package checks every argument; this layer binds them by
// name, refuses a count that does not fit the core's (never wraps it), carries
// the solution out by named fields and turns the core's errors into Python
// exceptions. The solve runs on a thread of its own without
// the GIL, while the calling thread runs the signal handlers: Ctrl-C stops it.
#include "pyapi/binding.hpp"
#include "pyapi/boundary.hpp"
#include "pyapi/method_table.hpp"
#include "pyapi/ref.hpp"
#include "pyapi/startup.hpp"

#include "odds/count_argument.hpp"
#include "odds/interruptible_solve.hpp"

#include "core/exact_odds/ceiling.hpp"
#include "core/exact_odds/live_odds.hpp"
#include "core/exact_odds/planning_sweep.hpp"
#include "core/exact_odds/run_odds.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace vantorel::odds {
// These two are declared by hand, with no header between them. A parameter list changed in their
// own files must be changed here too, since the mangled name would no longer match and the symbol
// would stay undefined.
PyObject* ceiling(PyObject* module, PyObject* args);  // ceiling_binding.cpp
PyObject* profile(PyObject* module, PyObject* args);  // profile_binding.cpp
}  // namespace vantorel::odds

namespace {

using vantorel::core::RunOdds;
using vantorel::odds::count_argument;
using vantorel::odds::solve_interruptibly;
using vantorel::pyapi::check;
using vantorel::pyapi::PythonError;
using vantorel::pyapi::Ref;

// The parameters of live() and planning(), bound by position or keyword, each list written once.
#define VANTOREL_LIVE_PARAMETERS(X) \
    X(base_unit) X(initial_balance) X(goal) X(max_loss) X(holders) X(splits) X(split_limit) X(wait) X(state_budget)
// One pointer per parameter, in the order of the list above, which is also the positional order of
// the Python call. The pointers are borrowed from the caller. A new parameter goes into the list
// and must then be read in live().
struct LiveArguments {
    VANTOREL_LIVE_PARAMETERS(VANTOREL_PYAPI_MEMBER)
    static constexpr std::array names{VANTOREL_LIVE_PARAMETERS(VANTOREL_PYAPI_NAME)};
    static constexpr vantorel::pyapi::Signature<names.size()> signature{"live", names};
};
#undef VANTOREL_LIVE_PARAMETERS

#define VANTOREL_PLANNING_PARAMETERS(X) \
    X(base_unit) X(initial_balance) X(goal) X(max_loss) X(state_budget) X(memory_limit) X(workers)
struct PlanningArguments {
    VANTOREL_PLANNING_PARAMETERS(VANTOREL_PYAPI_MEMBER)
    static constexpr std::array names{VANTOREL_PLANNING_PARAMETERS(VANTOREL_PYAPI_NAME)};
    static constexpr vantorel::pyapi::Signature<names.size()> signature{"planning", names};
};
#undef VANTOREL_PLANNING_PARAMETERS

// Every argument checked against this limit is then cast to 32 bits, and the check comes first so
// the cast cuts nothing: 4294967295 passes, while 4294967296 raises OverflowError instead of
// turning into 0.
constexpr std::uint64_t count_limit = 0xFFFFFFFFu;  // the core's 32-bit counts
// All 64 bits set, so a budget is refused only when it is 0 or does not convert to an unsigned
// 64-bit number at all.
constexpr std::uint64_t budget_limit = ~std::uint64_t{0};
constexpr std::uint64_t workers_limit = 1024;  // threads of one planning solve

// A number the solver reads as a double: an int or a float (the package has
// checked its range already; an int too large for a double raises OverflowError).
double real_argument(PyObject* value, const char* name) {
    // bool is a subclass of int, so True would pass PyLong_Check as 1; it is tested first to be
    // refused like any other wrong type.
    if (PyBool_Check(value) || !(PyLong_Check(value) || PyFloat_Check(value))) {
        PyErr_Format(PyExc_TypeError, "%s must be an int or a float, not %.200s", name, Py_TYPE(value)->tp_name);
        throw PythonError{};
    }
    const double number = PyFloat_AsDouble(value);
    // -1.0 is both an ordinary result and the mark of a failed conversion. Only a pending
    // exception tells them apart, so a real -1.0 goes through.
    if (number == -1.0 && PyErr_Occurred()) throw PythonError{};
    return number;
}

// How many splits hold each of the 37 wheel numbers.
std::array<std::uint32_t, 37> holders_argument(PyObject* value) {
    // The length is settled before the loop because PyTuple_GET_ITEM does no bounds check of its
    // own. A list of 37 counts is refused as well.
    if (!PyTuple_Check(value) || PyTuple_GET_SIZE(value) != 37) {
        PyErr_SetString(PyExc_ValueError, "holders must be a tuple of a count for each of the 37 wheel numbers");
        throw PythonError{};
    }
    std::array<std::uint32_t, 37> holders{};
    for (std::size_t i = 0; i < holders.size(); ++i) {
        holders[i] = static_cast<std::uint32_t>(
            count_argument(PyTuple_GET_ITEM(value, static_cast<Py_ssize_t>(i)), "holders", 0, count_limit));
    }
    return holders;
}

// The dictionary takes a reference of its own, so callers may pass a temporary Ref that ends with
// the statement.
void set_item(PyObject* dict, const char* key, const Ref& value) {
    check(PyDict_SetItemString(dict, key, value.get()));
}

// A null name has to be caught before PyUnicode_FromString, which needs a real C string; it
// becomes the key None.
Ref outcome_name(const char* name) { return name ? Ref::steal(PyUnicode_FromString(name)) : Ref::borrow(Py_None); }

// The solution as the package reads it: every field by name, the outcomes by
// their names (`names[code]`, None for a name of nullptr), and the final
// balances summed over the outcomes that end there, from the lowest up.
template <std::size_t N>
Ref as_dict(const RunOdds& odds, double waiting_spins, const std::array<const char*, N>& names) {
    // Needs the GIL, so it runs after the solve has ended. N comes from the table of names and
    // decides how many outcome codes are read: four for live(), three for planning().
    Ref result = Ref::steal(PyDict_New());
    Ref outcomes = Ref::steal(PyDict_New());
    for (std::size_t code = 0; code < N; ++code) {
        const Ref probability = Ref::steal(PyFloat_FromDouble(odds.outcome_probability[code]));
        check(PyDict_SetItem(outcomes.get(), outcome_name(names[code]).get(), probability.get()));
    }
    set_item(result.get(), "outcomes", outcomes);
    Ref final_balance = Ref::steal(PyDict_New());
    // The header has no step because the inner loop moves i past a whole group of equal balances.
    // Finals of (90, 0.25), (90, 0.125), (110, 0.625) give {90.0: 0.375, 110.0: 0.625}. Equal
    // balances must be neighbours: a later second group would overwrite the first sum, not add to
    // it.
    for (std::size_t i = 0; i < odds.finals.size();) {
        const double balance = odds.finals[i].balance;
        double probability = 0.0;
        for (; i < odds.finals.size() && odds.finals[i].balance == balance; ++i)
            probability += odds.finals[i].probability;
        check(PyDict_SetItem(final_balance.get(), Ref::steal(PyFloat_FromDouble(balance)).get(),
                             Ref::steal(PyFloat_FromDouble(probability)).get()));
    }
    set_item(result.get(), "final_balance", final_balance);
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

// The position in each table is the core's outcome code. Reordering the names would file a
// probability under the wrong key without any error.
constexpr std::array<const char*, 4> live_outcome_names{"Won", "Lost", "Tied", "Table Limit"};
constexpr std::array<const char*, 3> planning_outcome_names{"yes", "no", nullptr};

// Every Python object is turned into plain C++ values before the solve starts, because the solve
// runs on a thread that does not hold the GIL and must not touch the arguments.
Ref live(PyObject* module, const LiveArguments& args) {
    vantorel::core::LiveRules rules{};
    rules.base_unit = real_argument(args.base_unit, "base_unit");
    rules.initial_balance = real_argument(args.initial_balance, "initial_balance");
    rules.goal = real_argument(args.goal, "goal");
    rules.max_loss = real_argument(args.max_loss, "max_loss");
    rules.holders = holders_argument(args.holders);
    rules.splits = static_cast<std::uint32_t>(count_argument(args.splits, "splits", 0, count_limit));
    rules.split_limit = real_argument(args.split_limit, "split_limit");
    const auto wait = static_cast<std::uint32_t>(count_argument(args.wait, "wait", 0, count_limit));
    const std::uint64_t budget = count_argument(args.state_budget, "state_budget", 1, budget_limit);
    std::uint32_t misses = 0;
    // Counts the wheel numbers that no split holds. With 12 numbers held, misses is 25 and the
    // chance passed on below is 25 / 37.0, about 0.676; the divisor is a double because an integer
    // division would give 0.
    for (auto count : rules.holders) misses += count == 0;
    double waiting = 0.0;
    // The lambda captures locals by reference and writes `waiting` from the solve's thread. That
    // works because solve_interruptibly joins the thread on every way out, so `waiting` is read
    // only after the last write. The waiting spins are worked out in here too, so that Ctrl-C is
    // still handled meanwhile and the same stop flag reaches them.
    const RunOdds odds = solve_interruptibly<RunOdds>(module, [&](const std::atomic<bool>& stop) {
        RunOdds solved = vantorel::core::live_odds(rules, budget, stop);
        waiting = vantorel::core::expected_waiting_spins(solved, misses / 37.0, wait, stop);
        return solved;
    });
    return as_dict(odds, waiting, live_outcome_names);
}

Ref planning(PyObject* module, const PlanningArguments& args) {
    // The four values go in by position and all are doubles here, so a swapped pair would compile
    // unnoticed. Braces evaluate from left to right, so the first bad argument in this order is
    // the one reported.
    const vantorel::core::PlanningRules rules{
        real_argument(args.base_unit, "base_unit"), real_argument(args.initial_balance, "initial_balance"),
        real_argument(args.goal, "goal"), real_argument(args.max_loss, "max_loss")};
    vantorel::core::SweepOptions options;
    options.state_budget = count_argument(args.state_budget, "state_budget", 1, budget_limit);
    // The upper bound is the largest std::size_t of the platform, so the cast keeps the value even
    // where that type has 32 bits.
    options.memory_limit = static_cast<std::size_t>(
        count_argument(args.memory_limit, "memory_limit", 1, std::numeric_limits<std::size_t>::max()));
    options.workers = static_cast<unsigned>(count_argument(args.workers, "workers", 1, workers_limit));
    const RunOdds odds = solve_interruptibly<RunOdds>(
        module, [&](const std::atomic<bool>& stop) { return vantorel::core::planning_odds(rules, options, stop); });
    // planning() has no wait parameter, so its waiting_spins is a plain 0.0 and both functions
    // return the same keys.
    return as_dict(odds, 0.0, planning_outcome_names);
}

// set_stop_check(check): the calling thread's solves stop once check.is_set() is true (None: no check).
PyObject* set_stop_check(PyObject*, PyObject* check) {
    // Qualified because the bare name would find this two-argument wrapper. The check is kept per
    // thread, so each thread that solves has to set its own.
    vantorel::odds::set_stop_check(check);
    Py_RETURN_NONE;
}

// ceiling and profile take positional arguments only and parse the tuple themselves; the first two
// entries also accept keywords. The null entry ends the table.
PyMethodDef functions[] = {
    vantorel::pyapi::keyword_function<live>("The exact odds of a live run (arguments checked by vantorel_odds)."),
    vantorel::pyapi::keyword_function<planning>(
        "The exact odds of a simulated run (arguments checked by vantorel_odds)."),
    {"ceiling", vantorel::odds::ceiling, METH_VARARGS, "The best single-bet plan (checked by vantorel_odds)."},
    {"profile", vantorel::odds::profile, METH_VARARGS,
     "The distributions of a live run's counts and extremes (checked by vantorel_odds)."},
    {"set_stop_check", set_stop_check, METH_O,
     "set_stop_check(check, /)\n--\n\nThe calling thread's solves stop once check.is_set() is true (None: none)."},
    {nullptr, nullptr, 0, nullptr},
};

// Runs once for each module object made, so each gets its own exception type instead of sharing a
// static one.
int exec_module(PyObject* module) {
    return vantorel::pyapi::guarded_status([&] {
        vantorel::pyapi::choose_kernels_or_refuse();
        Ref error = Ref::steal(PyErr_NewExceptionWithDoc(
            "vantorel_odds.StateBudgetError",
            "The run's chain has more states than the state budget allows; no number is given.", PyExc_RuntimeError,
            nullptr));
        // raise_core_error looks the type up on the module under exactly this name, so the two
        // must change together. As a subclass of RuntimeError it is also caught by handlers for
        // that.
        check(PyModule_AddObjectRef(module, "StateBudgetError", error.get()));
        check(PyModule_AddIntConstant(module, "CEILING_LARGEST_TARGET", vantorel::core::ceiling_largest_target));
    });
}

// The interpreter slot is compiled in only from Python 3.12, which introduced it.
PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
#if PY_VERSION_HEX >= 0x030C0000
    {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
#endif
    {0, nullptr},
};

// The 0 is the size of the per-module state: none is needed, but a negative size is not allowed
// together with slots.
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

// Returns the definition, not a finished module: the interpreter creates the module from it and
// then runs exec_module. The function's suffix must stay equal to the last part of the module
// name.
PyMODINIT_FUNC PyInit__solver() { return PyModuleDef_Init(&definition); }
