// The sweep's money in cents: the stake ladder, the lattice every balance lies
// on, and the shape of a mark's levels, by which the sweep sizes its tables.
// Internal to the planning sweep (planning_sweep.hpp says how it is solved).
#pragma once

#include "core/exact_odds/planning_elimination.hpp"
#include "core/rules/simulator_rules.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantorel::core::sweep {

using Cents = std::int64_t;

constexpr double winning_share = winning_chance;
constexpr double losing_share = losing_chance;

// Every state the run can reach keeps at least this many expected visits per
// pass, and every exit to a new mark at least this much mass, so that 0 means
// "never reached" even where the true value underflows: a state deep in a long
// losing streak has odds far below 1e-308. Products with it stay normal doubles
// (no slow subnormals), and it moves no result by more than states * 2**-960.
constexpr double reach_floor = 0x1p-960;

inline Cents ceil_div(Cents a, Cents b) noexcept { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }

// The double nearest to `cents` / 100: the money value of a whole number of cents.
inline double cents_value(Cents cents) noexcept { return static_cast<double>(cents) / 100.0; }

// A rung of the stake ladder after k losing spins since the base stake.
struct Rung {
    Cents booked;          // round(bet_amount, 2)
    Cents net_win;         // round(18 * bet_amount / 13, 2) - booking: a win's change of the balance
    Cents loss_threshold;  // balance - bet_amount >= loss floor  <=>  balance >= loss_threshold
};

// The run's money in cents, and everything the sweep sizes its tables by.
struct Chain {
    double floor = 0.0;  // initial_balance - max_loss, as the run computes it
    double line = 0.0;   // initial_balance + goal
    double initial = 0.0;
    Cents initial_cents = 0;
    Cents goal_threshold = 0;  // balance < goal line  <=>  cents < goal_threshold
    bool plays = false;        // the starting balance passes both loop conditions
    // Up to the first rung whose loss test no balance below the goal line
    // passes: the levels of every mark end before it.
    std::vector<Rung> rungs;
    Cents lattice = 0;  // every balance is the starting balance plus a multiple of this
    std::size_t marks = 0;
    Cents highest_mark = 0;
    std::size_t widest_level = 0;  // cells of the widest level of any mark
    double cells_per_mark = 1.0;   // of the highest mark, the largest: a bound on the work of one
    Cents lowest_exit = 0;         // exits lie at d in [lowest_exit, highest_exit]
    Cents highest_exit = 0;
    Cents lowest_final = 0;  // final balances lie in [lowest_final, highest_final]
    Cents highest_final = 0;

    Cents mark(std::size_t index) const noexcept { return initial_cents + static_cast<Cents>(index) * lattice; }
    std::size_t exit_cells() const noexcept {
        return static_cast<std::size_t>((highest_exit - lowest_exit) / lattice) + 1;
    }
    // The exits of one level lie `exit_residues` exit cells apart or a multiple
    // of it (the gcd of every net win but the base stake's, in lattice units).
    std::size_t exit_residues = 1;
    std::size_t exit_rows() const noexcept { return (exit_cells() + exit_residues - 1) / exit_residues; }
    std::size_t final_cells() const noexcept {
        return static_cast<std::size_t>((highest_final - lowest_final) / lattice) + 1;
    }
};

// Where the cells of level k of a mark lie: d = top - i * step for i in
// [0, count), all above 0; step 0 while every net win so far is 0 (one cell).
struct Level {
    Cents top = 0;
    Cents step = 0;
    std::size_t count = 0;
    Cents booking_sum = 0;  // the bookings of rungs 0 to k - 1: the d of k losses in a row
    Cents gcd = 0;          // of the net wins of rungs 1 to k
};

// Level k of a mark from level k - 1 below it.
Level next_level(const Level& below, const Chain& chain, std::size_t k, Cents mark);

// The chain of `rules`. Throws std::invalid_argument for money the sweep
// cannot hold exactly, MemoryLimitExceeded when the stake ladder alone would be
// above `memory_limit`, SolveStopped once `stop` is set.
Chain chain_of(const PlanningRules& rules, std::size_t memory_limit, const std::atomic<bool>& stop);

}  // namespace vantorel::core::sweep
