// The exact-odds solver: chains with known answers (gambler's ruin, with its
// cycles), the dense and the narrow elimination against each other, the two
// rule sets on cases worked by hand, the state budget and the waiting time.
#include "core/exact_odds/absorbing_chain.hpp"
#include "core/exact_odds/compensated_sum.hpp"
#include "core/exact_odds/live_odds.hpp"
#include "core/exact_odds/planning_elimination.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using vantorel::core::AbsorbingChain;
using vantorel::core::LiveRules;
using vantorel::core::PlanningRules;
using vantorel::core::RunOdds;
using vantorel::core::SolveStopped;
using vantorel::core::StateBudgetExceeded;

// A walk on 1..n-1 that goes up with probability p, else down, absorbed at 0
// (outcome 0) and n (outcome 1).
AbsorbingChain gamblers_ruin(int n, double p) {
    AbsorbingChain chain;
    // Position i is held at index i - 1, because indices follow the order of the add_state calls,
    // so a step up targets index i and a step down index i - 2. The step up names a state that is
    // added only on the next pass. With n = 3, index 0 goes up to index 1 and down into outcome 0,
    // and index 1 goes up into outcome 1 and down to index 0.
    for (int i = 1; i < n; ++i) {
        chain.add_state(-static_cast<double>(i));
        if (i + 1 == n)
            chain.add_absorption(1, p);
        else
            chain.add_transition(static_cast<std::uint32_t>(i), p);
        if (i == 1)
            chain.add_absorption(0, 1 - p);
        else
            chain.add_transition(static_cast<std::uint32_t>(i - 2), 1 - p);
    }
    return chain;
}

// The parameter is the dense limit passed to occupation, so the same closed forms are checked on
// each elimination path.
class GamblersRuin : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(GamblersRuin, ReachesTheTopWithTheClosedFormChanceAndDuration) {
    const std::uint32_t dense_limit = GetParam();
    for (int n : {3, 40, 400}) {
        // p must differ from 0.5: there the ratio is 1 and the closed form for the chance is 0 /
        // 0, and the duration divides by 1 - 2p = 0.
        const double p = 0.47, ratio = (1 - p) / p;
        const AbsorbingChain chain = gamblers_ruin(n, p);
        for (int start : {1, n / 2, n - 1}) {
            std::vector<double> entries(chain.size(), 0.0);
            // The whole starting mass sits on one state, so the visits are expected counts for a
            // single walk from there.
            entries[static_cast<std::size_t>(start - 1)] = 1.0;
            const auto visits = chain.occupation(entries, 4e10, dense_limit);
            const auto absorbed = chain.absorbed(visits, 2);
            // For n = 3 and start 1 the ratio is 1.12766 and the chance is 0.12766 / 0.43395 =
            // 0.29418. Solving the two states directly gives the same: p * p / (1 - p * (1 - p)) =
            // 0.2209 / 0.7509.
            const double top = (1 - std::pow(ratio, start)) / (1 - std::pow(ratio, n));
            EXPECT_NEAR(absorbed[1], top, 1e-12) << n << " " << start;
            EXPECT_NEAR(absorbed[0] + absorbed[1], 1.0, 1e-12);
            const double duration = start / (1 - 2 * p) - n / (1 - 2 * p) * top;  // expected steps
            // A visit to a transient state is exactly one step of the walk, so the visits add up
            // to its expected length. For n = 3 and start 1 that is 16.6667 - 50 * 0.29418 =
            // 1.9577 steps. The tolerance is relative because the durations grow with n.
            EXPECT_NEAR(std::accumulate(visits.begin(), visits.end(), 0.0), duration, 1e-9 * duration);
        }
    }
}

// 0: every component through the narrow elimination; the default: dense up to its limit.
INSTANTIATE_TEST_SUITE_P(BothEliminations, GamblersRuin,
                         ::testing::Values(0u, AbsorbingChain::default_dense_limit, 100000u));

TEST(AbsorbingChain, NarrowAndDenseEliminationAgreeOnRandomCyclicChains) {
    std::mt19937 engine(12345);
    // Values are reduced with % instead of a standard distribution: the engine's sequence is fixed
    // by the C++ standard while a distribution's is not, so the seed gives the same chains on
    // every library.
    auto random = [&engine] { return static_cast<std::uint32_t>(engine()); };
    for (int round = 0; round < 40; ++round) {
        const std::uint32_t n = 20 + random() % 300;
        AbsorbingChain chain;
        for (std::uint32_t s = 0; s < n; ++s) {
            chain.add_state(static_cast<double>(random() % 50));  // ties and a poor order on purpose
            const int count = 1 + static_cast<int>(random() % 4);
            // The extra last weight belongs to the absorption. Dividing all of them by their total
            // makes a state's exits add up to 1: weights 30, 50 and 20 give transitions of 0.3 and
            // 0.5 and an absorption of 0.2.
            std::vector<double> weights(static_cast<std::size_t>(count) + 1);
            for (double& w : weights) w = 1.0 + static_cast<double>(random() % 100);
            const double total = std::accumulate(weights.begin(), weights.end(), 0.0);
            for (int t = 0; t < count; ++t) {
                // Targets are drawn from all n states, so a state may lead to itself, to the same
                // target twice or to one not yet added. The absorption weight is at least 1
                // against at most 400 for the transitions, so every state leaks at least 1/401 per
                // visit and the expected visits stay finite.
                chain.add_transition(static_cast<std::uint32_t>(random() % n),
                                     weights[static_cast<std::size_t>(t)] / total);
            }
            chain.add_absorption(random() % 3, weights.back() / total);
        }
        std::vector<double> entries(n, 0.0);
        entries[0] = 1.0;
        const auto dense = chain.occupation(entries, 4e10, 100000);
        const auto narrow = chain.occupation(entries, 4e10, 0);
        // The margin is absolute for rarely visited states and relative for those with many
        // visits.
        for (std::uint32_t s = 0; s < n; ++s) EXPECT_NEAR(narrow[s], dense[s], 1e-10 * (1 + dense[s])) << round;
        const auto absorbed = chain.absorbed(narrow, 3);
        EXPECT_NEAR(absorbed[0] + absorbed[1] + absorbed[2], 1.0, 1e-12);
    }
}

LiveRules live_rules(double base_unit, double balance, double goal, double max_loss,
                     const std::vector<std::pair<int, int>>& splits, double split_limit) {
    LiveRules rules{base_unit, balance, goal, max_loss, {}, static_cast<std::uint32_t>(splits.size()), split_limit};
    for (auto [n, m] : splits) {
        // holders counts, for each number, the splits that cover it; a split therefore adds one at
        // both of its numbers, and splits that share a number add up there.
        ++rules.holders[static_cast<std::size_t>(n)];
        ++rules.holders[static_cast<std::size_t>(m)];
    }
    return rules;
}

// The 13 splits cover 26 different numbers, none of them twice, so of the 37 pockets 11 (the zero
// among them) miss everything. This is where 26/37 for a win and 11/37 for a miss come from in the
// tests below.
const std::vector<std::pair<int, int>> default_splits{{1, 4},   {2, 3},   {7, 10},  {8, 11},  {9, 12},
                                                      {13, 14}, {17, 18}, {21, 24}, {22, 23}, {25, 26},
                                                      {31, 34}, {32, 33}, {35, 36}};

TEST(LiveOdds, OneSplitWinsOnAnyHitWithinThreeStakes) {
    // Stakes 1, 2, 4 fit above the floor 3; the fourth (8) does not: Lost at 3.
    const RunOdds odds = vantorel::core::live_odds(live_rules(1, 10, 5, 7, {{1, 2}}, 200), 1000);
    // One split covers 2 of 37 numbers. The run is lost only if all three affordable stakes miss,
    // and the second and third bets are placed with chances miss and miss * miss, which gives the
    // expected bets.
    const double miss = 35.0 / 37.0;
    EXPECT_NEAR(odds.outcome_probability[vantorel::core::live_lost], miss * miss * miss, 1e-15);
    EXPECT_NEAR(odds.outcome_probability[vantorel::core::live_won], 1 - miss * miss * miss, 1e-15);
    EXPECT_NEAR(odds.expected_bets, 1 + miss + miss * miss, 1e-14);
    ASSERT_EQ(odds.finals.size(), 4u);  // Lost at 3; Won at 27, 43 (after one loss) and 75 (after two)
    // A hit returns 18 times the stake: 10 - 1 + 18 = 27, 10 - 3 + 36 = 43 and 10 - 7 + 72 = 75,
    // each past the goal line of 15. These are whole numbers, so exact comparison holds.
    EXPECT_EQ(odds.finals.front().balance, 3.0);
    EXPECT_EQ(odds.finals[1].balance, 27.0);
    EXPECT_EQ(odds.finals[2].balance, 43.0);
    EXPECT_EQ(odds.finals[3].balance, 75.0);
}

TEST(LiveOdds, StopsBeforeTheFirstStakeWithTheRunsOutcome) {
    // A first stake above the loss limit: "Tied"; a goal of 0: "Won"; a base unit above the split limit: "Tied".
    EXPECT_EQ(vantorel::core::live_odds(live_rules(10, 100, 10, 50, default_splits, 200), 10)
                  .outcome_probability[vantorel::core::live_tied],
              1.0);
    EXPECT_EQ(vantorel::core::live_odds(live_rules(1, 100, 0, 50, default_splits, 200), 10)
                  .outcome_probability[vantorel::core::live_won],
              1.0);
    // The first stake of 13 * 5 = 65 is well within the loss limit of 500, so only the split limit
    // of 2 can keep this run from betting.
    const RunOdds limited = vantorel::core::live_odds(live_rules(5, 1000, 100, 500, default_splits, 2), 10);
    EXPECT_EQ(limited.outcome_probability[vantorel::core::live_tied], 1.0);
    EXPECT_EQ(limited.expected_bets, 0.0);
    EXPECT_FALSE(limited.bets_at_all);
}

TEST(LiveOdds, ProbabilitiesAddUpAndMomentsFollowTheDistribution) {
    for (double base_unit : {0.1, 0.5, 1.0, 5.0}) {
        const RunOdds odds =
            vantorel::core::live_odds(live_rules(base_unit, 1000, 100, 500, default_splits, 200), 10000000);
        double total = 0.0, mean = 0.0;
        for (const auto& f : odds.finals) {
            EXPECT_GE(f.probability, 0.0);
            total += f.probability;
            mean += f.probability * f.balance;
        }
        EXPECT_NEAR(total, 1.0, 1e-12) << base_unit;
        EXPECT_NEAR(odds.expected_balance, mean, 1e-8);
        // Strictly greater, because a bet placed after a miss continues a progression and is not a
        // fresh one.
        EXPECT_GT(odds.expected_bets, odds.expected_fresh_bets);
        // The martingale loses 1/37 of every stake on average: the expected loss is positive.
        EXPECT_LT(odds.expected_balance, 1000.0);
    }
}

// Chains of 30 000 to 100 000 states in one cycle, visited 40 000 to 140 000
// times, where the solve's rounding once added up to outcomes 7e-12 from 1.
TEST(LiveOdds, OutcomesOfLargeCyclesAddUpToOneAndNoneExceedsIt) {
    // The columns are base unit, balance, goal and loss limit.
    const double cases[][4] = {
        {0.01, 1000, 100, 500}, {0.02, 1000, 100, 500}, {0.01, 500, 50, 250}, {0.01, 2000, 100, 900}};
    for (const auto& c : cases) {
        // An infinite split limit never cuts a progression short, which leaves the loss limit
        // alone to end it.
        const RunOdds odds =
            vantorel::core::live_odds(live_rules(c[0], c[1], c[2], c[3], default_splits, INFINITY), 10000000);
        double total = 0.0;
        for (double p : odds.outcome_probability) {
            EXPECT_GE(p, 0.0);
            // No tolerance here: a probability even one rounding step above 1 fails.
            EXPECT_LE(p, 1.0);
            total += p;
        }
        EXPECT_NEAR(total, 1.0, 1e-14) << c[0] << " " << c[1] << " " << c[2] << " " << c[3];
        // The finals are many, and a plain sum's own rounding could use up the 1e-14 allowed, so
        // the test adds them with compensation.
        vantorel::core::CompensatedSum finals;
        for (const auto& f : odds.finals) finals.add(f.probability);
        EXPECT_NEAR(finals.value(), 1.0, 1e-14) << c[0] << " " << c[1] << " " << c[2] << " " << c[3];
    }
}

TEST(CompensatedSum, KeepsTheTermsThatAPlainSumRoundsAway) {
    vantorel::core::CompensatedSum sum;
    double plain = 0.0;
    // The plain sum runs 1, 1e100, 1e100, 0 and loses both ones. Getting 2 requires keeping the
    // lost part also when the new term is larger than the running sum.
    for (double term : {1.0, 1e100, 1.0, -1e100}) {
        sum.add(term);
        plain += term;
    }
    EXPECT_EQ(sum.value(), 2.0);
    EXPECT_EQ(plain, 0.0);
    vantorel::core::CompensatedSum small;
    small.add(1.0);
    // 1e-16 is less than half the spacing of doubles just above 1, so added plainly each term
    // would vanish; together they make 1e-13.
    for (int i = 0; i < 1000; ++i) small.add(1e-16);
    EXPECT_DOUBLE_EQ(small.value(), 1.0 + 1e-13);
}

TEST(LiveOdds, BeyondTheBudgetFailsWithTheCountAndTheBudget) {
    try {
        vantorel::core::live_odds(live_rules(0.1, 1000, 100, 500, default_splits, 200), 1000);
        // Without this a solve that returned normally would pass, since the checks are all in the
        // handler.
        FAIL() << "no error";
    } catch (const StateBudgetExceeded& e) {
        EXPECT_EQ(e.budget(), 1000u);
        EXPECT_GT(e.states(), 1000u);
        EXPECT_NE(std::string(e.what()).find("budget 1000"), std::string::npos) << e.what();
    }
}

TEST(LiveOdds, RefusesWhatNoRunCanPlay) {
    EXPECT_THROW(vantorel::core::live_odds(live_rules(1, 100, 10, 50, {}, 200), 10), std::invalid_argument);
    EXPECT_THROW(vantorel::core::live_odds(live_rules(0, 100, 10, 50, default_splits, 200), 10), std::invalid_argument);
    // NaN makes every ordered comparison false, so a range test written as a rejection of low or
    // high values would let it through.
    EXPECT_THROW(vantorel::core::live_odds(live_rules(1, NAN, 10, 50, default_splits, 200), 10), std::invalid_argument);
}

TEST(LiveOdds, WaitingTimeIsTheExpectedLengthOfTheMissStreaks) {
    const RunOdds odds = vantorel::core::live_odds(live_rules(1, 1000, 100, 500, default_splits, 200), 100000);
    const double q = 11.0 / 37.0;
    // Expected spins until three misses in a row, starting with none. Each further miss turns an
    // expectation E into (E + 1) / q: with q = 11/37 that gives 3.36, 14.68 and 52.73.
    const double from_none = 1 / q + 1 / (q * q) + 1 / (q * q * q);
    // Every fresh progression waits from none but the first, which starts from the table's past streak.
    EXPECT_NEAR(vantorel::core::expected_waiting_spins(odds, q, 3), from_none * odds.expected_fresh_bets - 3, 1e-9);
    // A required streak of 0 means no spin is ever waited for.
    EXPECT_EQ(vantorel::core::expected_waiting_spins(odds, q, 0), 0.0);
}

TEST(PlanningOdds, EndsAtOnceWhereTheLoopDoesNotStart) {
    const RunOdds goal_zero = vantorel::core::planning_odds({1, 100, 0, 50}, 10);
    EXPECT_EQ(goal_zero.outcome_probability[vantorel::core::planning_yes], 1.0);
    // The base stake is 13 * 5 = 65, which would take the balance to 35, below the floor of 50. No
    // bet is placed and no state is counted.
    const RunOdds stake_too_big = vantorel::core::planning_odds({5, 100, 10, 50}, 10);
    EXPECT_EQ(stake_too_big.outcome_probability[vantorel::core::planning_no], 1.0);
    EXPECT_EQ(stake_too_big.states, 0u);
}

TEST(PlanningOdds, TwoMarksWorkedByHand) {
    // Base stake 3.9, floor 14.45, goal line 22: a loss ends the run at once,
    // a win sets a new mark (21.5, then 23 at the goal).
    const RunOdds odds = vantorel::core::planning_odds({0.3, 20, 2, 5.55}, 100);
    // A win nets 18 * 0.3 - 3.9 = 1.5, so two wins in a row go 20, 21.5, 23. After a first loss
    // the balance is 16.1, where even the base stake would break the floor; a loss after one win
    // leaves 21.5 - 3.9 = 17.6.
    const double win = 26.0 / 37.0;
    EXPECT_NEAR(odds.outcome_probability[vantorel::core::planning_yes], win * win, 1e-15);
    ASSERT_EQ(odds.finals.size(), 3u);
    EXPECT_EQ(odds.finals[0].balance, 16.1);
    EXPECT_EQ(odds.finals[1].balance, 17.6);
    EXPECT_EQ(odds.finals[2].balance, 23.0);
    // The first bet is certain and the second follows only a win.
    EXPECT_NEAR(odds.expected_bets, 1 + win, 1e-15);
}

TEST(PlanningOdds, BeyondTheBudgetFailsWithTheCountAndTheBudget) {
    EXPECT_THROW(vantorel::core::planning_odds({0.1, 100, 20, 80}, 5000), StateBudgetExceeded);
    // 13 * 0.0003 rounds to a base stake of 0, which would never end a run.
    EXPECT_THROW(vantorel::core::planning_odds({0.0003, 100, 20, 80}, 5000), std::invalid_argument);
}

// A set flag stops every part of a solve at its first poll; a clear one changes no result.
TEST(StoppedSolve, EveryPartLeavesBySolveStopped) {
    std::atomic<bool> stop{true};
    const AbsorbingChain chain = gamblers_ruin(400, 0.47);
    std::vector<double> entries(chain.size(), 0.0);
    entries[0] = 1.0;
    // The two limits force the narrow and the dense elimination in turn, as each has to notice the
    // flag itself.
    for (std::uint32_t dense_limit : {0u, 100000u}) {
        EXPECT_THROW(chain.occupation(entries, 4e10, dense_limit, stop), SolveStopped) << dense_limit;
    }
    // Solved without the flag, because absorbed needs finished visits before its own stop can be
    // tested; the odds for expected_waiting_spins are made the same way further down.
    const auto visits = chain.occupation(entries);
    EXPECT_THROW(chain.absorbed(visits, 2, stop), SolveStopped);
    const LiveRules live = live_rules(1, 1000, 100, 500, default_splits, 200);
    EXPECT_THROW(vantorel::core::live_odds(live, 100000, stop), SolveStopped);
    EXPECT_THROW(vantorel::core::planning_odds({1, 1000, 100, 500}, 100000, stop), SolveStopped);
    const RunOdds odds = vantorel::core::live_odds(live, 100000);
    EXPECT_THROW(vantorel::core::expected_waiting_spins(odds, 11.0 / 37.0, 3, stop), SolveStopped);

    stop = false;
    const RunOdds again = vantorel::core::live_odds(live, 100000, stop);
    // Compared exactly, not within a tolerance: polling a clear flag must not alter the arithmetic
    // or its order.
    EXPECT_EQ(again.outcome_probability, odds.outcome_probability);
    EXPECT_EQ(again.expected_bets, odds.expected_bets);
    EXPECT_EQ(chain.occupation(entries, 4e10, 0, stop), chain.occupation(entries, 4e10, 0));
}

}  // namespace
