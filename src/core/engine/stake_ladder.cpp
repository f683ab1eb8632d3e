// The rungs of a stake ladder, each computed once: the interpreter's float
// arithmetic for the stake, its booking and its payout, and the loss test's
// threshold in cents found by bisection.
#include "core/engine/stake_ladder.hpp"

#include "core/engine/endless_run.hpp"
#include "core/rounding/cent_rounding.hpp"
#include "core/rules/simulator_rules.hpp"

#include <cmath>

namespace vantorel::core {

namespace {

// The cents of a double that round(x, 2) returned, when it lies in the cent range.
bool to_cents(double rounded, std::int64_t& cents) noexcept {
    if (!(std::fabs(rounded) < static_cast<double>(cents_limit) / 100.0)) return false;
    cents = std::llrint(rounded * 100.0);
    return cents_value(cents) == rounded;
}

// The least cents in [-cents_limit, cents_limit] whose balance satisfies `holds`
// (false below some balance and true from there on), or cents_limit + 1.
template <class Test>
std::int64_t first_cents_where(Test holds) {
    std::int64_t low = -cents_limit;
    std::int64_t high = cents_limit + 1;
    if (holds(cents_value(low))) return low;
    while (high - low > 1) {  // holds(low) is false; holds(high) true or high past the range
        const std::int64_t middle = low + (high - low) / 2;
        if (holds(cents_value(middle))) {
            high = middle;
        } else {
            low = middle;
        }
    }
    return high;
}

// The same, searched first from `guess` one cent at a time: where the balance
// is about guess cents the answer is a cent or two away, and only a test
// that is still off after a few cents falls back on the bisection. The test
// is monotone, so the answer is the same either way.
template <class Test>
std::int64_t first_cents_where(Test holds, double guess) {
    if (!(std::fabs(guess) < static_cast<double>(cents_limit) - 8.0)) return first_cents_where(holds);
    std::int64_t at = std::llround(guess);
    constexpr int most_steps = 4;
    if (holds(cents_value(at))) {
        for (int step = 0; step < most_steps; ++step, --at) {
            if (!holds(cents_value(at - 1))) return at;
        }
    } else {
        for (int step = 0; step < most_steps; ++step) {
            ++at;
            if (holds(cents_value(at))) return at;
        }
    }
    return first_cents_where(holds);
}

}  // namespace

StakeLadder::StakeLadder(double base_unit, double loss_floor, double goal_line, double initial_balance)
    : base_stake_(base_stake_of(base_unit)),
      loss_floor_(loss_floor),
      // Written so that a NaN goal line is never passed below.
      goal_threshold_(first_cents_where([&](double balance) { return !(balance < goal_line); })) {
    rungs_.reserve(64);
    rungs_.push_back(make_rung(base_stake_));
    starts_in_cents_ = rungs_.front().in_cents && to_cents(initial_balance, initial_cents_);
    may_stick_ = balance_may_outgrow_stake(base_stake_, loss_floor, goal_line);
    starts_stuck_ = stuck_at(initial_balance);
}

bool StakeLadder::stuck_at(double balance) const noexcept {
    return may_stick_ && stake_cannot_move_balance(balance, base_stake_, loss_floor_);
}

StakeLadder::Rung StakeLadder::make_rung(double stake) const noexcept {
    Rung rung{stake, round_to_cents(stake), payout_of(stake), 0, 0, 0, false};
    rung.in_cents = to_cents(rung.booked, rung.booked_cents) && to_cents(rung.payout, rung.payout_cents);
    if (rung.in_cents) {
        // balance - stake is monotone in the balance, so the loss test is a threshold.
        const double floor = loss_floor_;
        rung.loss_threshold =
            first_cents_where([&](double balance) { return balance - stake >= floor; }, (floor + stake) * 100.0);
    }
    return rung;
}

StakeLadder::Rung StakeLadder::next_rung(const Rung& rung) const noexcept {
    return make_rung(stake_after_loss(rung.stake, base_stake_));
}

const StakeLadder::Rung& StakeLadder::grow_to(std::uint32_t losses) {
    while (rungs_.size() <= losses) rungs_.push_back(next_rung(rungs_.back()));
    return rungs_[losses];
}

}  // namespace vantorel::core
