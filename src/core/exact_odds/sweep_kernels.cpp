// The sweep's loops, written once and compiled into each kernel set: for the
// build's baseline (plain C++, and SSE2 sums on x86) and, on x86, for AVX2.
// A sum runs in lanes (cell t into lane t % width), added up the same way by
// every set, so that every table gives the same doubles.
#include "core/exact_odds/sweep_kernels.hpp"

#include "core/cpu/always_inline.hpp"
#include "core/cpu/cpu_features.hpp"
#include "core/exact_odds/sweep_chain.hpp"

#include <algorithm>

#if defined(VANTOREL_X86_SSE2)
#include <immintrin.h>
#endif

namespace vantorel::core::sweep {

namespace {

VANTOREL_ALWAYS_INLINE void losses_in_loop(double* __restrict out, const double* __restrict in, std::size_t n) {
    for (std::size_t j = 0; j < n; ++j) out[j] = std::max(losing_share * in[j], std::min(in[j], reach_floor));
}

// Blocks of `shift` cells depend on the block before only.
VANTOREL_ALWAYS_INLINE void wins_within_loop(double* level, std::size_t n, std::size_t shift) {
    for (std::size_t start = shift; start < n; start += shift) {
        const std::size_t length = std::min(n, start + shift) - start;
        double* __restrict out = level + start;
        const double* __restrict in = level + start - shift;
        for (std::size_t t = 0; t < length; ++t) {
            out[t] = std::max(out[t] + winning_share * in[t], std::min(in[t], reach_floor));
        }
    }
}

VANTOREL_ALWAYS_INLINE void losses_out_loop(double* __restrict out, const double* __restrict in, std::size_t n) {
    for (std::size_t u = 0; u < n; ++u) out[u] += losing_share * in[n - 1 - u];
}

VANTOREL_ALWAYS_INLINE void wins_out_loop(double* __restrict out, const double* __restrict in, std::size_t n) {
    for (std::size_t u = 0; u < n; ++u) {
        const double v = in[n - 1 - u];
        out[u] += std::max(winning_share * v, std::min(v, reach_floor));
    }
}

// What lanes of `width` cells add up to, lane by lane.
template <std::size_t width>
struct LaneTotals {
    double sum[width];
    std::uint64_t count[width];
};

// Lanes of sums and counts, `width` cells at a time, in plain C++.
template <std::size_t width>
struct PlainLanes {
    double sum[width] = {};
    std::uint64_t count[width] = {};

    VANTOREL_ALWAYS_INLINE void add(const double* v) {
        for (std::size_t l = 0; l < width; ++l) {
            sum[l] += v[l];
            count[l] += v[l] > 0.0 ? 1 : 0;
        }
    }
    VANTOREL_ALWAYS_INLINE LaneTotals<width> totals() const {
        LaneTotals<width> lanes;
        for (std::size_t l = 0; l < width; ++l) {
            lanes.sum[l] = sum[l];
            lanes.count[l] = count[l];
        }
        return lanes;
    }
};

#if defined(VANTOREL_X86_SSE2)
// The same two lanes a register. A lane of a comparison is all ones where it
// holds: subtracting it counts.
template <std::size_t width>
struct Sse2Lanes {
    static constexpr std::size_t registers = width / 2;
    __m128d sum[registers];
    __m128i count[registers];

    VANTOREL_ALWAYS_INLINE Sse2Lanes() {
        for (std::size_t r = 0; r < registers; ++r) {
            sum[r] = _mm_setzero_pd();
            count[r] = _mm_setzero_si128();
        }
    }
    VANTOREL_ALWAYS_INLINE void add(const double* v) {
        const __m128d zero = _mm_setzero_pd();
        for (std::size_t r = 0; r < registers; ++r) {
            const __m128d cells = _mm_loadu_pd(v + 2 * r);
            sum[r] = _mm_add_pd(sum[r], cells);
            count[r] = _mm_sub_epi64(count[r], _mm_castpd_si128(_mm_cmpgt_pd(cells, zero)));
        }
    }
    VANTOREL_ALWAYS_INLINE LaneTotals<width> totals() const {
        LaneTotals<width> lanes;
        for (std::size_t r = 0; r < registers; ++r) {
            _mm_storeu_pd(lanes.sum + 2 * r, sum[r]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes.count + 2 * r), count[r]);
        }
        return lanes;
    }
};

// Four lanes a register, in the AVX2 kernels alone.
struct Avx2Lanes8 {
    __m256d sum[2];
    __m256i count[2];

    VANTOREL_TARGET("avx2") VANTOREL_ALWAYS_INLINE Avx2Lanes8() {
        sum[0] = sum[1] = _mm256_setzero_pd();
        count[0] = count[1] = _mm256_setzero_si256();
    }
    VANTOREL_TARGET("avx2") VANTOREL_ALWAYS_INLINE void add(const double* v) {
        const __m256d zero = _mm256_setzero_pd();
        for (std::size_t r = 0; r < 2; ++r) {
            const __m256d cells = _mm256_loadu_pd(v + 4 * r);
            sum[r] = _mm256_add_pd(sum[r], cells);
            count[r] = _mm256_sub_epi64(count[r], _mm256_castpd_si256(_mm256_cmp_pd(cells, zero, _CMP_GT_OQ)));
        }
    }
    VANTOREL_TARGET("avx2") VANTOREL_ALWAYS_INLINE LaneTotals<8> totals() const {
        LaneTotals<8> lanes;
        for (std::size_t r = 0; r < 2; ++r) {
            _mm256_storeu_pd(lanes.sum + 4 * r, sum[r]);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes.count + 4 * r), count[r]);
        }
        return lanes;
    }
};
#endif

// The sums of a level taken block by block while the block is at hand: cell t
// of a block into lane t % 4, a block's last cells beyond a multiple of 4
// apart.
template <class Lanes>
struct BlockSums {
    Lanes lanes;
    double tail = 0.0;
    std::uint64_t tail_count = 0;

    VANTOREL_ALWAYS_INLINE void add(const double* v, std::size_t n) {
        std::size_t t = 0;
        for (; t + 4 <= n; t += 4) lanes.add(v + t);
        for (; t < n; ++t) {
            tail += v[t];
            tail_count += v[t] > 0.0 ? 1 : 0;
        }
    }

    VANTOREL_ALWAYS_INLINE LevelSums total() const {
        const LaneTotals<4> t = lanes.totals();
        return {((t.sum[0] + t.sum[1]) + (t.sum[2] + t.sum[3])) + tail,
                t.count[0] + t.count[1] + t.count[2] + t.count[3] + tail_count};
    }
};

template <class Lanes>
VANTOREL_ALWAYS_INLINE LevelSums fed_wins_loop(double* level, std::size_t n, const double* source, std::size_t begin,
                                               std::size_t fed, std::size_t shift) {
    const std::size_t fed_end = begin + fed;
    BlockSums<Lanes> sums;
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

// The sums of a whole level in eight lanes: `t`, the lanes of the cells up to
// a multiple of 8, with the cells from `i` on into lanes 0 up, then the lanes
// added up pairwise.
VANTOREL_ALWAYS_INLINE LevelSums level_sums_tail(const double* level, std::size_t i, std::size_t n, LaneTotals<8> t) {
    for (std::size_t l = 0; i < n; ++i, ++l) {
        t.sum[l] += level[i];
        t.count[l] += level[i] > 0.0 ? 1 : 0;
    }
    const double visits =
        ((t.sum[0] + t.sum[1]) + (t.sum[2] + t.sum[3])) + ((t.sum[4] + t.sum[5]) + (t.sum[6] + t.sum[7]));
    std::uint64_t reached = 0;
    for (std::size_t l = 0; l < 8; ++l) reached += t.count[l];
    return {visits, reached};
}

template <class Lanes>
VANTOREL_ALWAYS_INLINE LevelSums level_sums_loop(const double* level, std::size_t n) {
    Lanes lanes;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) lanes.add(level + i);
    return level_sums_tail(level, i, n, lanes.totals());
}

// The build's baseline: plain C++ (which the compiler may vectorise for it).
void losses_in_baseline(double* out, const double* in, std::size_t n) { losses_in_loop(out, in, n); }
void wins_within_baseline(double* level, std::size_t n, std::size_t shift) { wins_within_loop(level, n, shift); }
void losses_out_baseline(double* out, const double* in, std::size_t n) { losses_out_loop(out, in, n); }
void wins_out_baseline(double* out, const double* in, std::size_t n) { wins_out_loop(out, in, n); }
LevelSums fed_wins_scalar(double* level, std::size_t n, const double* source, std::size_t begin, std::size_t fed,
                          std::size_t shift) {
    return fed_wins_loop<PlainLanes<4>>(level, n, source, begin, fed, shift);
}
LevelSums level_sums_scalar(const double* level, std::size_t n) { return level_sums_loop<PlainLanes<8>>(level, n); }

#if defined(VANTOREL_X86_SSE2)
// The baseline with the sums in SSE2 registers.
LevelSums fed_wins_sse2(double* level, std::size_t n, const double* source, std::size_t begin, std::size_t fed,
                        std::size_t shift) {
    return fed_wins_loop<Sse2Lanes<4>>(level, n, source, begin, fed, shift);
}
LevelSums level_sums_sse2(const double* level, std::size_t n) { return level_sums_loop<Sse2Lanes<8>>(level, n); }

// Every loop compiled for AVX2. (The block sums stay in SSE2 registers: they
// are a small part of the work.)
VANTOREL_TARGET("avx2") void losses_in_avx2(double* out, const double* in, std::size_t n) {
    losses_in_loop(out, in, n);
}
VANTOREL_TARGET("avx2") void wins_within_avx2(double* level, std::size_t n, std::size_t shift) {
    wins_within_loop(level, n, shift);
}
VANTOREL_TARGET("avx2") void losses_out_avx2(double* out, const double* in, std::size_t n) {
    losses_out_loop(out, in, n);
}
VANTOREL_TARGET("avx2") void wins_out_avx2(double* out, const double* in, std::size_t n) { wins_out_loop(out, in, n); }
VANTOREL_TARGET("avx2")
LevelSums fed_wins_avx2(double* level, std::size_t n, const double* source, std::size_t begin, std::size_t fed,
                        std::size_t shift) {
    return fed_wins_loop<Sse2Lanes<4>>(level, n, source, begin, fed, shift);
}
// level_sums_loop written out, since the AVX2 lanes cannot be inlined into a
// template compiled for the baseline.
VANTOREL_TARGET("avx2") LevelSums level_sums_avx2(const double* level, std::size_t n) {
    Avx2Lanes8 lanes;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) lanes.add(level + i);
    return level_sums_tail(level, i, n, lanes.totals());
}
#endif

}  // namespace

const SweepKernels& sweep_kernels(KernelSet set) noexcept {
    static constexpr SweepKernels scalar{losses_in_baseline,  fed_wins_scalar,   wins_within_baseline,
                                         losses_out_baseline, wins_out_baseline, level_sums_scalar};
#if defined(VANTOREL_X86_SSE2)
    static constexpr SweepKernels sse2{losses_in_baseline,  fed_wins_sse2,     wins_within_baseline,
                                       losses_out_baseline, wins_out_baseline, level_sums_sse2};
    static constexpr SweepKernels avx2{losses_in_avx2,  fed_wins_avx2, wins_within_avx2,
                                       losses_out_avx2, wins_out_avx2, level_sums_avx2};
    switch (set) {
        case KernelSet::scalar: return scalar;
        case KernelSet::sse2: return sse2;
        case KernelSet::avx2:
        case KernelSet::avx512: return avx2;
    }
#else
    static_cast<void>(set);
#endif
    return scalar;
}

}  // namespace vantorel::core::sweep
