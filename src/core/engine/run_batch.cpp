// The batch of runs: the facts its loop is chosen from, and the runs that go
// on one at a time.
#include "core/engine/run_batch.hpp"

namespace vantorel::core {

RunBatch::RunBatch(const SimulatedRun::Money& money, StakeLadder& ladder, std::uint64_t runs,
                   std::optional<SpinLoop> forced, std::size_t most_rows)
    : money_(money), ladder_(ladder), runs_(runs), forced_(forced) {
    // Every run of the batch starts alike: the loop conditions and the rule for
    // a stake that cannot move the balance are the same for all of them.
    const bool first_spin = !SimulatedRun::outcome_without_spins(money, ladder);
    facts_.fresh_runs_in_cents = first_spin && ladder.starts_in_cents();
    if (facts_.fresh_runs_in_cents) {
        states_ = RunStates::of(ladder, ladder.initial_cents());
        facts_.few_states = states_.has_value();
        // Runs with few states never play the other tables: they are not made
        // unless a loop is forced.
        if (!facts_.few_states || forced) {
            rows_ = ShortfallRows::of(ladder, ladder.initial_cents(), most_rows);
            facts_.rows_hold = rows_.has_value();
            linear_ = LinearLadder::of(ladder);
            facts_.linear_ladder = linear_.has_value();
        }
    }
    choose_loop();
}

void RunBatch::choose_loop() {
    loop_ = forced_ && spin_loop_plays(*forced_, facts_) ? *forced_ : choose_spin_loop(facts_);
}

std::uint64_t RunBatch::play(MersenneStream& stream, std::uint64_t spin_budget) {
    std::uint64_t played = 0;
    while (runs_ended_ < runs_ && played < spin_budget) {
        if (current_ || loop_ == SpinLoop::one_run) {
            if (!current_) current_.emplace(money_, ladder_);
            played += current_->play(stream, spin_budget - played);
            if (current_->ended()) {
                ++runs_ended_;
                if (current_->outcome() == RunOutcome::reached_goal) ++runs_at_goal_;
                current_.reset();
            }
            continue;
        }
        played += play_fresh_runs(stream, spin_budget - played);
    }
    return played;
}

std::uint64_t RunBatch::play_fresh_runs(MersenneStream& stream, std::uint64_t spin_budget) {
    const std::uint64_t runs_left = runs_ - runs_ended_;
    FreshRunsPlayed done;
    switch (loop_) {
        case SpinLoop::few_states: done = states_->play(stream, spin_budget, runs_left); break;
        case SpinLoop::shortfall_rows:
            done = rows_->play(stream, spin_budget, runs_left);
            if (done.under_way && done.spins < spin_budget && linear_ &&
                done.under_way->losses <= linear_->kept_losses()) {
                // A run that reached a stake the rows cannot hold goes on on
                // the linear ladder, and the next fresh run in the rows again.
                const RunUnderWay left = *done.under_way;
                const FreshRunsPlayed rest = linear_->play(stream, spin_budget - done.spins, 1, &left);
                done.spins += rest.spins;
                done.runs_ended += rest.runs_ended;
                done.runs_at_goal += rest.runs_at_goal;
                done.under_way = rest.under_way;
            }
            break;
        case SpinLoop::linear_ladder: done = linear_->play(stream, spin_budget, runs_left); break;
        default: break;  // a batch of Python's values or draws is not played here
    }
    runs_ended_ += done.runs_ended;
    runs_at_goal_ += done.runs_at_goal;
    if (done.under_way) hand_over(*done.under_way);
    return done.spins;
}

void RunBatch::hand_over(const RunUnderWay& run) {
    // Only a win resets the losses or leaves them as they were: without one,
    // every spin of the run was a loss.
    const bool won = run.losses != run.spins;
    RunState state;
    state.balance_cents = run.balance;
    state.last_balance_cents = run.last_balance;
    state.losses_since_base = run.losses;
    state.stake = run.losses < StakeLadder::kept_rungs ? ladder_.rung(run.losses)
                                                       : ladder_.next_rung(ladder_.rung(run.losses - 1));
    state.in_cents = state.stake.in_cents && run.losses < StakeLadder::kept_rungs && run.balance <= cents_limit &&
                     run.balance >= -cents_limit;
    state.balance_is_int = money_.int_initial_balance && !won && (money_.int_base_unit || run.spins == 0);
    state.last_balance_is_int = money_.int_initial_balance && !run.marked;
    state.spins = run.spins;
    state.balance = cents_value(run.balance);
    state.last_balance = cents_value(run.last_balance);
    current_.emplace(money_, ladder_, state);
}

}  // namespace vantorel::core
