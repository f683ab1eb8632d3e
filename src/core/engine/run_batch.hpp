// A number of runs with the same money, one after another on one stream: the
// estimate's 10000 runs. Fresh runs that start in the cent range play in a
// loop of their own (fresh_runs.hpp); a run that a loop hands back goes on as
// a SimulatedRun.
#pragma once

#include "core/engine/linear_ladder.hpp"
#include "core/engine/run_states.hpp"
#include "core/engine/rung_table.hpp"
#include "core/engine/shortfall_rows.hpp"
#include "core/engine/simulated_run.hpp"
#include "core/random/mersenne_stream.hpp"

#include <cstdint>
#include <optional>

namespace vantorel::core {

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
    // Whether fresh runs play the linear ladder (linear_ladder.hpp).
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
    // Plays fresh runs, each known to start in cents, until the budget is spent,
    // every run has ended, or a run has to go on as a SimulatedRun.
    std::uint64_t play_fresh_runs(MersenneStream& stream, std::uint64_t spin_budget);
    // A run handed back by a loop goes on as a SimulatedRun.
    void hand_over(const RunUnderWay& run);

    SimulatedRun::Money money_;
    StakeLadder& ladder_;
    std::uint64_t runs_;
    std::uint64_t runs_ended_ = 0;
    std::uint64_t runs_at_goal_ = 0;
    std::optional<SimulatedRun> current_;
    bool fresh_runs_in_cents_;
    std::optional<LinearLadder> linear_;
    std::optional<RunStates> states_;
    std::optional<ShortfallRows> rows_;
    std::optional<RungTable> rung_table_;
};

}  // namespace vantorel::core
