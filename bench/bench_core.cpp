// Nanoseconds per spin of the native simulated run, of its building blocks (the
// generator's block refill on each path, the wheel draw, round(x, 2)), and of
// the plain native loop a C++ programmer would write first, for comparison.
#include "core/engine/run_batch.hpp"
#include "core/random/mersenne_stream.hpp"
#include "core/rounding/cent_rounding.hpp"
#include "seeded_stream.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace {

using vantorel::core::GeneratorPath;
using vantorel::core::MersenneStream;
using vantorel::core::SimulatedRun;
using vantorel::core::StakeLadder;
using vantorel::testing::seeded_stream;

void report_spins(benchmark::State& state, std::uint64_t spins) {
    state.counters["ns_per_spin"] =
        benchmark::Counter(static_cast<double>(spins), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["spins_per_estimate"] = static_cast<double>(spins) / static_cast<double>(state.iterations());
}

// One estimate's worth of runs (10000) per iteration; the counter reports time per spin.
void BM_SimulatedRuns(benchmark::State& state, double base_unit, double initial_balance, double goal, double max_loss) {
    MersenneStream stream = seeded_stream(20261222U);
    const SimulatedRun::Money money{base_unit, initial_balance, goal, max_loss, false, false};
    std::uint64_t spins = 0;
    for (auto _ : state) {
        // As the module plays an estimate: one ladder, one batch of 10000 runs.
        StakeLadder ladder = SimulatedRun::ladder_for(money);
        vantorel::core::RunBatch batch(money, ladder, 10000);
        while (!batch.done()) spins += batch.play(stream, std::numeric_limits<std::uint64_t>::max());
        benchmark::DoNotOptimize(batch.runs_at_goal());
    }
    report_spins(state, spins);
}

// The same 10000 runs as a first native version would play them: std::mt19937
// with std::uniform_int_distribution, and round(x, 2) as round(x * 100) / 100
// (not Python's rounding, so its estimates differ; only the time compares).
void BM_PlainLoopWithStdMt19937(benchmark::State& state, double base_unit, double initial_balance, double goal,
                                double max_loss) {
    std::mt19937 generator(20261222U);
    std::uniform_int_distribution<int> wheel(0, 36);
    const auto round2 = [](double x) { return std::round(x * 100.0) / 100.0; };
    std::uint64_t spins = 0;
    for (auto _ : state) {
        int at_goal = 0;
        for (int run = 0; run < 10000; ++run) {
            const double start = round2(initial_balance);
            const double floor = start - round2(max_loss);
            const double line = start + round2(goal);
            const double base = round2(13 * base_unit);
            double balance = start;
            double last_balance = start;
            double bet = base;
            while (balance - bet >= floor && balance < line) {
                balance = round2(balance - round2(bet));
                const int number = wheel(generator);
                ++spins;
                if (number >= 1 && number <= 26) {
                    balance = round2(balance + round2(18 * bet / 13));
                    if (balance >= last_balance) {
                        last_balance = balance;
                        bet = base;
                    }
                } else {
                    bet += base;
                }
            }
            at_goal += balance >= line ? 1 : 0;
        }
        benchmark::DoNotOptimize(at_goal);
    }
    report_spins(state, spins);
}

#define VANTOREL_RUN_ROWS(bench)                                                                                       \
    BENCHMARK_CAPTURE(bench, unit_1_balance_100_goal_10_loss_50, 1, 100, 10, 50)->Unit(benchmark::kMillisecond);       \
    BENCHMARK_CAPTURE(bench, unit_1_balance_1000_goal_100_loss_500, 1, 1000, 100, 500)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(bench, unit_0_5_balance_1000_goal_300_loss_900, 0.5, 1000, 300, 900)                             \
        ->Unit(benchmark::kMillisecond);                                                                               \
    BENCHMARK_CAPTURE(bench, unit_0_1_balance_100_goal_20_loss_80, 0.1, 100, 20, 80)->Unit(benchmark::kMillisecond)

VANTOREL_RUN_ROWS(BM_SimulatedRuns);
VANTOREL_RUN_ROWS(BM_PlainLoopWithStdMt19937);

// One block renewed and sifted (624 words) on the given path.
void BM_Refill(benchmark::State& state, GeneratorPath path) {
    if (!vantorel::core::generator_path_supported(path)) {
        state.SkipWithError("this processor does not run the path");
        return;
    }
    MersenneStream stream = seeded_stream(1U, path);
    for (auto _ : state) {
        stream.refill();
        benchmark::DoNotOptimize(stream.undrawn());
    }
}
BENCHMARK_CAPTURE(BM_Refill, scalar, GeneratorPath::scalar);
BENCHMARK_CAPTURE(BM_Refill, sse2, GeneratorPath::sse2);
BENCHMARK_CAPTURE(BM_Refill, avx2, GeneratorPath::avx2);

void BM_WheelNumber(benchmark::State& state) {
    MersenneStream stream = seeded_stream(1U);
    for (auto _ : state) benchmark::DoNotOptimize(stream.next_wheel_number());
}
BENCHMARK(BM_WheelNumber);

void BM_RoundToCents(benchmark::State& state) {
    double x = 1234.5678;
    for (auto _ : state) {
        x = vantorel::core::round_to_cents(x + 0.013);
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_RoundToCents);

}  // namespace

BENCHMARK_MAIN();
