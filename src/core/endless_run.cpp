#include "core/endless_run.hpp"

#include "core/cent_rounding.hpp"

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
        // 18 * bet_amount first, then the true division by the 13 splits.
        const double paid = round_to_cents(booked + round_to_cents(18.0 * stake / 13.0));
        if (!(paid == balance)) return false;
        stake = stake + base_stake;  // bet_amount + round(splits_nb * base_unit, 2)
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
