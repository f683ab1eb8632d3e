// The spin loop on doubles (as the native run plays outside the cent range),
// with the draw and the checks after it in Python.
#include "strategy/simulation_python_draws.hpp"

#include "core/rounding/cent_rounding.hpp"
#include "pyapi/call.hpp"
#include "pyapi/rounding.hpp"
#include "strategy/simulation_generic.hpp"

namespace vantorel::strategy {

using pyapi::Ref;

Ref play_run_with_python_draws(PyObject* module, const NativeArguments& arguments, core::StakeLadder& ladder) {
    const core::SimulatedRun::Money& m = arguments.money;
    if (!stock_set_up_in_use(module)) {
        GenericRun run = start_generic_run(module, arguments.base_unit, arguments.initial_balance, arguments.goal,
                                           arguments.max_loss);
        return finish_generic_run(module, run);
    }
    if (const auto outcome = core::SimulatedRun::outcome_without_spins(m, ladder)) {
        return Ref::borrow(outcome_object(*outcome));
    }
    const double loss_floor = m.initial_balance - m.max_loss;
    const double goal_line = m.initial_balance + m.goal;
    core::RunState s;
    s.balance = m.initial_balance;
    s.last_balance = m.initial_balance;
    s.stake = ladder.rung(0);
    s.balance_is_int = m.int_initial_balance;
    s.last_balance_is_int = m.int_initial_balance;
    unsigned spins_since_check = 0;
    while (s.balance - s.stake.stake >= loss_floor && s.balance < goal_line) {
        // Back at the base stake where it cannot move the balance (core/endless_run.hpp).
        if (s.losses_since_base == 0 && s.spins != 0 && ladder.stuck_at(s.balance)) {
            return Ref::borrow(simulation_constants().no);
        }
        s.balance = core::round_to_cents(s.balance - s.stake.booked);
        s.balance_is_int = s.balance_is_int && m.int_base_unit;
        ++s.spins;
        Ref result = draw_wheel_number(module);
        if (!PyLong_CheckExact(result.get()) || !pyapi::stock_round_in_use(module)) {
            // Another kind of number, or a round the draw replaced: Python
            // objects settle this spin and play the rest.
            GenericRun rest = generic_run_from(arguments, s);
            rest.pending_result = std::move(result);
            return finish_generic_run(module, rest);
        }
        int overflow = 0;
        const long number = PyLong_AsLongAndOverflow(result.get(), &overflow);
        if (number == -1 && PyErr_Occurred()) throw pyapi::PythonError{};
        core::SimulatedRun::settle_spin(s, overflow == 0 && core::is_winning_number(number), ladder);
        if (++spins_since_check == signal_check_interval) {
            spins_since_check = 0;
            pyapi::check(PyErr_CheckSignals());
        }
    }
    const SimulationConstants& c = simulation_constants();
    if (s.balance >= goal_line) return Ref::borrow(c.yes);
    // With a NaN neither of the two tests holds: the run has no answer.
    if (s.balance - s.stake.stake < loss_floor) return Ref::borrow(c.no);
    return Ref::borrow(Py_None);
}

}  // namespace vantorel::strategy
