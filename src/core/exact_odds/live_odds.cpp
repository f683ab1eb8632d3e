// Exploring and solving the live run's chain.
#include "core/exact_odds/live_odds.hpp"

#include "core/exact_odds/absorbing_chain.hpp"
#include "core/rounding/cent_rounding.hpp"

#include <cmath>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace vantorel::core {

namespace {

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

void check_rules(const LiveRules& rules) {
    if (rules.splits == 0) throw std::invalid_argument("the split list is empty");
    for (double v : {rules.base_unit, rules.initial_balance, rules.goal, rules.max_loss}) {
        if (!std::isfinite(v)) throw std::invalid_argument("money values must be finite numbers");
    }
    if (!(rules.base_unit > 0.0)) {
        throw std::invalid_argument("the base unit must be above 0 (a stake of 0 would never end the run)");
    }
    if (std::isnan(rules.split_limit)) throw std::invalid_argument("the split limit must be a number");
}

}  // namespace

RunOdds live_odds(const LiveRules& rules, std::uint64_t state_budget, const std::atomic<bool>& stop) {
    check_rules(rules);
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
