// The loop of fresh runs on a linear ladder.
#include "core/engine/linear_ladder.hpp"

namespace vantorel::core {

using fresh_runs::Walk;

std::optional<LinearLadder> LinearLadder::of(StakeLadder& ladder) {
    const StakeLadder::Rung& first = ladder.rung(0);
    if (!first.in_cents || first.booked_cents <= 0)
        return std::nullopt;  // a ladder that does not climb has no last rung
    LinearLadder linear;
    linear.stake_ = first.booked_cents;
    linear.payout_ = first.payout_cents;
    linear.goal_threshold_ = ladder.goal_threshold();
    linear.initial_ = ladder.initial_cents();
    for (std::uint32_t losses = 0; losses < StakeLadder::kept_rungs; ++losses) {
        const StakeLadder::Rung& rung = ladder.rung(losses);
        const std::int64_t rungs = static_cast<std::int64_t>(losses) + 1;
        if (!rung.in_cents || rung.booked_cents != rungs * linear.stake_ ||
            rung.payout_cents != rungs * linear.payout_) {
            return std::nullopt;
        }
        // balance >= threshold  <=>  goal - balance <= goal - threshold; a
        // cap of 0 is a test no balance below the goal passes.
        const std::int64_t cap = linear.goal_threshold_ - rung.loss_threshold;
        linear.caps_.push_back(cap > 0 ? 2 * static_cast<std::uint64_t>(cap) : 0U);
        // Every run ends on this rung at the latest.
        if (cap <= 0) return linear;
    }
    // A run that loses that many spins in a row stops at a test no balance
    // passes, and is handed back.
    linear.caps_.push_back(0);
    return linear;
}

FreshRunsPlayed LinearLadder::play(MersenneStream& stream, std::uint64_t spin_budget, std::uint64_t runs,
                                   const RunUnderWay* first) const {
    const std::int64_t base_stake = 2 * stake_;
    const std::int64_t base_loss_on_win = -2 * (payout_ - stake_);
    const std::uint64_t* const caps = caps_.data();
    const std::int64_t goal_threshold = goal_threshold_;
    const std::int64_t initial_left = 2 * (goal_threshold - initial_);
    FreshRunsPlayed done;
    Walk walk(stream, spin_budget);

    while (done.runs_ended < runs) {
        ladder_climb::Climb run{initial_left - 1, -1, base_stake, base_loss_on_win, caps};
        walk.spins = 0;
        if (first != nullptr) {
            const auto rungs = static_cast<std::int64_t>(first->losses) + 1;
            run.left = 2 * (goal_threshold - first->balance) - 1;
            run.gap = run.left - (2 * (goal_threshold - first->last_balance) - (first->marked ? 1 : 0));
            run.stake = rungs * base_stake;
            run.loss_on_win = rungs * base_loss_on_win;
            run.cap = caps + first->losses;
            walk.spins = first->spins;
            first = nullptr;
        }
        const std::uint8_t* p = walk.p;
        const std::uint8_t* stop = walk.stop;
        bool leaves = false;
        for (;;) {
            // 0 < goal - balance <= cap: the goal not reached, the loss test passed.
            if (static_cast<std::uint64_t>(run.left) >= *run.cap) {
                const std::int64_t balance = goal_threshold - (run.left + 1) / 2;
                // A balance out of the cent range fails the tests here but goes on
                // as doubles, which tell the true answer; so does a run past the
                // kept rungs.
                if (balance > cents_limit || balance < -cents_limit || run.cap - caps == StakeLadder::kept_rungs) {
                    leaves = true;
                    break;
                }
                walk.p = p;
                walk.flush();
                ++done.runs_ended;
                done.runs_at_goal += balance >= goal_threshold ? 1 : 0;
                break;
            }
            if (p == stop && !walk.next_block(p, stop)) {
                leaves = true;
                break;
            }
            ladder_climb::spin(run, *p++, base_stake, base_loss_on_win, caps);
        }
        if (!leaves) {
            if (walk.played == spin_budget) break;
            continue;
        }
        walk.p = p;
        walk.flush();
        const std::int64_t mark_left = run.left - run.gap;
        done.under_way = RunUnderWay{goal_threshold - (run.left + 1) / 2, goal_threshold - ((mark_left + 1) >> 1),
                                     static_cast<std::uint32_t>(run.cap - caps), (run.gap & 1) == 0, walk.spins};
        break;
    }
    done.spins = walk.played;
    return done;
}

}  // namespace vantorel::core
