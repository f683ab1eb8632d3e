// The linear-ladder loop: one spin by the rules (the fast form and the portable
// one alike), a run handed in and straight back as it was, and runs paused at
// any spin and resumed as if never paused.
#include "core/engine/linear_ladder.hpp"

#include "core/engine/simulated_run.hpp"
#include "core/rounding/cent_rounding.hpp"
#include "run_money.hpp"
#include "seeded_stream.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace {

using vantorel::core::FreshRunsPlayed;
using vantorel::core::KernelSet;
using vantorel::core::LinearLadder;
using vantorel::core::MersenneStream;
using vantorel::core::RunUnderWay;
using vantorel::core::SimulatedRun;
using vantorel::core::StakeLadder;
using vantorel::core::ladder_climb::Climb;

using vantorel::testing::money_of;

// A base unit of 0.01: stakes of 13 cents, payouts of 18, so a spin at k
// losses adds 2 (k + 1) 13 to `left` on a loss and takes 2 (k + 1) 5 on a win.
constexpr std::int64_t base_stake = 26;
constexpr std::int64_t base_loss_on_win = -10;

struct Spun {
    std::int64_t left, mark_left;
    std::uint32_t losses;
};

Spun spun(const Climb& run, const std::uint64_t* caps) {
    return {run.left, run.left - run.gap, static_cast<std::uint32_t>(run.cap - caps)};
}

Climb at(std::int64_t left, std::int64_t mark_left, std::uint32_t losses, const std::uint64_t* caps) {
    const auto rungs = static_cast<std::int64_t>(losses) + 1;
    return {left, left - mark_left, rungs * base_stake, rungs * base_loss_on_win, caps + losses};
}

// A mark 10 cents from the goal: mark_left 20 before the run has reached a
// mark, 19 after one; a balance 40 cents from it: left 79.
TEST(LadderClimb, ASpinFollowsTheRules) {
    struct Case {
        const char* what;
        std::int64_t left, mark_left;
        std::uint32_t losses;
        std::uint8_t number;
        Spun after;
    };
    const Case cases[] = {
        {"a loss books the stake and climbs a rung", 79, 20, 0, 0, {105, 20, 1}},
        {"every number above 26 loses", 79, 19, 2, 27, {157, 19, 3}},
        {"so does 36", 79, 19, 2, 36, {157, 19, 3}},
        {"a win below the mark keeps the rung", 79, 20, 2, 1, {49, 20, 2}},
        {"a win to one cent short of the mark keeps it", 51, 20, 2, 26, {21, 20, 2}},
        {"a win to exactly the mark is a mark, and marks the run", 49, 20, 2, 13, {19, 19, 0}},
        {"so it is after a mark", 49, 19, 2, 26, {19, 19, 0}},
        {"a win past the mark moves it there", 79, 59, 3, 7, {39, 39, 0}},
        {"and past the goal", 19, 20, 1, 2, {-1, -1, 0}},
    };
    std::vector<std::uint64_t> caps(8);
    for (const Case& c : cases) {
        for (const bool fast : {false, true}) {
            Climb run = at(c.left, c.mark_left, c.losses, caps.data());
            if (fast) {
                vantorel::core::ladder_climb::spin(run, c.number, base_stake, base_loss_on_win, caps.data());
            } else {
                vantorel::core::ladder_climb::spin_portable(run, c.number, base_stake, base_loss_on_win, caps.data());
            }
            const Spun after = spun(run, caps.data());
            EXPECT_EQ(c.after.left, after.left) << c.what << (fast ? " (fast)" : "");
            EXPECT_EQ(c.after.mark_left, after.mark_left) << c.what << (fast ? " (fast)" : "");
            EXPECT_EQ(c.after.losses, after.losses) << c.what << (fast ? " (fast)" : "");
            const auto rungs = static_cast<std::int64_t>(after.losses) + 1;
            EXPECT_EQ(rungs * base_stake, run.stake) << c.what;
            EXPECT_EQ(rungs * base_loss_on_win, run.loss_on_win) << c.what;
        }
    }
}

// Random walks over every number, from states of both parities, at a range of
// stakes and gains: the fast spin gives the portable spin's state every time.
TEST(LadderClimb, TheFastSpinIsThePortableOne) {
    std::mt19937_64 seeds(5);
    std::vector<std::uint64_t> caps(64);
    const std::int64_t steps[][2] = {{26, -10}, {2, -2}, {2600, -1000}, {260000000000000, -100000000000000}};
    for (const auto& step : steps) {
        for (int walk = 0; walk < 2000; ++walk) {
            const std::int64_t mark_left = static_cast<std::int64_t>(seeds() % 4000) - 1000;
            const std::int64_t left = mark_left - 1 + 2 * static_cast<std::int64_t>(seeds() % 50);
            const auto losses = static_cast<std::int64_t>(seeds() % 8);
            Climb fast{left | 1, (left | 1) - mark_left, (losses + 1) * step[0], (losses + 1) * step[1],
                       caps.data() + losses};
            Climb portable = fast;
            for (int i = 0; i < 40; ++i) {
                const auto number = static_cast<std::uint8_t>(seeds() % 37);
                vantorel::core::ladder_climb::spin(fast, number, step[0], step[1], caps.data());
                vantorel::core::ladder_climb::spin_portable(portable, number, step[0], step[1], caps.data());
                ASSERT_EQ(portable.left, fast.left) << walk << " " << i;
                ASSERT_EQ(portable.gap, fast.gap) << walk << " " << i;
                ASSERT_EQ(portable.stake, fast.stake) << walk << " " << i;
                ASSERT_EQ(portable.loss_on_win, fast.loss_on_win) << walk << " " << i;
                ASSERT_EQ(portable.cap, fast.cap) << walk << " " << i;
            }
        }
    }
}

// A run handed in with no spin to play comes straight back as it was: its
// balance, mark, losses and spins, and whether it has reached a mark, also at
// its starting balance (the interpreter then holds the mark as a float).
TEST(LinearLadder, HandsBackARunAsItTookIt) {
    StakeLadder ladder = SimulatedRun::ladder_for(money_of(0.1, 1000, 100, 500));
    const std::optional<LinearLadder> linear = LinearLadder::of(ladder);
    ASSERT_TRUE(linear.has_value());
    const RunUnderWay runs[] = {
        {100000, 100000, 0, false, 0}, {100000, 100000, 0, true, 12}, {98700, 100000, 1, false, 1},
        {96100, 104550, 3, true, 40},  {104549, 104550, 2, true, 9},  {99870, 99999, 0, true, 3},
    };
    for (const RunUnderWay& run : runs) {
        MersenneStream stream = vantorel::testing::seeded_stream(3);
        const MersenneStream before = stream;
        const FreshRunsPlayed played = linear->play(stream, 0, 1, &run);
        EXPECT_EQ(0U, played.spins);
        EXPECT_EQ(0U, played.runs_ended);
        ASSERT_TRUE(played.under_way.has_value());
        EXPECT_EQ(run.balance, played.under_way->balance);
        EXPECT_EQ(run.last_balance, played.under_way->last_balance);
        EXPECT_EQ(run.losses, played.under_way->losses);
        EXPECT_EQ(run.marked, played.under_way->marked) << run.balance << " " << run.last_balance;
        EXPECT_EQ(run.spins, played.under_way->spins);
        EXPECT_EQ(before.undrawn_count(), stream.undrawn_count());
    }
}

// Runs paused every few spins and handed back in give what one call gives:
// the same runs at the goal, the same spins and the same stream after.
TEST(LinearLadder, ResumesAPausedRunAsIfNeverPaused) {
    struct Case {
        double base_unit, initial_balance, goal, max_loss;
    };
    const Case cases[] = {{0.1, 1000, 100, 500}, {0.1, 100, 20, 80}, {1, 100, 10, 50}, {0.01, 1000, 100, 500}};
    for (const Case& c : cases) {
        StakeLadder ladder = SimulatedRun::ladder_for(money_of(c.base_unit, c.initial_balance, c.goal, c.max_loss));
        const std::optional<LinearLadder> linear = LinearLadder::of(ladder);
        ASSERT_TRUE(linear.has_value()) << c.base_unit;
        constexpr std::uint64_t runs = 40;
        MersenneStream whole_stream = vantorel::testing::seeded_stream(11);
        const FreshRunsPlayed whole = linear->play(whole_stream, ~std::uint64_t{0}, runs);
        ASSERT_EQ(runs, whole.runs_ended);
        for (const std::uint64_t slice : {1, 2, 7, 500}) {
            MersenneStream stream = vantorel::testing::seeded_stream(11);
            std::uint64_t ended = 0, at_goal = 0, spins = 0;
            std::optional<RunUnderWay> under_way;
            while (ended < runs) {
                const RunUnderWay* first = under_way ? &*under_way : nullptr;
                const FreshRunsPlayed played = linear->play(stream, slice, runs - ended, first);
                ASSERT_TRUE(played.spins == slice || played.runs_ended == runs - ended) << c.base_unit;
                ended += played.runs_ended;
                at_goal += played.runs_at_goal;
                spins += played.spins;
                under_way = played.under_way;
            }
            EXPECT_EQ(whole.runs_at_goal, at_goal) << c.base_unit << " slice " << slice;
            EXPECT_EQ(whole.spins, spins) << c.base_unit << " slice " << slice;
            EXPECT_EQ(whole_stream.words(), stream.words()) << c.base_unit << " slice " << slice;
            EXPECT_EQ(whole_stream.index(), stream.index()) << c.base_unit << " slice " << slice;
        }
    }
}

// One pause at every spin count of some runs: at a mark, on the spin that
// ends a run, at the last spin of a block of draws. The run handed back and
// played on gives what one call gives, on every path of the generator.
TEST(LinearLadder, APauseAtAnySpinChangesNothing) {
    struct Case {
        double base_unit, initial_balance, goal, max_loss;
        std::uint64_t runs;
    };
    const Case cases[] = {{0.1, 100, 20, 80, 30}, {1, 100, 10, 50, 400}, {0.01, 100, 1, 5, 40}};
    for (const Case& c : cases) {
        StakeLadder ladder = SimulatedRun::ladder_for(money_of(c.base_unit, c.initial_balance, c.goal, c.max_loss));
        const std::optional<LinearLadder> linear = LinearLadder::of(ladder);
        ASSERT_TRUE(linear.has_value()) << c.base_unit;
        for (const KernelSet path : {KernelSet::scalar, vantorel::core::chosen_kernel_set()}) {
            const vantorel::core::KernelSetForced forced(path);
            MersenneStream whole_stream = vantorel::testing::seeded_stream(29);
            const FreshRunsPlayed whole = linear->play(whole_stream, ~std::uint64_t{0}, c.runs);
            ASSERT_EQ(c.runs, whole.runs_ended);
            // Past a block of draws, and past the end of a run or two.
            ASSERT_GT(whole.spins, 1000U) << c.base_unit << " " << whole.spins;
            const std::uint64_t last = whole.spins < 3000 ? whole.spins : 3000;
            for (std::uint64_t pause = 0; pause <= last; ++pause) {
                MersenneStream stream = vantorel::testing::seeded_stream(29);
                const FreshRunsPlayed before = linear->play(stream, pause, c.runs);
                ASSERT_EQ(pause < whole.spins ? pause : whole.spins, before.spins) << c.base_unit << " at " << pause;
                // A budget spent on the spin that ends a run hands back no run.
                ASSERT_TRUE(!before.under_way || before.runs_ended < c.runs) << c.base_unit << " at " << pause;
                std::uint64_t ended = before.runs_ended, at_goal = before.runs_at_goal, spins = before.spins;
                if (ended < c.runs) {
                    const RunUnderWay* first = before.under_way ? &*before.under_way : nullptr;
                    const FreshRunsPlayed after = linear->play(stream, ~std::uint64_t{0}, c.runs - ended, first);
                    ended += after.runs_ended;
                    at_goal += after.runs_at_goal;
                    spins += after.spins;
                    ASSERT_FALSE(after.under_way.has_value());
                }
                ASSERT_EQ(c.runs, ended) << c.base_unit << " at " << pause;
                ASSERT_EQ(whole.runs_at_goal, at_goal) << c.base_unit << " at " << pause;
                ASSERT_EQ(whole.spins, spins) << c.base_unit << " at " << pause;
                ASSERT_EQ(whole_stream.words(), stream.words()) << c.base_unit << " at " << pause;
                ASSERT_EQ(whole_stream.index(), stream.index()) << c.base_unit << " at " << pause;
                ASSERT_EQ(whole_stream.undrawn_count(), stream.undrawn_count()) << c.base_unit << " at " << pause;
            }
        }
    }
}

}  // namespace
