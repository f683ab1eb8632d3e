// The stakes of a progression, worked out once per base unit instead of once
// per spin: every rung a run can stand on, with its booking, its payout and,
// while balances live as whole cents, the loss test as a threshold on them.
#pragma once

#include <cstdint>
#include <vector>

namespace vantorel::core {

// Balances of ordinary size also live as whole cents: for a double c that
// round(x, 2) returned, and an amount of cents n with c the double nearest to
// n / 100, adding or subtracting two such doubles and rounding the result to
// cents gives the double nearest to the sum of the cents, as long as everything
// stays below about 2**41: the float error of the sum is then far below half a
// cent. So the spin loops can add integers and skip every rounding and division.
constexpr std::int64_t cents_limit = 100000000000000;  // 1e14 cents, 1e12 in money

inline double cents_value(std::int64_t cents) noexcept { return static_cast<double>(cents) / 100.0; }

// The stakes of one base unit, by the number of losing spins since the stake was
// last the base stake: the stake (added up as the run adds it), its booking
// round(stake, 2), and the payout round(18 * stake / 13, 2) of a winning spin;
// with the booking and payout in cents and the least balance in cents that
// still passes the loss test with this stake, when they fit the cent range.
class StakeLadder {
public:
    struct Rung {
        double stake;
        double booked;
        double payout;
        std::int64_t booked_cents;
        std::int64_t payout_cents;
        std::int64_t loss_threshold;  // balance - stake >= loss floor  <=>  cents >= loss_threshold
        bool in_cents;
    };

    // A long losing streak grows the ladder; beyond this many rungs they are
    // computed spin by spin, so that a pathological run cannot eat memory.
    static constexpr std::uint32_t kept_rungs = 4096;

    StakeLadder(double base_unit, double loss_floor, double goal_line, double initial_balance);

    // The starting balance in cents, when it and the base stake fit the cent range.
    bool starts_in_cents() const noexcept { return starts_in_cents_; }
    std::int64_t initial_cents() const noexcept { return initial_cents_; }

    // balance < goal line  <=>  cents < goal_threshold()
    std::int64_t goal_threshold() const noexcept { return goal_threshold_; }

    // round(13 * base_unit, 2)
    double base_stake() const noexcept { return base_stake_; }
    // Whether a run at `balance` with the base stake can never end (endless_run.hpp);
    // starts_stuck() for the starting balance, worked out once.
    bool stuck_at(double balance) const noexcept;
    bool starts_stuck() const noexcept { return starts_stuck_; }
    // The rung after `losses` losing spins; computed once and kept.
    const Rung& rung(std::uint32_t losses) {
        if (losses < rungs_.size()) return rungs_[losses];
        return grow_to(losses);
    }
    // The rung after the one given, for losses beyond the kept rungs.
    Rung next_rung(const Rung& rung) const noexcept;
    // The rung after `losses` losing spins where the one before it is `previous`:
    // a kept rung, or the one computed from `previous` past them.
    Rung rung_after(std::uint32_t losses, const Rung& previous) {
        return losses < kept_rungs ? rung(losses) : next_rung(previous);
    }

private:
    Rung make_rung(double stake) const noexcept;
    const Rung& grow_to(std::uint32_t losses);

    double base_stake_;
    double loss_floor_;
    std::int64_t goal_threshold_;
    std::int64_t initial_cents_ = 0;
    bool starts_in_cents_ = false;
    bool may_stick_ = false;
    bool starts_stuck_ = false;
    std::vector<Rung> rungs_;
};

}  // namespace vantorel::core
