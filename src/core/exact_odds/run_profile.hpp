// The whole of a live run, not only its end: the exact distributions of the
// stakes it books, the spins it plays (the misses waited for included), the
// lowest balance its book shows with a stake booked and the largest stake.
//
// The chain is that of live_odds: one state per balance at which a fresh
// progression begins, each with its deterministic ladder of stakes. A
// progression from a fresh balance b that reaches depth k has booked
// b - S_k (the run's own rounded balances) and a stake that depends on k
// alone, and both only grow worse with k. So "the run never books below x"
// and "the run never books a stake above v" each hold exactly when every
// progression stops short of a depth fixed by its own fresh state: the
// chain with its ladders cut there, and a cut that would be booked made an
// absorbing failure, gives the chance as one absorption probability. One
// solve per value the distribution can take; every value the run can book
// is one.
//
// The counts are absorption times: the chain is evolved step by step (one
// stake, or one spin) with every progression pushed along its ladder at
// once when it starts, and the waiting for misses before each fresh
// progression as a small chain of streak lengths beside each fresh state,
// until what is left is below `tail_limit`. As a progression starts `wait`
// spins at the soonest after its fresh state is reached, the spins are
// evolved 4 at a time (2 for a wait of 1 or 2), every ladder read
// once for them all.
#pragma once

#include "core/exact_odds/absorbing_chain.hpp"
#include "core/exact_odds/live_odds.hpp"

#include <atomic>
#include <cstdint>
#include <vector>

namespace vantorel::core {

struct ValueChance {
    double value;
    double probability;
};

struct CountDistribution {
    std::vector<double> probability;  // of 0, 1, 2, ... up to where the rest is below the tail limit
    double tail = 0.0;                // the rest
    // P(count <= c) for each c of `probability`, each within a rounding or
    // two of the exact sum of the chances (compensated).
    std::vector<double> at_most;
};

struct LiveProfile {
    CountDistribution bets;
    CountDistribution spins;
    std::vector<ValueChance> lowest_balance;  // ascending values
    std::vector<ValueChance> largest_stake;   // ascending values
    std::uint64_t states = 0;                 // states between spins, as live_odds counts them
    double work = 0.0;                        // the estimate the budget was held against
};

struct ProfileLimits {
    std::uint64_t state_budget;
    double work_budget;         // multiply-adds, estimated before any is done
    double tail_limit = 1e-15;  // where the counts' distributions stop
    // The spins with a wait evolved a block of spins at a time (the same
    // chances, summed in another order); false: one spin at a time.
    bool blocked_waiting = true;
    // Threads the profile may run on; the answer is the same, bit for bit,
    // for any number. A profile whose work is estimated below `crew_work`
    // stays on one thread.
    unsigned workers = 1;
    double crew_work = 2e8;
};

// Throws StateBudgetExceeded beyond `limits.state_budget` states or when the
// estimated work is beyond `limits.work_budget` (before any work is done), or
// when the evolution runs beyond the budget after all; std::invalid_argument
// for rules the run cannot play; SolveStopped soon after `stop` is set.
// `wait` > 0 needs a split list that leaves a number free.
LiveProfile live_profile(const LiveRules& rules, std::uint32_t wait, const ProfileLimits& limits,
                         const std::atomic<bool>& stop = never_stopped);

}  // namespace vantorel::core
