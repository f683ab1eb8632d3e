// The simulated run's exact odds, before and after in one run: the elimination
// over the explored chain against the forward sweep per high-water mark, on
// one thread and on the machine's cores, with the speed-up, the states and
// yes + no - 1 of every chain.
//
// Usage: vantorel_planning_bench [--workers N] [--quick]
//   --workers N  threads of the "after N" column (default: the machine's)
//   --quick      leave out the 1.5e11-state chain and the scaling rows
#include "core/exact_odds/planning_elimination.hpp"
#include "core/exact_odds/planning_sweep.hpp"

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

// Passed to each sweep as its stop flag. Nothing here sets it, so a timed sweep is not cut short.
const std::atomic<bool> never_stopped{false};

// The least of `repeats` timings, in seconds, with the last solution.
double seconds(const std::function<RunOdds()>& solve, int repeats, RunOdds& odds) {
    // Starts above any real timing, so the first repeat replaces it. With repeats at 0 it would
    // come back as it is and odds would stay untouched.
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

// Near 0 when the two outcomes account for all the probability. What remains shows how much the
// sweep lost or gained on the way.
double yes_and_no_less_one(const RunOdds& odds) {
    return odds.outcome_probability[vantorel::core::planning_yes] +
           odds.outcome_probability[vantorel::core::planning_no] - 1.0;
}

// A row with before set needs one_thread set too, because its line divides by the one-thread time,
// which is 0.0 when that run is left out.
struct Row {
    PlanningRules rules;
    bool before;      // the elimination takes seconds, not minutes
    bool one_thread;  // the sweep on one thread too
    // Counts for the sweeps only; the elimination is timed once.
    int repeats;
};

void print_label(const PlanningRules& rules) {
    // %g writes at most 13 characters, so four numbers with their punctuation and the final zero
    // take at most 61 bytes. Formatting into a buffer first lets the whole tuple be padded to one
    // column.
    char label[64];
    std::snprintf(label, sizeof label, "(%g, %g, %g, %g)", rules.base_unit, rules.initial_balance, rules.goal,
                  rules.max_loss);
    std::printf("%-24s", label);
}

}  // namespace

int main(int argc, char** argv) {
    // hardware_concurrency may return 0 when the count is unknown; the sweep still gets one
    // thread.
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    bool quick = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--workers") == 0 && i + 1 < argc) {
            // atoi gives 0 for text that is no number, and max lifts that and negatives to 1. A
            // trailing --workers without a value falls through to the usage message.
            cores = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        } else if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else {
            std::fprintf(stderr, "usage: %s [--workers N] [--quick]\n", argv[0]);
            return 2;
        }
    }
    std::vector<Row> rows{
        {{0.1, 1000, 100, 500}, true, true, 3},
        {{0.5, 1000, 300, 900}, true, true, 3},
    };
    if (!quick) rows.push_back({{0.1, 10000, 1000, 5000}, false, false, 1});
    std::printf(
        "planning odds, seconds: the elimination (before, one thread) and the sweep (after) on 1 and %u threads\n",
        cores);
    std::printf("%-24s %14s %10s %10s %10s %9s %9s %10s %10s\n", "chain", "states", "before", "after 1", "after N",
                "x (1)", "x (N)", "yes+no-1", "|a-b| yes");
    for (const Row& row : rows) {
        RunOdds after;
        const double after_n = seconds([&] { return sweep(row.rules, cores); }, row.repeats, after);
        RunOdds after_one = after;
        const double after_1 =
            row.one_thread ? seconds([&] { return sweep(row.rules, 1); }, row.repeats, after_one) : 0.0;
        print_label(row.rules);
        std::printf(" %14llu", static_cast<unsigned long long>(after.states));
        if (row.before) {
            RunOdds before;
            const double before_s =
                seconds([&] { return vantorel::core::planning_odds(row.rules, std::uint64_t{1} << 40); }, 1, before);
            const double gap = std::fabs(after.outcome_probability[0] - before.outcome_probability[0]);
            // The speed-ups are ratios of seconds: 6 s before and 0.5 s after print as 12x.
            std::printf(" %10.3f %10.4f %10.4f %8.0fx %8.0fx %10.1e %10.1e%s\n", before_s, after_1, after_n,
                        before_s / after_1, before_s / after_n, yes_and_no_less_one(after), gap,
                        after.states == before.states ? "" : "  (states differ!)");
        } else {
            std::printf(" %10s %10s %10.3f %9s %9s %10.1e %10s\n", "-", "-", after_n, "-", "-",
                        yes_and_no_less_one(after), "-");
        }
        // Compares bit patterns, so even a difference in the last bit between thread counts is
        // reported. The message leaves the exit status at 0.
        if (row.one_thread && std::memcmp(&after.outcome_probability, &after_one.outcome_probability,
                                          sizeof after.outcome_probability) != 0) {
            std::printf("  (1 and %u threads differ!)\n", cores);
        }
        // Shows each finished row at once, even through a pipe, while the next chain may run long.
        std::fflush(stdout);
    }
    if (!quick) {
        std::printf("\nworkers' scaling, the sweep of (0.1, 2000, 200, 1000):\n%8s %10s %9s\n", "threads", "seconds",
                    "speed-up");
        double one = 0.0;
        // With 6 cores this runs 1, 2, 4 and 6, skipping 8. One thread comes first and is never
        // skipped, so the base of the speed-up is set before any division.
        for (unsigned workers : {1u, 2u, 4u, 8u, cores}) {
            if (workers > cores) continue;
            RunOdds odds;
            const double s = seconds([&] { return sweep({0.1, 2000, 200, 1000}, workers); }, 2, odds);
            if (workers == 1) one = s;
            std::printf("%8u %10.3f %8.1fx\n", workers, s, one / s);
            std::fflush(stdout);
            // With 4 cores the list holds 4 twice; stopping here keeps it from being timed again.
            if (workers == cores) break;
        }
    }
    return 0;
}
