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

// Each branch by the bench (bench/run.sh: BM_SpinLoop forces each loop on
// each set), in ns per spin, few_states / shortfall_rows / linear_ladder /
// one_run, median of five processes in one run of
// `BEFORE=b927c83 PROCESSES=5 taskset -c 2-14 bench/run.sh` on the
// development machine (shared: the plain std::mt19937 loop took 19.9 to 33.5
// ns per spin there; docs/performance.md has the whole run):
//
//   (1, 100, 10, 50)        1.28 / 7.22 / 5.42 / 17.7   runs of about three
//                           spins: the loops that start each run afresh pay a
//                           branch mispredicted at every run's end.
//   (1, 1000, 100, 500)        - / 1.94 / 2.28 / 6.65   rows: 13 547 possible
//   (0.5, 1000, 300, 900)      - / 2.31 / 2.56 / 7.57   220 340 possible
//   (0.1, 100, 20, 80)         - / 2.18 / 2.08 / 6.19   37 960 possible
//   (0.1, 1000, 100, 500)      - / 1.58 / 1.86 / 5.55   1.38 million possible
//   (0.01, 1000, 100, 500)     - / 1.50 / 1.83 / 5.64   137 million possible
//
// The rows win or tie wherever they can hold the money: capped to the nearer
// caches, with the runs that reach a row not made going on beside them until
// their mark, even millions of possible rows cost no more than the linear
// ladder (at (0.1, 100, 20, 80) the two are within this machine's noise). The
// linear ladder plays the money the rows cannot hold, where the goal and the
// loss limit span 65 536 units or more ((0.01, 1000, 900, 900), say), at about
// the cost it has on the sets above; one_run is the loop of a single call and
// of a run handed back by another loop, and a batch plays it only where no
// other loop can play its money.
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
