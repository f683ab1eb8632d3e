// Modified policy iteration from below: a sweep over every move gives the
// Bellman update and a greedy policy, then cheap sweeps of that policy alone
// carry the values up the grid, until the update moves no value by more than
// the tolerance. Starting from 0 everywhere but the target, every vector is a
// lower bound that the update raises, so each chance given is one that a plan
// attains (to the residual) and never more than the best.
#include "core/odds_ceiling.hpp"

#include "core/odds_stop.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>

namespace vantorel::core {
namespace {

struct BetOdds {
    int index;
    std::int64_t payout;
    double win;
    double lose;
};

// Improvement sweeps before the solve gives up and reports its residual as it is.
constexpr int most_improvements = 10'000;
// Sweeps of one policy between two improvements, and in its final evaluation.
constexpr int most_policy_sweeps = 1'000;
constexpr int most_final_sweeps = 1'000'000;
// Grids from this many chips start from the plan of a grid half as fine, solved to this residual.
constexpr std::int64_t coarse_grid_from = 256;
constexpr double coarse_tolerance = 1e-9;
// Stakes looked at together against the bound.
constexpr std::int64_t stake_block = 8;

class Solver {
public:
    Solver(const CeilingGrid& grid, std::vector<BetOdds> bets, const std::atomic<bool>& stop)
        : target_(grid.target), cap_(std::min(grid.stake_cap, grid.target)), stop_(stop), bets_(std::move(bets)) {}

    // The best chance at interior point n over every move, for the values v,
    // and a move that gives it: `move` comes in as the current move and stays
    // unless another is strictly better. `envelope` is the running maximum of
    // v: a block of stakes whose win and loss points are both bounded by it
    // below the best so far cannot hold a better move, and is passed over.
    // Rounding is monotone, so the bound holds for the computed chances too.
    double best_move(const std::vector<double>& v, const std::vector<double>& envelope, std::int64_t n,
                     CeilingMove& move) const {
        double best = policy_chance(v, n, move);
        const double* values = v.data();
        const double* bound = envelope.data();
        for (const auto& bet : bets_) {
            const std::int64_t r = bet.payout;
            // A stake whose win passes the target is no better than the least that reaches it.
            const std::int64_t top = std::min({n, cap_, (target_ - n + r - 1) / r});
            const std::int64_t inside = std::min(top, (target_ - n) / r);
            const double p = bet.win, q = bet.lose;
            for (std::int64_t low = 1; low <= inside; low += stake_block) {
                const std::int64_t high = std::min(low + stake_block - 1, inside);
                if (p * bound[n + r * high] + q * bound[n - low] <= best) continue;
                for (std::int64_t s = low; s <= high; ++s) {
                    const double chance = p * values[n + r * s] + q * values[n - s];
                    if (chance > best) {
                        best = chance;
                        move = {bet.index, s};
                    }
                }
            }
            if (top > inside) {
                const double chance = p + q * values[n - top];
                if (chance > best) {
                    best = chance;
                    move = {bet.index, top};
                }
            }
        }
        return best;
    }

    double policy_chance(const std::vector<double>& v, std::int64_t n, const CeilingMove& move) const {
        if (move.bet < 0) return 0.0;
        const auto& bet = ceiling_bets[static_cast<std::size_t>(move.bet)];
        const double p = bet.numbers / 37.0, q = (37 - bet.numbers) / 37.0;
        const std::int64_t up = std::min(n + bet.payout * move.stake, target_);
        return p * v[static_cast<std::size_t>(up)] + q * v[static_cast<std::size_t>(n - move.stake)];
    }

    // One Gauss-Seidel sweep of the policy; returns the largest change.
    double policy_sweep(std::vector<double>& v, const std::vector<CeilingMove>& policy) const {
        double change = 0.0;
        for (std::int64_t n = target_ - 1; n >= 1; --n) {
            const auto i = static_cast<std::size_t>(n);
            const double updated = policy_chance(v, n, policy[i]);
            change = std::max(change, std::fabs(updated - v[i]));
            v[i] = updated;
        }
        return change;
    }

    double policy_residual(const std::vector<double>& v, const std::vector<CeilingMove>& policy) const {
        double residual = 0.0;
        for (std::int64_t n = 1; n < target_; ++n) {
            const auto i = static_cast<std::size_t>(n);
            residual = std::max(residual, std::fabs(policy_chance(v, n, policy[i]) - v[i]));
        }
        return residual;
    }

    // Solves to `tolerance`; the policy's own evaluation is left out for a coarse grid's guess.
    CeilingSolution solve(double tolerance, bool evaluate_policy) const {
        const auto points = static_cast<std::size_t>(target_) + 1;
        CeilingSolution solution;
        std::vector<double> v(points, 0.0);
        v.back() = 1.0;
        std::vector<double> next = v, envelope = v;
        solution.policy = first_policy();
        for (int k = 0; k < most_policy_sweeps; ++k) {
            throw_if_stopped(stop_);
            if (policy_sweep(v, solution.policy) < 1e-16) break;
        }
        for (;;) {
            double residual = 0.0;
            std::partial_sum(v.begin(), v.end(), envelope.begin(), [](double a, double b) { return std::max(a, b); });
            for (std::int64_t n = 1; n < target_; ++n) {
                if ((n & 63) == 0) throw_if_stopped(stop_);
                const auto i = static_cast<std::size_t>(n);
                next[i] = best_move(v, envelope, n, solution.policy[i]);
                residual = std::max(residual, std::fabs(next[i] - v[i]));
            }
            ++solution.improvements;

            solution.residual = residual;
            if (residual < tolerance || solution.improvements >= most_improvements) break;
            v.swap(next);
            for (int k = 0; k < most_policy_sweeps; ++k) {
                throw_if_stopped(stop_);
                if (policy_sweep(v, solution.policy) < 1e-16) break;
            }
        }
        // v is the vector whose residual was measured, and the policy is greedy for it.
        if (evaluate_policy) {
            std::vector<double> w = v;
            for (int k = 0; k < most_final_sweeps; ++k) {
                if ((k & 15) == 0) throw_if_stopped(stop_);
                if (policy_sweep(w, solution.policy) <= 1e-17) break;
            }
            solution.policy_residual = policy_residual(w, solution.policy);
            solution.policy_value = std::move(w);
        }
        solution.value = std::move(v);
        return solution;
    }

    // The plan the iteration starts from. On a large grid: the best plan of
    // the grid of chips twice as large, stakes doubled (its values are close,
    // so few sweeps over every move remain); else bold play at even money.
    std::vector<CeilingMove> first_policy() const {
        const auto points = static_cast<std::size_t>(target_) + 1;
        std::vector<CeilingMove> policy(points, CeilingMove{});
        if (cap_ == 0) return policy;
        for (std::int64_t n = 1; n < target_; ++n) {
            policy[static_cast<std::size_t>(n)] = {even_money_bet, std::min({n, target_ - n, cap_})};
        }
        if (target_ < coarse_grid_from || cap_ < 2) return policy;
        const Solver coarse(CeilingGrid{0, (target_ + 1) / 2, cap_ / 2}, bets_, stop_);
        const auto guess = coarse.solve(coarse_tolerance, false).policy;
        for (std::int64_t n = 2; n < target_; ++n) {
            const CeilingMove& move = guess[static_cast<std::size_t>(n / 2)];
            if (move.bet >= 0) policy[static_cast<std::size_t>(n)] = {move.bet, std::min(2 * move.stake, n)};
        }
        return policy;
    }

private:
    std::int64_t target_;
    std::int64_t cap_;
    const std::atomic<bool>& stop_;
    std::vector<BetOdds> bets_;
};

}  // namespace

CeilingSolution solve_ceiling(const CeilingGrid& grid, CeilingBets bets, const std::atomic<bool>& stop) {
    if (grid.target < 1 || grid.target > ceiling_largest_target) {
        throw std::invalid_argument("the grid's target must be from 1 to " + std::to_string(ceiling_largest_target) +
                                    " chips, not " + std::to_string(grid.target));
    }
    if (grid.start < 0 || grid.start >= grid.target) {
        throw std::invalid_argument("the start must be from 0 chips above the floor to below the target");
    }
    if (grid.stake_cap < 0) throw std::invalid_argument("the stake cap must be at least 0 chips");
    std::vector<BetOdds> odds;
    for (int i = 0; i < static_cast<int>(ceiling_bets.size()); ++i) {
        if (bets == CeilingBets::even_money_only && i != even_money_bet) continue;
        const auto& bet = ceiling_bets[static_cast<std::size_t>(i)];
        odds.push_back({i, bet.payout, bet.numbers / 37.0, (37 - bet.numbers) / 37.0});
    }
    return Solver(grid, std::move(odds), stop).solve(ceiling_tolerance, true);
}

}  // namespace vantorel::core
