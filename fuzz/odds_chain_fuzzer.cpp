// Fuzzes the exact-odds solver. The first byte picks a mode:
// - a random chain with cycles, solved by the dense and by the narrow
//   elimination, which must agree, with absorption adding up to 1;
// - a small live run from the bytes (money in cents, a split list), whose
//   probabilities must lie in [0, 1] and add up to 1, or which fails with the
//   budget error and nothing else;
// - a small simulated run (base units of cents or of thousandths, money in
//   cents, now and then a hundred million times larger), solved by the sweep
//   in its check mode against the engine's own steps and by the elimination:
//   the same states, outcomes, spins, moments and final balances within the
//   tests' tolerances, the same bits on one and on two workers, or the same
//   refusal from both.
#include "core/exact_odds/absorbing_chain.hpp"
#include "core/exact_odds/live_odds.hpp"
#include "core/exact_odds/planning_elimination.hpp"
#include "core/exact_odds/planning_sweep.hpp"
#include "odds_run_steps.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <numeric>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

struct Bytes {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    std::uint32_t next(std::uint32_t below) {
        std::uint32_t v = 0;
        for (int i = 0; i < 3; ++i) v = (v << 8) | (at < size ? data[at++] : 0u);
        return below ? v % below : v;
    }
};

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "odds fuzzer: %s\n", what);
        std::abort();
    }
}

void check_finals(const vantorel::core::RunOdds& odds) {
    double total = 0.0;
    for (const auto& f : odds.finals) {
        require(f.probability >= 0.0 && f.probability <= 1.0 + 1e-12, "a probability outside [0, 1]");
        total += f.probability;
    }
    require(std::fabs(total - 1.0) <= 1e-9, "the final states' probabilities do not add up to 1");
    require(odds.expected_bets >= 0.0 && std::isfinite(odds.expected_bets), "expected bets not finite");
}

void fuzz_chain(Bytes& in) {
    const std::uint32_t n = 1 + in.next(200);
    vantorel::core::AbsorbingChain chain;
    for (std::uint32_t s = 0; s < n; ++s) {
        chain.add_state(static_cast<double>(in.next(64)));
        const std::uint32_t count = in.next(4);
        std::vector<double> weights(count + 1);
        for (double& w : weights) w = 1.0 + in.next(1000);
        const double total = std::accumulate(weights.begin(), weights.end(), 0.0);
        for (std::uint32_t t = 0; t < count; ++t) chain.add_transition(in.next(n), weights[t] / total);
        chain.add_absorption(in.next(2), weights.back() / total);
    }
    std::vector<double> entries(n, 0.0);
    entries[in.next(n)] = 1.0;
    const auto dense = chain.occupation(entries, 4e10, 100000);
    const auto narrow = chain.occupation(entries, 4e10, 0);
    for (std::uint32_t s = 0; s < n; ++s) {
        require(std::fabs(dense[s] - narrow[s]) <= 1e-8 * (1.0 + std::fabs(dense[s])), "eliminations disagree");
    }
    const auto absorbed = chain.absorbed(narrow, 2);
    require(std::fabs(absorbed[0] + absorbed[1] - 1.0) <= 1e-9, "absorption does not add up to 1");
}

void fuzz_live(Bytes& in) {
    const double base_unit = (1 + in.next(500)) / 100.0;
    const double balance = in.next(5000) / 10.0;
    const double goal = (static_cast<double>(in.next(400)) - 20.0) / 10.0;
    const double max_loss = (static_cast<double>(in.next(600)) - 20.0) / 10.0;
    try {
        vantorel::core::LiveRules rules{
            base_unit, balance, goal, max_loss, {}, 0, in.next(2) ? 1.0 + in.next(100) : INFINITY};
        rules.splits = 1 + in.next(6);
        for (std::uint32_t s = 0; s < rules.splits; ++s) {
            ++rules.holders[in.next(37)];
            ++rules.holders[in.next(37)];
        }
        check_finals(vantorel::core::live_odds(rules, 20000));
    } catch (const vantorel::core::StateBudgetExceeded& e) {
        require(e.states() > e.budget(), "a budget error below the budget");
    }
}

// How a solve of the simulated run ended.
enum class Ended { solved, refused_money, over_budget, over_memory };

template <class Solve>
Ended solve_planning(Solve solve, vantorel::core::RunOdds& odds) {
    try {
        odds = solve();
        return Ended::solved;
    } catch (const vantorel::core::MemoryLimitExceeded&) {
        return Ended::over_memory;
    } catch (const vantorel::core::StateBudgetExceeded& e) {
        require(e.states() > e.budget(), "a budget error below the budget");
        return Ended::over_budget;
    } catch (const std::invalid_argument&) {
        return Ended::refused_money;
    }
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void fuzz_planning(Bytes& in) {
    using vantorel::core::RunOdds;
    const double scale = in.next(8) == 0 ? 1e8 : 1.0;
    const double base_unit = scale * (in.next(4) == 0 ? (1 + in.next(20)) / 1000.0 : (1 + in.next(500)) / 100.0);
    const double balance = scale * (static_cast<double>(in.next(120000)) - 20000.0) / 100.0;
    const double goal = scale * (static_cast<double>(in.next(6000)) - 200.0) / 100.0;
    const double max_loss = scale * (static_cast<double>(in.next(10000)) - 200.0) / 100.0;
    const unsigned workers = 1 + in.next(2);
    const vantorel::core::PlanningRules rules{base_unit, balance, goal, max_loss};
    constexpr std::uint64_t budget = 5000;

    RunOdds before, after;
    const Ended eliminated = solve_planning([&] { return vantorel::core::planning_odds(rules, budget); }, before);
    vantorel::core::SweepOptions options;
    options.workers = workers;
    options.memory_limit = std::size_t{64} << 20;
    options.state_budget = budget;
    options.check_steps = vantorel::testing::engine_run_steps;
    const std::atomic<bool> never{false};
    const Ended swept = solve_planning([&] { return vantorel::core::planning_odds(rules, options, never); }, after);
    if (swept == Ended::over_memory) return;  // the sweep sizes its tables up front; the elimination does not
    require(swept == eliminated, "the sweep and the elimination end differently");
    if (swept != Ended::solved) return;

    check_finals(after);
    require(after.states == before.states, "the sweep and the elimination count other states");
    require(after.bets_at_all == before.bets_at_all && same_bits(after.initial_balance, before.initial_balance),
            "the sweep and the elimination start differently");
    for (std::size_t o = 0; o < 3; ++o) {
        require(std::fabs(after.outcome_probability[o] - before.outcome_probability[o]) <= 1e-13,
                "the sweep's outcome differs from the elimination's");
    }
    require(std::fabs(after.outcome_probability[0] + after.outcome_probability[1] - 1.0) <= 1e-14,
            "the sweep's yes and no do not add up to 1");
    require(std::fabs(after.expected_bets - before.expected_bets) <= 1e-13 * std::max(1.0, before.expected_bets),
            "the sweep's expected spins differ from the elimination's");
    require(std::fabs(after.expected_balance - before.expected_balance) <=
                1e-11 * std::max(1.0, std::fabs(before.initial_balance)),
            "the sweep's expected balance differs from the elimination's");
    require(std::fabs(after.profit_sd - before.profit_sd) <= 1e-9 * std::max(1.0, before.profit_sd),
            "the sweep's standard deviation differs from the elimination's");
    // Below 1e-300 a final may be in one list only.
    std::map<std::pair<double, int>, double> finals;
    for (const auto& f : before.finals) finals[{f.balance, f.outcome}] -= f.probability;
    for (const auto& f : after.finals) finals[{f.balance, f.outcome}] += f.probability;
    for (const auto& entry : finals) {
        require(std::fabs(entry.second) <= 1e-13, "a final balance's chance differs between sweep and elimination");
    }

    // The other number of workers, without the check: the same bits.
    options.workers = 3 - workers;
    options.check_steps = nullptr;
    RunOdds other;
    require(
        solve_planning([&] { return vantorel::core::planning_odds(rules, options, never); }, other) == Ended::solved,
        "the sweep ends differently on another number of workers");
    require(other.finals.size() == after.finals.size(), "another number of workers gives other finals");
    for (std::size_t i = 0; i < other.finals.size(); ++i) {
        require(other.finals[i].outcome == after.finals[i].outcome &&
                    same_bits(other.finals[i].balance, after.finals[i].balance) &&
                    same_bits(other.finals[i].probability, after.finals[i].probability),
                "another number of workers gives other finals");
    }
    require(same_bits(other.expected_bets, after.expected_bets) && same_bits(other.profit_sd, after.profit_sd),
            "another number of workers gives other moments");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    Bytes in{data + 1, size - 1};
    switch (data[0] % 3) {
        case 0: fuzz_chain(in); break;
        case 1: fuzz_live(in); break;
        default: fuzz_planning(in); break;
    }
    return 0;
}
