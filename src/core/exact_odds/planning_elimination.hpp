// The exact odds of a simulated run: the simulator split list (numbers 1 to 26
// win, each on one split), one base stake more after every losing spin, back
// to the base stake when a win reaches the high-water mark, no table limit
// (core/rules/simulator_rules.hpp).
//
// States are (balance, high-water mark, stake) as the run computes them on
// doubles (see live_odds.hpp on ints). The mark never goes down, so the chain
// is solved one mark at a time, from the lowest up: every visit to a mark's
// part of the chain begins at the state the mark was set in, and only that
// part is held in memory at once.
//
// The package solves these runs by the forward sweep of planning_sweep.hpp, a
// thousand times faster; this elimination stays as its independent reference
// (the sweep's tests and the planning bench) and in the fuzz target.
#pragma once

#include "core/exact_odds/absorbing_chain.hpp"
#include "core/exact_odds/run_odds.hpp"

#include <atomic>
#include <cstdint>

namespace vantorel::core {

struct PlanningRules {
    double base_unit;
    double initial_balance;  // as passed: the run rounds these three
    double goal;
    double max_loss;
};

// Throws StateBudgetExceeded beyond `state_budget` states in all,
// std::invalid_argument for a base stake of 0 or values that are not finite,
// SolveStopped soon after `stop` is set.
RunOdds planning_odds(const PlanningRules& rules, std::uint64_t state_budget,
                      const std::atomic<bool>& stop = never_stopped);

}  // namespace vantorel::core
