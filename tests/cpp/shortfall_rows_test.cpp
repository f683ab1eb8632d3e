// The rows of (shortfall, losses): how many a batch may make, and that runs
// walking them, whether the rows hold them to the end or run out of room, give
// the same estimate and leave the stream as one run at a time does.
#include "core/engine/shortfall_rows.hpp"
#include "core/engine/run_batch.hpp"

#include "beside_runs_alone.hpp"
#include "core/rounding/cent_rounding.hpp"
#include "run_money.hpp"
#include "seeded_stream.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <utility>

namespace {

using vantorel::core::FreshRunsPlayed;
using vantorel::core::MersenneStream;
using vantorel::core::RunBatch;
using vantorel::core::ShortfallRows;
using vantorel::core::SimulatedRun;
using vantorel::core::SpinLoop;
using vantorel::core::StakeLadder;

using vantorel::testing::money_of;

struct Estimate {
    std::uint64_t at_goal;
    MersenneStream stream;
};

Estimate play_batch(const SimulatedRun::Money& money, std::uint64_t runs, std::optional<SpinLoop> loop,
                    std::uint64_t slice, std::size_t most_rows = ShortfallRows::max_rows) {
    MersenneStream stream = vantorel::testing::seeded_stream(20261222U);
    StakeLadder ladder = SimulatedRun::ladder_for(money);
    RunBatch batch(money, ladder, runs, loop, most_rows);
    if (loop) {
        EXPECT_EQ(*loop, batch.spin_loop()) << money.base_unit;
    }
    while (!batch.done()) batch.play(stream, slice);
    EXPECT_EQ(runs, batch.runs_ended());
    return {batch.runs_at_goal(), stream};
}

// A small unit against a large goal: over a million possible rows, more
// than the rows may make. A run that reaches a row not made goes on away from
// the rows and comes back at its mark, so that no run of the estimate is
// handed back.
TEST(ShortfallRows, RunsThatReachARowNotMadeComeBackAtTheirMark) {
    // Some 50 000 rows are reached, so the rows fill up at the cap and with
    // room for 200 rows, and every run still ends.
    const SimulatedRun::Money money = money_of(0.1, 1000, 100, 500);
    for (const std::size_t most_rows : {ShortfallRows::max_rows, std::size_t{200}}) {
        StakeLadder ladder = SimulatedRun::ladder_for(money);
        std::optional<ShortfallRows> rows = ShortfallRows::of(ladder, ladder.initial_cents(), most_rows);
        ASSERT_TRUE(rows);
        EXPECT_GT(rows->cells(), std::uint64_t{1000000});
        MersenneStream stream = vantorel::testing::seeded_stream(7U);
        const FreshRunsPlayed played = rows->play(stream, std::numeric_limits<std::uint64_t>::max(), 10000);
        EXPECT_FALSE(played.under_way) << most_rows;
        EXPECT_EQ(10000U, played.runs_ended) << most_rows;
        EXPECT_TRUE(rows->full()) << most_rows;
        EXPECT_EQ(most_rows, rows->rows_made());
    }
}

// Rows made in the memory an earlier batch's rows left (a full cap's rows,
// facts and slots) play as rows made in fresh memory while those are alive.
TEST(ShortfallRows, PlayTheSameInTheMemoryOfEarlierRows) {
    const auto play = [](std::size_t most_rows) {
        const SimulatedRun::Money money = money_of(1, 1000, 100, 500);
        StakeLadder ladder = SimulatedRun::ladder_for(money);
        std::optional<ShortfallRows> rows = ShortfallRows::of(ladder, ladder.initial_cents(), most_rows);
        EXPECT_TRUE(rows);
        MersenneStream stream = vantorel::testing::seeded_stream(5U);
        const FreshRunsPlayed played = rows->play(stream, std::numeric_limits<std::uint64_t>::max(), 3000);
        return std::make_pair(std::make_tuple(played.spins, played.runs_at_goal, stream.index(), rows->rows_made()),
                              stream.words());
    };
    const auto fill = [] {
        const SimulatedRun::Money money = money_of(0.1, 1000, 100, 500);
        StakeLadder ladder = SimulatedRun::ladder_for(money);
        std::optional<ShortfallRows> rows = ShortfallRows::of(ladder, ladder.initial_cents());
        MersenneStream stream = vantorel::testing::seeded_stream(3U);
        rows->play(stream, std::numeric_limits<std::uint64_t>::max(), 2000);
        EXPECT_TRUE(rows->full());
        return rows;
    };
    for (const std::size_t most_rows : {std::size_t{40}, ShortfallRows::max_rows}) {
        const auto fresh = [&] {
            std::optional<ShortfallRows> alive = fill();  // holds the spare's memory meanwhile
            return play(most_rows);
        }();
        fill();  // its memory is the spare now
        const auto reused = play(most_rows);
        EXPECT_EQ(fresh.first, reused.first) << most_rows;
        EXPECT_TRUE(fresh.second == reused.second) << "the stream after, at " << most_rows;
    }
}

// The rows forced, at their cap and with little room (runs go away from them
// and back, and a cent's unit reaches rows of up to 60 000 shortfalls), in one
// slice and in odd slices (pauses away from the rows): the same runs at the
// goal and the same stream after as one run at a time.
TEST(ShortfallRows, PlayAsOneRunAtATimeWhateverRoomTheyHave) {
    struct Case {
        double base_unit, initial_balance, goal, max_loss;
        std::uint64_t runs;
    };
    const Case cases[] = {
        {0.1, 1000, 100, 500, 10000},  // the rows fill up
        {0.01, 1000, 100, 500, 300},   // a cent's unit: shortfalls up to some 60 000
        {0.115, 100, 10, 50, 2000},    // no linear ladder to go on with
        {1, 1000, 100, 500, 3000},
    };
    for (const Case& c : cases) {
        const SimulatedRun::Money money = money_of(c.base_unit, c.initial_balance, c.goal, c.max_loss);
        const Estimate expected =
            play_batch(money, c.runs, SpinLoop::one_run, std::numeric_limits<std::uint64_t>::max());
        for (const std::size_t most_rows : {ShortfallRows::max_rows, std::size_t{2000}}) {
            for (const std::uint64_t slice : {std::numeric_limits<std::uint64_t>::max(), std::uint64_t{9973}}) {
                const Estimate got = play_batch(money, c.runs, SpinLoop::shortfall_rows, slice, most_rows);
                EXPECT_EQ(expected.at_goal, got.at_goal) << c.base_unit << " rows " << most_rows << " slice " << slice;
                EXPECT_EQ(expected.stream.words(), got.stream.words()) << c.base_unit << " rows " << most_rows;
                EXPECT_EQ(expected.stream.index(), got.stream.index()) << c.base_unit << " rows " << most_rows;
            }
        }
    }
}

// A batch paused after slices of 1 to 64 spins, with room for few rows, so
// that its runs spend most spins away from the rows and a pause finds many of
// them there: the run it hands over stands as a run played alone stands after
// the same spins. (A paused run goes on alone to its end: each run is handed
// over at most once.)
TEST(ShortfallRows, HandOverARunPausedAwayFromTheRowsAsItStands) {
    struct Case {
        double base_unit, initial_balance, goal, max_loss;
    };
    const Case cases[] = {{1, 1000, 100, 500}, {0.1, 100, 20, 80}, {0.3, 100, 10, 50}};
    for (const Case& c : cases) {
        SimulatedRun::Money money = money_of(c.base_unit, c.initial_balance, c.goal, c.max_loss);
        money.int_initial_balance = true;
        MersenneStream stream = vantorel::testing::seeded_stream(11U);
        StakeLadder ladder = SimulatedRun::ladder_for(money);
        RunBatch batch(money, ladder, 1000, SpinLoop::shortfall_rows, 40);
        ASSERT_EQ(SpinLoop::shortfall_rows, batch.spin_loop()) << c.base_unit;
        std::mt19937 slices(3);
        std::uint64_t handed_over = 0;
        ASSERT_NO_FATAL_FAILURE(vantorel::testing::play_beside_runs_alone(
            money, batch, stream, [&slices] { return 1 + slices() % 64; }, std::to_string(c.base_unit), handed_over));
        EXPECT_GT(handed_over, 100U) << c.base_unit;
    }
}

}  // namespace
