// The x86 variants of the block step and of the sifting. The AVX-512, AVX2 and
// SSSE3 functions are compiled for those instruction sets one by one (the rest
// of the build keeps its baseline), and are called only after the processor
// check.
#include "core/random/mersenne_block.hpp"

#if defined(VANTOREL_X86_SSE2)

#include <immintrin.h>

#include <cstddef>

namespace vantorel::core::mersenne {

namespace {

inline __m128i load4(const std::uint32_t* p) noexcept { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store4(std::uint32_t* p, __m128i v) noexcept { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline __m128i splat4(std::uint32_t v) noexcept { return _mm_set1_epi32(static_cast<int>(v)); }

// Words [k, k + 4): each lane reads word k+1 before it is renewed (k + 4 is
// renewed later) and a `far` word renewed earlier or not at all in this step.
inline void twist4(std::uint32_t* words, int k, int far) noexcept {
    const __m128i y = _mm_or_si128(_mm_and_si128(load4(words + k), splat4(upper)),
                                   _mm_and_si128(load4(words + k + 1), splat4(lower)));
    const __m128i odd = _mm_cmpeq_epi32(_mm_and_si128(y, splat4(1U)), splat4(1U));
    store4(words + k,
           _mm_xor_si128(_mm_xor_si128(load4(words + far), _mm_srli_epi32(y, 1)), _mm_and_si128(odd, splat4(matrix))));
}

// The top 6 bits of the output words of four state words, one per 32-bit lane
// (the tempering without its last step, as top_six_bits).
inline __m128i top_six_bits4(const std::uint32_t* words) noexcept {
    __m128i y = load4(words);
    y = _mm_xor_si128(y, _mm_srli_epi32(y, 11));
    y = _mm_xor_si128(y, _mm_and_si128(_mm_slli_epi32(y, 7), splat4(0x9d2c5680U)));
    y = _mm_xor_si128(y, _mm_and_si128(_mm_slli_epi32(y, 15), splat4(0xefc60000U)));
    return _mm_srli_epi32(y, 26);
}

// The sixteen numbers (each below 64) of words [k, k + 16), one per byte.
inline __m128i numbers16(const std::uint32_t* words) noexcept {
    const __m128i low = _mm_packs_epi32(top_six_bits4(words), top_six_bits4(words + 4));
    const __m128i high = _mm_packs_epi32(top_six_bits4(words + 8), top_six_bits4(words + 12));
    return _mm_packus_epi16(low, high);
}

// For each set of kept lanes among eight bytes, the byte shuffle that moves
// them to the front in order, and how many there are.
struct PackTable {
    std::uint8_t order[256][8];
    std::uint8_t count[256];
};

constexpr PackTable make_pack_table() {
    PackTable table{};
    for (int mask = 0; mask < 256; ++mask) {
        int kept = 0;
        for (int lane = 0; lane < 8; ++lane) {
            if ((mask >> lane) & 1) table.order[mask][kept++] = static_cast<std::uint8_t>(lane);
        }
        for (int rest = kept; rest < 8; ++rest) table.order[mask][rest] = 0x80;  // a zero byte
        table.count[mask] = static_cast<std::uint8_t>(kept);
    }
    return table;
}

constexpr PackTable pack_table = make_pack_table();

// Appends the kept bytes of `numbers` (bit j of `kept` for byte j) at out + at;
// each store writes eight bytes, of which the kept ones come first.
VANTOREL_TARGET("ssse3")
inline std::size_t pack16(__m128i numbers, unsigned kept, std::uint8_t* out, std::size_t at) noexcept {
    const unsigned first = kept & 0xffU;
    const unsigned second = (kept >> 8) & 0xffU;
    const __m128i first_order = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pack_table.order[first]));
    const __m128i second_order =
        _mm_add_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pack_table.order[second])), _mm_set1_epi8(8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + at), _mm_shuffle_epi8(numbers, first_order));
    at += pack_table.count[first];
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + at), _mm_shuffle_epi8(numbers, second_order));
    return at + pack_table.count[second];
}

// The kept bytes among bytes [first, first + 8) of `numbers`, appended at out + at.
VANTOREL_TARGET("avx2,popcnt")
inline std::size_t pack8(__m128i numbers, unsigned kept, int first, std::uint8_t* out, std::size_t at) noexcept {
    const __m128i order = _mm_add_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pack_table.order[kept])),
                                       _mm_set1_epi8(static_cast<char>(first)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + at), _mm_shuffle_epi8(numbers, order));
    return at + static_cast<unsigned>(_mm_popcnt_u32(kept));
}

// Words [k, state_size), k a multiple of 16, sifted sixteen at a time.
VANTOREL_TARGET("ssse3")
std::size_t sift16_packed(const std::uint32_t* words, int k, std::uint8_t* out, std::size_t at) noexcept {
    const __m128i below = _mm_set1_epi8(37);
    for (; k < state_size; k += 16) {
        const __m128i numbers = numbers16(words + k);
        const auto kept = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(numbers, below)));
        at = pack16(numbers, kept, out, at);
    }
    return at;
}

// The same with plain SSE2: the numbers stored, then kept one by one without a
// branch on the coin toss of the rejection.
std::size_t sift16(const std::uint32_t* words, int k, std::uint8_t* out, std::size_t at) noexcept {
    for (; k < state_size; k += 16) {
        alignas(16) std::uint8_t bytes[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(bytes), numbers16(words + k));
        for (const std::uint8_t number : bytes) {
            out[at] = number;
            at += number < 37 ? 1 : 0;
        }
    }
    return at;
}

// The words before the first multiple of 16 from `first` on, word by word.
std::size_t sift_head(const std::uint32_t* words, int& k, std::uint8_t* out) noexcept {
    std::size_t at = 0;
    for (; k < state_size && k % 16 != 0; ++k) {
        const std::uint32_t number = top_six_bits(words[k]);
        out[at] = static_cast<std::uint8_t>(number);
        at += number < 37 ? 1 : 0;
    }
    return at;
}

static_assert(state_size % 16 == 0, "the block is sifted sixteen words at a time");

// The AVX2 counterparts: eight words per lane set.
VANTOREL_TARGET("avx2")
inline __m256i load8(const std::uint32_t* p) noexcept {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
VANTOREL_TARGET("avx2")
inline __m256i splat8(std::uint32_t v) noexcept { return _mm256_set1_epi32(static_cast<int>(v)); }

VANTOREL_TARGET("avx2")
inline void twist8(std::uint32_t* words, int k, int far) noexcept {
    const __m256i y = _mm256_or_si256(_mm256_and_si256(load8(words + k), splat8(upper)),
                                      _mm256_and_si256(load8(words + k + 1), splat8(lower)));
    const __m256i odd = _mm256_cmpeq_epi32(_mm256_and_si256(y, splat8(1U)), splat8(1U));
    const __m256i renewed = _mm256_xor_si256(_mm256_xor_si256(load8(words + far), _mm256_srli_epi32(y, 1)),
                                             _mm256_and_si256(odd, splat8(matrix)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words + k), renewed);
}

VANTOREL_TARGET("avx2")
inline __m256i top_six_bits8(const std::uint32_t* words) noexcept {
    __m256i y = load8(words);
    y = _mm256_xor_si256(y, _mm256_srli_epi32(y, 11));
    y = _mm256_xor_si256(y, _mm256_and_si256(_mm256_slli_epi32(y, 7), splat8(0x9d2c5680U)));
    y = _mm256_xor_si256(y, _mm256_and_si256(_mm256_slli_epi32(y, 15), splat8(0xefc60000U)));
    return _mm256_srli_epi32(y, 26);
}

}  // namespace

void twist_sse2(std::uint32_t* w) noexcept {
    int k = 0;
    for (; k + 4 <= state_size - shift; k += 4) twist4(w, k, k + shift);
    for (; k < state_size - shift; ++k) w[k] = twisted(w[k], w[k + 1], w[k + shift]);
    // The far words, 227 back, were renewed above: a distance far beyond four lanes.
    for (; k + 4 <= state_size - 1; k += 4) twist4(w, k, k + shift - state_size);
    for (; k < state_size - 1; ++k) w[k] = twisted(w[k], w[k + 1], w[k + shift - state_size]);
    w[state_size - 1] = twisted(w[state_size - 1], w[0], w[shift - 1]);
}

int sift_sse2(const std::uint32_t* words, int first, std::uint8_t* out) noexcept {
    int k = first;
    const std::size_t at = sift_head(words, k, out);
    return static_cast<int>(sift16(words, k, out, at));
}

int sift_ssse3(const std::uint32_t* words, int first, std::uint8_t* out) noexcept {
    int k = first;
    const std::size_t at = sift_head(words, k, out);
    return static_cast<int>(sift16_packed(words, k, out, at));
}

VANTOREL_TARGET("avx2")
void twist_avx2(std::uint32_t* w) noexcept {
    int k = 0;
    for (; k + 8 <= state_size - shift; k += 8) twist8(w, k, k + shift);
    for (; k < state_size - shift; ++k) w[k] = twisted(w[k], w[k + 1], w[k + shift]);
    for (; k + 8 <= state_size - 1; k += 8) twist8(w, k, k + shift - state_size);
    for (; k < state_size - 1; ++k) w[k] = twisted(w[k], w[k + 1], w[k + shift - state_size]);
    w[state_size - 1] = twisted(w[state_size - 1], w[0], w[shift - 1]);
}

VANTOREL_TARGET("avx2,popcnt")
int sift_avx2(const std::uint32_t* words, int first, std::uint8_t* out) noexcept {
    int k = first;
    std::size_t at = sift_head(words, k, out);
    const __m256i below = _mm256_set1_epi8(37);
    // Packing works within 128-bit halves; this puts the four-byte groups of the
    // 32 numbers back in word order.
    const __m256i word_order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (; k + 32 <= state_size; k += 32) {
        const __m256i ab = _mm256_packs_epi32(top_six_bits8(words + k), top_six_bits8(words + k + 8));
        const __m256i cd = _mm256_packs_epi32(top_six_bits8(words + k + 16), top_six_bits8(words + k + 24));
        const __m256i numbers = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(ab, cd), word_order);
        const auto kept = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(below, numbers)));
        // The places are counted apart from the stores (a population count
        // rather than a table load), so that no store waits for another.
        const __m128i low = _mm256_castsi256_si128(numbers);
        const __m128i high = _mm256_extracti128_si256(numbers, 1);
        at = pack8(low, kept & 0xffU, 0, out, at);
        at = pack8(low, (kept >> 8) & 0xffU, 8, out, at);
        at = pack8(high, (kept >> 16) & 0xffU, 0, out, at);
        at = pack8(high, kept >> 24, 8, out, at);
    }
    // At most one group of sixteen is left, done here so that the whole sifting
    // stays in the wide instructions' encoding.
    for (; k < state_size; k += 16) {
        const __m128i numbers = numbers16(words + k);
        const auto kept = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(numbers, _mm_set1_epi8(37))));
        at = pack8(numbers, kept & 0xffU, 0, out, at);
        at = pack8(numbers, kept >> 8, 8, out, at);
    }
    return static_cast<int>(at);
}

#if defined(VANTOREL_X86_AVX512)
// The AVX-512 counterparts. The twist takes sixteen words a step; the sifting
// takes 64 words a step and packs the kept numbers with one byte compress,
// instead of four table lookups, shuffles and stores.
#define VANTOREL_AVX512 "avx2,avx512f,avx512bw,avx512vl,avx512vbmi2,popcnt"
// GCC 12's 512-bit shifts start from a deliberately undefined register, which
// its own maybe-uninitialized check then reports where they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

namespace {

// The three-way logic tables (_mm*_ternarylogic_epi32 with a, b, c as
// 0xf0, 0xcc, 0xaa): a ^ (b & c); (a & c) | (b & ~c).
constexpr int xor_of_and = 0x78;
constexpr int select_by_c = 0xe4;

// Words [k, k + 16) as twist8: the select of each word's top bit and the next
// word's others is three-way logic, and the matrix goes in under the mask of
// the odd lanes, so that the step has one shift.
VANTOREL_TARGET(VANTOREL_AVX512)
inline void twist16_avx512(std::uint32_t* words, int k, int far) noexcept {
    const __m512i y = _mm512_ternarylogic_epi32(_mm512_loadu_si512(words + k), _mm512_loadu_si512(words + k + 1),
                                                _mm512_set1_epi32(static_cast<int>(upper)), select_by_c);
    const __mmask16 odd = _mm512_test_epi32_mask(y, _mm512_set1_epi32(1));
    const __m512i shifted = _mm512_xor_si512(_mm512_loadu_si512(words + far), _mm512_srli_epi32(y, 1));
    _mm512_storeu_si512(words + k,
                        _mm512_mask_xor_epi32(shifted, odd, shifted, _mm512_set1_epi32(static_cast<int>(matrix))));
}

// The numbers (each below 64) of words [k, k + 16), one per byte.
VANTOREL_TARGET(VANTOREL_AVX512)
inline __m128i numbers16_avx512(const std::uint32_t* words) noexcept {
    __m512i y = _mm512_loadu_si512(words);
    y = _mm512_xor_si512(y, _mm512_srli_epi32(y, 11));
    y = _mm512_ternarylogic_epi32(y, _mm512_slli_epi32(y, 7), _mm512_set1_epi32(static_cast<int>(0x9d2c5680U)),
                                  xor_of_and);
    y = _mm512_ternarylogic_epi32(y, _mm512_slli_epi32(y, 15), _mm512_set1_epi32(static_cast<int>(0xefc60000U)),
                                  xor_of_and);
    return _mm512_cvtepi32_epi8(_mm512_srli_epi32(y, 26));
}

}  // namespace

VANTOREL_TARGET(VANTOREL_AVX512)
void twist_avx512(std::uint32_t* w) noexcept {
    int k = 0;
    for (; k + 16 <= state_size - shift; k += 16) twist16_avx512(w, k, k + shift);
    for (; k + 8 <= state_size - shift; k += 8) twist8(w, k, k + shift);
    for (; k < state_size - shift; ++k) w[k] = twisted(w[k], w[k + 1], w[k + shift]);
    for (; k + 16 <= state_size - 1; k += 16) twist16_avx512(w, k, k + shift - state_size);
    for (; k + 8 <= state_size - 1; k += 8) twist8(w, k, k + shift - state_size);
    for (; k < state_size - 1; ++k) w[k] = twisted(w[k], w[k + 1], w[k + shift - state_size]);
    w[state_size - 1] = twisted(w[state_size - 1], w[0], w[shift - 1]);
}

VANTOREL_TARGET(VANTOREL_AVX512)
int sift_avx512(const std::uint32_t* words, int first, std::uint8_t* out) noexcept {
    int k = first;
    std::size_t at = sift_head(words, k, out);
    // Each store writes a whole step's bytes, the kept ones first; `at` is at
    // most the words sifted before it, so no store reaches past the block.
    for (; k + 64 <= state_size; k += 64) {
        __m512i numbers = _mm512_castsi128_si512(numbers16_avx512(words + k));
        numbers = _mm512_inserti32x4(numbers, numbers16_avx512(words + k + 16), 1);
        numbers = _mm512_inserti32x4(numbers, numbers16_avx512(words + k + 32), 2);
        numbers = _mm512_inserti32x4(numbers, numbers16_avx512(words + k + 48), 3);
        const __mmask64 kept = _mm512_cmplt_epu8_mask(numbers, _mm512_set1_epi8(37));
        _mm512_storeu_si512(out + at, _mm512_maskz_compress_epi8(kept, numbers));
        at += static_cast<std::size_t>(_mm_popcnt_u64(kept));
    }
    for (; k < state_size; k += 16) {
        const __m128i numbers = numbers16_avx512(words + k);
        const __mmask16 kept = _mm_cmplt_epu8_mask(numbers, _mm_set1_epi8(37));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_maskz_compress_epi8(kept, numbers));
        at += static_cast<std::size_t>(_mm_popcnt_u32(kept));
    }
    return static_cast<int>(at);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif  // VANTOREL_X86_AVX512

}  // namespace vantorel::core::mersenne

#endif  // VANTOREL_X86_SSE2
