// The best plan of single bets on the chip grid: against every stationary plan
// of a small grid solved by elimination, the Bellman residual recomputed over
// every stake, the fair-game bound, and the stop flag.
#include "core/exact_odds/ceiling.hpp"
#include "core/exact_odds/solve_stop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using vantorel::core::ceiling_bets;
using vantorel::core::CeilingBets;
using vantorel::core::CeilingGrid;
using vantorel::core::CeilingMove;
using vantorel::core::solve_ceiling;

// Checks solve_ceiling against answers reached without it. On tiny grids the test steps through
// every plan, gets its chances from a linear system and keeps the best for each point. On larger
// grids it puts the returned values back into the equation for one bet and measures the error
// left. Values and plans are indexed by point, with 0 as ruin and the target as success. This flag
// stays false, so a solve given it is not asked to stop.
const std::atomic<bool> never_stopped{false};

// The bet must be a real index: the -1 that marks a point without a move would read outside the
// table.
double win_chance(int bet) { return ceiling_bets[static_cast<std::size_t>(bet)].numbers / 37.0; }

// The chances of one stationary plan on points 1 .. target-1, by Gaussian elimination.
std::vector<double> plan_chances(std::int64_t target, const std::vector<CeilingMove>& plan) {
    const auto size = static_cast<std::size_t>(target - 1);
    // Row and column n - 1 stand for point n, and the extra last column is the right-hand side. A
    // row says x(n) - p x(up) - (1 - p) x(down) = 0.
    std::vector<std::vector<double>> a(size, std::vector<double>(size + 1, 0.0));
    for (std::int64_t n = 1; n < target; ++n) {
        auto& row = a[static_cast<std::size_t>(n - 1)];
        const CeilingMove& move = plan[static_cast<std::size_t>(n)];
        const double p = win_chance(move.bet);
        // A win past the target counts as the target: at point 4 of 8, a stake of 3 at payout 2
        // gives 10, cut to 8, while a loss leaves 1.
        const std::int64_t up =
            std::min(n + ceiling_bets[static_cast<std::size_t>(move.bet)].payout * move.stake, target);
        const std::int64_t down = n - move.stake;
        row[static_cast<std::size_t>(n - 1)] += 1.0;
        // The chance at the target is known to be 1, so p moves to the right-hand side. Ruin has
        // chance 0 and adds no term.
        if (up == target)
            row[size] += p;
        else
            row[static_cast<std::size_t>(up - 1)] -= p;
        if (down > 0) row[static_cast<std::size_t>(down - 1)] -= 1.0 - p;
    }
    for (std::size_t c = 0; c < size; ++c) {
        std::size_t pivot = c;
        for (std::size_t r = c + 1; r < size; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        std::swap(a[c], a[pivot]);
        // Clears the column above the pivot as well as below it, so each row ends with one unknown
        // and needs no back substitution.
        for (std::size_t r = 0; r < size; ++r) {
            if (r == c || a[r][c] == 0.0) continue;
            const double f = a[r][c] / a[c][c];
            for (std::size_t k = c; k <= size; ++k) a[r][k] -= f * a[c][k];
        }
    }
    std::vector<double> chances(static_cast<std::size_t>(target) + 1, 0.0);
    chances.back() = 1.0;
    for (std::size_t i = 0; i < size; ++i) chances[i + 1] = a[i][size] / a[i][i];
    return chances;
}

struct SmallGrid {
    std::int64_t target;
    std::int64_t cap;
};

class EveryPlan : public ::testing::TestWithParam<SmallGrid> {};

// Each point's best chance over every stationary plan (one of them is optimal
// at every point at once), every stake from 1 to the point and the cap.
TEST_P(EveryPlan, TheSolveFindsTheBestChanceOfEveryPoint) {
    const auto [target, cap] = GetParam();
    std::vector<std::vector<CeilingMove>> choices(static_cast<std::size_t>(target));
    for (std::int64_t n = 1; n < target; ++n)
        for (int bet = 0; bet < static_cast<int>(ceiling_bets.size()); ++bet)
            for (std::int64_t s = 1; s <= std::min(n, cap); ++s)
                choices[static_cast<std::size_t>(n)].push_back({bet, s});
    std::vector<double> best(static_cast<std::size_t>(target) + 1, 0.0);
    std::vector<std::size_t> pick(static_cast<std::size_t>(target), 0);
    std::vector<CeilingMove> plan(static_cast<std::size_t>(target) + 1);
    for (;;) {
        for (std::int64_t n = 1; n < target; ++n)
            plan[static_cast<std::size_t>(n)] = choices[static_cast<std::size_t>(n)][pick[static_cast<std::size_t>(n)]];
        const auto chances = plan_chances(target, plan);
        for (std::size_t n = 0; n < best.size(); ++n) best[n] = std::max(best[n], chances[n]);
        std::int64_t n = 1;
        // Works like an odometer: point 1 moves to its next choice, and a point that runs out goes
        // back to 0 and carries to the next. Once the carry reaches the target, every plan has
        // been tried.
        while (n < target && ++pick[static_cast<std::size_t>(n)] == choices[static_cast<std::size_t>(n)].size())
            pick[static_cast<std::size_t>(n++)] = 0;
        if (n == target) break;
    }
    const auto solution = solve_ceiling(CeilingGrid{1, target, cap}, CeilingBets::all, never_stopped);
    for (std::int64_t n = 1; n < target; ++n) {
        EXPECT_NEAR(solution.value[static_cast<std::size_t>(n)], best[static_cast<std::size_t>(n)], 1e-12)
            << "point " << n;
        // The move given reaches the best chance: its plan, evaluated alone, is optimal.
        EXPECT_NEAR(plan_chances(target, solution.policy)[static_cast<std::size_t>(n)],
                    best[static_cast<std::size_t>(n)], 1e-12);
    }
}

// The number of plans is the product of the choices per point, so grids must stay tiny: with b
// bets, target 5 and cap 5 give 24 b^4 plans, target 8 and cap 1 give b^7.
INSTANTIATE_TEST_SUITE_P(SmallGrids, EveryPlan, ::testing::Values(SmallGrid{5, 5}, SmallGrid{6, 2}, SmallGrid{8, 1}));

struct Grid {
    std::int64_t start, target, cap;
    CeilingBets bets;
};

class LargerGrid : public ::testing::TestWithParam<Grid> {};

// The residual of the values given, recomputed here over every stake with no
// shortcut, is below 1e-12, and the plan's own chances agree with the values.
// No plan beats the fair game, and more money never has a smaller chance.
TEST_P(LargerGrid, ValuesAreAFixedPointOfTheBestMoveBelowTheFairBound) {
    const Grid grid = GetParam();
    const auto solution = solve_ceiling(CeilingGrid{grid.start, grid.target, grid.cap}, grid.bets, never_stopped);
    const auto& v = solution.value;
    double residual = 0.0;
    for (std::int64_t n = 1; n < grid.target; ++n) {
        double best = 0.0;
        for (int bet = 0; bet < static_cast<int>(ceiling_bets.size()); ++bet) {
            // A bet the solve was not allowed to use could beat its values and show up as a false
            // residual.
            if (grid.bets == CeilingBets::even_money_only && bet != vantorel::core::even_money_bet) continue;
            const double p = win_chance(bet);
            for (std::int64_t s = 1; s <= std::min(n, grid.cap); ++s) {
                const std::int64_t up =
                    std::min(n + ceiling_bets[static_cast<std::size_t>(bet)].payout * s, grid.target);
                best =
                    std::max(best, p * v[static_cast<std::size_t>(up)] + (1 - p) * v[static_cast<std::size_t>(n - s)]);
            }
        }
        residual = std::max(residual, std::fabs(best - v[static_cast<std::size_t>(n)]));
        // At fair odds the average money stays the same, so the chance of reaching the target is
        // at most n / target: 500 of 600 gives 0.8333.
        EXPECT_LE(v[static_cast<std::size_t>(n)], static_cast<double>(n) / static_cast<double>(grid.target) + 1e-12);
        EXPECT_GE(v[static_cast<std::size_t>(n)], v[static_cast<std::size_t>(n - 1)]);
        EXPECT_NEAR(solution.policy_value[static_cast<std::size_t>(n)], v[static_cast<std::size_t>(n)], 1e-12);
    }
    EXPECT_LT(residual, 1e-12);
    EXPECT_LT(solution.residual, 1e-12);
    EXPECT_LT(solution.policy_residual, 1e-12);
    // Values of zero throughout, the target included, would pass all the checks above.
    EXPECT_GT(v[static_cast<std::size_t>(grid.start)], 0.0);
}

// A cap equal to the target never binds, since a point below the target cannot stake that much;
// the caps of 40 and 7 do.
INSTANTIATE_TEST_SUITE_P(Grids, LargerGrid,
                         ::testing::Values(Grid{500, 600, 600, CeilingBets::all}, Grid{500, 600, 40, CeilingBets::all},
                                           Grid{300, 1000, 1000, CeilingBets::all}, Grid{77, 300, 7, CeilingBets::all},
                                           Grid{500, 600, 600, CeilingBets::even_money_only},
                                           Grid{500, 600, 40, CeilingBets::even_money_only}));

TEST(Ceiling, NoStakeAllowedFailsEverywhereButTheTarget) {
    // With a cap of 0 no point has a move, which the plan shows as bet -1.
    const auto solution = solve_ceiling(CeilingGrid{3, 10, 0}, CeilingBets::all, never_stopped);
    for (std::int64_t n = 0; n < 10; ++n) {
        EXPECT_EQ(solution.value[static_cast<std::size_t>(n)], 0.0);
        EXPECT_EQ(solution.policy[static_cast<std::size_t>(n)].bet, -1);
    }
}

TEST(Ceiling, RefusesGridsItCannotSolveAndStopsWhenAsked) {
    // In order: target 0, start at the target, negative start, negative cap, target one above the
    // largest. A cap of 0 is not among them, as the test before this one solves such a grid.
    for (const CeilingGrid grid :
         {CeilingGrid{0, 0, 1}, CeilingGrid{5, 5, 1}, CeilingGrid{-1, 5, 1}, CeilingGrid{1, 5, -1},
          CeilingGrid{1, vantorel::core::ceiling_largest_target + 1, 1}}) {
        EXPECT_THROW(solve_ceiling(grid, CeilingBets::all, never_stopped), std::invalid_argument);
    }
    // Set before the call and used with a start below the target and a positive cap, so that the
    // flag is what ends the solve.
    const std::atomic<bool> stopped{true};
    EXPECT_THROW(solve_ceiling(CeilingGrid{500, 1000, 1000}, CeilingBets::all, stopped), vantorel::core::SolveStopped);
}

}  // namespace
