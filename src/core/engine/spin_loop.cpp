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
// development machine (shared: the plain std::mt19937 loop took 21.6 to 41.0
// ns per spin there; docs/performance.md has the whole run):
//
//   (1, 100, 10, 50)        1.97 / 8.46 / 7.04 / 20.0   runs of about three
//                           spins: the loops that start each run afresh pay a
//                           branch mispredicted at every run's end.
//   (1, 1000, 100, 500)        - / 2.00 / 2.60 / 8.55   rows: 13 547 possible
//   (0.5, 1000, 300, 900)      - / 1.88 / 2.02 / 6.08   220 340 possible
//   (0.1, 100, 20, 80)         - / 1.69 / 2.43 / 8.14   37 960 possible
//   (0.1, 1000, 100, 500)      - / 1.70 / 2.01 / 6.52   1.38 million possible
//   (0.01, 1000, 100, 500)     - / 1.60 / 2.14 / 6.93   137 million possible
//
// The rows win wherever they can hold the money: capped to the nearer
// caches, with the runs that reach a row not made going on beside them until
// their mark, even millions of possible rows cost less than the linear
// ladder (a second run gave 2.83 against 2.65 at (0.5, 1000, 300, 900) and
// 2.42 against 2.37 at (0.1, 100, 20, 80), within this machine's noise). The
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
