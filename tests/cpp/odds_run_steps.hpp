// The simulated run's steps as the estimate engine plays them, for the
// planning sweep's check mode: the engine's stake ladder and its settling of a
// spin, and the run's loop conditions on doubles. The sweep never sees the
// engine; the tests and the fuzzer hand it this statement of the run.
#pragma once

#include "core/engine/simulated_run.hpp"
#include "core/exact_odds/planning_sweep.hpp"
#include "core/rounding/cent_rounding.hpp"

#include <memory>

namespace vantorel::testing {

class EngineRunSteps final : public core::RunSteps {
public:
    explicit EngineRunSteps(const core::PlanningRules& rules)
        : money_{rules.base_unit,
                 core::round_to_cents(rules.initial_balance),
                 core::round_to_cents(rules.goal),
                 core::round_to_cents(rules.max_loss),
                 false,
                 false},
          ladder_(core::SimulatedRun::ladder_for(money_)),
          floor_(money_.initial_balance - money_.max_loss),
          line_(money_.initial_balance + money_.goal) {}

    Goes at(const core::RunPoint& point) override {
        const double stake = ladder_.rung(point.losses).stake;
        // while balance - bet_amount >= loss floor and balance < goal line
        if (point.balance - stake >= floor_ && point.balance < line_) return Goes::on;
        return point.balance >= line_ ? Goes::yes : Goes::no;
    }

    core::RunPoint after_spin(const core::RunPoint& point, bool win) override {
        core::RunState s;
        s.last_balance = point.last_balance;
        s.stake = ladder_.rung(point.losses);
        s.losses_since_base = point.losses;
        s.balance = core::round_to_cents(point.balance - s.stake.booked);
        core::SimulatedRun::settle_spin(s, win, ladder_);
        return {s.balance, s.last_balance, s.losses_since_base};
    }

private:
    core::SimulatedRun::Money money_;
    core::StakeLadder ladder_;
    double floor_;
    double line_;
};

inline std::unique_ptr<core::RunSteps> engine_run_steps(const core::PlanningRules& rules) {
    return std::make_unique<EngineRunSteps>(rules);
}

}  // namespace vantorel::testing
