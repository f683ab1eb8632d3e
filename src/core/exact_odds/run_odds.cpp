// The summary of a run's final-state distribution.
#include "core/exact_odds/run_odds.hpp"

#include <algorithm>
#include <cmath>

namespace vantorel::core {

// Keeps the final states of positive probability, sorts them, and sums over that sorted list, so
// the order in which states were met does not sway the rounding. The caller sets
// odds.initial_balance beforehand, as profits are measured from it.
void FinalTable::finish(RunOdds& odds) const {
    odds.finals.clear();
    for (const FinalState& s : states_) {
        if (s.probability > 0.0) odds.finals.push_back(s);
    }
    std::sort(odds.finals.begin(), odds.finals.end(), [](const FinalState& a, const FinalState& b) {
        return a.balance != b.balance ? a.balance < b.balance : a.outcome < b.outcome;
    });
    // Zeroed because the loop below adds to it, with the outcome code (0 to 3) as index.
    odds.outcome_probability.fill(0.0);
    double mean_profit = 0.0;
    for (const FinalState& s : odds.finals) {
        odds.outcome_probability[static_cast<std::size_t>(s.outcome)] += s.probability;
        mean_profit += s.probability * (s.balance - odds.initial_balance);
    }
    double variance = 0.0;
    for (const FinalState& s : odds.finals) {
        // From 100, ending at 120 or 90 with probability 0.5 each: mean profit 5, deviations 15
        // and -15, variance 225, profit_sd 15.
        const double deviation = s.balance - odds.initial_balance - mean_profit;
        variance += s.probability * deviation * deviation;
    }
    odds.expected_balance = odds.initial_balance + mean_profit;
    odds.profit_sd = std::sqrt(variance);
}

}  // namespace vantorel::core
