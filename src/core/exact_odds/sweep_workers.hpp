// The sweep of every mark of a chain on worker threads, each mark's exits
// committed to the marks they lead to once every mark below it is committed.
// Internal to the planning sweep.
#pragma once

#include "core/exact_odds/sweep_chain.hpp"
#include "core/exact_odds/sweep_kernels.hpp"
#include "core/exact_odds/sweep_options.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantorel::core::sweep {

// The bytes the sweep holds at once with `workers` threads: the stake ladder,
// two levels and an exit table per worker, the exits of the marks waiting for
// their commit, and the mark and final-balance tables.
std::size_t working_bytes(const Chain& chain, unsigned workers);

// What the passes through every mark add up to.
struct SweepTotals {
    std::vector<long double> finals;  // of the balance lowest_final + t * lattice at t
    long double expected_bets = 0.0L;
    std::uint64_t states = 0;
    std::uint64_t largest_mark_states = 0;
};

// Sweeps every mark the run reaches with `workers` threads (1: this one).
// Throws the first error a worker met (StateBudgetExceeded beyond the state
// budget, SolveStopped once `stop` is set).
SweepTotals sweep_marks(const Chain& chain, const SweepKernels& kernels, const PlanningRules& rules,
                        const SweepOptions& options, unsigned workers, const std::atomic<bool>& stop);

}  // namespace vantorel::core::sweep
