// The spin loop of a simulated run on doubles, with the stakes of a progression
// computed once per base unit instead of once per spin.
#include "core/simulated_run.hpp"

#include "core/cent_rounding.hpp"

#include <cmath>
#include <limits>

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

}  // namespace

StakeLadder::StakeLadder(double base_unit, double loss_floor, double goal_line, double initial_balance)
    : base_stake_(round_to_cents(static_cast<double>(simulator_splits) * base_unit)),
      loss_floor_(loss_floor),
      // Written so that a NaN goal line is never passed below.
      goal_threshold_(first_cents_where([&](double balance) { return !(balance < goal_line); })) {
    rungs_.reserve(64);
    rungs_.push_back(make_rung(base_stake_));
    starts_in_cents_ = rungs_.front().in_cents && to_cents(initial_balance, initial_cents_);
}

StakeLadder::Rung StakeLadder::make_rung(double stake) const noexcept {
    // 18 * bet_amount first, then the true division by the number of splits.
    Rung rung{stake, round_to_cents(stake), round_to_cents(18.0 * stake / static_cast<double>(simulator_splits)),
              0, 0, 0, false};
    rung.in_cents = to_cents(rung.booked, rung.booked_cents) && to_cents(rung.payout, rung.payout_cents);
    if (rung.in_cents) {
        // balance - stake is monotone in the balance, so the loss test is a threshold.
        const double floor = loss_floor_;
        rung.loss_threshold = first_cents_where([&](double balance) { return balance - stake >= floor; });
    }
    return rung;
}

StakeLadder::Rung StakeLadder::next_rung(const Rung& rung) const noexcept {
    // bet_amount + round(splits_nb * base_unit, 2)
    return make_rung(rung.stake + base_stake_);
}

const StakeLadder::Rung& StakeLadder::grow_to(std::uint32_t losses) {
    while (rungs_.size() <= losses) rungs_.push_back(next_rung(rungs_.back()));
    return rungs_[losses];
}

StakeLadder SimulatedRun::ladder_for(const Money& money) {
    return StakeLadder(money.base_unit, money.initial_balance - money.max_loss, money.initial_balance + money.goal,
                       money.initial_balance);
}

SimulatedRun::SimulatedRun(const Money& money, StakeLadder& ladder)
    : ladder_(ladder),
      base_stake_(ladder.base_stake()),
      loss_floor_(money.initial_balance - money.max_loss),
      goal_line_(money.initial_balance + money.goal),
      goal_threshold_(ladder.goal_threshold()),
      int_stakes_(money.int_base_unit) {
    state_.balance = money.initial_balance;
    state_.last_balance = money.initial_balance;
    state_.stake = ladder.rung(0);
    state_.balance_is_int = money.int_initial_balance;
    state_.last_balance_is_int = money.int_initial_balance;
    state_.in_cents = ladder.starts_in_cents();
    state_.balance_cents = ladder.initial_cents();
    state_.last_balance_cents = ladder.initial_cents();
}

SimulatedRun::SimulatedRun(const Money& money, StakeLadder& ladder, const RunState& state)
    : SimulatedRun(money, ladder) {
    state_ = state;
}

void SimulatedRun::leave_cents(RunState& s) const noexcept {
    s.balance = cents_value(s.balance_cents);
    s.last_balance = cents_value(s.last_balance_cents);
}

void SimulatedRun::end() noexcept {
    ended_ = true;
    if (state_.balance >= goal_line_) {
        outcome_ = RunOutcome::reached_goal;
    } else if (state_.balance - state_.stake.stake < loss_floor_) {
        outcome_ = RunOutcome::broke_loss_limit;
    } else {
        outcome_ = RunOutcome::undecided;
    }
}

RunBatch::RunBatch(const SimulatedRun::Money& money, StakeLadder& ladder, std::uint64_t runs)
    : money_(money), ladder_(ladder), runs_(runs) {
    // Every run of the batch starts alike: the loop conditions and the zero-stake
    // rule before the first spin are the same for all of them.
    const double balance = money.initial_balance;
    const double loss_floor = money.initial_balance - money.max_loss;
    const double goal_line = money.initial_balance + money.goal;
    const bool first_spin = balance - ladder.rung(0).stake >= loss_floor && balance < goal_line &&
                            ladder.base_stake() != 0.0;
    fresh_runs_in_cents_ = first_spin && ladder.starts_in_cents();
}

void RunBatch::tally(RunOutcome outcome) noexcept {
    ++runs_ended_;
    if (outcome == RunOutcome::reached_goal) ++runs_at_goal_;
}

std::uint64_t RunBatch::play(MersenneStream& stream, std::uint64_t spin_budget) {
    std::uint64_t played = 0;
    const std::int64_t goal_threshold = ladder_.goal_threshold();
    const std::int64_t initial = ladder_.initial_cents();
    while (runs_ended_ < runs_ && played < spin_budget) {
        if (current_ || !fresh_runs_in_cents_) {
            if (!current_) current_.emplace(money_, ladder_);
            played += current_->play(stream, spin_budget - played);
            if (current_->ended()) {
                tally(current_->outcome());
                current_.reset();
            }
            continue;
        }
        // A fresh run, known to play its first spin, in cents.
        std::int64_t balance = initial;
        std::int64_t last_balance = initial;
        std::uint32_t losses = 0;
        std::uint64_t spins = 0;
        bool won = false;
        bool marked = false;
        const StakeLadder::Rung* stake = &ladder_.rung(0);
        bool leaves = false;
        for (;;) {
            if (!(balance >= stake->loss_threshold && balance < goal_threshold)) {
                // No NaN gets here (the first spin was played), so the end tests
                // are the thresholds' complements.
                tally(balance >= goal_threshold   ? RunOutcome::reached_goal
                      : balance < stake->loss_threshold ? RunOutcome::broke_loss_limit
                                                        : RunOutcome::undecided);
                break;
            }
            if (played == spin_budget) {
                leaves = true;
                break;
            }
            balance -= stake->booked_cents;
            const int number = stream.next_wheel_number();
            ++spins;
            ++played;
            // Written without branches: whether a spin wins is a coin toss the
            // processor cannot predict.
            const bool win = static_cast<unsigned>(number - 1) < 26U;
            balance += win ? stake->payout_cents : 0;
            won = won || win;
            const bool back_to_base = win && balance >= last_balance;
            last_balance = back_to_base ? balance : last_balance;
            marked = marked || back_to_base;
            losses = back_to_base ? 0 : losses + (win ? 0U : 1U);
            if (losses >= SimulatedRun::kept_rungs) {
                leaves = true;
                break;
            }
            stake = &ladder_.rung(losses);
            if (!stake->in_cents) {
                leaves = true;
                break;
            }
            if (balance > cents_limit || balance < -cents_limit) {
                leaves = true;
                break;
            }
        }
        if (!leaves) continue;
        RunState state;
        state.in_cents = true;
        state.balance_cents = balance;
        state.last_balance_cents = last_balance;
        state.losses_since_base = losses;
        state.stake = losses < SimulatedRun::kept_rungs ? ladder_.rung(losses)
                                                        : ladder_.next_rung(ladder_.rung(losses - 1));
        state.in_cents = state.stake.in_cents && losses < SimulatedRun::kept_rungs && balance <= cents_limit &&
                         balance >= -cents_limit;
        state.balance_is_int = money_.int_initial_balance && !won && (money_.int_base_unit || spins == 0);
        state.last_balance_is_int = money_.int_initial_balance && !marked;
        state.spins = spins;
        state.balance = cents_value(balance);
        state.last_balance = cents_value(last_balance);
        current_.emplace(money_, ladder_, state);
    }
    return played;
}

std::uint64_t count_runs_at_goal(const SimulatedRun::Money& money, std::uint64_t runs, MersenneStream& stream) {
    StakeLadder ladder = SimulatedRun::ladder_for(money);
    RunBatch batch(money, ladder, runs);
    while (!batch.done()) batch.play(stream, std::numeric_limits<std::uint64_t>::max());
    return batch.runs_at_goal();
}

}  // namespace vantorel::core
