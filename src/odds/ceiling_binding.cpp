// vantorel_odds._solver.ceiling: the best plan of single bets on the chip
// grid (core/odds_ceiling.hpp), solved without the GIL. The package turns
// money into whole chips and checks every argument; this layer takes the
// grid's integers and gives back the chance at the start and its first move.
#include "pyapi/boundary.hpp"
#include "pyapi/ref.hpp"

#include "core/odds_ceiling.hpp"
#include "core/odds_stop.hpp"

#include <atomic>
#include <new>
#include <stdexcept>
#include <string>

namespace vantorel::odds {

using vantorel::pyapi::PythonError;
using vantorel::pyapi::Ref;

// ceiling(start, target, stake_cap, even_money_only) ->
//     (chance, bet name or None, stake in chips, residual, the plan's own chance, its residual)
PyObject* ceiling(PyObject*, PyObject* args) {
    return vantorel::pyapi::guarded([&] {
        long long start = 0, target = 0, cap = 0;
        int even_money_only = 0;
        if (!PyArg_ParseTuple(args, "LLLp:ceiling", &start, &target, &cap, &even_money_only)) throw PythonError{};
        const core::CeilingGrid grid{start, target, cap};
        const auto bets = even_money_only ? core::CeilingBets::even_money_only : core::CeilingBets::all;
        static const std::atomic<bool> never_stopped{false};
        core::CeilingSolution solution;
        std::string text;
        enum { none, stopped, invalid, memory, other } failure = none;
        Py_BEGIN_ALLOW_THREADS try {
            solution = core::solve_ceiling(grid, bets, never_stopped);
        } catch (const core::SolveStopped&) {
            failure = stopped;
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
            case none: break;
            case stopped: PyErr_SetNone(PyExc_KeyboardInterrupt); throw PythonError{};
            case invalid: PyErr_SetString(PyExc_ValueError, text.c_str()); throw PythonError{};
            case memory: PyErr_NoMemory(); throw PythonError{};
            case other: PyErr_SetString(PyExc_RuntimeError, text.c_str()); throw PythonError{};
        }
        const auto at = static_cast<std::size_t>(start);
        const core::CeilingMove move = solution.policy[at];
        const Ref name =
            move.bet < 0
                ? Ref::borrow(Py_None)
                : Ref::steal(PyUnicode_FromString(core::ceiling_bets[static_cast<std::size_t>(move.bet)].name));
        return Ref::steal(Py_BuildValue("(dOLddd)", solution.value[at], name.get(), static_cast<long long>(move.stake),
                                        solution.residual, solution.policy_value[at], solution.policy_residual));
    });
}

}  // namespace vantorel::odds
