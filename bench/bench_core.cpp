// Nanoseconds per spin of the native estimate on each bench set: the loop the
// selector chooses, each loop forced, the estimate's own draws alone (the
// generator and the win test, no run), and the plain native loop a C++
// programmer would write first; and of the building blocks (the generator's
// block refill on each path, the wheel draw, round(x, 2)), and the least a
// walk through rows of two or four spins a read costs (its chain of loads).
//
// bench/run.sh builds this file against an earlier revision too (BEFORE=...):
// what that revision's core lacks is left out there.
#if __has_include("core/engine/run_batch.hpp")
#include "core/engine/fresh_runs.hpp"
#include "core/engine/run_batch.hpp"
#include "core/engine/shortfall_rows.hpp"
#include "core/random/mersenne_stream.hpp"
#include "core/rounding/cent_rounding.hpp"
#define VANTOREL_BENCH_SPIN_LOOPS 1
#else
#include "core/cent_rounding.hpp"
#include "core/mersenne_stream.hpp"
#include "core/simulated_run.hpp"
#endif
#include "seeded_stream.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using vantorel::core::KernelSet;
using vantorel::core::MersenneStream;
using vantorel::core::SimulatedRun;
using vantorel::core::StakeLadder;
using vantorel::testing::seeded_stream;

struct BenchSet {
    const char* name;
    double base_unit, initial_balance, goal, max_loss;
};

// The README's four sets, the small unit that dominates the search over a
// table's chips, and a cent's unit (over a million possible rows).
constexpr BenchSet bench_sets[] = {
    {"unit_1_balance_100_goal_10_loss_50", 1, 100, 10, 50},
    {"unit_1_balance_1000_goal_100_loss_500", 1, 1000, 100, 500},
    {"unit_0_5_balance_1000_goal_300_loss_900", 0.5, 1000, 300, 900},
    {"unit_0_1_balance_100_goal_20_loss_80", 0.1, 100, 20, 80},
    {"unit_0_1_balance_1000_goal_100_loss_500", 0.1, 1000, 100, 500},
    {"unit_0_01_balance_1000_goal_100_loss_500", 0.01, 1000, 100, 500},
};

constexpr std::uint32_t seed = 20261222U;

void report_spins(benchmark::State& state, std::uint64_t spins) {
    state.counters["ns_per_spin"] =
        benchmark::Counter(static_cast<double>(spins), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["spins_per_estimate"] = static_cast<double>(spins) / static_cast<double>(state.iterations());
}

SimulatedRun::Money money_of(const BenchSet& set) {
    return {set.base_unit, set.initial_balance, set.goal, set.max_loss, false, false};
}

#if defined(VANTOREL_BENCH_SPIN_LOOPS)
using vantorel::core::SpinLoop;
using Forced = std::optional<SpinLoop>;
#else
using Forced = std::optional<int>;  // no loops to force before the selector
#endif

// One estimate's worth of runs (10000) per iteration, as the module plays an
// estimate: one ladder, one batch of 10000 runs.
void BM_Estimate(benchmark::State& state, const BenchSet& set, [[maybe_unused]] Forced forced) {
    MersenneStream stream = seeded_stream(seed);
    const SimulatedRun::Money money = money_of(set);
    std::uint64_t spins = 0;
    for (auto _ : state) {
        StakeLadder ladder = SimulatedRun::ladder_for(money);
#if defined(VANTOREL_BENCH_SPIN_LOOPS)
        vantorel::core::RunBatch batch(money, ladder, 10000, forced);
        if (forced && batch.spin_loop() != *forced) {
            state.SkipWithError("the loop cannot play this money");
            return;
        }
#else
        vantorel::core::RunBatch batch(money, ladder, 10000);
#endif
        while (!batch.done()) spins += batch.play(stream, std::numeric_limits<std::uint64_t>::max());
        benchmark::DoNotOptimize(batch.runs_at_goal());
    }
    report_spins(state, spins);
}

// The estimate's own draws and nothing else: as many wheel numbers as one
// estimate of the set draws, each put through the win test. No loop can cost
// less than this.
void BM_Draws(benchmark::State& state, const BenchSet& set) {
    std::uint64_t per_estimate = 0;
    {
        MersenneStream stream = seeded_stream(seed);
        const SimulatedRun::Money money = money_of(set);
        StakeLadder ladder = SimulatedRun::ladder_for(money);
        vantorel::core::RunBatch batch(money, ladder, 10000);
        while (!batch.done()) per_estimate += batch.play(stream, std::numeric_limits<std::uint64_t>::max());
    }
    MersenneStream stream = seeded_stream(seed);
    std::uint64_t spins = 0;
    for (auto _ : state) {
        std::uint64_t wins = 0;
        std::uint64_t left = per_estimate;
        while (left != 0) {
            while (stream.undrawn_count() == 0) stream.refill();
            const std::uint8_t* numbers = stream.undrawn();
            const auto count = static_cast<std::uint64_t>(stream.undrawn_count()) < left
                                   ? static_cast<std::uint64_t>(stream.undrawn_count())
                                   : left;
            for (std::uint64_t i = 0; i < count; ++i) wins += numbers[i] >= 1 && numbers[i] <= 26 ? 1 : 0;
            stream.take(static_cast<int>(count));
            left -= count;
        }
        spins += per_estimate;
        benchmark::DoNotOptimize(wins);
    }
    report_spins(state, spins);
}

// The same 10000 runs as a first native version would play them: std::mt19937
// with std::uniform_int_distribution, and round(x, 2) as round(x * 100) / 100
// (not Python's rounding, so its estimates differ; only the time compares).
void BM_PlainLoopWithStdMt19937(benchmark::State& state, const BenchSet& set) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> wheel(0, 36);
    const auto round2 = [](double x) { return std::round(x * 100.0) / 100.0; };
    std::uint64_t spins = 0;
    for (auto _ : state) {
        int at_goal = 0;
        for (int run = 0; run < 10000; ++run) {
            const double start = round2(set.initial_balance);
            const double floor = start - round2(set.max_loss);
            const double line = start + round2(set.goal);
            const double base = round2(13 * set.base_unit);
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

void register_sets() {
    for (const BenchSet& set : bench_sets) {
        const std::string name = set.name;
        benchmark::RegisterBenchmark(("BM_SimulatedRuns/" + name).c_str(), BM_Estimate, set, Forced{})
            ->Unit(benchmark::kMillisecond);
#if defined(VANTOREL_BENCH_SPIN_LOOPS)
        // One row per loop that plays fresh runs in a batch, forced (the
        // module's own loops on Python values are measured from Python,
        // bench/side_by_side.py).
        for (const SpinLoop loop :
             {SpinLoop::few_states, SpinLoop::shortfall_rows, SpinLoop::linear_ladder, SpinLoop::one_run}) {
            benchmark::RegisterBenchmark(
                ("BM_SpinLoop/" + std::string(vantorel::core::spin_loop_name(loop)) + "/" + name).c_str(), BM_Estimate,
                set, Forced{loop})
                ->Unit(benchmark::kMillisecond);
        }
#endif
        benchmark::RegisterBenchmark(("BM_Draws/" + name).c_str(), BM_Draws, set)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_PlainLoopWithStdMt19937/" + name).c_str(), BM_PlainLoopWithStdMt19937, set)
            ->Unit(benchmark::kMillisecond);
    }
}

#if defined(VANTOREL_BENCH_SPIN_LOOPS)
// The least a walk of `Spins` spins a read can cost: the chain of loads alone,
// from one pair to the next, through rows (as many bytes of them as the
// argument says) whose pairs lead to rows picked at random, on the
// estimate's own numbers drawn beforehand. No test fails, no row is made and
// no draw is made while it walks: what is left of a walk is its chain, which
// no loop of this shape can beat.
template <unsigned Spins>
void BM_WalkFloor(benchmark::State& state) {
    namespace fresh_runs = vantorel::core::fresh_runs;
    using Pair = vantorel::core::ShortfallRows::Pair;  // the rows' own pair, read as the walk reads it
    constexpr std::size_t row_bytes = sizeof(Pair) << Spins;
    const std::size_t rows = static_cast<std::size_t>(state.range(0)) / row_bytes;
    std::vector<Pair> pairs(rows << Spins);
    std::mt19937_64 picks(seed);
    for (Pair& pair : pairs) pair = {static_cast<std::uint32_t>(picks() % rows * row_bytes), 1, 0xffff};
    std::vector<std::uint8_t> numbers(std::size_t{1} << 20);
    MersenneStream stream = seeded_stream(seed);
    for (std::uint8_t& number : numbers) number = static_cast<std::uint8_t>(stream.next_wheel_number());
    std::array<fresh_runs::PairShares, Spins> shares{};
    for (unsigned spin = 0; spin < Spins; ++spin) shares[spin] = fresh_runs::make_pair_shares(sizeof(Pair) << spin);
    const char* const bytes = reinterpret_cast<const char*>(pairs.data());
    std::size_t row = 0;
    std::int64_t rest = 1;
    std::uint64_t spins = 0;
    for (auto _ : state) {
        for (std::size_t at = 0; at + Spins <= numbers.size(); at += Spins) {
            const char* in_rows = bytes;
            for (unsigned spin = 0; spin < Spins; ++spin) in_rows += shares[spin].of[numbers[at + spin]];
            const auto* pair = reinterpret_cast<const Pair*>(fresh_runs::kept_as_sum(in_rows) + row);
            const std::uint64_t t = static_cast<std::uint64_t>(rest) - pair->rise_plus_one;
            if (t >= pair->span) break;
            rest = static_cast<std::int64_t>(t + 1);
            row = pair->next;
        }
        spins += numbers.size() / Spins * Spins;
    }
    benchmark::DoNotOptimize(row);
    state.counters["ns_per_spin"] =
        benchmark::Counter(static_cast<double>(spins), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Rows well inside the nearest cache (8 KiB), and as many bytes as the rows
// at their cap (8192 rows of two spins, 256 KiB).
BENCHMARK_TEMPLATE(BM_WalkFloor, 2)->Name("BM_WalkFloor/two_spins_a_read/bytes")->Arg(8 << 10)->Arg(256 << 10);
BENCHMARK_TEMPLATE(BM_WalkFloor, 4)->Name("BM_WalkFloor/four_spins_a_read/bytes")->Arg(8 << 10)->Arg(256 << 10);
#endif

// One block renewed and sifted (624 words) by the given kernel set.
void BM_Refill(benchmark::State& state, KernelSet path) {
    const vantorel::core::KernelSetForced forced(path);
    if (vantorel::core::chosen_kernel_set() != path) {
        state.SkipWithError("this processor (or VANTOREL_GENERATOR) does not allow the kernel set");
        return;
    }
    MersenneStream stream = seeded_stream(1U);
    for (auto _ : state) {
        stream.refill();
        benchmark::DoNotOptimize(stream.undrawn());
    }
}
BENCHMARK_CAPTURE(BM_Refill, scalar, KernelSet::scalar);
BENCHMARK_CAPTURE(BM_Refill, sse2, KernelSet::sse2);
BENCHMARK_CAPTURE(BM_Refill, avx2, KernelSet::avx2);
BENCHMARK_CAPTURE(BM_Refill, avx512, KernelSet::avx512);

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

int main(int argc, char** argv) {
    register_sets();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
