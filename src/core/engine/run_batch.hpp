// A number of runs with the same money, one after another on one stream: the
// estimate's 10000 runs. Fresh runs that start in the cent range play in the
// loop the selector chooses for the money (spin_loop.hpp, fresh_runs.hpp); a
// run that a loop hands back goes on as a SimulatedRun.
#pragma once

#include "core/engine/linear_ladder.hpp"
#include "core/engine/run_states.hpp"
#include "core/engine/shortfall_rows.hpp"
#include "core/engine/simulated_run.hpp"
#include "core/engine/spin_loop.hpp"
#include "core/random/mersenne_stream.hpp"

#include <cstdint>
#include <optional>

namespace vantorel::core {

class RunBatch {
public:
    // `forced` plays that loop wherever it can play the money, in place of the
    // selector's choice (for the bench and the tests: every loop gives the
    // same runs); `most_rows` bounds the rows the batch makes (shortfall_rows.hpp).
    RunBatch(const SimulatedRun::Money& money, StakeLadder& ladder, std::uint64_t runs,
             std::optional<SpinLoop> forced = std::nullopt, std::size_t most_rows = ShortfallRows::max_rows);

    // Plays until every run has ended or `spin_budget` spins were played;
    // returns the spins played.
    std::uint64_t play(MersenneStream& stream, std::uint64_t spin_budget);

    bool done() const noexcept { return runs_ended_ == runs_; }
    // The loop fresh runs play now (once the rows are full, the next one's).
    SpinLoop spin_loop() const noexcept { return loop_; }
    // What the choice was made from (the module's facts left as given).
    const RunFacts& facts() const noexcept { return facts_; }
    std::uint64_t runs_ended() const noexcept { return runs_ended_; }
    std::uint64_t runs_at_goal() const noexcept { return runs_at_goal_; }
    // The run that a pause left in progress, if any.
    const SimulatedRun* run_in_progress() const noexcept { return current_ ? &*current_ : nullptr; }

private:
    // Plays fresh runs, each known to start in cents, until the budget is spent,
    // every run has ended, or a run is handed back.
    std::uint64_t play_fresh_runs(MersenneStream& stream, std::uint64_t spin_budget);
    // A run handed back by a loop goes on as a SimulatedRun.
    void hand_over(const RunUnderWay& run);
    void choose_loop();

    SimulatedRun::Money money_;
    StakeLadder& ladder_;
    std::uint64_t runs_;
    std::uint64_t runs_ended_ = 0;
    std::uint64_t runs_at_goal_ = 0;
    std::optional<SimulatedRun> current_;
    std::optional<SpinLoop> forced_;
    RunFacts facts_;
    SpinLoop loop_ = SpinLoop::one_run;
    std::optional<LinearLadder> linear_;
    std::optional<RunStates> states_;
    std::optional<ShortfallRows> rows_;
};

}  // namespace vantorel::core
