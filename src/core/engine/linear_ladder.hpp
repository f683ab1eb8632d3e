// Fresh runs on a linear ladder: where the rung after k losing spins books
// exactly k + 1 base stakes and pays k + 1 base payouts, the loop keeps the
// stake in a register instead of reading a table for it.
#pragma once

#include "core/engine/fresh_runs.hpp"
#include "core/engine/stake_ladder.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace vantorel::core {

class LinearLadder {
public:
    // The ladder of fresh runs that start at the ladder's initial cents and play
    // their first spin, when every rung a run can reach is linear: up to the
    // first rung whose loss test no balance below the goal passes (every run
    // ends there at the latest), or up to the kept rungs, past which a run is
    // handed back. Float additions make the stake drift from
    // (k + 1) base stakes for some base units, and 18/13 of a stake is whole
    // cents only for some stakes, so every rung is checked.
    static std::optional<LinearLadder> of(StakeLadder& ladder);

    // Plays fresh runs until `runs` have ended or `spin_budget` spins were
    // played; a run paused by the budget is handed back. With `first`, the
    // first run goes on from there (a run that left another loop: in cents,
    // at most kept_losses() losses, every spin so far on this ladder).
    FreshRunsPlayed play(MersenneStream& stream, std::uint64_t spin_budget, std::uint64_t runs,
                         const RunUnderWay* first = nullptr) const;
    std::uint64_t kept_losses() const noexcept { return caps_.size() - 1; }

private:
    std::int64_t stake_;
    std::int64_t payout_;
    std::int64_t goal_threshold_;
    std::int64_t initial_;
    // The loss tests as caps on what is left to the goal, by losses, up to
    // that last rung or to a stop past the kept rungs: float additions move
    // some thresholds by a cent, so they stay a table.
    std::vector<std::uint64_t> caps_;
};

}  // namespace vantorel::core
