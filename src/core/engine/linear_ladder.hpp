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

// One spin of the loop, apart so that the tests can hold its fast form to the
// portable one.
namespace ladder_climb {

// A run in the loop, in cents counted twice, so that the lowest bit can say
// whether the run has reached a mark: `left` is 2 (goal - balance) - 1, and
// `gap` is `left` less the same for the mark, where the mark counts as
// 2 (goal - mark) until the run reaches a mark (even one at its starting
// balance) and 2 (goal - mark) - 1 after: an odd gap of -1 or more until
// then, an even gap of 0 or more after. `stake` is 2 (losses + 1) base
// stakes, booked on the next spin, `loss_on_win` minus twice what a win at
// that stake adds, and `cap` points at the loss test's cap on `left` for the
// run's losses.
//
// A spin adds `stake` to `left` and `gap` on a loss and `loss_on_win` on a
// win. A win reaches the mark exactly when the gap falls to 0 or below (a loss
// cannot: it adds at least 2), and the mark moves there: the gap is 0, and the
// run goes back to the base stake and the first cap; a loss climbs one rung.
// From one spin to the next the chain is three operations: the select of what
// the spin adds, the add to the gap and the select of the next stake on its
// sign.
struct Climb {
    std::int64_t left;
    std::int64_t gap;
    std::int64_t stake;
    std::int64_t loss_on_win;
    const std::uint64_t* cap;
};

// One spin of `number` (0 to 36), with masks: no branch on the spin.
inline void spin_portable(Climb& run, std::uint8_t number, std::int64_t base_stake, std::int64_t base_loss_on_win,
                          const std::uint64_t* first_cap) noexcept {
    const std::int64_t win = fresh_runs::win_mask(number);
    const std::int64_t added = (run.loss_on_win & win) | (run.stake & ~win);
    run.left += added;
    run.gap += added;
    run.stake += base_stake & ~win;
    run.loss_on_win += base_loss_on_win & ~win;
    run.cap += ~win & 1;
    const std::int64_t marks = (run.gap - 1) >> 63;  // all ones when gap <= 0
    run.gap &= ~marks;
    run.stake = (run.stake & ~marks) | (base_stake & marks);
    run.loss_on_win = (run.loss_on_win & ~marks) | (base_loss_on_win & marks);
    run.cap -= (run.cap - first_cap) & marks;
}

// The same spin; on x86-64 conditional moves on the flags of the win test and
// of the add to the gap: compilers make some of these selects branches, on a
// coin toss the processor cannot predict, or masks, twice the instructions
// the loop waits for.
inline void spin(Climb& run, std::uint8_t number, std::int64_t base_stake, std::int64_t base_loss_on_win,
                 const std::uint64_t* first_cap) noexcept {
#if defined(__GNUC__) && defined(__x86_64__)
    std::uint64_t added;
    std::uint64_t climbed;
    // Bits 1 to 26: the winning numbers.
    constexpr std::uint64_t wins = ((std::uint64_t{1} << 27) - 1) & ~std::uint64_t{1};
    asm("movzbl %[number], %k[added]\n\t"
        "bt %[added], %[wins]\n\t"  // carry: a winning number
        "mov %[stake], %[added]\n\t"
        "cmovc %[loss_on_win], %[added]\n\t"
        "lea (%[stake],%[base_stake]), %[climbed]\n\t"
        "cmovnc %[climbed], %[stake]\n\t"
        "lea (%[loss_on_win],%[base_loss_on_win]), %[climbed]\n\t"
        "cmovnc %[climbed], %[loss_on_win]\n\t"
        "lea 8(%[cap]), %[climbed]\n\t"
        "cmovnc %[climbed], %[cap]\n\t"
        "xor %k[climbed], %k[climbed]\n\t"
        "add %[added], %[left]\n\t"
        "add %[added], %[gap]\n\t"  // less or equal to 0: a new mark
        "cmovle %[climbed], %[gap]\n\t"
        "cmovle %[base_stake], %[stake]\n\t"
        "cmovle %[base_loss_on_win], %[loss_on_win]\n\t"
        "cmovle %[first_cap], %[cap]"
        : [left] "+r"(run.left), [gap] "+r"(run.gap), [stake] "+r"(run.stake), [loss_on_win] "+r"(run.loss_on_win),
          [cap] "+r"(run.cap), [added] "=&r"(added), [climbed] "=&r"(climbed)
        : [number] "rm"(number), [wins] "r"(wins), [base_stake] "r"(base_stake),
          [base_loss_on_win] "r"(base_loss_on_win), [first_cap] "r"(first_cap)
        : "cc");
#else
    spin_portable(run, number, base_stake, base_loss_on_win, first_cap);
#endif
}

}  // namespace ladder_climb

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
    // some thresholds by a cent, so they stay a table. Counted twice, as the
    // loop counts (ladder_climb::Climb).
    std::vector<std::uint64_t> caps_;
};

}  // namespace vantorel::core
