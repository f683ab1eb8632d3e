// One simulated betting run on doubles: the simulator split list (numbers 1 to
// 26 win, each on exactly one split), one base stake more after every losing
// spin, back to the base stake when a win reaches the high-water mark.
//
// Every step mirrors the interpreter's float arithmetic operation for operation
// (round(x, 2) included), so a run on doubles gives the values Python gives
// whenever its inputs are exact doubles. A run can be played in slices of spins,
// so that its caller can look at signals between them.
#pragma once

#include "core/cent_rounding.hpp"
#include "core/mersenne_stream.hpp"
#include "core/run_states.hpp"
#include "core/shortfall_rows.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace vantorel::core {

// "yes", "no", and the None of a run stopped by a value that is not a number.
enum class RunOutcome { reached_goal, broke_loss_limit, undecided };

constexpr int simulator_splits = 13;

// Balances of ordinary size also live as whole cents: for a double c that
// round(x, 2) returned, and an amount of cents n with c the double nearest to
// n / 100, adding or subtracting two such doubles and rounding the result to
// cents gives the double nearest to the sum of the cents, as long as everything
// stays below about 2**41: the float error of the sum is then far below half a
// cent. So the spin loop can add integers and skip every rounding and division.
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

    // A long losing streak grows the ladder; beyond this many rungs they are
    // computed spin by spin, so that a pathological run cannot eat memory.
    static constexpr std::uint32_t kept_rungs = 4096;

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
        if (number >= 1 && number <= 26) {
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
            if (s.losses_since_base >= kept_rungs) break;
            stake = &ladder_.rung(s.losses_since_base);
            if (!stake->in_cents) break;
        }
        if (balance > cents_limit || balance < -cents_limit) break;
    }
    s.balance_cents = balance;
    s.last_balance_cents = last_balance;
    if (s.losses_since_base < kept_rungs) {
        s.stake = ladder_.rung(s.losses_since_base);
    } else {
        s.stake = ladder_.next_rung(ladder_.rung(kept_rungs - 1));
    }
    const bool stays =
        s.stake.in_cents && s.losses_since_base < kept_rungs && balance <= cents_limit && balance >= -cents_limit;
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
        settle_spin(s, number >= 1 && number <= 26, ladder_);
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
        s.stake = s.losses_since_base < kept_rungs ? ladder.rung(s.losses_since_base) : ladder.next_rung(s.stake);
    }
}

// A number of runs with the same money, one after another. Fresh runs that start
// in the cent range play in a loop of their own, with nothing of the run kept
// outside registers; a run that leaves the range, or is paused by the spin
// budget, goes on as a SimulatedRun.
class RunBatch {
public:
    // The loops fresh runs may play, fastest first: every one gives the same
    // runs, and the tests play each.
    enum class Loops {
        all,             // the run states' table, the rows, the linear ladder, the general one
        without_states,  // the rows, the linear ladder, the general one
        plain,           // the linear ladder, the general one
    };

    // `most_rows` bounds the rows the batch makes (shortfall_rows.hpp).
    RunBatch(const SimulatedRun::Money& money, StakeLadder& ladder, std::uint64_t runs, Loops loops = Loops::all,
             std::size_t most_rows = ShortfallRows::max_rows);

    // Plays until every run has ended or `spin_budget` spins were played;
    // returns the spins played.
    std::uint64_t play(MersenneStream& stream, std::uint64_t spin_budget);

    bool done() const noexcept { return runs_ended_ == runs_; }
    // Whether fresh runs play the linear ladder: every rung a run can reach is
    // exactly (losses + 1) base stakes, checked rung by rung when the batch was
    // made, so that the loop keeps the stake in a register instead of a table.
    bool plays_linear_ladder() const noexcept { return linear_.has_value(); }
    // Whether fresh runs walk the table of every state they can reach: money
    // whose runs have few states (run_states.hpp).
    bool plays_run_states() const noexcept { return states_.has_value(); }
    // Whether fresh runs walk rows of (shortfall, losses) made as they reach
    // them (shortfall_rows.hpp), while there is room for new rows.
    bool plays_shortfall_rows() const noexcept { return rows_.has_value() && !rows_->full(); }
    std::uint64_t runs_ended() const noexcept { return runs_ended_; }
    std::uint64_t runs_at_goal() const noexcept { return runs_at_goal_; }
    // The run that a pause left in progress, if any.
    const SimulatedRun* run_in_progress() const noexcept { return current_ ? &*current_ : nullptr; }

private:
    // A rung of the ladder as the loop of fresh runs reads it: the loss test's
    // threshold and the change of the balance on a losing and on a winning spin.
    // The rung after the last one kept has a threshold no balance reaches, so
    // that the loop's end test stops there too.
    struct FastRung {
        std::int64_t loss_threshold;
        std::int64_t loss_step;   // -booking
        std::int64_t win_change;  // payout: the win step less the loss step
        std::int64_t unused;      // a power-of-two size: one shift to index
    };

    // A ladder whose rung k books (k + 1) * stake and pays (k + 1) * payout for
    // every rung a run can reach, up to the first rung whose loss test no balance
    // below the goal passes (every run ends there at the latest). The loss tests'
    // thresholds stay a table: float additions move some of them by a cent.
    struct LinearLadder {
        std::int64_t stake;
        std::int64_t payout;
        std::vector<std::int64_t> loss_thresholds;  // by losses, up to that last rung
    };
    static std::optional<LinearLadder> linear_ladder_of(StakeLadder& ladder, bool fresh_runs_in_cents);

    // Where the loop of fresh runs stands: the sifted numbers it walks and what
    // it has told the stream.
    struct Walk;
    // A fresh run that has to go on as a SimulatedRun (paused by the budget, or
    // leaving the cents or the kept rungs).
    void hand_over(std::int64_t balance, std::int64_t last_balance, std::uint32_t losses, bool marked,
                   std::uint64_t spins);
    std::uint64_t play_fresh_runs_linear(MersenneStream& stream, std::uint64_t spin_budget);
    // Fresh runs as walks through every state they can reach (run_states.hpp).
    std::uint64_t play_fresh_runs_by_states(MersenneStream& stream, std::uint64_t spin_budget);
    // Fresh runs as walks through rows, two spins a read (shortfall_rows.hpp).
    std::uint64_t play_fresh_runs_by_rows(MersenneStream& stream, std::uint64_t spin_budget);

    void tally(RunOutcome outcome) noexcept;
    // Plays fresh runs, each known to start in cents, until the budget is spent,
    // every run has ended, or a run has to go on as a SimulatedRun.
    std::uint64_t play_fresh_runs(MersenneStream& stream, std::uint64_t spin_budget);
    // Whether more rungs were kept for the fresh runs' loop (false once the next
    // rung leaves the cent range or is past the kept rungs).
    bool extend_fast_rungs();

    SimulatedRun::Money money_;
    StakeLadder& ladder_;
    std::uint64_t runs_;
    std::uint64_t runs_ended_ = 0;
    std::uint64_t runs_at_goal_ = 0;
    std::optional<SimulatedRun> current_;
    bool fresh_runs_in_cents_;
    std::vector<FastRung> fast_rungs_;  // the kept rungs, then the stop
    bool fast_rungs_complete_ = false;
    std::optional<LinearLadder> linear_;
    std::optional<RunStates> states_;
    std::optional<ShortfallRows> rows_;
};

// Plays `runs` whole runs one after another, counting those that reached the goal;
// the stream advances by exactly the draws made.
std::uint64_t count_runs_at_goal(const SimulatedRun::Money& money, std::uint64_t runs, MersenneStream& stream);

}  // namespace vantorel::core
