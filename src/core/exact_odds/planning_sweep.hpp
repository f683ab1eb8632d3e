// The exact odds of a simulated run as one forward sweep per high-water mark.
//
// Within a mark M a state between spins is (d, k): d = M - balance in cents,
// k = losing spins since the stake was last the base stake. A losing spin goes
// to (d + booking_k, k + 1); a winning spin keeps k and lowers d by the rung's
// net win (payout_k - booking_k), unless the win reaches the mark: exactly at
// it the run is back at the mark's entry (0, 0), above it a new mark begins.
// So k never falls and, at fixed k, d never rises: apart from the return to
// the entry (a renewal) and the self-loops of a rung whose net win is 0 cents,
// a mark's part of the chain is acyclic, and one pass level after level, d
// from the top down, gives every state's expected visits exactly.
//
// The reachable d of level k lie on a lattice (the booking sum so far, less
// multiples of the gcd of the net wins so far). A mark's exits do not depend
// on how much probability enters it, so marks are solved in parallel and
// committed lowest first, which makes the result the same bit for bit for
// any number of workers.
//
// Money follows the run's doubles exactly: the stake is added up unrounded and
// the loss test reads it; the booking and the payout are rounded from it; the
// loss and goal tests become thresholds in cents found by testing the doubles
// around them. (Balances are sums of cent doubles, which stay exact cents in
// the range the package allows: the float error of a sum of two of them stays
// far below half a cent.) The rules are those of core/rules/simulator_rules.hpp.
#pragma once

#include "core/exact_odds/absorbing_chain.hpp"
#include "core/exact_odds/memory_limit.hpp"
#include "core/exact_odds/planning_elimination.hpp"
#include "core/exact_odds/run_odds.hpp"
#include "core/exact_odds/sweep_options.hpp"

#include <atomic>

namespace vantorel::core {

// Throws MemoryLimitExceeded or StateBudgetExceeded beyond the options' limits,
// std::invalid_argument for a base stake of 0 or money that is not finite or
// beyond the cent range, SolveStopped once `stop` is set.
RunOdds planning_odds(const PlanningRules& rules, const SweepOptions& options, const std::atomic<bool>& stop);

}  // namespace vantorel::core
