// The spin loop on doubles: the worked example with scripted numbers, the stops
// before the first spin, slices of spins, and a line-by-line naive loop.
#include "core/engine/run_batch.hpp"

#include "beside_runs_alone.hpp"
#include "core/rounding/cent_rounding.hpp"
#include "run_money.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using vantorel::core::MersenneStream;
using vantorel::core::RunOutcome;
using vantorel::core::SimulatedRun;
using vantorel::core::StakeLadder;

struct ScriptedWheel {
    std::vector<int> numbers;
    std::size_t next = 0;
    int next_wheel_number() { return numbers.at(next++); }
};

using vantorel::testing::money_of;

struct Played {
    RunOutcome outcome;
    std::uint64_t spins;
    double balance;
};

template <class Wheel>
Played play_whole(const SimulatedRun::Money& money, Wheel& wheel) {
    StakeLadder ladder = SimulatedRun::ladder_for(money);
    SimulatedRun run(money, ladder);
    while (!run.ended()) run.play(wheel, std::numeric_limits<std::uint64_t>::max());
    return {run.outcome(), run.state().spins, run.state().balance};
}

TEST(SimulatedRun, WorkedExampleReachesTheGoalOnTheFourthSpin) {
    ScriptedWheel wheel{{7, 30, 9, 21}};
    const Played played = play_whole(money_of(1, 100, 10, 50), wheel);
    EXPECT_EQ(RunOutcome::reached_goal, played.outcome);
    EXPECT_EQ(4U, played.spins);
    EXPECT_EQ(112.0, played.balance);
}

TEST(SimulatedRun, WorkedExampleWithAZeroOnTheThirdSpinBreaksTheLossLimit) {
    ScriptedWheel wheel{{7, 30, 0}};
    const Played played = play_whole(money_of(1, 100, 10, 50), wheel);
    EXPECT_EQ(RunOutcome::broke_loss_limit, played.outcome);
    EXPECT_EQ(3U, played.spins);
    EXPECT_EQ(66.0, played.balance);
}

TEST(SimulatedRun, StopsBeforeTheFirstSpin) {
    struct Case {
        double base_unit, initial_balance, goal, max_loss;
        RunOutcome outcome;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {1, 100, 0, 50, RunOutcome::reached_goal},            // goal of 0
        {1, 100, -5, -500, RunOutcome::reached_goal},         // goal below 0, loss test failing too
        {5, 100, 10, 50, RunOutcome::broke_loss_limit},       // base stake 65 above the limit 50
        {0, 100, 10, 50, RunOutcome::broke_loss_limit},       // base stake 0
        {0.0003, 100, 10, 50, RunOutcome::broke_loss_limit},  // 13 * 0.0003 rounds to 0
        {nan, 100, 10, 50, RunOutcome::undecided},
        {1, nan, 10, 50, RunOutcome::undecided},
        {1, 100, nan, 50, RunOutcome::undecided},  // no spin; the loss test holds
        {1, 100, 10, nan, RunOutcome::undecided},
        {0, 100, 0, 50, RunOutcome::reached_goal},  // goal first, even with a zero stake
    };
    for (const Case& c : cases) {
        ScriptedWheel wheel{{}};
        const Played played = play_whole(money_of(c.base_unit, c.initial_balance, c.goal, c.max_loss), wheel);
        EXPECT_EQ(c.outcome, played.outcome) << c.base_unit << " " << c.goal << " " << c.max_loss;
        EXPECT_EQ(0U, played.spins);
    }
}

TEST(SimulatedRun, BaseStakeEqualToTheLossLimitPlaysItsFirstSpin) {
    ScriptedWheel wheel{{0}};
    const Played played = play_whole(money_of(5, 100, 10, 65), wheel);
    EXPECT_EQ(RunOutcome::broke_loss_limit, played.outcome);
    EXPECT_EQ(1U, played.spins);
    EXPECT_EQ(35.0, played.balance);
}

// The run as written line by line, rounding every time the algorithm rounds,
// through the decimal-text rounding and a literal list search.
Played naive_run(double base_unit, double initial_balance, double goal, double max_loss, MersenneStream& stream) {
    using vantorel::core::round_to_cents_by_text;
    const std::vector<int> winning_numbers{1,  2,  3,  6,  4,  5,  7,  8,  9,  12, 10, 11, 13,
                                           14, 15, 18, 16, 17, 19, 20, 21, 24, 22, 23, 25, 26};
    const double splits_nb = 13;
    initial_balance = round_to_cents_by_text(initial_balance);
    double balance = initial_balance, last_balance = initial_balance;
    max_loss = round_to_cents_by_text(max_loss);
    goal = round_to_cents_by_text(goal);
    double bet_amount = round_to_cents_by_text(splits_nb * base_unit);
    std::uint64_t spins = 0;
    while (balance - bet_amount >= initial_balance - max_loss && balance < initial_balance + goal) {
        if (spins == 0 && bet_amount == 0) return {RunOutcome::broke_loss_limit, 0, balance};
        balance = round_to_cents_by_text(balance - round_to_cents_by_text(bet_amount));
        const int result = stream.next_wheel_number();
        ++spins;
        int counts = 0;
        for (int n : winning_numbers) counts += n == result;
        if (counts > 0) {
            balance = round_to_cents_by_text(balance + counts * round_to_cents_by_text(18 * bet_amount / splits_nb));
            if (balance >= round_to_cents_by_text(last_balance)) {
                last_balance = round_to_cents_by_text(balance);
                bet_amount = round_to_cents_by_text(splits_nb * base_unit);
            }
        } else {
            bet_amount = bet_amount + round_to_cents_by_text(splits_nb * base_unit);
        }
    }
    RunOutcome outcome = RunOutcome::undecided;
    if (balance >= initial_balance + goal) {
        outcome = RunOutcome::reached_goal;
    } else if (balance - bet_amount < initial_balance - max_loss) {
        outcome = RunOutcome::broke_loss_limit;
    }
    return {outcome, spins, balance};
}

TEST(SimulatedRun, AgreesWithTheNaiveLoopInSlicesOfAnySize) {
    std::mt19937 seeds(3);
    std::uniform_real_distribution<double> unit(0.01, 3.0), balance(10, 2000), share(0.01, 1.5);
    // Balances near and beyond the range where the loop counts in cents, so that
    // runs start, stay or cross over into the double loop.
    const double scales[] = {1.0, 1e6, 4.99e8, 5e8, 2e9};
    for (int i = 0; i < 1000; ++i) {
        const double scale = scales[i % 5];
        std::array<std::uint32_t, MersenneStream::state_size> words{};
        for (auto& w : words) w = static_cast<std::uint32_t>(seeds());
        const double b = unit(seeds) * scale, start = balance(seeds) * scale, goal = start * share(seeds) / 3,
                     loss = start * share(seeds) / 1.5;
        MersenneStream reference_stream(words, static_cast<int>(seeds() % 625));
        MersenneStream stream = reference_stream;
        const Played expected = naive_run(b, start, goal, loss, reference_stream);

        StakeLadder ladder = SimulatedRun::ladder_for(money_of(b, start, goal, loss));
        SimulatedRun run(money_of(b, start, goal, loss), ladder);
        const std::uint64_t slice = 1 + seeds() % 7;
        std::uint64_t spins = 0;
        while (!run.ended()) spins += run.play(stream, slice);
        ASSERT_EQ(expected.outcome, run.outcome()) << i;
        ASSERT_EQ(expected.spins, spins) << i;
        ASSERT_EQ(expected.balance, run.state().balance) << i;
        ASSERT_EQ(reference_stream.words(), stream.words());
        ASSERT_EQ(reference_stream.index(), stream.index());
    }
}

}  // namespace

namespace {

TEST(RunBatch, CountsAsRunAfterRunInAnySlicesAndLeavesTheStreamAlike) {
    struct Case {
        double base_unit, initial_balance, goal, max_loss;
    };
    // Ordinary money, money near and beyond the cent range, and runs that stop
    // before their first spin.
    // Ordinary money on a linear ladder and on one that is not (0.115: payouts
    // that are not whole multiples), thresholds moved by float additions (0.3),
    // a ladder longer than the kept rungs (0.01 against a goal of 600).
    const Case cases[] = {{1, 100, 10, 50},
                          {0.37, 123.46, 17.5, 60},
                          {0.1, 100, 20, 80},
                          {0.115, 100, 10, 50},
                          {0.3, 100, 10, 50},
                          {0.01, 100, 600, 1},
                          {3e8, 9.9e11, 2e10, 5e10},
                          {0.01, 2e12, 5, 10},
                          {5, 100, 10, 50},
                          {1, 100, 0, 50},
                          {0, 100, 10, 50},
                          {-0.5, 100, 10, 50},
                          // short runs that walk the table of run states
                          {2, 100, 10, 60},
                          {0.5, 20, 3, 10}};
    // Every loop, forced where it can play the money, and the selector's
    // choice; and rows that fill up, so that runs go on away from them and
    // come back. One run at a time plays every case, the ladders that no
    // table holds among them.
    using vantorel::core::SpinLoop;
    struct Play {
        std::optional<SpinLoop> loop;
        std::size_t most_rows;
    };
    const Play plays[] = {{std::nullopt, vantorel::core::ShortfallRows::max_rows},
                          {SpinLoop::few_states, vantorel::core::ShortfallRows::max_rows},
                          {SpinLoop::shortfall_rows, vantorel::core::ShortfallRows::max_rows},
                          {SpinLoop::shortfall_rows, 40},
                          {SpinLoop::shortfall_rows, 2000},
                          {SpinLoop::linear_ladder, vantorel::core::ShortfallRows::max_rows},
                          {SpinLoop::one_run, vantorel::core::ShortfallRows::max_rows}};
    std::mt19937 seeds(17);
    for (const Case& c : cases) {
        for (const Play& play : plays) {
            for (std::uint64_t slice : {std::uint64_t{1}, std::uint64_t{3}, std::uint64_t{1} << 40}) {
                std::array<std::uint32_t, MersenneStream::state_size> words{};
                for (auto& w : words) w = static_cast<std::uint32_t>(seeds());
                MersenneStream expected_stream(words, 0);
                MersenneStream stream = expected_stream;
                const SimulatedRun::Money money = money_of(c.base_unit, c.initial_balance, c.goal, c.max_loss);

                std::uint64_t expected_at_goal = 0;
                std::vector<std::uint64_t> spins_before_run{0};  // the spins of the runs before each
                for (int i = 0; i < 300; ++i) {
                    const Played run = naive_run(c.base_unit, c.initial_balance, c.goal, c.max_loss, expected_stream);
                    expected_at_goal += run.outcome == RunOutcome::reached_goal;
                    spins_before_run.push_back(spins_before_run.back() + run.spins);
                }
                StakeLadder ladder = SimulatedRun::ladder_for(money);
                vantorel::core::RunBatch batch(money, ladder, 300, play.loop, play.most_rows);
                std::uint64_t played = 0;
                while (!batch.done()) {
                    const std::uint64_t ended_before = batch.runs_ended();
                    played += batch.play(stream, slice);
                    // A single spin that does not end a run leaves one in progress,
                    // with the spins it has played.
                    if (slice == 1 && batch.runs_ended() == ended_before) {
                        ASSERT_NE(nullptr, batch.run_in_progress());
                    }
                    if (const SimulatedRun* run = batch.run_in_progress()) {
                        ASSERT_EQ(played - spins_before_run[batch.runs_ended()], run->state().spins)
                            << c.base_unit << " slice " << slice;
                    }
                }
                EXPECT_EQ(expected_at_goal, batch.runs_at_goal()) << c.base_unit << " slice " << slice;
                EXPECT_EQ(300U, batch.runs_ended());
                EXPECT_EQ(expected_stream.words(), stream.words());
                EXPECT_EQ(expected_stream.index(), stream.index());
            }
        }
    }
}

}  // namespace

namespace {

// The loop the selector chooses for a batch from its facts: the walk through
// every state where runs have few (found first, and then nothing else is
// looked at), the rows where their units fit them, the linear ladder where
// every reachable rung is linear, else one run at a time.
TEST(RunBatch, ChoosesTheLoopFromTheFactsOfTheMoney) {
    using vantorel::core::SpinLoop;
    struct Case {
        double base_unit, initial_balance, goal, max_loss;
        bool by_states, by_rows, linear;
        SpinLoop chosen;
    };
    const Case cases[] = {
        {1, 100, 10, 50, true, false, false, SpinLoop::few_states},  // runs of about three spins
        {0.5, 20, 3, 10, true, false, false, SpinLoop::few_states},
        {1, 1000, 100, 500, false, true, true, SpinLoop::shortfall_rows},  // more states than the walk holds
        {0.5, 1000, 300, 900, false, true, true, SpinLoop::shortfall_rows},
        // linear stakes; a threshold a cent off the line stays in the table
        {0.3, 100, 10, 50, false, true, true, SpinLoop::shortfall_rows},
        // 18/13 of 1.50 is no whole number of cents
        {0.115, 100, 10, 50, false, true, false, SpinLoop::shortfall_rows},
        // millions of possible rows: the rows still, runs that reach a row not
        // made going on beside them until their mark
        {0.1, 1000, 100, 500, false, true, true, SpinLoop::shortfall_rows},
        {0.01, 100, 600, 1, false, true, true, SpinLoop::shortfall_rows},
        // a rest of 180000 cents, beyond 16 bits of units
        {0.01, 1000, 900, 900, false, false, true, SpinLoop::linear_ladder},
        {-0.5, 100, 10, 50, false, false, false, SpinLoop::one_run},             // a falling ladder has no last rung
        {3e8, 9.9e11, 2e10, 5e10, false, false, true, SpinLoop::linear_ladder},  // near the top of the cent range
        {0.01, 2e12, 5, 10, false, false, false, SpinLoop::one_run},             // beyond it
        {5, 100, 10, 50, false, false, false, SpinLoop::one_run},                // no spin at all
    };
    for (const Case& c : cases) {
        const SimulatedRun::Money money = money_of(c.base_unit, c.initial_balance, c.goal, c.max_loss);
        StakeLadder ladder = SimulatedRun::ladder_for(money);
        const vantorel::core::RunBatch batch(money, ladder, 1);
        const vantorel::core::RunFacts& facts = batch.facts();
        EXPECT_EQ(c.by_states, facts.few_states) << c.base_unit << " " << c.initial_balance << " " << c.goal;
        EXPECT_EQ(c.by_rows, facts.rows_hold) << c.base_unit << " " << c.initial_balance << " " << c.goal;
        EXPECT_EQ(c.linear, facts.linear_ladder) << c.base_unit << " " << c.initial_balance << " " << c.goal;
        EXPECT_STREQ(vantorel::core::spin_loop_name(c.chosen), vantorel::core::spin_loop_name(batch.spin_loop()))
            << c.base_unit << " " << c.initial_balance << " " << c.goal;
    }
}

// The module's facts come first: values the native path cannot hold play on
// Python objects, and a generator it cannot replay gives Python's own draws.
TEST(SpinLoop, TheModulesFactsDecideFirst) {
    using vantorel::core::SpinLoop;
    vantorel::core::RunFacts facts;
    facts.fresh_runs_in_cents = true;
    facts.few_states = true;
    EXPECT_EQ(SpinLoop::few_states, vantorel::core::choose_spin_loop(facts));
    facts.native_draws = false;
    EXPECT_EQ(SpinLoop::python_draws, vantorel::core::choose_spin_loop(facts));
    EXPECT_FALSE(vantorel::core::spin_loop_plays(SpinLoop::few_states, facts));
    facts.native_numbers = false;
    EXPECT_EQ(SpinLoop::python_objects, vantorel::core::choose_spin_loop(facts));
    EXPECT_FALSE(vantorel::core::spin_loop_plays(SpinLoop::python_draws, facts));
}

// The selector's choice and every loop a batch of fresh runs can be made to play.
const std::optional<vantorel::core::SpinLoop> every_batch_loop[] = {
    std::nullopt, vantorel::core::SpinLoop::few_states, vantorel::core::SpinLoop::shortfall_rows,
    vantorel::core::SpinLoop::linear_ladder, vantorel::core::SpinLoop::one_run};

// A run that reached its mark at no rise still stands at its starting balance,
// but the interpreter holds its mark as a float: a batch paused right there hands
// the run over so. The test finds such a spin by playing runs alone first.
TEST(RunBatch, HandsOverARunThatReachedItsMarkAtNoRise) {
    struct Case {
        double base_unit, initial_balance, goal, max_loss;
    };
    const Case cases[] = {{1, 1000, 100, 500}, {0.1, 100, 20, 80}, {0.5, 100, 30, 90}};
    for (const Case& c : cases) {
        SimulatedRun::Money money = money_of(c.base_unit, c.initial_balance, c.goal, c.max_loss);
        money.int_initial_balance = true;
        std::mt19937 seeds(5);
        std::array<std::uint32_t, MersenneStream::state_size> words{};
        for (auto& w : words) w = static_cast<std::uint32_t>(seeds());
        const MersenneStream start(words, 0);
        MersenneStream alone_stream = start;
        StakeLadder alone_ladder = SimulatedRun::ladder_for(money);
        std::uint64_t spins_before = 0;  // of the runs before the one found
        std::optional<vantorel::core::RunState> found;
        for (int run = 0; run < 1000 && !found; ++run) {
            SimulatedRun alone(money, alone_ladder);
            while (!alone.ended() && !found) {
                alone.play(alone_stream, 1);
                const vantorel::core::RunState& s = alone.state();
                if (!alone.ended() && !s.last_balance_is_int && s.last_balance == money.initial_balance) found = s;
            }
            if (!found) spins_before += alone.state().spins;
        }
        ASSERT_TRUE(found) << c.base_unit;
        for (const auto loop : {vantorel::core::SpinLoop::shortfall_rows, vantorel::core::SpinLoop::linear_ladder}) {
            MersenneStream stream = start;
            StakeLadder ladder = SimulatedRun::ladder_for(money);
            vantorel::core::RunBatch batch(money, ladder, 1000, loop);
            ASSERT_EQ(loop, batch.spin_loop()) << c.base_unit;
            batch.play(stream, spins_before + found->spins);
            const SimulatedRun* under_way = batch.run_in_progress();
            ASSERT_NE(nullptr, under_way) << c.base_unit;
            EXPECT_EQ(found->spins, under_way->state().spins) << c.base_unit;
            EXPECT_EQ(found->balance, under_way->state().balance) << c.base_unit;
            EXPECT_FALSE(under_way->state().last_balance_is_int) << c.base_unit;
        }
    }
}

// A batch paused after every spin hands the run under way over exactly as a
// run played alone stands after the same spins: its balances, losses and which
// of them the interpreter holds as ints (a run that reached its mark, even at
// no rise, holds its mark as a float).
TEST(RunBatch, HandsOverTheRunUnderWayAsARunPlayedAloneStands) {
    struct Case {
        double base_unit, initial_balance, goal, max_loss;
    };
    const Case cases[] = {{1, 1000, 100, 500}, {0.1, 100, 20, 80}, {0.3, 100, 10, 50}, {2, 100, 10, 60}};
    for (const Case& c : cases) {
        for (const std::optional<vantorel::core::SpinLoop> loop : every_batch_loop) {
            SimulatedRun::Money money = money_of(c.base_unit, c.initial_balance, c.goal, c.max_loss);
            money.int_initial_balance = true;
            std::mt19937 seeds(5);
            std::array<std::uint32_t, MersenneStream::state_size> words{};
            for (auto& w : words) w = static_cast<std::uint32_t>(seeds());
            MersenneStream stream(words, 0);
            StakeLadder ladder = SimulatedRun::ladder_for(money);
            vantorel::core::RunBatch batch(money, ladder, 200, loop);
            // Slices of one spin. A run that ends on its tests draws nothing:
            // the next one plays the spin.
            std::uint64_t handed_over = 0;
            ASSERT_NO_FATAL_FAILURE(vantorel::testing::play_beside_runs_alone(
                money, batch, stream, [] { return std::uint64_t{1}; }, std::to_string(c.base_unit), handed_over));
        }
    }
}

}  // namespace
