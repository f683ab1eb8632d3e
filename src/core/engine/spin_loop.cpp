// The choice of a batch's spin loop, with the measurements behind each branch.
#include "core/engine/spin_loop.hpp"

namespace vantorel::core {

namespace {

// Past this many possible rows (RunFacts::row_cells) the rows a batch makes
// are no faster than the linear ladder: the bench sets have 13 547, 37 960
// and 220 340 where the rows win or tie, 1.38 million and 137 million where
// they lose or tie.
constexpr std::uint64_t most_row_cells_before_linear = std::uint64_t{1} << 19;

}  // namespace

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
// one_run, median of five processes in one run on the development machine
// (busy: the plain std::mt19937 loop took 22.7 to 32.5 ns per spin there):
//
//   (1, 100, 10, 50)        1.71 / 7.30 / 6.50 / 21.6   runs of about three
//                           spins: the loops that start each run afresh pay a
//                           branch mispredicted at every run's end.
//   (1, 1000, 100, 500)        - / 2.43 / 2.85 / 8.69   rows: 13 547 possible
//   (0.5, 1000, 300, 900)      - / 2.31 / 2.18 / 5.70   220 340 possible
//   (0.1, 100, 20, 80)         - / 2.24 / 2.54 / 6.72   37 960 possible
//   (0.1, 1000, 100, 500)      - / 3.95 / 2.62 / 6.75   1.38 million possible
//   (0.01, 1000, 100, 500)     - / 2.59 / 2.51 / 6.35   137 million possible
//
// Where few rows can be reached, the rows are made once and walked two spins
// a read; the linear ladder plays one spin at a time in three dependent
// operations, a tie at 220 340 rows (the best of many short runs gave 1.95
// for the rows and 2.04 for the linear ladder there). Past a million rows
// they fill their cap, and the linear ladder, which makes no table (the rows
// reserve 1.8 MiB and make 32 768 rows an estimate), wins clearly at 0.1 and
// ties at 0.01, where the runs that leave the full rows go on on the linear
// ladder anyway.
//
// one_run is the loop of a single call and of a run handed back by another
// loop; a batch plays it only where no other loop can play its money.
SpinLoop choose_spin_loop(const RunFacts& facts) noexcept {
    if (!facts.native_numbers) return SpinLoop::python_objects;
    if (!facts.native_draws) return SpinLoop::python_draws;
    if (!facts.fresh_runs_in_cents) return SpinLoop::one_run;
    if (facts.few_states) return SpinLoop::few_states;
    if (facts.rows_hold && (facts.row_cells <= most_row_cells_before_linear || !facts.linear_ladder)) {
        return SpinLoop::shortfall_rows;
    }
    if (facts.linear_ladder) return SpinLoop::linear_ladder;
    return SpinLoop::one_run;
}

}  // namespace vantorel::core
