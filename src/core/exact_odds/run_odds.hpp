// What the exact odds of one run are made of: the distribution of the run's
// final state (outcome and balance), the expected counts, and the size of the
// chain that gave them.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vantorel::core {

// Outcome codes. Live run: "Won", "Lost", "Tied", "Table Limit"; simulated
// run: "yes", "no", None.
enum LiveOutcome : int { live_won = 0, live_lost = 1, live_tied = 2, live_table_limit = 3 };
enum PlanningOutcome : int { planning_yes = 0, planning_no = 1, planning_none = 2 };

struct FinalState {
    int outcome;
    double balance;
    double probability;
};

struct RunOdds {
    std::vector<FinalState> finals;  // by balance, then outcome
    std::array<double, 4> outcome_probability{};
    double expected_bets = 0.0;        // spins with a stake
    double expected_fresh_bets = 0.0;  // live run: progressions begun (each may wait for misses first)
    bool bets_at_all = false;          // the start passes the stop rules: the first bet is placed
    double initial_balance = 0.0;      // as the run rounds it
    double expected_balance = 0.0;
    double profit_sd = 0.0;
    std::uint64_t states = 0;         // states between spins the run can pass through
    std::uint64_t solved_states = 0;  // states of the chain that was solved
    std::size_t bytes = 0;            // working memory of the solution, at its largest
};

// The final states met while exploring, each with its accumulated probability.
class FinalTable {
public:
    std::uint32_t index(int outcome, double balance) {
        std::uint64_t bits;
        std::memcpy(&bits, &balance, sizeof bits);
        const auto [at, added] = index_.try_emplace(Key{bits, outcome}, static_cast<std::uint32_t>(states_.size()));
        if (added) states_.push_back({outcome, balance, 0.0});
        return at->second;
    }
    void add(std::uint32_t index, double probability) { states_[index].probability += probability; }
    std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(states_.size()); }
    const FinalState& operator[](std::uint32_t i) const { return states_[i]; }

    // Fills the distribution, the outcome probabilities and the moments.
    void finish(RunOdds& odds) const;

private:
    struct Key {
        std::uint64_t bits;
        int outcome;
        bool operator==(const Key& other) const noexcept { return bits == other.bits && outcome == other.outcome; }
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const noexcept {
            return static_cast<std::size_t>(k.bits * 0x9E3779B97F4A7C15ull) ^ static_cast<std::size_t>(k.outcome);
        }
    };
    std::unordered_map<Key, std::uint32_t, KeyHash> index_;
    std::vector<FinalState> states_;
};

}  // namespace vantorel::core
