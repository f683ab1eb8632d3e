// The choice of a batch's spin loop, with the measurements behind each branch.
#include "core/engine/spin_loop.hpp"

namespace vantorel::core {

const char* spin_loop_name(SpinLoop loop) noexcept {
    switch (loop) {
        case SpinLoop::python_objects: return "python_objects";
        case SpinLoop::python_draws: return "python_draws";
        case SpinLoop::one_run: return "one_run";
        case SpinLoop::few_states: return "few_states";
        case SpinLoop::shortfall_rows: return "shortfall_rows";
        case SpinLoop::linear_ladder: return "linear_ladder";
    }
    return "?";
}

bool spin_loop_plays(SpinLoop loop, const RunFacts& facts) noexcept {
    switch (loop) {
        case SpinLoop::python_objects: return true;
        case SpinLoop::python_draws: return facts.native_numbers;
        case SpinLoop::one_run: return facts.native_numbers && facts.native_draws;
        case SpinLoop::few_states: return facts.native_draws && facts.fresh_runs_in_cents && facts.few_states;
        case SpinLoop::shortfall_rows: return facts.native_draws && facts.fresh_runs_in_cents && facts.rows_hold;
        case SpinLoop::linear_ladder: return facts.native_draws && facts.fresh_runs_in_cents && facts.linear_ladder;
    }
    return false;
}

// Each branch is the fastest loop that can play the money (docs/performance.md
// gives each loop's time forced on each set, from bench/run.sh):
// - few_states where runs are short: the loops that start each run afresh pay
//   a branch mispredicted at every run's end, which a walk over every state
//   such runs can reach has not;
// - the rows wherever they can hold the money: they play two spins a read, and
//   capped to the nearer caches, with the runs that reach a row not made going
//   on beside them until their mark, even millions of possible rows cost less
//   than the linear ladder;
// - the linear ladder for the money the rows cannot hold, where the goal and
//   the loss limit span 65 536 units or more ((0.01, 1000, 900, 900), say), at
//   about the cost it has elsewhere;
// - one_run, never the fastest, is the loop of a single call and of a run
//   handed back by another loop: a batch plays it only where no other loop can
//   play its money.
SpinLoop choose_spin_loop(const RunFacts& facts) noexcept {
    if (!facts.native_numbers) return SpinLoop::python_objects;
    if (!facts.native_draws) return SpinLoop::python_draws;
    if (!facts.fresh_runs_in_cents) return SpinLoop::one_run;
    if (facts.few_states) return SpinLoop::few_states;
    if (facts.rows_hold) return SpinLoop::shortfall_rows;
    if (facts.linear_ladder) return SpinLoop::linear_ladder;
    return SpinLoop::one_run;
}

}  // namespace vantorel::core
