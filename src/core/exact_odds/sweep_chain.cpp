// The stake ladder in cents and the chain's shape, from the run's own doubles.
#include "core/exact_odds/sweep_chain.hpp"

#include "core/exact_odds/memory_limit.hpp"
#include "core/exact_odds/solve_stop.hpp"
#include "core/rounding/cent_rounding.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>

namespace vantorel::core::sweep {

namespace {

// Magnitude of the starting balance, the loss floor and the goal line within
// which every balance the run reaches is an exact sum of cents: the float error
// of a sum of two cent doubles stays far below half a cent.
constexpr double money_range = 3e12;

// The cents of a double that round(x, 2) returned.
Cents exact_cents(double rounded) {
    const Cents cents = std::llrint(rounded * 100.0);
    if (cents_value(cents) != rounded) throw std::logic_error("a rounded money value is not a whole number of cents");
    return cents;
}

// The least cents c with holds(c / 100) for a test that is false below some
// balance and true from there on, searched from a guess within a few cents.
template <class Test>
Cents first_cents_where(double guess, Test holds) {
    Cents c = static_cast<Cents>(std::ceil(guess));
    while (holds(cents_value(c - 1))) --c;
    while (!holds(cents_value(c))) ++c;
    return c;
}

}  // namespace

Level next_level(const Level& below, const Chain& chain, std::size_t k, Cents mark) {
    Level level;
    level.booking_sum = below.booking_sum + chain.rungs[k - 1].booked;
    level.gcd = std::gcd(below.gcd, chain.rungs[k].net_win);
    level.step = level.gcd;
    const Cents deepest = mark - chain.rungs[k].loss_threshold;  // the largest d that passes the loss test
    const Cents cap = std::min(level.booking_sum, deepest);
    if (cap <= 0) return level;
    if (level.step == 0) {
        if (level.booking_sum <= deepest) {
            level.top = level.booking_sum;
            level.count = 1;
        }
        return level;
    }
    level.top = level.booking_sum - ceil_div(level.booking_sum - cap, level.step) * level.step;
    if (level.top > 0) level.count = static_cast<std::size_t>((level.top - 1) / level.step) + 1;
    return level;
}

Chain chain_of(const PlanningRules& rules, std::size_t memory_limit, const std::atomic<bool>& stop) {
    for (double v : {rules.base_unit, rules.initial_balance, rules.goal, rules.max_loss}) {
        if (!std::isfinite(v)) throw std::invalid_argument("money values must be finite numbers");
    }
    Chain chain;
    chain.initial = round_to_cents(rules.initial_balance);
    chain.floor = chain.initial - round_to_cents(rules.max_loss);
    chain.line = chain.initial + round_to_cents(rules.goal);
    const double base_stake = base_stake_of(rules.base_unit);
    if (!(rules.base_unit > 0.0) || !(base_stake > 0.0)) {
        throw std::invalid_argument(
            "the base stake round(13 * base_unit, 2) must be above 0 "
            "(a stake of 0 would never end the run)");
    }
    for (double v : {chain.initial, chain.floor, chain.line, base_stake}) {
        if (!(std::fabs(v) <= money_range)) {
            throw std::invalid_argument(
                "the balance, the loss floor, the goal line and the base stake must lie within "
                "±3e12, where balances stay exact cents");
        }
    }
    chain.initial_cents = exact_cents(chain.initial);
    const double line = chain.line, floor = chain.floor;
    chain.goal_threshold = first_cents_where(line * 100.0, [line](double b) { return !(b < line); });
    auto loss_threshold = [floor](double stake) {
        return first_cents_where((floor + stake) * 100.0, [floor, stake](double b) { return b - stake >= floor; });
    };
    const Cents first_threshold = loss_threshold(base_stake);
    chain.plays = chain.initial_cents >= first_threshold && chain.initial_cents < chain.goal_threshold;
    if (!chain.plays) return chain;

    // The ladder's length, before it is made: every rung's threshold lies a
    // base stake above the last one's, give or take a cent.
    const Cents base_cents = exact_cents(base_stake);
    const double rungs_needed =
        static_cast<double>(chain.goal_threshold - first_threshold) / static_cast<double>(base_cents) + 3;
    const double ladder_bytes = rungs_needed * static_cast<double>(sizeof(Rung));
    if (ladder_bytes > static_cast<double>(memory_limit) || rungs_needed > 4e9) {
        const auto needed = static_cast<std::size_t>(std::min(ladder_bytes, 1e18));
        throw MemoryLimitExceeded(needed, memory_limit, 0, 0,
                                  "the run's stake ladder alone needs " + memory_text(needed, false) +
                                      " (memory limit " + memory_text(memory_limit, false) +
                                      "); raise the memory limit or choose a larger base unit");
    }
    chain.rungs.reserve(static_cast<std::size_t>(rungs_needed));
    // bet_amount as the run adds it up: the ladder from the base stake.
    for (double stake = base_stake;; stake = stake_after_loss(stake, base_stake)) {
        if ((chain.rungs.size() & 0xFFFF) == 0xFFFF) throw_if_stopped(stop);
        const Cents booked = exact_cents(booked_of(stake));
        const Cents payout = exact_cents(payout_of(stake));
        chain.rungs.push_back({booked, payout - booked, loss_threshold(stake)});
        if (chain.rungs.back().loss_threshold >= chain.goal_threshold) break;
    }
    Cents lattice = 0;
    Cents level_wins = 0;
    for (const Rung& r : chain.rungs) lattice = std::gcd(lattice, std::gcd(r.booked, r.net_win));
    for (std::size_t k = 1; k < chain.rungs.size(); ++k) level_wins = std::gcd(level_wins, chain.rungs[k].net_win);
    chain.lattice = lattice;
    if (level_wins > 0) chain.exit_residues = static_cast<std::size_t>(level_wins / lattice);
    chain.marks = static_cast<std::size_t>((chain.goal_threshold - 1 - chain.initial_cents) / lattice) + 1;
    chain.highest_mark = chain.mark(chain.marks - 1);

    // The widest level and the exits' reach: at the highest mark every level
    // is at its widest (its loss test lets the most d through).
    Cents widest_win = 0;
    Cents deepest_exit = chain.rungs[0].booked;
    Cents lowest_balance = chain.initial_cents;
    Level level;
    level.count = 1;
    for (std::size_t k = 0; k < chain.rungs.size(); ++k) {
        const Rung& r = chain.rungs[k];
        if (k > 0) level = next_level(level, chain, k, chain.highest_mark);
        if (level.count == 0) break;
        widest_win = std::max(widest_win, r.net_win);
        deepest_exit = std::max(deepest_exit, level.top + r.booked);
        lowest_balance = std::min(lowest_balance, r.loss_threshold - r.booked);
        chain.widest_level = std::max(chain.widest_level, level.count);
        if (k > 0) chain.cells_per_mark += static_cast<double>(level.count);
    }
    chain.lowest_exit = -widest_win;
    chain.highest_exit = deepest_exit;
    chain.lowest_final = chain.initial_cents - ceil_div(chain.initial_cents - lowest_balance, lattice) * lattice;
    chain.highest_final = chain.highest_mark + widest_win;
    return chain;
}

}  // namespace vantorel::core::sweep
