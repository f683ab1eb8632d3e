// One simulated betting run on doubles: the simulator's rules
// (rules/simulator_rules.hpp) played spin by spin, with the stakes of its
// ladder worked out once (stake_ladder.hpp).
//
// Every step mirrors the interpreter's float arithmetic operation for operation
// (round(x, 2) included), so a run on doubles gives the values Python gives
// whenever its inputs are exact doubles. While its balances are whole cents of
// ordinary size the run adds integers instead. A run can be played in slices
// of spins, so that its caller can look at signals between them.
#pragma once

#include "core/engine/stake_ladder.hpp"
#include "core/rounding/cent_rounding.hpp"
#include "core/rules/simulator_rules.hpp"

#include <cstdint>
#include <optional>

namespace vantorel::core {

// "yes", "no", and the None of a run stopped by a value that is not a number.
enum class RunOutcome { reached_goal, broke_loss_limit, undecided };

// The state of a run between two spins: what the interpreter holds in its locals.
struct RunState {
    double balance = 0.0;
    double last_balance = 0.0;  // the high-water mark
    StakeLadder::Rung stake{};  // bet_amount with its booking and payout
    std::uint32_t losses_since_base = 0;
    // While the run keeps its balances in cents: balance and last_balance as cents.
    bool in_cents = false;
    std::int64_t balance_cents = 0;
    std::int64_t last_balance_cents = 0;
    // Whether the interpreter would hold balance / last_balance as ints: true
    // while an int starting balance has only been changed by int stakes.
    bool balance_is_int = false;
    bool last_balance_is_int = false;
    std::uint64_t spins = 0;
};

class SimulatedRun {
public:
    // The arguments as the run receives them (already rounded where the run rounds
    // them: round() of an int is the int, and of a double is round_to_cents);
    // `int_*` says which of them the interpreter holds as ints.
    struct Money {
        double base_unit;
        double initial_balance;
        double goal;
        double max_loss;
        bool int_base_unit;
        bool int_initial_balance;
    };

    // `ladder` must have been made for this money (ladder_for), and may serve
    // any number of runs with it.
    SimulatedRun(const Money& money, StakeLadder& ladder);
    // A run that has already played some spins and stands at `state` (its
    // doubles set, and its cents too while in_cents).
    SimulatedRun(const Money& money, StakeLadder& ladder, const RunState& state);
    static StakeLadder ladder_for(const Money& money);
    // The outcome of every run with this money when it ends before its first
    // spin (a loop condition fails at once, or the base stake is 0), drawing
    // nothing; empty when a run plays at least one spin.
    static std::optional<RunOutcome> outcome_without_spins(const Money& money, StakeLadder& ladder);

    // Plays spins until the run ends or `spin_budget` spins were played; returns
    // the number of spins played. `wheel.next_wheel_number()` gives each spin's
    // number (a MersenneStream, which advances by exactly the draws made).
    template <class Wheel>
    std::uint64_t play(Wheel& wheel, std::uint64_t spin_budget);

    // A spin on doubles after its stake was booked: the win's payout and the
    // high-water mark, or one base stake more after a loss.
    static void settle_spin(RunState& s, bool win, StakeLadder& ladder);

    bool ended() const noexcept { return ended_; }
    RunOutcome outcome() const noexcept { return outcome_; }
    const RunState& state() const noexcept { return state_; }

private:
    void end() noexcept;
    // Before the first spin: ends the run if it plays no spin at all.
    void settle_before_first_spin() noexcept;
    void leave_cents(RunState& s) const noexcept;
    template <class Wheel>
    std::uint64_t play_in_cents(Wheel& wheel, std::uint64_t spin_budget, RunState& s);
    template <class Wheel>
    std::uint64_t play_in_doubles(Wheel& wheel, std::uint64_t spin_budget, RunState& s);

    StakeLadder& ladder_;
    double base_stake_;
    double loss_floor_;            // initial_balance - max_loss
    double goal_line_;             // initial_balance + goal
    std::int64_t goal_threshold_;  // balance < goal line  <=>  cents < goal_threshold_
    bool int_stakes_;
    RunState state_;
    bool ended_ = false;
    RunOutcome outcome_ = RunOutcome::undecided;
};

template <class Wheel>
std::uint64_t SimulatedRun::play(Wheel& wheel, std::uint64_t spin_budget) {
    if (state_.spins == 0) settle_before_first_spin();
    if (ended_) return 0;
    RunState s = state_;
    std::uint64_t played = 0;
    if (s.in_cents) played = play_in_cents(wheel, spin_budget, s);
    if (!ended_ && !s.in_cents) played += play_in_doubles(wheel, spin_budget - played, s);
    state_ = s;
    if (s.in_cents) leave_cents(state_);
    return played;
}

template <class Wheel>
std::uint64_t SimulatedRun::play_in_cents(Wheel& wheel, std::uint64_t spin_budget, RunState& s) {
    std::uint64_t played = 0;
    std::int64_t balance = s.balance_cents;
    std::int64_t last_balance = s.last_balance_cents;
    const StakeLadder::Rung* stake = &ladder_.rung(s.losses_since_base);
    while (played < spin_budget) {
        if (!(balance >= stake->loss_threshold && balance < goal_threshold_)) {
            s.balance_cents = balance;
            s.last_balance_cents = last_balance;
            s.stake = *stake;
            leave_cents(s);
            s.in_cents = false;
            state_ = s;
            end();
            return played;
        }
        balance -= stake->booked_cents;
        s.balance_is_int = s.balance_is_int && int_stakes_;
        const int number = wheel.next_wheel_number();
        ++s.spins;
        ++played;
        if (is_winning_number(number)) {
            balance += stake->payout_cents;
            s.balance_is_int = false;
            if (balance >= last_balance) {
                last_balance = balance;
                s.last_balance_is_int = false;
                s.losses_since_base = 0;
                stake = &ladder_.rung(0);
            }
        } else {
            ++s.losses_since_base;
            if (s.losses_since_base >= StakeLadder::kept_rungs) break;
            stake = &ladder_.rung(s.losses_since_base);
            if (!stake->in_cents) break;
        }
        if (balance > cents_limit || balance < -cents_limit) break;
    }
    s.balance_cents = balance;
    s.last_balance_cents = last_balance;
    if (s.losses_since_base < StakeLadder::kept_rungs) {
        s.stake = ladder_.rung(s.losses_since_base);
    } else {
        s.stake = ladder_.next_rung(ladder_.rung(StakeLadder::kept_rungs - 1));
    }
    const bool stays = s.stake.in_cents && s.losses_since_base < StakeLadder::kept_rungs && balance <= cents_limit &&
                       balance >= -cents_limit;
    if (!stays) {
        leave_cents(s);
        s.in_cents = false;
    }
    return played;
}

template <class Wheel>
std::uint64_t SimulatedRun::play_in_doubles(Wheel& wheel, std::uint64_t spin_budget, RunState& s) {
    std::uint64_t played = 0;
    while (played < spin_budget) {
        if (!(s.balance - s.stake.stake >= loss_floor_ && s.balance < goal_line_)) {
            state_ = s;
            end();
            return played;
        }
        // Back at the base stake, at a balance it may not move: see endless_run.hpp.
        if (s.losses_since_base == 0 && s.spins != 0 && ladder_.stuck_at(s.balance)) {
            state_ = s;
            ended_ = true;
            outcome_ = RunOutcome::broke_loss_limit;
            return played;
        }
        s.balance = round_to_cents(s.balance - s.stake.booked);
        s.balance_is_int = s.balance_is_int && int_stakes_;
        const int number = wheel.next_wheel_number();
        ++s.spins;
        ++played;
        settle_spin(s, is_winning_number(number), ladder_);
    }
    return played;
}

inline void SimulatedRun::settle_spin(RunState& s, bool win, StakeLadder& ladder) {
    if (win) {
        // counts is 1 for every winning number of this split list.
        s.balance = round_to_cents(s.balance + s.stake.payout);
        s.balance_is_int = false;
        // last_balance is always a result of round(x, 2), which round leaves as it is.
        if (s.balance >= s.last_balance) {
            s.last_balance = s.balance;
            s.last_balance_is_int = false;
            s.losses_since_base = 0;
            s.stake = ladder.rung(0);
        }
    } else {
        ++s.losses_since_base;
        s.stake = ladder.rung_after(s.losses_since_base, s.stake);
    }
}

}  // namespace vantorel::core
