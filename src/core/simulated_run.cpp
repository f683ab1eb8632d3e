// The spin loop of a simulated run on doubles, with the stakes of a progression
// computed once per base unit instead of once per spin.
#include "core/simulated_run.hpp"

#include "core/cent_rounding.hpp"

#include <limits>

namespace vantorel::core {

StakeLadder::StakeLadder(double base_unit)
    : base_stake_(round_to_cents(static_cast<double>(simulator_splits) * base_unit)) {
    rungs_.reserve(64);
    rungs_.push_back(make_rung(base_stake_));
}

StakeLadder::Rung StakeLadder::make_rung(double stake) const noexcept {
    // 18 * bet_amount first, then the true division by the number of splits.
    return Rung{stake, round_to_cents(stake), round_to_cents(18.0 * stake / static_cast<double>(simulator_splits))};
}

StakeLadder::Rung StakeLadder::next_rung(const Rung& rung) const noexcept {
    // bet_amount + round(splits_nb * base_unit, 2)
    return make_rung(rung.stake + base_stake_);
}

StakeLadder::Rung StakeLadder::rung(std::uint32_t losses) {
    if (losses < rungs_.size()) return rungs_[losses];
    while (rungs_.size() <= losses) rungs_.push_back(next_rung(rungs_.back()));
    return rungs_[losses];
}

SimulatedRun::SimulatedRun(const Money& money, StakeLadder& ladder) noexcept
    : ladder_(ladder),
      base_stake_(ladder.base_stake()),
      loss_floor_(money.initial_balance - money.max_loss),
      goal_line_(money.initial_balance + money.goal),
      int_stakes_(money.int_base_unit) {
    state_.balance = money.initial_balance;
    state_.last_balance = money.initial_balance;
    state_.stake = ladder.rung(0);
    state_.balance_is_int = money.int_initial_balance;
    state_.last_balance_is_int = money.int_initial_balance;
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

std::uint64_t count_runs_at_goal(const SimulatedRun::Money& money, std::uint64_t runs, MersenneStream& stream) {
    StakeLadder ladder(money.base_unit);
    std::uint64_t at_goal = 0;
    for (std::uint64_t i = 0; i < runs; ++i) {
        SimulatedRun run(money, ladder);
        while (!run.ended()) run.play(stream, std::numeric_limits<std::uint64_t>::max());
        if (run.outcome() == RunOutcome::reached_goal) ++at_goal;
    }
    return at_goal;
}

}  // namespace vantorel::core
