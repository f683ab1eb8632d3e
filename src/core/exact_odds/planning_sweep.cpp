// The simulated run's exact odds as one forward sweep per high-water mark: the
// stake ladder in cents (sweep_chain), the marks' levels swept (sweep_mark) on
// worker threads (sweep_workers) by the chosen kernels (sweep_kernels), and
// the final balances' distribution summed up here.
#include "core/exact_odds/planning_sweep.hpp"

#include "core/exact_odds/memory_limit.hpp"

#include "core/cpu/kernel_choice.hpp"
#include "core/exact_odds/sweep_chain.hpp"
#include "core/exact_odds/sweep_kernels.hpp"
#include "core/exact_odds/sweep_workers.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace vantorel::core {

namespace {

std::string megabytes(std::size_t bytes) { return memory_text(bytes, true); }

}  // namespace

// Builds the chain in cents, sweeps its marks, then reads the totals as a distribution over a
// lattice of final balances. The moments are summed here directly, without FinalTable.
RunOdds planning_odds(const PlanningRules& rules, const SweepOptions& options, const std::atomic<bool>& stop) {
    using namespace sweep;
    const Chain chain = chain_of(rules, options.memory_limit, stop);
    RunOdds odds;
    odds.initial_balance = chain.initial;
    odds.bets_at_all = chain.plays;
    // The start already fails the stop rules, so the run ends where it began with probability 1.
    // The state count, expected bets, working memory and deviation keep their zero defaults.
    if (!chain.plays) {
        // A start exactly on the line counts as yes.
        const bool yes = !(chain.initial < chain.line);
        odds.finals.push_back({yes ? planning_yes : planning_no, chain.initial, 1.0});
        odds.outcome_probability[static_cast<std::size_t>(yes ? planning_yes : planning_no)] = 1.0;
        odds.expected_balance = chain.initial;
        return odds;
    }
    // A request for 0 workers becomes 1.
    unsigned workers = std::max(1u, options.workers);
    // A chain swept in a millisecond or two does not pay for starting threads.
    if (static_cast<double>(chain.marks) * chain.cells_per_mark < 2e6) workers = 1;
    // Marks are what the workers share, so 8 workers for 3 marks become 3. The loop after this
    // gives up workers one by one until their working memory fits the limit.
    workers = static_cast<unsigned>(std::min<std::size_t>(workers, chain.marks));
    while (workers > 1 && working_bytes(chain, workers) > options.memory_limit) --workers;
    const std::size_t bytes = working_bytes(chain, workers);
    // Reached with more than the limit only when a single worker is already too much, and checked
    // before any sweeping starts.
    if (bytes > options.memory_limit) {
        throw MemoryLimitExceeded(bytes, options.memory_limit, 0, options.state_budget,
                                  "the run needs " + megabytes(bytes) + " of working memory (memory limit " +
                                      megabytes(options.memory_limit) + "; levels of up to " +
                                      std::to_string(chain.widest_level) + " states, " + std::to_string(chain.marks) +
                                      " high-water marks); raise the memory limit or choose a larger base unit");
    }
    const SweepTotals totals = sweep_marks(chain, sweep_kernels(chosen_kernel_set()), rules, options, workers, stop);
    odds.states = totals.states;
    odds.solved_states = totals.largest_mark_states;
    odds.bytes = bytes;
    odds.expected_bets = static_cast<double>(totals.expected_bets);
    std::array<long double, 3> outcome{};
    long double mean = 0.0L;
    const std::vector<long double>& finals = totals.finals;
    for (std::size_t t = 0; t < finals.size(); ++t) {
        // Skips lattice points where no run ends.
        if (!(finals[t] > 0.0L)) continue;
        // Index t stands for a balance in cents: with a lowest final of 9000 and a lattice of 5, t
        // = 3 is 9015. Rising t gives the ascending order that finals promises.
        const Cents balance = chain.lowest_final + static_cast<Cents>(t) * chain.lattice;
        const int code = balance >= chain.goal_threshold ? planning_yes : planning_no;
        odds.finals.push_back({code, cents_value(balance), static_cast<double>(finals[t])});
        outcome[static_cast<std::size_t>(code)] += finals[t];
        // Sums the profit, not the balance. From 100, ending at 110 or 80 with chance 0.5 each
        // gives 5 - 10 = -5, an expected balance of 95.
        mean += finals[t] * (static_cast<long double>(cents_value(balance)) - chain.initial);
    }
    long double variance = 0.0L;
    // A second pass, since each deviation needs the finished mean: in that example 15 and -15, so
    // a variance of 225 and a deviation of 15.
    for (std::size_t t = 0; t < finals.size(); ++t) {
        if (!(finals[t] > 0.0L)) continue;
        const long double balance = cents_value(chain.lowest_final + static_cast<Cents>(t) * chain.lattice);
        const long double deviation = balance - chain.initial - mean;
        variance += finals[t] * deviation * deviation;
    }
    for (std::size_t o = 0; o < outcome.size(); ++o) odds.outcome_probability[o] = static_cast<double>(outcome[o]);
    odds.expected_balance = static_cast<double>(chain.initial + mean);
    odds.profit_sd = static_cast<double>(std::sqrt(variance));
    return odds;
}

}  // namespace vantorel::core
