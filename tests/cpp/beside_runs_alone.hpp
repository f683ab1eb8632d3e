// A batch held to the same runs played one at a time: the tests of the loops
// that hand a run over pause a batch after slices of spins and compare the run
// it has under way with the run played alone up to the same spin.
#pragma once

#include "core/engine/run_batch.hpp"
#include "core/engine/simulated_run.hpp"
#include "core/engine/stake_ladder.hpp"
#include "core/random/mersenne_stream.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vantorel::testing {

// Plays `batch` to its end on `stream` in slices of next_slice() spins, and the
// same runs one at a time on a copy of the stream. After every slice the run
// the batch has under way stands as the run alone stands after the same spins
// (its spins, balances, losses and which of them the interpreter holds as
// ints), and the batch has none under way where the run alone has ended. The
// streams end alike. Returns in `handed_over` how many slices found a run
// under way. Call it in ASSERT_NO_FATAL_FAILURE.
inline void play_beside_runs_alone(const core::SimulatedRun::Money& money, core::RunBatch& batch,
                                   core::MersenneStream& stream, const std::function<std::uint64_t()>& next_slice,
                                   const std::string& label, std::uint64_t& handed_over) {
    core::MersenneStream alone_stream = stream;
    core::StakeLadder alone_ladder = core::SimulatedRun::ladder_for(money);
    std::optional<core::SimulatedRun> alone;
    handed_over = 0;
    while (!batch.done()) {
        std::uint64_t left = batch.play(stream, next_slice());
        while (left != 0) {
            if (!alone) alone.emplace(money, alone_ladder);
            left -= alone->play(alone_stream, left);
            if (alone->ended()) alone.reset();
        }
        const core::SimulatedRun* under_way = batch.run_in_progress();
        if (alone && !under_way) {
            // The batch tells at once that its run ended; a run alone tells on
            // its next call, without drawing.
            ASSERT_EQ(0U, alone->play(alone_stream, 1)) << label;
            ASSERT_TRUE(alone->ended()) << label;
            alone.reset();
        }
        if (!alone) {
            ASSERT_EQ(nullptr, under_way) << label;
            continue;
        }
        ASSERT_NE(nullptr, under_way) << label;
        ++handed_over;
        const core::RunState& got = under_way->state();
        const core::RunState& want = alone->state();
        ASSERT_EQ(want.spins, got.spins) << label;
        ASSERT_EQ(want.balance, got.balance) << label << " spin " << want.spins;
        ASSERT_EQ(want.last_balance, got.last_balance) << label << " spin " << want.spins;
        ASSERT_EQ(want.losses_since_base, got.losses_since_base) << label << " spin " << want.spins;
        ASSERT_EQ(want.balance_is_int, got.balance_is_int) << label << " spin " << want.spins;
        ASSERT_EQ(want.last_balance_is_int, got.last_balance_is_int) << label << " spin " << want.spins;
    }
    EXPECT_EQ(alone_stream.words(), stream.words()) << label;
    EXPECT_EQ(alone_stream.index(), stream.index()) << label;
}

}  // namespace vantorel::testing
