// Whether a run's stakes can move its balance at all.
#include "core/engine/endless_run.hpp"

#include "core/rounding/cent_rounding.hpp"
#include "core/rules/simulator_rules.hpp"

#include <algorithm>
#include <cmath>

namespace vantorel::core {

bool stake_cannot_move_balance(double balance, double base_stake, double loss_floor) noexcept {
    double stake = base_stake;
    for (int losses = 0; losses < endless_streak; ++losses) {
        // Written so that a NaN anywhere counts as a balance that may move.
        if (!(balance - stake >= loss_floor)) return false;
        const double booked = round_to_cents(balance - round_to_cents(stake));
        if (!(booked == balance)) return false;
        const double paid = round_to_cents(booked + payout_of(stake));
        if (!(paid == balance)) return false;
        stake = stake_after_loss(stake, base_stake);
    }
    return true;
}

bool balance_may_outgrow_stake(double base_stake, double loss_floor, double goal_line) noexcept {
    // Booking a stake s leaves a balance b where it is only if half the spacing
    // of doubles at b reaches s, that is |b| >= 2**52 |s| or so; 2**44 leaves a
    // wide margin for the cent rounding.
    const double largest = std::max(std::fabs(loss_floor), std::fabs(goal_line));
    return !(largest < std::ldexp(std::fabs(base_stake), 44));
}

}  // namespace vantorel::core
