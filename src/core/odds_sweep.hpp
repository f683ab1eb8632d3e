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
// the range the package allows, see simulated_run.hpp.)
#pragma once

#include "core/odds_chain.hpp"
#include "core/odds_planning.hpp"
#include "core/odds_result.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace vantorel::core {

// The sweep's working memory would be above its limit. states() and budget()
// are those of the state budget at the time (0 states when refused up front).
class MemoryLimitExceeded : public StateBudgetExceeded {
public:
    MemoryLimitExceeded(std::size_t needed_bytes, std::size_t limit_bytes, std::uint64_t states, std::uint64_t budget,
                        const std::string& text)
        : StateBudgetExceeded(states, budget, text), needed_bytes_(needed_bytes), limit_bytes_(limit_bytes) {}
    std::size_t needed_bytes() const noexcept { return needed_bytes_; }
    std::size_t limit_bytes() const noexcept { return limit_bytes_; }

private:
    std::size_t needed_bytes_;
    std::size_t limit_bytes_;
};

struct SweepOptions {
    // Threads solving marks at once; 0 is taken as 1. When the working memory
    // of this many would be above the limit, fewer are used.
    unsigned workers = 1;
    // Bytes the sweep may hold at once: the stake ladder, two levels and an
    // exit table per worker, the exits of marks waiting for their commit, and
    // the mark and final-balance tables.
    std::size_t memory_limit = std::size_t{512} << 20;
    // States the run may pass through, at most (a bound on the work).
    std::uint64_t state_budget = std::numeric_limits<std::uint64_t>::max();
    // Tests every step of every reachable state against the run's own double
    // arithmetic (SimulatedRun::settle_spin and the loop conditions) and throws
    // std::logic_error at the first that differs. For the tests: slow.
    bool check_steps = false;
};

// Throws MemoryLimitExceeded or StateBudgetExceeded beyond the options' limits,
// std::invalid_argument for a base stake of 0 or money that is not finite or
// beyond the cent range, SolveStopped once `stop` is set.
RunOdds planning_odds(const PlanningRules& rules, const SweepOptions& options, const std::atomic<bool>& stop);

}  // namespace vantorel::core
