// The live run's own arithmetic between two results: its stake ladder, its
// stop rules and its outcome, on doubles as the run computes them (every
// round(x, 2) by round_to_cents). Shared by the solve of its odds and that
// of its profile, so that both walk the very same states.
#pragma once

#include "core/exact_odds/live_odds.hpp"
#include "core/exact_odds/run_odds.hpp"
#include "core/rounding/cent_rounding.hpp"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace vantorel::core {

// The stake after k losses in a row: bet_amount = round(2 ** k * splits_nb * base_unit, 2),
// with what the run derives from it.
struct LiveStake {
    double bet;        // bet_amount
    double per_split;  // round(bet_amount / splits_nb, 2), tested against the split limit
    double booked;     // round(bet_amount, 2)
    double payout;     // round(18 * bet_amount / splits_nb, 2)
};

class LiveRun {
public:
    explicit LiveRun(const LiveRules& rules)
        : rules_(rules),
          initial_(round_to_cents(rules.initial_balance)),
          floor_(initial_ - round_to_cents(rules.max_loss)),
          line_(initial_ + round_to_cents(rules.goal)) {
        for (int number = 0; number < 37; ++number) {
            const std::uint32_t held = rules.holders[static_cast<std::size_t>(number)];
            if (held == 0) {
                ++misses_;
            } else {
                if (held >= pays_.size()) pays_.resize(held + 1, 0);
                ++pays_[held];
            }
        }
    }

    double initial() const noexcept { return initial_; }
    std::uint32_t misses() const noexcept { return misses_; }
    // Wheel numbers held by exactly `held` splits, by `held`.
    const std::vector<std::uint32_t>& pays() const noexcept { return pays_; }

    const LiveStake& stake(std::uint32_t losses) {
        while (stakes_.size() <= losses) {
            // 2 ** k * splits_nb is an exact int; as a double it is exact too.
            const double bet = round_to_cents(
                std::ldexp(static_cast<double>(rules_.splits), static_cast<int>(stakes_.size())) * rules_.base_unit);
            const double n = static_cast<double>(rules_.splits);
            stakes_.push_back({bet, round_to_cents(bet / n), round_to_cents(bet), round_to_cents(18.0 * bet / n)});
        }
        return stakes_[losses];
    }

    // The three stop rules of the betting cycle, in the run's order.
    bool goes_on(double balance, std::uint32_t losses) {
        const LiveStake& s = stake(losses);
        return balance - s.bet >= floor_ && balance < line_ && s.per_split <= rules_.split_limit;
    }

    int outcome(double balance, std::uint32_t losses) {
        const LiveStake& s = stake(losses);
        if (balance >= line_) return live_won;
        if (balance - s.bet < floor_ && balance != initial_) return live_lost;
        if (balance == initial_) return live_tied;
        return live_table_limit;
    }

private:
    const LiveRules& rules_;
    double initial_;
    double floor_;
    double line_;
    std::uint32_t misses_ = 0;
    std::vector<std::uint32_t> pays_;
    std::vector<LiveStake> stakes_;
};

inline void check_live_rules(const LiveRules& rules) {
    if (rules.splits == 0) throw std::invalid_argument("the split list is empty");
    for (double v : {rules.base_unit, rules.initial_balance, rules.goal, rules.max_loss}) {
        if (!std::isfinite(v)) throw std::invalid_argument("money values must be finite numbers");
    }
    if (!(rules.base_unit > 0.0)) {
        throw std::invalid_argument("the base unit must be above 0 (a stake of 0 would never end the run)");
    }
    if (std::isnan(rules.split_limit)) throw std::invalid_argument("the split limit must be a number");
}

}  // namespace vantorel::core
