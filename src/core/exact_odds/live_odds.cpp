// Exploring and solving the live run's chain.
#include "core/exact_odds/live_odds.hpp"

#include "core/exact_odds/absorbing_chain.hpp"
#include "core/exact_odds/live_run.hpp"
#include "core/rounding/cent_rounding.hpp"

#include <cmath>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace vantorel::core {

RunOdds live_odds(const LiveRules& rules, std::uint64_t state_budget, const std::atomic<bool>& stop) {
    check_live_rules(rules);
    LiveRun run(rules);
    RunOdds odds;
    odds.initial_balance = run.initial();
    FinalTable finals;
    const double start = run.initial();
    if (!run.goes_on(start, 0)) {
        finals.add(finals.index(run.outcome(start, 0), start), 1.0);
        finals.finish(odds);
        return odds;
    }
    odds.bets_at_all = true;

    AbsorbingChain chain;
    std::unordered_map<double, std::uint32_t> ids;  // fresh-progression balances; +0.0 and -0.0 are one key, as == says
    std::vector<double> balances;
    std::vector<double> bets;  // expected bets of one progression from each state
    auto id_of = [&](double balance) {
        const auto [at, added] = ids.try_emplace(balance, static_cast<std::uint32_t>(balances.size()));
        if (added) balances.push_back(balance);
        return at->second;
    };
    id_of(start);
    const double spin = 1.0 / 37.0;
    const double miss = static_cast<double>(run.misses()) * spin;
    StopPolling polling(stop);
    for (std::uint32_t id = 0; id < balances.size(); ++id) {
        polling.step();
        const double fresh = balances[id];
        chain.add_state(-fresh);  // long jumps go down: eliminate from the top balance
        double reach = 1.0;
        double expected = 0.0;
        double balance = fresh;
        for (std::uint32_t losses = 0;; ++losses) {
            if (!run.goes_on(balance, losses)) {
                chain.add_absorption(finals.index(run.outcome(balance, losses), balance), reach);
                break;
            }
            if (++odds.states > state_budget) throw_state_budget(odds.states, state_budget);
            expected += reach;
            const LiveStake s = run.stake(losses);  // a copy: later stakes may grow the ladder
            balance = round_to_cents(balance - s.booked);
            for (std::uint32_t held = 1; held < run.pays().size(); ++held) {
                const std::uint32_t numbers = run.pays()[held];
                if (numbers == 0) continue;
                const double won = round_to_cents(balance + static_cast<double>(held) * s.payout);
                const double p = reach * static_cast<double>(numbers) * spin;
                if (run.goes_on(won, 0)) {
                    chain.add_transition(id_of(won), p);
                } else {
                    chain.add_absorption(finals.index(run.outcome(won, 0), won), p);
                }
            }
            if (run.misses() == 0) break;
            reach *= miss;
        }
        bets.push_back(expected);
    }

    std::vector<double> entries(chain.size(), 0.0);
    entries[0] = 1.0;
    const std::vector<double> visits =
        chain.occupation(entries, AbsorbingChain::default_work_budget, AbsorbingChain::default_dense_limit, stop);
    const std::vector<double> absorbed = chain.absorbed(visits, finals.size(), stop);
    for (std::uint32_t i = 0; i < finals.size(); ++i) finals.add(i, absorbed[i]);
    for (std::uint32_t s = 0; s < chain.size(); ++s) {
        odds.expected_bets += visits[s] * bets[s];
        odds.expected_fresh_bets += visits[s];
    }
    finals.finish(odds);
    odds.solved_states = chain.size();
    odds.bytes = chain.bytes() + chain.solver_bytes() + balances.capacity() * sizeof(double) +
                 bets.capacity() * sizeof(double) +
                 ids.size() * (sizeof(double) + sizeof(std::uint32_t) + 2 * sizeof(void*));
    return odds;
}

double expected_waiting_spins(const RunOdds& odds, double miss_probability, std::uint32_t wait,
                              const std::atomic<bool>& stop) {
    if (wait == 0 || !odds.bets_at_all) return 0.0;
    if (!(miss_probability > 0.0)) return std::numeric_limits<double>::infinity();
    // Spins until `wait` misses in a row, from none: the sum of miss_probability ** -i.
    // Every term is 1 when every number misses: the sum is `wait`, exact as a double.
    // Otherwise the terms grow by 1 / miss_probability >= 37 / 36 and the sum is
    // infinite within some 26 000 terms, where the loop may stop: nothing changes it after.
    double from_none = 0.0;
    if (miss_probability == 1.0) {
        from_none = static_cast<double>(wait);
    } else {
        double term = 1.0;
        StopPolling polling(stop);
        for (std::uint64_t i = 1; i <= wait && from_none != std::numeric_limits<double>::infinity(); ++i) {
            polling.step();
            term /= miss_probability;
            from_none += term;
        }
    }
    // Before the first bet the table's past results count: a streak of j misses
    // is already there with probability miss ** j (j < wait), which saves one
    // spin of each i-th term's waiting on average, `wait` spins in all.
    return from_none * odds.expected_fresh_bets - static_cast<double>(wait);
}

}  // namespace vantorel::core
