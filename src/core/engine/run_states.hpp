// Every state a fresh run can reach, for money whose runs have few: a run is
// then a walk through a small table, one read per spin, and the end of one run
// and the start of the next are steps of that walk like any other. No branch
// depends on a spin or on where a run ends.
//
// A state is what a run in cents holds between two spins (its mark, its
// shortfall below the mark, its losses since the base stake, whether it has set
// a new mark) and passes its next test. A spin leads to another state, or ends
// the run: then it leads to a fresh run's state, in one of two copies that say
// how the run ended.
#pragma once

#include "core/engine/fresh_runs.hpp"
#include "core/engine/stake_ladder.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace vantorel::core {

class RunStates {
public:
    // The fresh run's state after a run that reached the goal, after one that
    // broke the loss limit, and at the batch's start; the three lead alike.
    static constexpr std::uint16_t after_goal = 0;
    static constexpr std::uint16_t after_loss = 1;
    static constexpr std::uint16_t fresh = 2;
    // Money whose runs can reach more states than this plays spin by spin.
    static constexpr std::size_t max_states = 256;

    struct State {
        std::int64_t last_balance;  // in cents
        std::int64_t balance;
        std::uint32_t losses;
        bool marked;
    };

    // The table for fresh runs of this ladder that start at `initial` cents and
    // play their first spin; none when a run can reach more than max_states
    // states, or leaves the cent range or the rungs held in cents.
    static std::optional<RunStates> of(StakeLadder& ladder, std::int64_t initial);

    // Plays fresh runs until `runs` have ended or `spin_budget` spins were
    // played: two spins a read while the last run does not end on them. A run
    // paused by the budget is handed back.
    FreshRunsPlayed play(MersenneStream& stream, std::uint64_t spin_budget, std::uint64_t runs) const;

private:
    // Two spins at once, by state * 4 + (1 if the first wins) + (2 if the second
    // wins): the walk then waits for one table read every two spins.
    struct Pair {
        std::uint16_t next;  // the state after both, times 4
        std::uint8_t ended;  // how many runs end on them
        std::uint8_t at_goal;
        std::uint8_t began;    // where the run under way after them began: 1 or 2 spins in, or 0 (before them)
        std::int8_t restarts;  // all ones when a run ends on them, else 0
        std::uint16_t unused;
    };

    std::vector<State> states_;
    std::vector<std::uint16_t> next_;  // the state after a spin, by state * 2 + (1 if the spin wins)
    std::vector<Pair> pairs_;
};

}  // namespace vantorel::core
