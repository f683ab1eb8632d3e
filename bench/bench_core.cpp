// Nanoseconds per spin of the native simulated run, and of its two building
// blocks: the generator's wheel draw and round(x, 2).
#include "core/cent_rounding.hpp"
#include "core/mersenne_stream.hpp"
#include "seeded_stream.hpp"
#include "core/simulated_run.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <limits>

namespace {

using vantorel::core::MersenneStream;
using vantorel::core::SimulatedRun;
using vantorel::core::StakeLadder;
using vantorel::testing::seeded_stream;

// One estimate's worth of runs (10000) per iteration; the counter reports time per spin.
void BM_SimulatedRuns(benchmark::State& state, double base_unit, double initial_balance, double goal,
                      double max_loss) {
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
    state.counters["ns_per_spin"] = benchmark::Counter(static_cast<double>(spins),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["spins_per_estimate"] = static_cast<double>(spins) / static_cast<double>(state.iterations());
}
BENCHMARK_CAPTURE(BM_SimulatedRuns, unit_1_balance_100_goal_10_loss_50, 1, 100, 10, 50)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SimulatedRuns, unit_1_balance_1000_goal_100_loss_500, 1, 1000, 100, 500)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SimulatedRuns, unit_0_5_balance_1000_goal_300_loss_900, 0.5, 1000, 300, 900)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SimulatedRuns, unit_0_1_balance_100_goal_20_loss_80, 0.1, 100, 20, 80)
    ->Unit(benchmark::kMillisecond);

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
