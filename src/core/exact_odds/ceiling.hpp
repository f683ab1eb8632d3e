// The best chance that any staking plan of single bets has of reaching a goal
// before a loss limit at a single-zero wheel: value iteration on the grid of
// whole chips above the floor.
//
// A point n is the balance above the floor in whole chips; from n a plan
// stakes s chips (1 <= s <= n, and at most the stake cap) on one bet that pays
// r to 1 with w numbers of 37, and moves to min(n + r*s, target) with chance
// w/37, else to n - s. Point 0 has no stake and has failed; the target has
// won. Every bet loses 1/37 of the stake on average, so the chance is at most
// start / target (the fair-game bound).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace vantorel::core {

struct CeilingBet {
    const char* name;
    std::int64_t payout;  // to 1
    int numbers;          // winning numbers of the 37
};

inline constexpr std::array<CeilingBet, 7> ceiling_bets{{
    {"straight", 35, 1},
    {"split", 17, 2},
    {"street", 11, 3},
    {"corner", 8, 4},
    {"six line", 5, 6},
    {"dozen or column", 2, 12},
    {"even money", 1, 18},
}};
inline constexpr int even_money_bet = 6;

struct CeilingGrid {
    std::int64_t start;      // the balance above the floor at the start, in whole chips
    std::int64_t target;     // the balance above the floor that reaches the goal, in chips (>= 1)
    std::int64_t stake_cap;  // the largest stake in chips (anything >= target: no cap)
};

enum class CeilingBets { all, even_money_only };

struct CeilingMove {
    int bet = -1;            // index into ceiling_bets; -1: no stake is possible
    std::int64_t stake = 0;  // in chips
};

struct CeilingSolution {
    std::vector<double> value;         // best chance at each point 0..target
    std::vector<CeilingMove> policy;   // a move at each point that is greedy for `value`
    std::vector<double> policy_value;  // the chance of that policy itself, evaluated alone
    double residual = 0.0;             // max over points of |Bellman update of value - value|
    double policy_residual = 0.0;      // the same for policy_value under the policy's own update
    int improvements = 0;              // sweeps over every move
};

// Bellman residual the solve goes down to.
inline constexpr double ceiling_tolerance = 1e-13;
// Largest target solved: the work grows with its square.
inline constexpr std::int64_t ceiling_largest_target = 1'000'000;

// Throws std::invalid_argument for a target below 1 or above
// ceiling_largest_target, a start outside 0 .. target - 1 or a negative cap;
// SolveStopped when `stop` is set.
CeilingSolution solve_ceiling(const CeilingGrid& grid, CeilingBets bets, const std::atomic<bool>& stop);

}  // namespace vantorel::core
