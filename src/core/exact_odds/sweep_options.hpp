// What the planning sweep is asked to do: its workers and limits, and the
// check mode's independent statement of the run's steps (planning_sweep.hpp
// says how the sweep solves the run).
#pragma once

#include "core/exact_odds/planning_elimination.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

namespace vantorel::core {

// The simulated run between two spins, as the run holds it.
struct RunPoint {
    double balance;
    double last_balance;   // the high-water mark
    std::uint32_t losses;  // losing spins since the stake was last the base stake
};

// An independent statement of the run's steps, which the check mode holds the
// sweep to: the run's own double arithmetic, written apart from the sweep.
class RunSteps {
public:
    enum class Goes { on, yes, no };
    virtual ~RunSteps() = default;
    // What the run's loop does at `point`: spin once more, or end with "yes" or "no".
    virtual Goes at(const RunPoint& point) = 0;
    // Where one spin from `point` leads: its stake booked, then the win paid or
    // the loss settled.
    virtual RunPoint after_spin(const RunPoint& point, bool win) = 0;
};

// Makes the RunSteps of one worker. Each worker calls it once, on its own
// thread, so it must be safe to call from several at once; what it makes is
// used by that worker alone.
using RunStepsMaker = std::function<std::unique_ptr<RunSteps>(const PlanningRules&)>;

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
    // The check mode, when set: tests every step of every reachable state
    // against the RunSteps it makes and throws std::logic_error at the first
    // that differs. For the tests and the fuzzer: slow.
    RunStepsMaker check_steps;
};

}  // namespace vantorel::core
