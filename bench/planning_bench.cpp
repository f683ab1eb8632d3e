// The simulated run's exact odds, before and after in one run: the elimination
// over the explored chain against the forward sweep per high-water mark, on
// one thread and on the machine's cores, with the speed-up, the states and
// yes + no - 1 of every chain.
//
// Usage: vantorel_planning_bench [--workers N] [--quick]
//   --workers N  threads of the "cores" rows (default: the machine's)
//   --quick      leave out the 1.5e11-state chain and the scaling rows
#include "core/odds_planning.hpp"
#include "core/odds_sweep.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace {

using vantorel::core::PlanningRules;
using vantorel::core::RunOdds;

const std::atomic<bool> never_stopped{false};

// The least of `repeats` timings, in seconds, with the last solution.
double seconds(const std::function<RunOdds()>& solve, int repeats, RunOdds& odds) {
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        odds = solve();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

RunOdds sweep(const PlanningRules& rules, unsigned workers) {
    vantorel::core::SweepOptions options;
    options.workers = workers;
    return vantorel::core::planning_odds(rules, options, never_stopped);
}

double yes_and_no_less_one(const RunOdds& odds) {
    return odds.outcome_probability[vantorel::core::planning_yes] +
           odds.outcome_probability[vantorel::core::planning_no] - 1.0;
}

struct Row {
    PlanningRules rules;
    unsigned workers;
    bool before;  // the elimination takes seconds, not minutes
    int repeats;
};

}  // namespace

int main(int argc, char** argv) {
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    bool quick = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--workers") == 0 && i + 1 < argc) {
            cores = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        } else if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else {
            std::fprintf(stderr, "usage: %s [--workers N] [--quick]\n", argv[0]);
            return 2;
        }
    }
    std::vector<Row> rows{
        {{0.1, 1000, 100, 500}, 1, true, 3},
        {{0.5, 1000, 300, 900}, 1, true, 3},
        {{0.5, 1000, 300, 900}, cores, true, 3},
        {{0.1, 1000, 100, 500}, cores, true, 3},
    };
    if (!quick) rows.push_back({{0.1, 10000, 1000, 5000}, cores, false, 1});
    std::printf("planning odds: elimination (before) and sweep (after), seconds; %u cores here\n",
                std::max(1u, std::thread::hardware_concurrency()));
    std::printf("%-28s %7s %14s %10s %10s %9s %11s %11s\n", "chain (unit, balance, goal, loss)", "threads", "states",
                "before s", "after s", "speed-up", "yes+no-1", "|after-before|");
    for (const Row& row : rows) {
        RunOdds after;
        const double after_s = seconds([&] { return sweep(row.rules, row.workers); }, row.repeats, after);
        char label[64];
        std::snprintf(label, sizeof label, "(%g, %g, %g, %g)", row.rules.base_unit, row.rules.initial_balance,
                      row.rules.goal, row.rules.max_loss);
        if (row.before) {
            RunOdds before;
            // The elimination is single-threaded whatever the row's threads.
            const double before_s =
                seconds([&] { return vantorel::core::planning_odds(row.rules, std::uint64_t{1} << 40); }, 1, before);
            const double gap = std::fabs(after.outcome_probability[0] - before.outcome_probability[0]);
            std::printf("%-28s %7u %14llu %10.3f %10.4f %8.0fx %11.1e %11.1e%s\n", label, row.workers,
                        static_cast<unsigned long long>(after.states), before_s, after_s, before_s / after_s,
                        yes_and_no_less_one(after), gap, after.states == before.states ? "" : "  (states differ!)");
        } else {
            std::printf("%-28s %7u %14llu %10s %10.3f %9s %11.1e %11s\n", label, row.workers,
                        static_cast<unsigned long long>(after.states), "-", after_s, "-", yes_and_no_less_one(after),
                        "-");
        }
        std::fflush(stdout);
    }
    if (!quick) {
        std::printf("\nworkers' scaling, sweep of (0.1, 2000, 200, 1000):\n%8s %10s %9s\n", "threads", "seconds",
                    "speed-up");
        double one = 0.0;
        for (unsigned workers : {1u, 2u, 4u, 8u, cores}) {
            if (workers > cores) continue;
            RunOdds odds;
            const double s = seconds([&] { return sweep({0.1, 2000, 200, 1000}, workers); }, 2, odds);
            if (workers == 1) one = s;
            std::printf("%8u %10.3f %8.1fx\n", workers, s, one / s);
            std::fflush(stdout);
            if (workers == cores) break;
        }
    }
    return 0;
}
