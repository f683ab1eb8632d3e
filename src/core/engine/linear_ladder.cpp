// The loop of fresh runs on a linear ladder.
#include "core/engine/linear_ladder.hpp"

namespace vantorel::core {

using fresh_runs::Walk;
using fresh_runs::win_mask;

namespace {

// stake, gain, losses = base_stake, base_gain, 0 when after <= 0. Conditional
// moves: GCC makes the three selects a branch, on a coin toss the processor
// cannot predict; the masks that other compilers get cost twice the
// instructions, which is what this loop waits for.
inline void back_to_base_if_reached(std::int64_t after, std::int64_t& stake, std::int64_t& gain, std::uint64_t& losses,
                                    std::int64_t base_stake, std::int64_t base_gain) noexcept {
#if defined(__GNUC__) && defined(__x86_64__)
    const std::uint64_t none = 0;
    asm("test %[after], %[after]\n\t"
        "cmovle %[base_stake], %[stake]\n\t"
        "cmovle %[base_gain], %[gain]\n\t"
        "cmovle %[none], %[losses]"
        : [stake] "+r"(stake), [gain] "+r"(gain), [losses] "+r"(losses)
        : [after] "r"(after), [base_stake] "r"(base_stake), [base_gain] "r"(base_gain), [none] "r"(none)
        : "cc");
#else
    const std::int64_t reached = (after - 1) >> 63;
    stake = (stake & ~reached) | (base_stake & reached);
    gain = (gain & ~reached) | (base_gain & reached);
    losses &= static_cast<std::uint64_t>(~reached);
#endif
}

}  // namespace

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
        linear.caps_.push_back(cap > 0 ? static_cast<std::uint64_t>(cap) : 0U);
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
    const std::int64_t base_stake = stake_;
    const std::int64_t base_gain = payout_ - stake_;
    const std::uint64_t* caps = caps_.data();
    const std::int64_t goal_threshold = goal_threshold_;
    FreshRunsPlayed done;
    Walk walk(stream, spin_budget);

    while (done.runs_ended < runs) {
        // The run holds what is left from its mark to the goal (the rest) and
        // its shortfall below the mark rather than its balance. A spin reaches
        // the mark exactly when the shortfall after it is 0 or less, which only
        // a win can do (a loss adds a stake above 0); and both tests are one
        // unsigned comparison of rest + shortfall with the rung's cap.
        std::int64_t rest = goal_threshold - initial_;
        std::int64_t shortfall = 0;
        std::int64_t stake = base_stake;  // booked on the next spin: (losses + 1) base stakes
        std::int64_t gain = base_gain;    // what a win at that stake adds: its payout less its stake
        std::uint64_t losses = 0;
        std::int64_t marked = 0;
        walk.spins = 0;
        if (first != nullptr) {
            rest = goal_threshold - first->last_balance;
            shortfall = first->last_balance - first->balance;
            losses = first->losses;
            stake = static_cast<std::int64_t>(losses + 1) * base_stake;
            gain = static_cast<std::int64_t>(losses + 1) * base_gain;
            marked = first->marked ? -1 : 0;
            walk.spins = first->spins;
            first = nullptr;
        }
        const std::uint8_t* p = walk.p;
        const std::uint8_t* stop = walk.stop;
        bool leaves = false;
        for (;;) {
            // 0 < rest + shortfall <= cap: the goal not reached, the loss test passed.
            if (static_cast<std::uint64_t>(rest + shortfall - 1) >= caps[losses]) {
                const std::int64_t balance = goal_threshold - rest - shortfall;
                // A balance out of the cent range fails the tests here but goes on
                // as doubles, which tell the true answer; so does a run past the
                // kept rungs.
                if (balance > cents_limit || balance < -cents_limit || losses == StakeLadder::kept_rungs) {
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
            const std::int64_t lost = ~win;
            const std::int64_t after = shortfall + (stake & lost) - (gain & win);
            const std::int64_t back_to_base = (after - 1) >> 63;  // all ones when after <= 0
            rest += after & back_to_base;
            shortfall = after & ~back_to_base;
            marked |= back_to_base;
            // One base stake more after a loss; the base stake at a new mark.
            stake += base_stake & lost;
            gain += base_gain & lost;
            losses += static_cast<std::uint64_t>(lost & 1);
            back_to_base_if_reached(after, stake, gain, losses, base_stake, base_gain);
        }
        if (!leaves) {
            if (walk.played == spin_budget) break;
            continue;
        }
        walk.p = p;
        walk.flush();
        const std::int64_t mark = goal_threshold - rest;
        done.under_way =
            RunUnderWay{mark - shortfall, mark, static_cast<std::uint32_t>(losses), marked != 0, walk.spins};
        break;
    }
    done.spins = walk.played;
    return done;
}

}  // namespace vantorel::core
