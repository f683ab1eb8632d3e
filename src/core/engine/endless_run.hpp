// Runs that can never end. A run standing at its high-water mark with the base
// stake, at a balance so large against the stake that booking it and paying it
// out both round away, changes nothing but its stake: a winning spin brings it
// back to that very state, a losing spin only raises the stake. Only an
// unbroken streak of losing spins, long enough for a raised stake to move the
// balance or to fail the loss test, could then ever end it (and then only
// with "no": the balance can never reach the goal first). A base stake of 0
// is the plain case: no streak moves anything.
//
// Such a run is ended at once with "no", as a zero base stake is, when the
// streak needed is at least `endless_streak` spins: the chance of such a
// streak at a given spin, (11/37) ** 37, is below 2 ** -64, so that even at a
// hundred million spins a second it comes up about once in five thousand years.
#pragma once

namespace vantorel::core {

constexpr int endless_streak = 37;

// Whether a run at `balance` (its high-water mark as well) with the base stake
// `base_stake` (round(13 * base_unit, 2)) and the loss floor `loss_floor`
// (initial_balance - max_loss) changes nothing but its stake for the first
// `endless_streak` stakes of its progression: every one of them passes the
// loss test, and neither its booking nor its payout moves the balance. The
// arithmetic is the interpreter's on floats (and on ints, which stay exact
// doubles in the native range), operation for operation.
bool stake_cannot_move_balance(double balance, double base_stake, double loss_floor) noexcept;

// Whether any balance between the loss floor and the goal line could be such a
// balance for this base stake: a cheap test that keeps the full one away from
// ordinary runs.
bool balance_may_outgrow_stake(double base_stake, double loss_floor, double goal_line) noexcept;

}  // namespace vantorel::core
