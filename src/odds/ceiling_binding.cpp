// vantorel_odds._solver.ceiling: the best plan of single bets on the chip
// grid (core/exact_odds/ceiling.hpp), solved interruptibly without the GIL. The package turns
// money into whole chips and checks every argument; this layer takes the
// grid's integers and gives back the chance at the start and its first move.
#include "pyapi/boundary.hpp"
#include "pyapi/ref.hpp"

#include "odds/interruptible_solve.hpp"

#include "core/exact_odds/ceiling.hpp"
#include "core/exact_odds/solve_stop.hpp"

#include <atomic>
#include <new>
#include <stdexcept>
#include <string>

namespace vantorel::odds {

using vantorel::pyapi::PythonError;
using vantorel::pyapi::Ref;

// ceiling(start, target, stake_cap, even_money_only) ->
//     (chance, bet name or None, stake in chips, residual, the plan's own chance, its residual)
PyObject* ceiling(PyObject* module, PyObject* args) {
    return vantorel::pyapi::guarded([&] {
        long long start = 0, target = 0, cap = 0;
        int even_money_only = 0;
        if (!PyArg_ParseTuple(args, "LLLp:ceiling", &start, &target, &cap, &even_money_only)) throw PythonError{};
        const core::CeilingGrid grid{start, target, cap};
        const auto bets = even_money_only ? core::CeilingBets::even_money_only : core::CeilingBets::all;
        const core::CeilingSolution solution = solve_interruptibly<core::CeilingSolution>(
            module, [&](const std::atomic<bool>& stop) { return core::solve_ceiling(grid, bets, stop); });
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
