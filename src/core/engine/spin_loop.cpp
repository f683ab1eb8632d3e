// The choice of a batch's spin loop, with the measurements behind each branch.
#include "core/engine/spin_loop.hpp"

namespace vantorel::core {

namespace {

// Past this many possible rows the rows a batch makes stop paying for
// themselves on a linear ladder: making a row costs about a hundred spins,
// and most rows made late are walked a few times only.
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

// ns per spin from bench/bench_core.cpp (BM_SpinLoop, each loop forced on
// each set; see the README's benchmark for the machine and the figures):
//
//   (1, 100, 10, 50)      runs of about three spins: few_states is fastest;
//                         the loops that start each run afresh pay a branch
//                         mispredicted at every run's end.
//   (1, 1000, 100, 500), (0.5, 1000, 300, 900), (0.1, 100, 20, 80)
//                         shortfall_rows is fastest: 1 000 to 12 000 rows,
//                         each walked hundreds of times.
//   (0.1, 1000, 100, 500), (0.01, 1000, 100, 500)
//                         linear_ladder is fastest: over 50 000 and over a
//                         million rows, each walked some 80 times or fewer.
//   one_run is the loop of a single call and of a run handed back by another
//   loop; a batch plays it only where no faster loop can play its money.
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
