// Fuzzes the exact-odds solver. The first byte picks a mode:
// - a random chain with cycles, solved by the dense and by the narrow
//   elimination, which must agree, with absorption adding up to 1;
// - a small live or simulated run from the bytes (money in cents, a split
//   list), whose probabilities must lie in [0, 1] and add up to 1, or which
//   fails with the budget error and nothing else.
#include "core/odds_chain.hpp"
#include "core/odds_live.hpp"
#include "core/odds_planning.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numeric>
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

void fuzz_run(Bytes& in, bool live) {
    const double base_unit = (1 + in.next(500)) / 100.0;
    const double balance = in.next(5000) / 10.0;
    const double goal = (static_cast<double>(in.next(400)) - 20.0) / 10.0;
    const double max_loss = (static_cast<double>(in.next(600)) - 20.0) / 10.0;
    try {
        if (live) {
            vantorel::core::LiveRules rules{
                base_unit, balance, goal, max_loss, {}, 0, in.next(2) ? 1.0 + in.next(100) : INFINITY};
            rules.splits = 1 + in.next(6);
            for (std::uint32_t s = 0; s < rules.splits; ++s) {
                ++rules.holders[in.next(37)];
                ++rules.holders[in.next(37)];
            }
            check_finals(vantorel::core::live_odds(rules, 20000));
        } else {
            check_finals(vantorel::core::planning_odds({base_unit, balance, goal, max_loss}, 20000));
        }
    } catch (const vantorel::core::StateBudgetExceeded& e) {
        require(e.states() > e.budget(), "a budget error below the budget");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    Bytes in{data + 1, size - 1};
    switch (data[0] % 3) {
        case 0: fuzz_chain(in); break;
        case 1: fuzz_run(in, true); break;
        default: fuzz_run(in, false); break;
    }
    return 0;
}
