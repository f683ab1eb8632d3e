// Fresh runs on any ladder in cents: the loop reads each spin's rung from a
// table of the kept rungs, made a few at a time as runs reach them.
#pragma once

#include "core/engine/fresh_runs.hpp"
#include "core/engine/stake_ladder.hpp"

#include <cstdint>
#include <vector>

namespace vantorel::core {

class RungTable {
public:
    // For fresh runs that start at the ladder's initial cents and play their first spin.
    explicit RungTable(StakeLadder& ladder) : ladder_(&ladder) {}

    // Plays fresh runs until `runs` have ended or `spin_budget` spins were
    // played; a run paused by the budget, or leaving the cents or the kept
    // rungs, is handed back.
    FreshRunsPlayed play(MersenneStream& stream, std::uint64_t spin_budget, std::uint64_t runs);

private:
    // A rung as the loop reads it: the loss test's threshold and the change of
    // the balance on a losing and on a winning spin. The rung after the last
    // one kept has a threshold no balance reaches, so that the loop's end test
    // stops there too.
    struct FastRung {
        std::int64_t loss_threshold;
        std::int64_t loss_step;   // -booking
        std::int64_t win_change;  // payout: the win step less the loss step
        std::int64_t unused;      // a power-of-two size: one shift to index
    };
    // Whether more rungs were kept (false once the next rung leaves the cent
    // range or is past the kept rungs).
    bool extend();

    StakeLadder* ladder_;
    std::vector<FastRung> rungs_;  // the kept rungs, then the stop
    bool complete_ = false;
};

}  // namespace vantorel::core
