// Exploring and solving the simulated run's chain, one high-water mark at a time.
#include "core/exact_odds/planning_elimination.hpp"

#include "core/exact_odds/absorbing_chain.hpp"
#include "core/rounding/cent_rounding.hpp"
#include "core/rules/simulator_rules.hpp"

#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vantorel::core {

namespace {

constexpr double winning_share = winning_chance;
constexpr double losing_share = losing_chance;

// The stake after k losing spins since the last base stake: bet_amount as the
// run adds it up, with its booking and its payout.
struct PlanningStake {
    double bet;
    double booked;  // round(bet_amount, 2)
    double payout;  // round(18 * bet_amount / splits_nb, 2)
};

class PlanningRun {
public:
    explicit PlanningRun(const PlanningRules& rules)
        : initial_(round_to_cents(rules.initial_balance)),
          floor_(initial_ - round_to_cents(rules.max_loss)),
          line_(initial_ + round_to_cents(rules.goal)),
          base_stake_(base_stake_of(rules.base_unit)) {}

    double initial() const noexcept { return initial_; }
    double base_stake() const noexcept { return base_stake_; }

    const PlanningStake& stake(std::uint32_t losses) {
        while (stakes_.size() <= losses) {
            // The ladder from the base stake.
            const double bet = stakes_.empty() ? base_stake_ : stake_after_loss(stakes_.back().bet, base_stake_);
            stakes_.push_back({bet, booked_of(bet), payout_of(bet)});
        }
        return stakes_[losses];
    }

    bool goes_on(double balance, std::uint32_t losses) {
        return balance - stake(losses).bet >= floor_ && balance < line_;
    }

    int outcome(double balance, std::uint32_t losses) {
        if (balance >= line_) return planning_yes;
        if (balance - stake(losses).bet < floor_) return planning_no;
        return planning_none;
    }

private:
    double initial_;
    double floor_;
    double line_;
    double base_stake_;
    std::vector<PlanningStake> stakes_;
};

struct StateKey {
    std::uint64_t bits;
    std::uint32_t losses;
    bool operator==(const StateKey& o) const noexcept { return bits == o.bits && losses == o.losses; }
};
struct StateKeyHash {
    std::size_t operator()(const StateKey& k) const noexcept {
        return static_cast<std::size_t>((k.bits ^ (static_cast<std::uint64_t>(k.losses) << 52)) *
                                        0x9E3779B97F4A7C15ull);
    }
};

StateKey key_of(double balance, std::uint32_t losses) {
    if (balance == 0.0) balance = 0.0;  // -0.0 and 0.0 behave alike from here on
    std::uint64_t bits;
    std::memcpy(&bits, &balance, sizeof bits);
    return {bits, losses};
}

// Where a mark's part of the chain leaves to: a final state of the run, a new
// mark, or back to the state the mark was set in.
struct Exit {
    enum Kind { final_state, new_mark, back_to_entry } kind;
    std::uint32_t final_index;  // final_state
    double mark;                // new_mark: the mark, which is also the balance it was set at
};

}  // namespace

RunOdds planning_odds(const PlanningRules& rules, std::uint64_t state_budget, const std::atomic<bool>& stop) {
    for (double v : {rules.base_unit, rules.initial_balance, rules.goal, rules.max_loss}) {
        if (!std::isfinite(v)) throw std::invalid_argument("money values must be finite numbers");
    }
    PlanningRun run(rules);
    if (!(rules.base_unit > 0.0) || !(run.base_stake() > 0.0)) {
        throw std::invalid_argument(
            "the base stake round(13 * base_unit, 2) must be above 0 "
            "(a stake of 0 would never end the run)");
    }
    RunOdds odds;
    odds.initial_balance = run.initial();
    FinalTable finals;
    std::map<double, double> marks;  // mark -> expected entries, lowest first
    marks.emplace(run.initial(), 1.0);
    odds.bets_at_all = run.goes_on(run.initial(), 0);

    StopPolling polling(stop);
    while (!marks.empty()) {
        polling.step();
        const double mark = marks.begin()->first;
        const double entered = marks.begin()->second;
        marks.erase(marks.begin());
        if (!run.goes_on(mark, 0)) {
            finals.add(finals.index(run.outcome(mark, 0), mark), entered);
            continue;
        }
        // This mark's part of the chain, explored from (mark, mark, base stake).
        AbsorbingChain chain;
        std::unordered_map<StateKey, std::uint32_t, StateKeyHash> ids;
        std::vector<std::pair<double, std::uint32_t>> states;  // balance, losses since the base stake
        std::vector<Exit> exits{{Exit::back_to_entry, 0, 0.0}};
        std::unordered_map<double, std::uint32_t> exit_of_mark;
        std::unordered_map<std::uint32_t, std::uint32_t> exit_of_final;
        auto state_id = [&](double balance, std::uint32_t losses) {
            const auto [at, added] =
                ids.try_emplace(key_of(balance, losses), static_cast<std::uint32_t>(states.size()));
            if (added) {
                states.emplace_back(balance, losses);
                if (odds.states + states.size() > state_budget)
                    throw_state_budget(odds.states + states.size(), state_budget);
            }
            return at->second;
        };
        auto final_exit = [&](double balance, std::uint32_t losses) {
            const std::uint32_t f = finals.index(run.outcome(balance, losses), balance);
            const auto [at, added] = exit_of_final.try_emplace(f, static_cast<std::uint32_t>(exits.size()));
            if (added) exits.push_back({Exit::final_state, f, 0.0});
            return at->second;
        };
        auto mark_exit = [&](double new_mark) {
            const auto [at, added] = exit_of_mark.try_emplace(new_mark, static_cast<std::uint32_t>(exits.size()));
            if (added) exits.push_back({Exit::new_mark, 0, new_mark});
            return at->second;
        };
        state_id(mark, 0);
        const double rounded_mark = round_to_cents(mark);  // round(last_balance, 2), as the run tests it
        for (std::uint32_t id = 0; id < states.size(); ++id) {
            polling.step();
            const auto [balance, losses] = states[id];
            chain.add_state(static_cast<double>(id));
            const PlanningStake s = run.stake(losses);  // a copy: later stakes may grow the ladder
            const double booked = round_to_cents(balance - s.booked);
            // A losing spin: one base stake more.
            if (run.goes_on(booked, losses + 1)) {
                chain.add_transition(state_id(booked, losses + 1), losing_share);
            } else {
                chain.add_absorption(final_exit(booked, losses + 1), losing_share);
            }
            // A winning spin.
            const double won = round_to_cents(booked + s.payout);
            if (won >= rounded_mark) {
                const double new_mark = round_to_cents(won);
                if (new_mark == mark && won == mark) {
                    chain.add_absorption(0, winning_share);
                } else if (new_mark == mark) {
                    if (run.goes_on(won, 0)) {
                        chain.add_transition(state_id(won, 0), winning_share);
                    } else {
                        chain.add_absorption(final_exit(won, 0), winning_share);
                    }
                } else {
                    chain.add_absorption(mark_exit(new_mark), winning_share);
                }
            } else if (run.goes_on(won, losses)) {
                chain.add_transition(state_id(won, losses), winning_share);
            } else {
                chain.add_absorption(final_exit(won, losses), winning_share);
            }
        }
        std::vector<double> entries(chain.size(), 0.0);
        entries[0] = 1.0;
        const std::vector<double> visits =
            chain.occupation(entries, AbsorbingChain::default_work_budget, AbsorbingChain::default_dense_limit, stop);
        const std::vector<double> left = chain.absorbed(visits, static_cast<std::uint32_t>(exits.size()), stop);
        // Every pass through this part begins at its entry; the passes that come
        // back start it again, so the part is passed 1 / (1 - back) times per
        // entry, with 1 - back summed from the ways out (no cancellation).
        double out = 0.0;
        for (std::size_t e = 1; e < exits.size(); ++e) out += left[e];
        if (!(out > 0.0)) throw std::logic_error("a part of the chain never leads to an end of the run");
        const double passes = entered / out;
        double bets = 0.0;
        for (double v : visits) bets += v;
        odds.expected_bets += passes * bets;
        for (std::size_t e = 1; e < exits.size(); ++e) {
            const double mass = passes * left[e];
            if (exits[e].kind == Exit::final_state) {
                finals.add(exits[e].final_index, mass);
            } else {
                marks[exits[e].mark] += mass;
            }
        }
        odds.states += states.size();
        odds.solved_states = std::max<std::uint64_t>(odds.solved_states, chain.size());
        const std::size_t bytes = chain.bytes() + chain.solver_bytes() + states.capacity() * sizeof(states[0]) +
                                  ids.size() * (sizeof(StateKey) + sizeof(std::uint32_t) + 2 * sizeof(void*));
        odds.bytes = std::max(odds.bytes, bytes);
    }
    odds.expected_fresh_bets = 0.0;
    finals.finish(odds);
    return odds;
}

}  // namespace vantorel::core
