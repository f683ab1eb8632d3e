// Policy iteration from below. An improvement sweep gives each point its best
// move for the current values, in place from the bottom up (each point sees
// the moves already improved below it, which takes far fewer sweeps than
// updating every point from the same values); sweeps of that plan alone then
// carry its values up the grid. When a sweep moves no value by the tolerance,
// one sweep over the same values measures the Bellman residual of the values
// given. From 0 everywhere but the target, every vector is a lower bound that
// the sweeps raise: each chance given is one a plan attains (to the residual).
#include "core/exact_odds/ceiling.hpp"

#include "core/exact_odds/solve_stop.hpp"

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
// Sweeps of one plan between two improvements, and in its final evaluation.
constexpr int most_policy_sweeps = 1'000;
constexpr int most_final_sweeps = 1'000'000;
// Stakes looked at together against the bound.
constexpr std::int64_t stake_block = 8;

class Solver {
public:
    Solver(const CeilingGrid& grid, std::vector<BetOdds> bets, const std::atomic<bool>& stop)
        : target_(grid.target), cap_(std::min(grid.stake_cap, grid.target)), stop_(stop), bets_(std::move(bets)) {}

    CeilingSolution solve() const {
        const auto points = static_cast<std::size_t>(target_) + 1;
        CeilingSolution solution;
        std::vector<double> v(points, 0.0);
        v.back() = 1.0;
        std::vector<double> envelope = v, measured = v;
        // Bold play at even money (within the cap) to begin with: a good plan
        // whose chain ends in few spins, so that its values come in few sweeps.
        solution.policy.assign(points, CeilingMove{});
        if (cap_ > 0) {
            for (std::int64_t n = 1; n < target_; ++n) {
                solution.policy[static_cast<std::size_t>(n)] = {even_money_bet, std::min({n, target_ - n, cap_})};
            }
        }
        evaluate(v, solution.policy, most_policy_sweeps, 1e-16);
        for (;;) {
            running_maximum(v, envelope);
            double change = 0.0, slack = 0.0;
            for (std::int64_t n = 1; n < target_; ++n) {
                if ((n & 63) == 0) throw_if_stopped(stop_);
                const auto i = static_cast<std::size_t>(n);
                const double updated = best_move(v, envelope, slack, n, solution.policy[i]);
                change = std::max(change, std::fabs(updated - v[i]));
                slack = std::max(slack, updated - v[i]);
                v[i] = updated;
            }
            ++solution.improvements;
            if (change < ceiling_tolerance || solution.improvements >= most_improvements) {
                running_maximum(v, envelope);
                double residual = 0.0;
                for (std::int64_t n = 1; n < target_; ++n) {
                    if ((n & 63) == 0) throw_if_stopped(stop_);
                    const auto i = static_cast<std::size_t>(n);
                    measured[i] = best_move(v, envelope, 0.0, n, solution.policy[i]);
                    residual = std::max(residual, std::fabs(measured[i] - v[i]));
                }
                ++solution.improvements;
                solution.residual = residual;
                if (residual < ceiling_tolerance || solution.improvements >= most_improvements) break;
                v.swap(measured);
            }
            evaluate(v, solution.policy, most_policy_sweeps, 1e-16);
        }
        // v is the vector whose residual was measured, and the policy is greedy for it.
        std::vector<double> w = v;
        evaluate(w, solution.policy, most_final_sweeps, 1e-17);
        solution.policy_residual = policy_residual(w, solution.policy);
        solution.value = std::move(v);
        solution.policy_value = std::move(w);
        return solution;
    }

private:
    // The best chance at interior point n over every move, for the values v,
    // and a move that gives it: `move` comes in as the current move and stays
    // unless another is strictly better. `envelope` plus `slack` bounds v from
    // above and does not fall from one point to the next (a running maximum of
    // v taken before v rose by at most `slack` anywhere): a block of stakes
    // whose win point and loss point bound it below the best so far cannot
    // hold a better move, and is passed over. The margin's 1e-15 covers the
    // rounding of the bound against that of the chances (all at most 1).
    double best_move(const std::vector<double>& v, const std::vector<double>& envelope, double slack, std::int64_t n,
                     CeilingMove& move) const {
        const double margin = slack + 1e-15;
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
                if (p * bound[n + r * high] + q * bound[n - low] + margin <= best) continue;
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

    // One Gauss-Seidel sweep of the plan alone; returns the largest change.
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

    // Sweeps of the plan alone until one changes no value by `enough` or more.
    void evaluate(std::vector<double>& v, const std::vector<CeilingMove>& policy, int sweeps, double enough) const {
        for (int k = 0; k < sweeps; ++k) {
            if ((k & 15) == 0) throw_if_stopped(stop_);
            if (policy_sweep(v, policy) < enough) return;
        }
    }

    double policy_residual(const std::vector<double>& v, const std::vector<CeilingMove>& policy) const {
        double residual = 0.0;
        for (std::int64_t n = 1; n < target_; ++n) {
            const auto i = static_cast<std::size_t>(n);
            residual = std::max(residual, std::fabs(policy_chance(v, n, policy[i]) - v[i]));
        }
        return residual;
    }

    static void running_maximum(const std::vector<double>& v, std::vector<double>& envelope) {
        std::partial_sum(v.begin(), v.end(), envelope.begin(), [](double a, double b) { return std::max(a, b); });
    }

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
    return Solver(grid, std::move(odds), stop).solve();
}

}  // namespace vantorel::core
