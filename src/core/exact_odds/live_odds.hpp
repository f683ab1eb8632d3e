// The exact odds of a live run: the player's split list, a stake per split
// that doubles after every loss and goes back to the base unit after a win,
// the table's split limit, and the four outcomes.
//
// States are the run's own values between two results, computed as the run
// computes them on doubles (every round(x, 2) by round_to_cents). Int money
// below 2**53 gives the same values as the equal doubles at every step (int
// arithmetic is exact there, so are these doubles, and true division of ints
// rounds like that of doubles), so the chain runs on doubles for both.
//
// A progression (the bets from a fresh stake until a win or a stop) is a
// straight path, so the chain that is solved has one state per balance at
// which a fresh progression begins; each progression's wins and stops are its
// transitions. Spins are independent, so the misses waited for before a fresh
// progression change no probability, only the time at the table.
#pragma once

#include "core/exact_odds/absorbing_chain.hpp"
#include "core/exact_odds/run_odds.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>

namespace vantorel::core {

struct LiveRules {
    double base_unit;
    double initial_balance;  // as passed: the run rounds these three
    double goal;
    double max_loss;
    // How many splits of the list hold each wheel number 0..36 (a number held
    // by two splits pays twice); numbers off the wheel never come up.
    std::array<std::uint32_t, 37> holders{};
    std::uint32_t splits = 0;  // len(splits), at least 1
    double split_limit = std::numeric_limits<double>::infinity();
};

// Throws StateBudgetExceeded beyond `state_budget` states, std::invalid_argument
// for rules the run cannot play (no splits, a stake of 0, values that are not
// finite), SolveStopped soon after `stop` is set.
RunOdds live_odds(const LiveRules& rules, std::uint64_t state_budget, const std::atomic<bool>& stop = never_stopped);

// Expected misses the observation waits for in all: before the run's first
// bet it reads the table's last results (so a streak of misses already there
// counts), before every later fresh progression it starts from the win just
// read. `miss_probability` is the share of wheel numbers held by no split.
double expected_waiting_spins(const RunOdds& odds, double miss_probability, std::uint32_t wait,
                              const std::atomic<bool>& stop = never_stopped);

}  // namespace vantorel::core
