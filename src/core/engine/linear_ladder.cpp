// The loop of fresh runs on a linear ladder.
#include "core/engine/linear_ladder.hpp"

namespace vantorel::core {

using fresh_runs::at_least_mask;
using fresh_runs::Walk;
using fresh_runs::win_mask;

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
        linear.loss_thresholds_.push_back(rung.loss_threshold);
        if (rung.loss_threshold >= ladder.goal_threshold()) return linear;
    }
    return std::nullopt;
}

FreshRunsPlayed LinearLadder::play(MersenneStream& stream, std::uint64_t spin_budget, std::uint64_t runs) const {
    const std::int64_t base_stake = stake_;
    const std::int64_t base_payout = payout_;
    const std::int64_t* loss_thresholds = loss_thresholds_.data();
    const std::int64_t goal_threshold = goal_threshold_;
    FreshRunsPlayed done;
    Walk walk(stream, spin_budget);

    while (done.runs_ended < runs) {
        std::int64_t balance = initial_;
        std::int64_t last_balance = initial_;
        std::int64_t stake = base_stake;  // booked on the next spin: (losses + 1) base stakes
        std::int64_t payout = base_payout;
        std::uint64_t losses = 0;
        std::int64_t marked = 0;
        walk.spins = 0;
        const std::uint8_t* p = walk.p;
        const std::uint8_t* stop = walk.stop;
        bool leaves = false;
        for (;;) {
            // The threshold is read for the test only: the balance does not wait for it.
            if (!(balance >= loss_thresholds[losses] && balance < goal_threshold)) {
                // A balance out of the cent range fails the tests here but goes on
                // as doubles, which tell the true answer.
                if (balance > cents_limit || balance < -cents_limit) {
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
            const std::int64_t win = win_mask(*p++);
            const std::int64_t next = balance - stake + (payout & win);
            const std::int64_t back_to_base = win & at_least_mask(next, last_balance);
            last_balance += (next - last_balance) & back_to_base;
            balance = next;
            marked |= back_to_base;
            // One base stake more after a loss; the base stake at a new mark.
            const std::int64_t lost = ~win;
            stake = ((stake + (base_stake & lost)) & ~back_to_base) | (base_stake & back_to_base);
            payout = ((payout + (base_payout & lost)) & ~back_to_base) | (base_payout & back_to_base);
            losses = (losses + static_cast<std::uint64_t>(lost & 1)) & static_cast<std::uint64_t>(~back_to_base);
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
