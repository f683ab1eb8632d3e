// The simulated run's exact odds as one forward sweep per high-water mark: the
// stake ladder in cents, the marks' levels swept on worker threads, and their
// exits committed lowest mark first.
#include "core/exact_odds/planning_sweep.hpp"

#include "core/exact_odds/carried_error.hpp"
#include "core/exact_odds/solve_stop.hpp"
#include "core/exact_odds/wait_slice.hpp"
#include "core/random/cpu_features.hpp"
#include "core/rounding/cent_rounding.hpp"
#include "core/rules/simulator_rules.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <numeric>
#include <queue>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#if defined(VANTOREL_X86_SSE2)
#include <immintrin.h>
#endif

namespace vantorel::core {

namespace {

using Cents = std::int64_t;

// An amount of memory in a message: whole megabytes (rounded up or down), or bytes below one,
// where megabytes would show a limit of 0 MB.
std::string memory_text(std::size_t bytes, bool round_up) {
    constexpr std::size_t mebibyte = std::size_t{1} << 20;
    if (bytes < mebibyte) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    return std::to_string((bytes + (round_up ? mebibyte - 1 : 0)) >> 20) + " MB";
}

constexpr double winning_share = winning_chance;
constexpr double losing_share = losing_chance;

// Every state the run can reach keeps at least this many expected visits per
// pass, and every exit to a new mark at least this much mass, so that 0 means
// "never reached" even where the true value underflows: a state deep in a long
// losing streak has odds far below 1e-308. Products with it stay normal doubles
// (no slow subnormals), and it moves no result by more than states * 2**-960.
constexpr double reach_floor = 0x1p-960;

// Magnitude of the starting balance, the loss floor and the goal line within
// which every balance the run reaches is an exact sum of cents: the float error
// of a sum of two cent doubles stays far below half a cent.
constexpr double money_range = 3e12;

Cents ceil_div(Cents a, Cents b) noexcept { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }

// The double nearest to `cents` / 100: the money value of a whole number of cents.
double cents_value(Cents cents) noexcept { return static_cast<double>(cents) / 100.0; }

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

// A rung of the stake ladder after k losing spins since the base stake.
struct Rung {
    Cents booked;          // round(bet_amount, 2)
    Cents net_win;         // round(18 * bet_amount / 13, 2) - booking: a win's change of the balance
    Cents loss_threshold;  // balance - bet_amount >= loss floor  <=>  balance >= loss_threshold
};

// The run's money in cents, and everything the sweep sizes its tables by.
struct Chain {
    double floor = 0.0;  // initial_balance - max_loss, as the run computes it
    double line = 0.0;   // initial_balance + goal
    double initial = 0.0;
    Cents initial_cents = 0;
    Cents goal_threshold = 0;  // balance < goal line  <=>  cents < goal_threshold
    bool plays = false;        // the starting balance passes both loop conditions
    // Up to the first rung whose loss test no balance below the goal line
    // passes: the levels of every mark end before it.
    std::vector<Rung> rungs;
    Cents lattice = 0;  // every balance is the starting balance plus a multiple of this
    std::size_t marks = 0;
    Cents highest_mark = 0;
    std::size_t widest_level = 0;  // cells of the widest level of any mark
    double cells_per_mark = 1.0;   // of the highest mark, the largest: a bound on the work of one
    Cents lowest_exit = 0;         // exits lie at d in [lowest_exit, highest_exit]
    Cents highest_exit = 0;
    Cents lowest_final = 0;  // final balances lie in [lowest_final, highest_final]
    Cents highest_final = 0;

    Cents mark(std::size_t index) const noexcept { return initial_cents + static_cast<Cents>(index) * lattice; }
    std::size_t exit_cells() const noexcept {
        return static_cast<std::size_t>((highest_exit - lowest_exit) / lattice) + 1;
    }
    // The exits of one level lie `exit_residues` exit cells apart or a multiple
    // of it (the gcd of every net win but the base stake's, in lattice units).
    std::size_t exit_residues = 1;
    std::size_t exit_rows() const noexcept { return (exit_cells() + exit_residues - 1) / exit_residues; }
    std::size_t final_cells() const noexcept {
        return static_cast<std::size_t>((highest_final - lowest_final) / lattice) + 1;
    }
};

// Where the cells of level k of a mark lie: d = top - i * step for i in
// [0, count), all above 0; step 0 while every net win so far is 0 (one cell).
struct Level {
    Cents top = 0;
    Cents step = 0;
    std::size_t count = 0;
    Cents booking_sum = 0;  // the bookings of rungs 0 to k - 1: the d of k losses in a row
    Cents gcd = 0;          // of the net wins of rungs 1 to k
};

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

// The loops over a level's cells, written once and compiled for the build's
// baseline and, on x86, for AVX2 too (chosen once per process). Every copy
// adds in the same order, so the results do not depend on the copy.
#if defined(_MSC_VER) && !defined(__clang__)
#define SWEEP_INLINE __forceinline
#else
#define SWEEP_INLINE inline __attribute__((always_inline))
#endif

struct LevelSums {
    double visits;
    std::uint64_t reached;  // cells above 0
};

// Visits after a losing spin into cells that some state reaches.
SWEEP_INLINE void losses_in_loop(double* __restrict out, const double* __restrict in, std::size_t n) {
    for (std::size_t j = 0; j < n; ++j) out[j] = std::max(losing_share * in[j], std::min(in[j], reach_floor));
}

// Cell i takes the wins of cell i - shift (`shift` cells higher in d); blocks
// of `shift` cells depend on the block before only.
SWEEP_INLINE void wins_within_loop(double* level, std::size_t n, std::size_t shift) {
    for (std::size_t start = shift; start < n; start += shift) {
        const std::size_t length = std::min(n, start + shift) - start;
        double* __restrict out = level + start;
        const double* __restrict in = level + start - shift;
        for (std::size_t t = 0; t < length; ++t) {
            out[t] = std::max(out[t] + winning_share * in[t], std::min(in[t], reach_floor));
        }
    }
}

// The sum in eight lanes (cell i into lane i % 8), added up the same way by
// every copy.
LevelSums lane_totals(const double* sum, const std::uint64_t* count) {
    const double visits = ((sum[0] + sum[1]) + (sum[2] + sum[3])) + ((sum[4] + sum[5]) + (sum[6] + sum[7]));
    std::uint64_t reached = 0;
    for (std::size_t l = 0; l < 8; ++l) reached += count[l];
    return {visits, reached};
}

LevelSums level_sums_tail(const double* level, std::size_t i, std::size_t n, double* sum, std::uint64_t* count) {
    for (std::size_t l = 0; i < n; ++i, ++l) {
        sum[l] += level[i];
        count[l] += level[i] > 0.0 ? 1 : 0;
    }
    return lane_totals(sum, count);
}

// The "no" exits of the cells in[0..n) into out[n-1], ..., out[0]: a cell
// one lower in d ends one exit row higher.
SWEEP_INLINE void losses_out_loop(double* __restrict out, const double* __restrict in, std::size_t n) {
    for (std::size_t u = 0; u < n; ++u) out[u] += losing_share * in[n - 1 - u];
}

// The exits to new marks of the cells in[0..n), the same way round.
SWEEP_INLINE void wins_out_loop(double* __restrict out, const double* __restrict in, std::size_t n) {
    for (std::size_t u = 0; u < n; ++u) {
        const double v = in[n - 1 - u];
        out[u] += std::max(winning_share * v, std::min(v, reach_floor));
    }
}

// The sums of a level taken block by block while the block is at hand: cell t
// of a block into lane t % 4, a block's last cells beyond a multiple of 4
// apart. (SSE2 only: the sums are a small part of the work.)
struct BlockSums {
#if defined(VANTOREL_X86_SSE2)
    __m128d sum01 = _mm_setzero_pd(), sum23 = _mm_setzero_pd();
    __m128i count01 = _mm_setzero_si128(), count23 = _mm_setzero_si128();
#else
    double sum[4] = {};
    std::uint64_t count[4] = {};
#endif
    double tail = 0.0;
    std::uint64_t tail_count = 0;

    SWEEP_INLINE void add(const double* v, std::size_t n) {
        std::size_t t = 0;
#if defined(VANTOREL_X86_SSE2)
        const __m128d zero = _mm_setzero_pd();
        for (; t + 4 <= n; t += 4) {
            const __m128d low = _mm_loadu_pd(v + t), high = _mm_loadu_pd(v + t + 2);
            sum01 = _mm_add_pd(sum01, low);
            sum23 = _mm_add_pd(sum23, high);
            // A comparison that holds is all ones: subtracting it counts.
            count01 = _mm_sub_epi64(count01, _mm_castpd_si128(_mm_cmpgt_pd(low, zero)));
            count23 = _mm_sub_epi64(count23, _mm_castpd_si128(_mm_cmpgt_pd(high, zero)));
        }
#else
        for (; t + 4 <= n; t += 4) {
            for (std::size_t l = 0; l < 4; ++l) {
                sum[l] += v[t + l];
                count[l] += v[t + l] > 0.0 ? 1 : 0;
            }
        }
#endif
        for (; t < n; ++t) {
            tail += v[t];
            tail_count += v[t] > 0.0 ? 1 : 0;
        }
    }

    LevelSums total() const {
#if defined(VANTOREL_X86_SSE2)
        alignas(16) double sum[4];
        alignas(16) std::uint64_t count[4];
        _mm_store_pd(sum, sum01);
        _mm_store_pd(sum + 2, sum23);
        _mm_store_si128(reinterpret_cast<__m128i*>(count), count01);
        _mm_store_si128(reinterpret_cast<__m128i*>(count + 2), count23);
#endif
        return {((sum[0] + sum[1]) + (sum[2] + sum[3])) + tail, count[0] + count[1] + count[2] + count[3] + tail_count};
    }
};

// A level in one pass, where its losses come in side by side: cell i takes the
// losses of source[i - begin] for i in [begin, begin + fed), and the wins of
// cell i - shift.
SWEEP_INLINE LevelSums fed_wins_loop(double* level, std::size_t n, const double* source, std::size_t begin,
                                     std::size_t fed, std::size_t shift) {
    const std::size_t fed_end = begin + fed;
    BlockSums sums;
    for (std::size_t start = 0; start < n; start += shift) {
        const std::size_t end = std::min(n, start + shift);
        const std::size_t a = std::min(std::max(start, begin), end);    // [start, a): no losses come in
        const std::size_t b = std::min(std::max(start, fed_end), end);  // [a, b): they do; [b, end): not
        double* __restrict out = level;
        const double* __restrict in = source + (a - std::min(a, begin));
        if (start < shift) {  // no win comes into the first block
            for (std::size_t i = start; i < a; ++i) out[i] = 0.0;
            for (std::size_t i = a; i < b; ++i) {
                const double v = in[i - a];
                out[i] = std::max(losing_share * v, std::min(v, reach_floor));
            }
            for (std::size_t i = b; i < end; ++i) out[i] = 0.0;
            sums.add(level + start, end - start);
            continue;
        }
        double* __restrict to = level + start;
        const double* __restrict above = level + start - shift;
        for (std::size_t i = 0; i < a - start; ++i) {
            to[i] = std::max(winning_share * above[i], std::min(above[i], reach_floor));
        }
        for (std::size_t i = a - start; i < b - start; ++i) {
            const double v = in[i - (a - start)];
            const double lost = std::max(losing_share * v, std::min(v, reach_floor));
            to[i] = std::max(lost + winning_share * above[i], std::min(above[i], reach_floor));
        }
        for (std::size_t i = b - start; i < end - start; ++i) {
            to[i] = std::max(winning_share * above[i], std::min(above[i], reach_floor));
        }
        sums.add(to, end - start);
    }
    return sums.total();
}

void losses_in_baseline(double* out, const double* in, std::size_t n) { losses_in_loop(out, in, n); }
LevelSums fed_wins_baseline(double* level, std::size_t n, const double* source, std::size_t begin, std::size_t fed,
                            std::size_t shift) {
    return fed_wins_loop(level, n, source, begin, fed, shift);
}
void wins_out_baseline(double* out, const double* in, std::size_t n) { wins_out_loop(out, in, n); }
void losses_out_baseline(double* out, const double* in, std::size_t n) { losses_out_loop(out, in, n); }
void wins_within_baseline(double* level, std::size_t n, std::size_t shift) { wins_within_loop(level, n, shift); }
#if !defined(VANTOREL_X86_SSE2)
LevelSums level_sums_baseline(const double* level, std::size_t n) {
    double sum[8] = {};
    std::uint64_t count[8] = {};
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        for (std::size_t l = 0; l < 8; ++l) {
            sum[l] += level[i + l];
            count[l] += level[i + l] > 0.0 ? 1 : 0;
        }
    }
    return level_sums_tail(level, i, n, sum, count);
}
#endif

#if defined(VANTOREL_X86_SSE2)
VANTOREL_TARGET("avx2") void losses_in_avx2(double* out, const double* in, std::size_t n) {
    losses_in_loop(out, in, n);
}
VANTOREL_TARGET("avx2") void losses_out_avx2(double* out, const double* in, std::size_t n) {
    losses_out_loop(out, in, n);
}
VANTOREL_TARGET("avx2") void wins_out_avx2(double* out, const double* in, std::size_t n) { wins_out_loop(out, in, n); }
VANTOREL_TARGET("avx2")
LevelSums fed_wins_avx2(double* level, std::size_t n, const double* source, std::size_t begin, std::size_t fed,
                        std::size_t shift) {
    return fed_wins_loop(level, n, source, begin, fed, shift);
}
VANTOREL_TARGET("avx2") void wins_within_avx2(double* level, std::size_t n, std::size_t shift) {
    wins_within_loop(level, n, shift);
}
// A lane of a comparison is all ones where it holds: subtracting it counts.
LevelSums level_sums_baseline(const double* level, std::size_t n) {
    __m128d s0 = _mm_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
    __m128i c0 = _mm_setzero_si128(), c1 = c0, c2 = c0, c3 = c0;
    const __m128d zero = _mm_setzero_pd();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128d v0 = _mm_loadu_pd(level + i), v1 = _mm_loadu_pd(level + i + 2);
        const __m128d v2 = _mm_loadu_pd(level + i + 4), v3 = _mm_loadu_pd(level + i + 6);
        s0 = _mm_add_pd(s0, v0);
        s1 = _mm_add_pd(s1, v1);
        s2 = _mm_add_pd(s2, v2);
        s3 = _mm_add_pd(s3, v3);
        c0 = _mm_sub_epi64(c0, _mm_castpd_si128(_mm_cmpgt_pd(v0, zero)));
        c1 = _mm_sub_epi64(c1, _mm_castpd_si128(_mm_cmpgt_pd(v1, zero)));
        c2 = _mm_sub_epi64(c2, _mm_castpd_si128(_mm_cmpgt_pd(v2, zero)));
        c3 = _mm_sub_epi64(c3, _mm_castpd_si128(_mm_cmpgt_pd(v3, zero)));
    }
    alignas(16) double sum[8];
    alignas(16) std::uint64_t count[8];
    _mm_store_pd(sum, s0);
    _mm_store_pd(sum + 2, s1);
    _mm_store_pd(sum + 4, s2);
    _mm_store_pd(sum + 6, s3);
    _mm_store_si128(reinterpret_cast<__m128i*>(count), c0);
    _mm_store_si128(reinterpret_cast<__m128i*>(count + 2), c1);
    _mm_store_si128(reinterpret_cast<__m128i*>(count + 4), c2);
    _mm_store_si128(reinterpret_cast<__m128i*>(count + 6), c3);
    return level_sums_tail(level, i, n, sum, count);
}

VANTOREL_TARGET("avx2") LevelSums level_sums_avx2(const double* level, std::size_t n) {
    __m256d s0 = _mm256_setzero_pd(), s1 = s0;
    __m256i c0 = _mm256_setzero_si256(), c1 = c0;
    const __m256d zero = _mm256_setzero_pd();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256d v0 = _mm256_loadu_pd(level + i), v1 = _mm256_loadu_pd(level + i + 4);
        s0 = _mm256_add_pd(s0, v0);
        s1 = _mm256_add_pd(s1, v1);
        c0 = _mm256_sub_epi64(c0, _mm256_castpd_si256(_mm256_cmp_pd(v0, zero, _CMP_GT_OQ)));
        c1 = _mm256_sub_epi64(c1, _mm256_castpd_si256(_mm256_cmp_pd(v1, zero, _CMP_GT_OQ)));
    }
    alignas(32) double sum[8];
    alignas(32) std::uint64_t count[8];
    _mm256_store_pd(sum, s0);
    _mm256_store_pd(sum + 4, s1);
    _mm256_store_si256(reinterpret_cast<__m256i*>(count), c0);
    _mm256_store_si256(reinterpret_cast<__m256i*>(count + 4), c1);
    return level_sums_tail(level, i, n, sum, count);
}
const bool use_avx2 = cpu_has_avx2();
#else
constexpr bool use_avx2 = false;
#endif

void losses_in(double* out, const double* in, std::size_t n) {
#if defined(VANTOREL_X86_SSE2)
    if (use_avx2) return losses_in_avx2(out, in, n);
#endif
    losses_in_baseline(out, in, n);
}
void losses_out(double* out, const double* in, std::size_t n) {
#if defined(VANTOREL_X86_SSE2)
    if (use_avx2) return losses_out_avx2(out, in, n);
#endif
    losses_out_baseline(out, in, n);
}
void wins_out(double* out, const double* in, std::size_t n) {
#if defined(VANTOREL_X86_SSE2)
    if (use_avx2) return wins_out_avx2(out, in, n);
#endif
    wins_out_baseline(out, in, n);
}
LevelSums fed_wins(double* level, std::size_t n, const double* source, std::size_t begin, std::size_t fed,
                   std::size_t shift) {
#if defined(VANTOREL_X86_SSE2)
    if (use_avx2) return fed_wins_avx2(level, n, source, begin, fed, shift);
#endif
    return fed_wins_baseline(level, n, source, begin, fed, shift);
}
void wins_within(double* level, std::size_t n, std::size_t shift) {
#if defined(VANTOREL_X86_SSE2)
    if (use_avx2) return wins_within_avx2(level, n, shift);
#endif
    wins_within_baseline(level, n, shift);
}
LevelSums level_sums(const double* level, std::size_t n) {
#if defined(VANTOREL_X86_SSE2)
    if (use_avx2) return level_sums_avx2(level, n);
#endif
    return level_sums_baseline(level, n);
}

// What one pass through a mark's part of the chain leads to, per pass: the
// exit masses at d = first_exit + t * lattice (d > 0: the run ends with "no"
// at mark - d; d < 0: a new mark at mark - d, or "yes" there at the goal),
// the return to the entry, the expected spins and the states met.
struct MarkResult {
    std::size_t mark_index = 0;
    Cents first_exit = 0;
    std::vector<double> exits;
    double renewal = 0.0;
    long double out = 0.0L;  // the sum of the exits: the chance per pass of leaving the mark for good
    long double visits = 0.0L;
    std::uint64_t states = 0;
    bool beyond_budget = false;  // left unfinished: the states alone are above the state budget
};

// Left by a worker when another one has failed: the failure is already recorded.
struct Abandoned {};

// One thread's sweep of a mark: the levels in two arrays, the exits in a table
// over every d an exit can have.
class MarkSweep {
public:
    MarkSweep(const Chain& chain, const PlanningRules& rules, const SweepOptions& options,
              const std::atomic<bool>& stop, const std::atomic<bool>& abandoned)
        : chain_(chain),
          stop_(stop),
          abandoned_(abandoned),
          state_budget_(options.state_budget),
          below_(chain.widest_level),
          level_(chain.widest_level),
          exits_(chain.exit_rows() * chain.exit_residues, 0.0) {
        if (options.check_steps) check_ = options.check_steps(rules);
    }

    MarkResult solve(std::size_t mark_index);

private:
    void poll() const {
        throw_if_stopped(stop_);
        if (abandoned_.load(std::memory_order_relaxed)) throw Abandoned{};
    }
    std::size_t exit_index(Cents d) const noexcept {
        return static_cast<std::size_t>((d - chain_.lowest_exit) / chain_.lattice);
    }
    // The exits are held residue by residue (exit cell t at row t / residues
    // of the part for t % residues), so that a level's exits, `residues` exit
    // cells apart, lie side by side.
    std::size_t exit_place(std::size_t t) const noexcept {
        return (t % chain_.exit_residues) * chain_.exit_rows() + t / chain_.exit_residues;
    }
    void touch(std::size_t low, std::size_t high) noexcept {
        touched_low_ = std::min(touched_low_, low);
        touched_high_ = std::max(touched_high_, high);
    }
    void add_exit(Cents d, double mass) {
        const std::size_t t = exit_index(d);
        exits_[exit_place(t)] += mass;
        touch(t, t);
    }
    // The losing spins of level k - 1 (cells `below`, rung k - 1) into level k.
    void spread_losses(const Level& from, const double* below, const Level& to, double* level, std::size_t k);
    // The winning spins within level k; returns the sum of its cells' visits
    // and counts the reachable ones.
    double spread_wins(const Level& at, double* level, std::size_t k, std::uint64_t& reached);

    // The check mode: the run's own double arithmetic for one spin from (d, k).
    enum class Step { cell, ends_no, renewal, new_mark, ends_yes };
    void check_spin(bool win, std::size_t k, Cents d, Step step, Cents to);
    [[noreturn]] void step_differs(bool win, std::size_t k, Cents d, const char* what) const;

    const Chain& chain_;
    const std::atomic<bool>& stop_;
    const std::atomic<bool>& abandoned_;
    std::uint64_t state_budget_;
    std::vector<double> below_;
    std::vector<double> level_;
    std::vector<double> exits_;
    // The losses into the level being swept, when spread_wins takes them in:
    // cell begin + j gets those of source[j] for j < fed.
    struct Feed {
        const double* source = nullptr;
        std::size_t begin = 0;
        std::size_t fed = 0;
    } feed_;
    std::size_t touched_low_ = static_cast<std::size_t>(-1);
    std::size_t touched_high_ = 0;
    double renewal_ = 0.0;
    Cents mark_ = 0;
    std::unique_ptr<RunSteps> check_;  // the check mode's statement of the run
};

MarkResult MarkSweep::solve(std::size_t mark_index) {
    mark_ = chain_.mark(mark_index);
    renewal_ = 0.0;
    MarkResult result;
    result.mark_index = mark_index;
    result.visits = 1.0L;  // the entry, once per pass
    result.states = 1;
    double* below = below_.data();
    double* level = level_.data();
    // Level 0 is the entry alone: d = 0 at the base stake.
    Level from;
    from.count = 1;
    below[0] = 1.0;
    const Rung& first = chain_.rungs[0];
    if (first.net_win == 0) {
        renewal_ += winning_share;
        if (check_) check_spin(true, 0, 0, Step::renewal, 0);
    } else {
        add_exit(-first.net_win, winning_share);
        if (check_) {
            const Cents new_mark = mark_ + first.net_win;
            check_spin(true, 0, 0, new_mark < chain_.goal_threshold ? Step::new_mark : Step::ends_yes, new_mark);
        }
    }
    for (std::size_t k = 1; k < chain_.rungs.size(); ++k) {
        poll();
        const Level to = next_level(from, chain_, k, mark_);
        spread_losses(from, below, to, level, k);
        if (to.count == 0) break;
        std::uint64_t reached = 0;
        result.visits += spread_wins(to, level, k, reached);
        if (reached == 0) break;
        result.states += reached;
        if (result.states > state_budget_) {
            // Refused when its turn to be committed comes, so that the error is
            // the same whichever thread got there first.
            result.beyond_budget = true;
            break;
        }
        from = to;
        std::swap(below, level);
    }
    result.renewal = renewal_;
    if (touched_low_ <= touched_high_) {
        result.first_exit = chain_.lowest_exit + static_cast<Cents>(touched_low_) * chain_.lattice;
        result.exits.resize(touched_high_ - touched_low_ + 1);
        const std::size_t rows = chain_.exit_rows(), residues = chain_.exit_residues;
        std::size_t row = touched_low_ / residues, residue = touched_low_ % residues;
        for (double& exit : result.exits) {
            double& place = exits_[residue * rows + row];
            exit = place;
            place = 0.0;
            if (++residue == residues) {
                residue = 0;
                ++row;
            }
        }
    }
    touched_low_ = static_cast<std::size_t>(-1);
    touched_high_ = 0;
    for (double v : result.exits) result.out += v;
    return result;
}

void MarkSweep::spread_losses(const Level& from, const double* below, const Level& to, double* level, std::size_t k) {
    const Cents booked = chain_.rungs[k - 1].booked;
    // Cell j of level k - 1 (d = from.top - j * from.step) loses to d + booked:
    // a cell of level k when at most to.top, at index first + j * stride.
    std::size_t cut = from.count;  // the first j whose loss stays in the mark
    std::ptrdiff_t first = 0;
    std::size_t stride = 0;
    if (to.count > 0) {
        const Cents over = from.top + booked - to.top;  // how far cell 0's loss lands above the top
        if (over <= 0) {
            cut = 0;
        } else if (from.step > 0) {
            cut = std::min<std::size_t>(from.count, static_cast<std::size_t>(ceil_div(over, from.step)));
        }
        if (to.step > 0) {
            first = static_cast<std::ptrdiff_t>(-over / to.step);
            stride = static_cast<std::size_t>(from.step / to.step);
        }
    }
    if (cut > 0) {
        // The run ends with "no" at mark - (d + booked).
        const std::size_t top_exit = exit_index(from.top + booked);
        const auto exit_stride = static_cast<std::size_t>(from.step / chain_.lattice);
        const std::size_t rows_apart = exit_stride / chain_.exit_residues;
        touch(top_exit - (cut - 1) * exit_stride, top_exit);
        double* exits = exits_.data() + exit_place(top_exit);  // cell j's exit, rows_apart * j rows lower
        if (rows_apart == 1) {
            losses_out(exits - (cut - 1), below, cut);
        } else {
            for (std::size_t j = 0; j < cut; ++j) *(exits - j * rows_apart) += losing_share * below[j];
        }
        if (check_) {
            for (std::size_t j = 0; j < cut; ++j) {
                const Cents d = from.top - static_cast<Cents>(j) * from.step;
                if (below[j] > 0.0) check_spin(false, k - 1, d, Step::ends_no, mark_ - d - booked);
            }
        }
    }
    if (to.count == 0) return;
    const std::size_t fed = from.count - cut;
    const auto begin = static_cast<std::size_t>(first + static_cast<std::ptrdiff_t>(cut * stride));
    feed_ = Feed{};
    if (fed == 0) {
        std::fill(level, level + to.count, 0.0);
    } else if (stride == 1 && chain_.rungs[k].net_win > 0) {
        feed_ = Feed{below + cut, begin, fed};  // spread_wins takes them in as it goes
    } else if (stride == 1) {
        std::fill(level, level + begin, 0.0);
        losses_in(level + begin, below + cut, fed);
        std::fill(level + begin + fed, level + to.count, 0.0);
    } else {
        std::fill(level, level + to.count, 0.0);
        for (std::size_t j = 0; j < fed; ++j) {
            const double v = below[cut + j];
            level[begin + j * stride] = std::max(losing_share * v, std::min(v, reach_floor));
        }
    }
    if (check_) {
        for (std::size_t j = cut; j < from.count; ++j) {
            if (!(below[j] > 0.0)) continue;
            const Cents d = from.top - static_cast<Cents>(j) * from.step;
            const std::size_t i = begin + (j - cut) * stride;
            if (i >= to.count) step_differs(false, k - 1, d, "a cell off the level");
            check_spin(false, k - 1, d, Step::cell, to.top - static_cast<Cents>(i) * to.step);
        }
    }
}

double MarkSweep::spread_wins(const Level& at, double* level, std::size_t k, std::uint64_t& reached) {
    const Cents win = chain_.rungs[k].net_win;
    const std::size_t n = at.count;
    std::size_t leaving = n;  // the first cell whose win reaches the mark
    std::size_t shift = 0;
    LevelSums sums{};
    bool summed = false;
    if (win == 0) {
        // A win leaves the balance where it is: the state's visits are its
        // entries over the chance of leaving it.
        for (std::size_t i = 0; i < n; ++i) level[i] = level[i] / losing_share;
    } else {
        shift = static_cast<std::size_t>(win / at.step);
        leaving = static_cast<std::size_t>(std::max<Cents>(0, ceil_div(at.top - win, at.step)));
        if (feed_.fed > 0) {
            sums = fed_wins(level, n, feed_.source, feed_.begin, feed_.fed, shift);
            summed = true;
        } else {
            wins_within(level, n, shift);
        }
        // Cells from `leaving` on reach the mark (d - win = 0: back at the
        // entry) or pass it (a new mark, or "yes" at the goal).
        if (leaving < n) {
            // The exit of cell i lies at d = top - i * step - win, `exit_step` exit cells below cell i - 1's.
            const std::size_t first_exit = exit_index(at.top - static_cast<Cents>(leaving) * at.step - win);
            const auto exit_step = static_cast<std::size_t>(at.step / chain_.lattice);
            const std::size_t rows_apart = exit_step / chain_.exit_residues;
            touch(first_exit - (n - 1 - leaving) * exit_step, first_exit);
            // The cell whose win lands on the mark itself, if any.
            const Cents to_mark = at.top - win;
            const std::size_t back = to_mark % at.step == 0 ? static_cast<std::size_t>(to_mark / at.step) : n;
            const std::size_t place = exit_place(first_exit);
            auto wins_out_of = [&](std::size_t begin, std::size_t end) {  // cells [begin, end), leaving <= begin
                if (begin >= end) return;
                const std::size_t top_place = place - (begin - leaving) * rows_apart;
                if (rows_apart == 1) {
                    wins_out(exits_.data() + top_place - (end - 1 - begin), level + begin, end - begin);
                } else {
                    for (std::size_t i = begin; i < end; ++i) {
                        const double v = level[i];
                        exits_[top_place - (i - begin) * rows_apart] +=
                            std::max(winning_share * v, std::min(v, reach_floor));
                    }
                }
            };
            if (back < n) {
                wins_out_of(leaving, back);
                renewal_ += winning_share * level[back];
                wins_out_of(back + 1, n);
            } else {
                wins_out_of(leaving, n);
            }
            for (std::size_t i = leaving; check_ && i < n; ++i) {
                if (!(level[i] > 0.0)) continue;
                const Cents d = at.top - static_cast<Cents>(i) * at.step;
                if (i == back) {
                    check_spin(true, k, d, Step::renewal, 0);
                } else {
                    const Cents new_mark = mark_ + win - d;
                    check_spin(true, k, d, new_mark < chain_.goal_threshold ? Step::new_mark : Step::ends_yes,
                               new_mark);
                }
            }
        }
    }
    if (check_) {  // the wins that stay in the level (those that leave it are checked above)
        for (std::size_t c = 0; c < leaving; ++c) {
            if (!(level[c] > 0.0)) continue;
            const Cents d = at.top - static_cast<Cents>(c) * at.step;
            if (c + shift >= n) step_differs(true, k, d, "a cell off the level");
            check_spin(true, k, d, Step::cell, at.top - static_cast<Cents>(c + shift) * at.step);
        }
    }
    if (!summed) sums = level_sums(level, n);
    reached = sums.reached;
    return sums.visits;
}

void MarkSweep::step_differs(bool win, std::size_t k, Cents d, const char* what) const {
    throw std::logic_error("the sweep's " + std::string(win ? "winning" : "losing") + " spin from balance " +
                           std::to_string(mark_ - d) + " cents at mark " + std::to_string(mark_) + " after " +
                           std::to_string(k) + " losses differs from the run's: " + what);
}

void MarkSweep::check_spin(bool win, std::size_t k, Cents d, Step step, Cents to) {
    using Goes = RunSteps::Goes;
    RunSteps& run = *check_;
    const RunPoint from{cents_value(mark_ - d), cents_value(mark_), static_cast<std::uint32_t>(k)};
    if (run.at(from) != Goes::on) step_differs(win, k, d, "the run would not spin there");
    const RunPoint s = run.after_spin(from, win);
    const Goes goes = run.at(s);
    const std::uint32_t losses = static_cast<std::uint32_t>(win ? k : k + 1);
    switch (step) {
        case Step::cell:
            if (s.balance != cents_value(mark_ - to)) step_differs(win, k, d, "another balance");
            if (s.last_balance != cents_value(mark_) || s.losses != losses) {
                step_differs(win, k, d, "another mark or stake");
            }
            if (goes != Goes::on) step_differs(win, k, d, "the run ends there");
            break;
        case Step::ends_no:
            if (s.balance != cents_value(to)) step_differs(win, k, d, "another final balance");
            if (goes != Goes::no) step_differs(win, k, d, "the run does not end with \"no\"");
            break;
        case Step::renewal:
            if (s.balance != cents_value(mark_) || s.last_balance != cents_value(mark_) || s.losses != 0) {
                step_differs(win, k, d, "not back at the mark's entry");
            }
            break;
        case Step::new_mark:
        case Step::ends_yes:
            if (!(to > mark_)) step_differs(win, k, d, "a new mark not above the mark");
            if (s.balance != cents_value(to) || s.last_balance != cents_value(to) || s.losses != 0) {
                step_differs(win, k, d, "another new mark");
            }
            if (goes != (step == Step::new_mark ? Goes::on : Goes::yes)) {
                step_differs(win, k, d, "the goal test differs");
            }
            break;
    }
}

std::size_t working_bytes(const Chain& chain, unsigned workers) {
    const std::size_t pending = 2 * static_cast<std::size_t>(workers) + 1;  // marks solved or in hand at once
    const std::size_t per_worker =
        2 * chain.widest_level * sizeof(double) + chain.exit_rows() * chain.exit_residues * sizeof(double);
    return chain.rungs.capacity() * sizeof(Rung) + workers * per_worker +
           pending * chain.exit_cells() * sizeof(double) +
           chain.marks * (sizeof(long double) + 1 + sizeof(std::size_t)) + chain.final_cells() * sizeof(long double);
}

// The marks in flight: taken lowest first by the workers, committed lowest
// first, each once every mark below it is committed (only those lead to it).
class Sweep {
public:
    Sweep(const Chain& chain, const PlanningRules& rules, const SweepOptions& options, unsigned workers,
          const std::atomic<bool>& stop)
        : chain_(chain),
          rules_(rules),
          options_(options),
          stop_(stop),
          pending_limit_(2 * static_cast<std::size_t>(workers) + 1),
          known_(chain.marks, 0),
          entered_(chain.marks, 0.0L),
          finals_(chain.final_cells(), 0.0L) {
        known_[0] = 1;
        entered_[0] = 1.0L;
        untaken_.push(0);
        if (workers <= 1) {
            MarkSweep sweep(chain_, rules_, options_, stop_, abandoned_);
            work(sweep);
        } else {
            std::vector<std::thread> threads;
            threads.reserve(workers);
            try {
                for (unsigned w = 0; w < workers; ++w) {
                    threads.emplace_back([this] {
                        try {
                            MarkSweep sweep(chain_, rules_, options_, stop_, abandoned_);
                            work(sweep);
                        } catch (...) {
                            std::lock_guard<std::mutex> lock(mutex_);
                            fail();
                        }
                    });
                }
            } catch (...) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    fail();
                }
                for (auto& t : threads) t.join();
                throw;
            }
            for (auto& t : threads) t.join();
        }
        if (error_) error_.rethrow();
    }

    const std::vector<long double>& finals() const noexcept { return finals_; }
    long double expected_bets() const noexcept { return expected_bets_; }
    std::uint64_t states() const noexcept { return states_; }
    std::uint64_t largest_mark_states() const noexcept { return largest_mark_states_; }

private:
    void work(MarkSweep& sweep) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!error_ && frontier_ < chain_.marks) {
            if (untaken_.empty() || (outstanding_ >= pending_limit_ && untaken_.top() != frontier_)) {
                wait_slice(wake_, lock, std::chrono::milliseconds(100));
                continue;
            }
            const std::size_t index = untaken_.top();
            untaken_.pop();
            ++outstanding_;
            lock.unlock();
            MarkResult result;
            try {
                result = sweep.solve(index);
            } catch (const Abandoned&) {
                lock.lock();
                return;
            } catch (...) {
                lock.lock();
                fail();
                return;
            }
            lock.lock();
            done_.emplace(index, std::move(result));
            if (!committing_) {
                committing_ = true;
                try {
                    commit_ready(lock);
                } catch (...) {
                    fail();
                    return;
                }
                committing_ = false;
            }
        }
    }

    // Keeps the exception being handled, unless an earlier one is kept; call in a catch block.
    void fail() noexcept {
        if (!error_) error_.capture();
        abandoned_.store(true, std::memory_order_relaxed);
        wake_.notify_all();
    }

    // Commits the solved marks from the frontier up, one thread at a time
    // (committing_), the arithmetic without the lock: only the committing
    // thread reads or writes the marks' and the finals' tables.
    void commit_ready(std::unique_lock<std::mutex>& lock) {
        std::vector<std::size_t> reached;
        for (auto at = done_.find(frontier_); at != done_.end(); at = done_.find(frontier_)) {
            const MarkResult result = std::move(at->second);
            done_.erase(at);
            lock.unlock();
            reached.clear();
            try {
                commit(result, reached);
            } catch (...) {
                lock.lock();
                throw;
            }
            lock.lock();
            for (std::size_t index : reached) untaken_.push(index);
            --outstanding_;
            std::size_t next = frontier_ + 1;
            while (next < chain_.marks && !known_[next]) ++next;
            frontier_ = next;
            wake_.notify_all();
        }
    }

    // Adds a mark's exits, times its passes, to the finals and to the marks it
    // leads to; `reached` gets the marks reached for the first time.
    void commit(const MarkResult& result, std::vector<std::size_t>& reached) {
        const Cents mark = chain_.mark(result.mark_index);
        states_ += result.states;
        if (result.beyond_budget || states_ > options_.state_budget) throw_state_budget(states_, options_.state_budget);
        if (!(result.out > 0.0L)) throw std::logic_error("a part of the chain never leads to an end of the run");
        const long double passes = entered_[result.mark_index] / result.out;
        expected_bets_ += passes * result.visits;
        largest_mark_states_ = std::max(largest_mark_states_, result.states);
        // Exit cell t leads to the balance mark - first_exit - t * lattice, final cell `final` - t.
        const auto final = static_cast<std::size_t>((mark - result.first_exit - chain_.lowest_final) / chain_.lattice);
        for (std::size_t t = 0; t < result.exits.size(); ++t) {
            const double v = result.exits[t];
            if (v == 0.0) continue;
            const Cents balance = mark - (result.first_exit + static_cast<Cents>(t) * chain_.lattice);
            if (balance < mark || balance >= chain_.goal_threshold) {  // "no" after a loss, "yes" at a new mark
                finals_[final - t] += passes * v;
            } else {
                const auto next = static_cast<std::size_t>((balance - chain_.initial_cents) / chain_.lattice);
                entered_[next] += passes * v;
                if (!known_[next]) {
                    known_[next] = 1;
                    reached.push_back(next);
                }
            }
        }
    }

    const Chain& chain_;
    const PlanningRules& rules_;
    const SweepOptions& options_;
    const std::atomic<bool>& stop_;
    std::atomic<bool> abandoned_{false};
    std::size_t pending_limit_;

    std::mutex mutex_;
    std::condition_variable wake_;
    CarriedError error_;
    std::vector<std::uint8_t> known_;
    std::vector<long double> entered_;
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> untaken_;
    std::map<std::size_t, MarkResult> done_;
    std::size_t outstanding_ = 0;
    std::size_t frontier_ = 0;  // the lowest mark known and not committed; chain_.marks once none is left
    bool committing_ = false;

    std::vector<long double> finals_;
    long double expected_bets_ = 0.0L;
    std::uint64_t states_ = 0;
    std::uint64_t largest_mark_states_ = 0;
};

std::string megabytes(std::size_t bytes) { return memory_text(bytes, true); }

}  // namespace

RunOdds planning_odds(const PlanningRules& rules, const SweepOptions& options, const std::atomic<bool>& stop) {
    const Chain chain = chain_of(rules, options.memory_limit, stop);
    RunOdds odds;
    odds.initial_balance = chain.initial;
    odds.bets_at_all = chain.plays;
    if (!chain.plays) {
        const bool yes = !(chain.initial < chain.line);
        odds.finals.push_back({yes ? planning_yes : planning_no, chain.initial, 1.0});
        odds.outcome_probability[static_cast<std::size_t>(yes ? planning_yes : planning_no)] = 1.0;
        odds.expected_balance = chain.initial;
        return odds;
    }
    unsigned workers = std::max(1u, options.workers);
    // A chain swept in a millisecond or two does not pay for starting threads.
    if (static_cast<double>(chain.marks) * chain.cells_per_mark < 2e6) workers = 1;
    workers = static_cast<unsigned>(std::min<std::size_t>(workers, chain.marks));
    while (workers > 1 && working_bytes(chain, workers) > options.memory_limit) --workers;
    const std::size_t bytes = working_bytes(chain, workers);
    if (bytes > options.memory_limit) {
        throw MemoryLimitExceeded(bytes, options.memory_limit, 0, options.state_budget,
                                  "the run needs " + megabytes(bytes) + " of working memory (memory limit " +
                                      megabytes(options.memory_limit) + "; levels of up to " +
                                      std::to_string(chain.widest_level) + " states, " + std::to_string(chain.marks) +
                                      " high-water marks); raise the memory limit or choose a larger base unit");
    }
    const Sweep sweep(chain, rules, options, workers, stop);
    odds.states = sweep.states();
    odds.solved_states = sweep.largest_mark_states();
    odds.bytes = bytes;
    odds.expected_bets = static_cast<double>(sweep.expected_bets());
    std::array<long double, 3> outcome{};
    long double mean = 0.0L;
    const std::vector<long double>& finals = sweep.finals();
    for (std::size_t t = 0; t < finals.size(); ++t) {
        if (!(finals[t] > 0.0L)) continue;
        const Cents balance = chain.lowest_final + static_cast<Cents>(t) * chain.lattice;
        const int code = balance >= chain.goal_threshold ? planning_yes : planning_no;
        odds.finals.push_back({code, cents_value(balance), static_cast<double>(finals[t])});
        outcome[static_cast<std::size_t>(code)] += finals[t];
        mean += finals[t] * (static_cast<long double>(cents_value(balance)) - chain.initial);
    }
    long double variance = 0.0L;
    for (std::size_t t = 0; t < finals.size(); ++t) {
        if (!(finals[t] > 0.0L)) continue;
        const long double balance = cents_value(chain.lowest_final + static_cast<Cents>(t) * chain.lattice);
        const long double deviation = balance - chain.initial - mean;
        variance += finals[t] * deviation * deviation;
    }
    for (std::size_t o = 0; o < outcome.size(); ++o) odds.outcome_probability[o] = static_cast<double>(outcome[o]);
    odds.expected_balance = static_cast<double>(chain.initial + mean);
    odds.profit_sd = static_cast<double>(std::sqrt(variance));
    return odds;
}

}  // namespace vantorel::core
