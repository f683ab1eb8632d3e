// The summary of a run's final-state distribution.
#include "core/exact_odds/run_odds.hpp"

#include "core/exact_odds/compensated_sum.hpp"

#include <algorithm>
#include <cmath>

namespace vantorel::core {

void FinalTable::finish(RunOdds& odds) const {
    odds.finals.clear();
    for (const FinalState& s : states_) {
        if (s.probability > 0.0) odds.finals.push_back({s.outcome, s.balance, std::min(s.probability, 1.0)});
    }
    std::sort(odds.finals.begin(), odds.finals.end(), [](const FinalState& a, const FinalState& b) {
        return a.balance != b.balance ? a.balance < b.balance : a.outcome < b.outcome;
    });
    // An outcome may hold thousands of final balances.
    std::array<CompensatedSum, 4> outcome_sums;
    double mean_profit = 0.0;
    for (const FinalState& s : odds.finals) {
        outcome_sums[static_cast<std::size_t>(s.outcome)].add(s.probability);
        mean_profit += s.probability * (s.balance - odds.initial_balance);
    }
    // Within a few roundings of the exact sums, which may still land one above 1 for a sure outcome.
    for (std::size_t i = 0; i < outcome_sums.size(); ++i) {
        odds.outcome_probability[i] = std::min(outcome_sums[i].value(), 1.0);
    }
    double variance = 0.0;
    for (const FinalState& s : odds.finals) {
        const double deviation = s.balance - odds.initial_balance - mean_profit;
        variance += s.probability * deviation * deviation;
    }
    odds.expected_balance = odds.initial_balance + mean_profit;
    odds.profit_sd = std::sqrt(variance);
}

}  // namespace vantorel::core
