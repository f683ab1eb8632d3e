// One run on doubles (or whole cents): its set-up, its stops before the first
// spin and its end; the spin loops themselves are templates in the header.
#include "core/engine/simulated_run.hpp"

namespace vantorel::core {

StakeLadder SimulatedRun::ladder_for(const Money& money) {
    return StakeLadder(money.base_unit, money.initial_balance - money.max_loss, money.initial_balance + money.goal,
                       money.initial_balance);
}

SimulatedRun::SimulatedRun(const Money& money, StakeLadder& ladder)
    : ladder_(ladder),
      base_stake_(ladder.base_stake()),
      loss_floor_(money.initial_balance - money.max_loss),
      goal_line_(money.initial_balance + money.goal),
      goal_threshold_(ladder.goal_threshold()),
      int_stakes_(money.int_base_unit) {
    state_.balance = money.initial_balance;
    state_.last_balance = money.initial_balance;
    state_.stake = ladder.rung(0);
    state_.balance_is_int = money.int_initial_balance;
    state_.last_balance_is_int = money.int_initial_balance;
    state_.in_cents = ladder.starts_in_cents();
    state_.balance_cents = ladder.initial_cents();
    state_.last_balance_cents = ladder.initial_cents();
}

SimulatedRun::SimulatedRun(const Money& money, StakeLadder& ladder, const RunState& state)
    : SimulatedRun(money, ladder) {
    state_ = state;
}

void SimulatedRun::leave_cents(RunState& s) const noexcept {
    s.balance = cents_value(s.balance_cents);
    s.last_balance = cents_value(s.last_balance_cents);
}

void SimulatedRun::settle_before_first_spin() noexcept {
    if (ended_) return;
    if (!(state_.balance - state_.stake.stake >= loss_floor_ && state_.balance < goal_line_)) {
        end();
        return;
    }
    // A base stake of 0, or one that rounds away against the balance, would
    // leave the balance where it is for ever: the run ends at once, before its
    // first draw (endless_run.hpp).
    if (ladder_.starts_stuck()) {
        ended_ = true;
        outcome_ = RunOutcome::broke_loss_limit;
    }
}

std::optional<RunOutcome> SimulatedRun::outcome_without_spins(const Money& money, StakeLadder& ladder) {
    SimulatedRun run(money, ladder);
    run.settle_before_first_spin();
    if (run.ended()) return run.outcome();
    return std::nullopt;
}

void SimulatedRun::end() noexcept {
    ended_ = true;
    if (state_.balance >= goal_line_) {
        outcome_ = RunOutcome::reached_goal;
    } else if (state_.balance - state_.stake.stake < loss_floor_) {
        outcome_ = RunOutcome::broke_loss_limit;
    } else {
        outcome_ = RunOutcome::undecided;
    }
}

}  // namespace vantorel::core
