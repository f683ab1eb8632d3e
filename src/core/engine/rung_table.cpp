// The loop of fresh runs over a table of rungs.
#include "core/engine/rung_table.hpp"

#include <limits>

namespace vantorel::core {

using fresh_runs::at_least_mask;
using fresh_runs::Walk;
using fresh_runs::win_mask;

bool RungTable::extend() {
    if (complete_) return false;
    // Rungs are kept a few at a time: most runs never lose more than a handful
    // of spins in a row, and each rung costs the searches of its threshold.
    constexpr std::size_t step = 16;
    if (!rungs_.empty()) rungs_.pop_back();  // the stop
    const std::size_t target = rungs_.size() + step;
    while (rungs_.size() < target) {
        const auto losses = static_cast<std::uint32_t>(rungs_.size());
        if (losses >= StakeLadder::kept_rungs) {
            complete_ = true;
            break;
        }
        const StakeLadder::Rung& rung = ladder_->rung(losses);
        if (!rung.in_cents) {
            complete_ = true;
            break;
        }
        rungs_.push_back({rung.loss_threshold, -rung.booked_cents, rung.payout_cents, 0});
    }
    rungs_.push_back({std::numeric_limits<std::int64_t>::max(), 0, 0, 0});
    return true;
}

FreshRunsPlayed RungTable::play(MersenneStream& stream, std::uint64_t spin_budget, std::uint64_t runs) {
    if (rungs_.empty()) extend();
    const std::int64_t goal_threshold = ladder_->goal_threshold();
    const std::int64_t initial = ladder_->initial_cents();
    FreshRunsPlayed done;
    Walk walk(stream, spin_budget);

    while (done.runs_ended < runs) {
        // A fresh run, known to play its first spin, in cents.
        std::int64_t balance = initial;
        std::int64_t last_balance = initial;
        std::uint64_t losses = 0;
        std::int64_t marked = 0;
        walk.spins = 0;
        const FastRung* rungs = rungs_.data();
        const std::uint8_t* p = walk.p;
        const std::uint8_t* stop = walk.stop;
        bool leaves = false;
        for (;;) {
            const FastRung& rung = rungs[losses];
            // Within the kept rungs both thresholds lie in the cent range, so a
            // balance that passes both is in the range too.
            if (!(balance >= rung.loss_threshold && balance < goal_threshold)) {
                if (balance > cents_limit || balance < -cents_limit) {
                    leaves = true;
                    break;
                }
                if (losses + 1 == rungs_.size()) {  // past the kept rungs
                    if (extend()) {
                        rungs = rungs_.data();
                        continue;
                    }
                    leaves = true;
                    break;
                }
                // No NaN gets here (the first spin was played), so the end tests
                // are the thresholds' complements.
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
            const std::int64_t win = win_mask(*p++);
            const std::int64_t next = balance + rung.loss_step + (rung.win_change & win);
            const std::int64_t back_to_base = win & at_least_mask(next, last_balance);
            last_balance += (next - last_balance) & back_to_base;
            balance = next;
            marked |= back_to_base;
            losses = (losses + static_cast<std::uint64_t>(~win & 1)) & static_cast<std::uint64_t>(~back_to_base);
        }
        if (!leaves) {
            if (walk.played == spin_budget) break;
            continue;
        }
        walk.p = p;
        walk.flush();
        done.under_way =
            RunUnderWay{balance, last_balance, static_cast<std::uint32_t>(losses), marked != 0, walk.spins};
        break;
    }
    done.spins = walk.played;
    return done;
}

}  // namespace vantorel::core
