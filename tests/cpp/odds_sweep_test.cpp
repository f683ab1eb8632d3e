// The planning sweep: every step of every reachable state against the run's
// own double arithmetic (the check mode), agreement with the elimination over
// the explored chain, the same bits for any number of workers and on every
// kernel set, and the limits.
#include "core/exact_odds/planning_elimination.hpp"
#include "core/exact_odds/planning_sweep.hpp"
#include "core/exact_odds/solve_stop.hpp"
#include "core/exact_odds/sweep_kernels.hpp"
#include "every_kernel_set.hpp"
#include "odds_run_steps.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using vantorel::core::MemoryLimitExceeded;
using vantorel::core::PlanningRules;
using vantorel::core::RunOdds;
using vantorel::core::RunPoint;
using vantorel::core::RunSteps;
using vantorel::core::StateBudgetExceeded;
using vantorel::core::SweepOptions;

const std::atomic<bool> never_stopped{false};

RunOdds sweep(const PlanningRules& rules, unsigned workers = 1, bool check_steps = false) {
    SweepOptions options;
    options.workers = workers;
    if (check_steps) options.check_steps = vantorel::testing::engine_run_steps;
    return vantorel::core::planning_odds(rules, options, never_stopped);
}

double yes_and_no_less_one(const RunOdds& odds) {
    return odds.outcome_probability[vantorel::core::planning_yes] +
           odds.outcome_probability[vantorel::core::planning_no] - 1.0;
}

struct Case {
    const char* name;
    PlanningRules rules;
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

// Odd units whose stakes round unevenly, a base unit whose first net win is 0
// cents (self-loops), one that runs into the goal at its first win, money that
// rounds, a stake equal to and one above the loss limit, goals of 0 and below.
const Case agreement_cases[] = {
    {"unit_1", {1, 100, 10, 50}},
    {"unit_1_floats", {1.0, 100.0, 10.0, 50.0}},
    {"two_marks_by_hand", {0.3, 20, 2, 5.55}},
    {"unit_0_07_rounding_balance", {0.07, 10.004, 0.5, 2.5}},
    {"unit_0_07", {0.07, 100, 10, 50}},
    {"unit_0_13", {0.13, 100, 10, 50}},
    {"unit_0_13_wide", {0.13, 200, 30, 90}},
    {"unit_3_33", {3.33, 1000, 100, 500}},
    {"unit_3_33_odd_money", {3.33, 1000.005, 99.995, 512.345}},
    {"unit_0_001_self_loops", {0.001, 10, 0.5, 1}},
    {"unit_0_001_self_loops_wider", {0.001, 20, 1, 3}},
    {"unit_0_004", {0.004, 20, 1, 3}},
    {"unit_0_5", {0.5, 1000, 100, 300}},
    {"unit_1_default_table", {1, 1000, 100, 500}},
    {"stake_equals_loss_limit", {5, 100, 10, 65}},
    {"stake_above_loss_limit", {5, 100, 10, 50}},
    {"goal_0", {1, 100, 0, 50}},
    {"goal_below_0", {1, 100, -5, 50}},
    {"loss_limit_below_0", {1, 100, 10, -5}},
    {"negative_balance", {0.25, -40, 7, 30}},
    {"large_money_odd_cents", {777000000.01, 9.99e11, 3.1e10, 2.7e11}},
};

class AgreesWithTheElimination : public ::testing::TestWithParam<Case> {};

TEST_P(AgreesWithTheElimination, SameStatesOutcomesSpinsAndFinalBalances) {
    const PlanningRules rules = GetParam().rules;
    const RunOdds before = vantorel::core::planning_odds(rules, 50000000);
    const RunOdds after = sweep(rules);
    EXPECT_EQ(after.states, before.states);
    EXPECT_EQ(after.bets_at_all, before.bets_at_all);
    EXPECT_EQ(after.initial_balance, before.initial_balance);
    for (std::size_t o = 0; o < 3; ++o) {
        EXPECT_NEAR(after.outcome_probability[o], before.outcome_probability[o], 1e-13) << o;
    }
    EXPECT_NEAR(after.expected_bets, before.expected_bets, 1e-13 * std::max(1.0, before.expected_bets));
    EXPECT_NEAR(after.expected_balance, before.expected_balance,
                1e-11 * std::max(1.0, std::fabs(before.initial_balance)));
    EXPECT_NEAR(after.profit_sd, before.profit_sd, 1e-9 * std::max(1.0, before.profit_sd));
    // Both lists are sorted by balance; below 1e-300 a final may be in one only.
    std::map<std::pair<double, int>, double> finals;
    for (const auto& f : before.finals) finals[{f.balance, f.outcome}] -= f.probability;
    for (const auto& f : after.finals) finals[{f.balance, f.outcome}] += f.probability;
    for (const auto& [key, difference] : finals) EXPECT_NEAR(difference, 0.0, 1e-13) << key.first << " " << key.second;
    for (std::size_t i = 1; i < after.finals.size(); ++i)
        EXPECT_LT(after.finals[i - 1].balance, after.finals[i].balance);
    EXPECT_NEAR(yes_and_no_less_one(after), 0.0, 1e-14);
}

INSTANTIATE_TEST_SUITE_P(Chains, AgreesWithTheElimination, ::testing::ValuesIn(agreement_cases),
                         [](const auto& test) { return std::string(test.param.name); });

class CheckMode : public ::testing::TestWithParam<Case> {};

TEST_P(CheckMode, EveryStepOfEveryReachableStateIsTheRunsOwn) {
    const PlanningRules rules = GetParam().rules;
    RunOdds checked;
    ASSERT_NO_THROW(checked = sweep(rules, 1, true));
    const RunOdds plain = sweep(rules);
    EXPECT_EQ(checked.states, plain.states);
    EXPECT_EQ(checked.expected_bets, plain.expected_bets);
}

// The engine's run with one step changed: the check mode must find it.
class PlantedRunSteps final : public RunSteps {
public:
    using Plant = std::function<void(const RunPoint& from, bool win, RunPoint& to)>;
    PlantedRunSteps(const PlanningRules& rules, Plant plant) : run_(rules), plant_(std::move(plant)) {}
    Goes at(const RunPoint& point) override { return run_.at(point); }
    RunPoint after_spin(const RunPoint& point, bool win) override {
        RunPoint to = run_.after_spin(point, win);
        plant_(point, win, to);
        return to;
    }

private:
    vantorel::testing::EngineRunSteps run_;
    Plant plant_;
};

// The loss test read with the stake before the last loss.
class StaleStakeRunSteps final : public RunSteps {
public:
    explicit StaleStakeRunSteps(const PlanningRules& rules) : run_(rules) {}
    Goes at(const RunPoint& point) override {
        return run_.at({point.balance, point.last_balance, point.losses > 0 ? point.losses - 1 : 0});
    }
    RunPoint after_spin(const RunPoint& point, bool win) override { return run_.after_spin(point, win); }

private:
    vantorel::testing::EngineRunSteps run_;
};

// The check mode's finding, or "" when the sweep passes.
std::string check_finding(const PlanningRules& rules, const SweepOptions& options) {
    try {
        vantorel::core::planning_odds(rules, options, never_stopped);
    } catch (const std::logic_error& e) {
        return e.what();
    }
    return "";
}

TEST(CheckMode, FindsAStepThatDiffersFromTheRuns) {
    using Plant = PlantedRunSteps::Plant;
    const struct {
        const char* name;
        Plant plant;
    } plants[] = {
        {"a win after two losses pays a cent more",
         [](const RunPoint& from, bool win, RunPoint& to) {
             if (win && from.losses == 2) to.balance += 0.01;
         }},
        {"a loss after three losses books a cent less",
         [](const RunPoint& from, bool win, RunPoint& to) {
             if (!win && from.losses == 3) to.balance += 0.01;
         }},
        {"a win that sets a new mark keeps the stake",
         [](const RunPoint& from, bool win, RunPoint& to) {
             if (win && from.losses > 0 && to.losses == 0 && to.last_balance > from.last_balance)
                 to.losses = from.losses;
         }},
        {"a win that reaches the mark exactly does not reset it",
         [](const RunPoint& from, bool win, RunPoint& to) {
             if (win && to.balance == from.last_balance) to.last_balance -= 0.01;
         }},
    };
    // Rules whose chain has every kind of step (unit_0_13: wins back to the
    // mark, new marks, wins within a level, losses out).
    const PlanningRules rules{0.13, 100, 10, 50};
    for (const auto& planted : plants) {
        for (unsigned workers : {1u, 4u}) {
            SweepOptions options;
            options.workers = workers;
            options.check_steps = [&planted](const PlanningRules& r) -> std::unique_ptr<RunSteps> {
                return std::make_unique<PlantedRunSteps>(r, planted.plant);
            };
            EXPECT_NE(check_finding(rules, options).find("differs from the run's"), std::string::npos)
                << planted.name << ", " << workers << " workers";
        }
    }
    SweepOptions options;
    options.check_steps = [](const PlanningRules& r) -> std::unique_ptr<RunSteps> {
        return std::make_unique<StaleStakeRunSteps>(r);
    };
    EXPECT_NE(check_finding(rules, options).find("differs from the run's"), std::string::npos) << "stale stake";
    // And the run itself passes on every worker.
    options.workers = 4;
    options.check_steps = vantorel::testing::engine_run_steps;
    EXPECT_EQ(check_finding(rules, options), "");
}

const Case checked_cases[] = {
    {"unit_1", {1, 100, 10, 50}},
    {"unit_0_07_rounding_balance", {0.07, 10.004, 0.5, 2.5}},
    {"unit_0_13", {0.13, 100, 10, 50}},
    {"unit_3_33_odd_money", {3.33, 1000.005, 99.995, 512.345}},
    {"unit_0_001_self_loops", {0.001, 20, 1, 3}},
    {"unit_0_5", {0.5, 1000, 100, 300}},
    {"unit_1_default_table", {1, 1000, 100, 500}},
    // Balances near 1e12 and stakes of tens of billions, and the same with
    // stakes of odd cents, added up unrounded.
    {"large_money", {7.77e8, 9.99e11, 3.1e10, 2.7e11}},
    {"large_money_odd_cents", {777000000.01, 9.99e11, 3.1e10, 2.7e11}},
    {"unit_0_1_small", {0.1, 100, 20, 80}},
};

INSTANTIATE_TEST_SUITE_P(Chains, CheckMode, ::testing::ValuesIn(checked_cases),
                         [](const auto& test) { return std::string(test.param.name); });

// The same doubles, bit for bit, and the same counts.
void expect_same_bits(const RunOdds& one, const RunOdds& other) {
    ASSERT_EQ(one.finals.size(), other.finals.size());
    for (std::size_t i = 0; i < one.finals.size(); ++i) {
        EXPECT_EQ(one.finals[i].outcome, other.finals[i].outcome);
        EXPECT_EQ(std::memcmp(&one.finals[i].balance, &other.finals[i].balance, sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(&one.finals[i].probability, &other.finals[i].probability, sizeof(double)), 0) << i;
    }
    EXPECT_EQ(
        std::memcmp(one.outcome_probability.data(), other.outcome_probability.data(), sizeof(one.outcome_probability)),
        0);
    EXPECT_EQ(std::memcmp(&one.expected_bets, &other.expected_bets, sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(&one.expected_balance, &other.expected_balance, sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(&one.profit_sd, &other.profit_sd, sizeof(double)), 0);
    EXPECT_EQ(one.states, other.states);
    EXPECT_EQ(one.solved_states, other.solved_states);
}

TEST(PlanningSweep, TheResultIsTheSameBitForBitForAnyNumberOfWorkers) {
    for (const PlanningRules& rules : {PlanningRules{0.1, 1000, 100, 200}, PlanningRules{0.13, 300, 50, 150}}) {
        const RunOdds one = sweep(rules, 1);
        const RunOdds four = sweep(rules, 4);
        expect_same_bits(one, four);
        EXPECT_GT(four.bytes, one.bytes);  // four workers' tables: the chain is worth the threads
    }
}

// Each test with its kernel set chosen for the whole core: the sweep takes it.
class EveryKernelSetSweep : public vantorel::testing::EveryKernelSet {};

// The whole sweep on this set against the plain C++ kernels', on every chain
// of the agreement cases, on one worker and on four, and in the check mode.
TEST_P(EveryKernelSetSweep, TheResultIsTheScalarKernelsBitForBit) {
    for (const Case& c : agreement_cases) {
        RunOdds plain;
        {
            const vantorel::core::KernelSetForced scalar(vantorel::core::KernelSet::scalar);
            plain = sweep(c.rules);
        }
        ASSERT_EQ(GetParam(), vantorel::core::chosen_kernel_set());
        expect_same_bits(plain, sweep(c.rules));
    }
    for (const PlanningRules& rules : {PlanningRules{0.1, 1000, 100, 200}, PlanningRules{0.13, 300, 50, 150}}) {
        RunOdds plain;
        {
            const vantorel::core::KernelSetForced scalar(vantorel::core::KernelSet::scalar);
            plain = sweep(rules, 4);
        }
        expect_same_bits(plain, sweep(rules, 4));
    }
    for (const Case& c : checked_cases) {
        EXPECT_NO_THROW(sweep(c.rules, 1, true)) << c.name;
    }
}

// Levels of every length round the lanes' widths, cells of 0, below and above
// the reach floor, at every shift and feed: the chosen set's loops against the
// plain C++ ones, to the bit.
TEST_P(EveryKernelSetSweep, EveryLoopGivesThePlainLoopsBits) {
    namespace sweep = vantorel::core::sweep;
    const sweep::SweepKernels& plain = sweep::sweep_kernels(vantorel::core::KernelSet::scalar);
    const sweep::SweepKernels& chosen = sweep::sweep_kernels(vantorel::core::chosen_kernel_set());
    std::mt19937_64 random(20270105);
    std::uniform_int_distribution<int> kind(0, 5);
    std::uniform_real_distribution<double> visits(0.0, 3.0);
    const auto level_of = [&](std::size_t n) {
        std::vector<double> cells(n);
        for (double& cell : cells) {
            const int k = kind(random);
            cell = k == 0   ? 0.0
                   : k == 1 ? 0x1p-1000
                   : k == 2 ? std::numeric_limits<double>::denorm_min()
                            : visits(random);
        }
        return cells;
    };
    const auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
        // memcmp takes no null pointer, even for no bytes: an empty level has none.
        return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
    };
    const auto same_sums = [](sweep::LevelSums a, sweep::LevelSums b) {
        return std::memcmp(&a.visits, &b.visits, sizeof(double)) == 0 && a.reached == b.reached;
    };
    for (std::size_t n = 0; n <= 70; ++n) {
        const std::vector<double> in = level_of(n), start = level_of(n);
        std::vector<double> a = start, b = start;
        plain.losses_in(a.data(), in.data(), n);
        chosen.losses_in(b.data(), in.data(), n);
        EXPECT_TRUE(same(a, b)) << "losses_in " << n;
        a = b = start;
        plain.losses_out(a.data(), in.data(), n);
        chosen.losses_out(b.data(), in.data(), n);
        EXPECT_TRUE(same(a, b)) << "losses_out " << n;
        a = b = start;
        plain.wins_out(a.data(), in.data(), n);
        chosen.wins_out(b.data(), in.data(), n);
        EXPECT_TRUE(same(a, b)) << "wins_out " << n;
        EXPECT_TRUE(same_sums(plain.level_sums(in.data(), n), chosen.level_sums(in.data(), n))) << "level_sums " << n;
        for (std::size_t shift = 1; shift <= 9 && shift <= n; ++shift) {
            a = b = start;
            plain.wins_within(a.data(), n, shift);
            chosen.wins_within(b.data(), n, shift);
            EXPECT_TRUE(same(a, b)) << "wins_within " << n << " shift " << shift;
            for (std::size_t begin = 0; begin < n; begin += 3) {
                for (std::size_t fed : {std::size_t{1}, (n - begin + 1) / 2, n - begin}) {
                    a = b = start;
                    const sweep::LevelSums plain_sums = plain.fed_wins(a.data(), n, in.data(), begin, fed, shift);
                    const sweep::LevelSums chosen_sums = chosen.fed_wins(b.data(), n, in.data(), begin, fed, shift);
                    EXPECT_TRUE(same(a, b) && same_sums(plain_sums, chosen_sums))
                        << "fed_wins " << n << " shift " << shift << " begin " << begin << " fed " << fed;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PlanningSweep, EveryKernelSetSweep, ::testing::ValuesIn(vantorel::testing::kernel_sets_here()),
                         vantorel::testing::kernel_set_name);

TEST(PlanningSweep, RefusesWhatDoesNotFitWithTheFigures) {
    SweepOptions options;
    options.memory_limit = 1 << 16;
    try {
        vantorel::core::planning_odds({0.1, 1000, 100, 500}, options, never_stopped);
        FAIL() << "no error";
    } catch (const MemoryLimitExceeded& e) {
        EXPECT_EQ(e.limit_bytes(), std::size_t{1} << 16);
        EXPECT_GT(e.needed_bytes(), e.limit_bytes());
        const std::string text = e.what();
        // Below a megabyte the figures are bytes: a limit of 64 KiB is not "1 MB", nor a need of 0.4 MB "0 MB".
        EXPECT_NE(text.find("memory limit 65536 bytes;"), std::string::npos) << text;
        EXPECT_NE(text.find("needs " + std::to_string(e.needed_bytes()) + " bytes of working memory"),
                  std::string::npos)
            << text;
    }
    // Four workers do not fit where one does: the sweep uses fewer, with the same answer.
    options.memory_limit = std::size_t{64} << 20;
    options.workers = 1;
    const RunOdds one = vantorel::core::planning_odds({0.1, 1000, 100, 200}, options, never_stopped);
    options.memory_limit = one.bytes;
    options.workers = 4;
    const RunOdds squeezed = vantorel::core::planning_odds({0.1, 1000, 100, 200}, options, never_stopped);
    EXPECT_LE(squeezed.bytes, one.bytes);
    EXPECT_EQ(squeezed.expected_bets, one.expected_bets);

    // The state budget is met at the same mark, with the same count, whichever thread gets there first.
    std::uint64_t refused_at[2] = {0, 0};
    for (unsigned workers : {1u, 4u}) {
        options = SweepOptions{};
        options.state_budget = 50000;
        options.workers = workers;
        try {
            vantorel::core::planning_odds({0.1, 100, 20, 80}, options, never_stopped);
            FAIL() << "no error";
        } catch (const StateBudgetExceeded& e) {
            EXPECT_EQ(e.budget(), 50000u);
            EXPECT_GT(e.states(), 50000u);
            EXPECT_NE(std::string(e.what()).find("budget 50000"), std::string::npos) << e.what();
            refused_at[workers == 1 ? 0 : 1] = e.states();
        }
    }
    EXPECT_EQ(refused_at[0], refused_at[1]);
}

TEST(PlanningSweep, RefusesWhatNoRunCanPlay) {
    // 13 * 0.0003 rounds to a base stake of 0, which would never end a run.
    EXPECT_THROW(sweep({0.0003, 100, 20, 80}), std::invalid_argument);
    EXPECT_THROW(sweep({0, 100, 20, 80}), std::invalid_argument);
    EXPECT_THROW(sweep({1, NAN, 20, 80}), std::invalid_argument);
    EXPECT_THROW(sweep({1, 100, INFINITY, 80}), std::invalid_argument);
    EXPECT_THROW(sweep({1, 2e12, 2e12, 80}), std::invalid_argument);  // a goal line beyond exact cents
}

TEST(PlanningSweep, AStopFlagSetBeforehandStopsEveryWorker) {
    const std::atomic<bool> stopped{true};
    for (unsigned workers : {1u, 4u}) {
        SweepOptions options;
        options.workers = workers;
        EXPECT_THROW(vantorel::core::planning_odds({0.1, 1000, 100, 200}, options, stopped),
                     vantorel::core::SolveStopped);
    }
}

}  // namespace
