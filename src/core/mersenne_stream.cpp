// The block step of the Mersenne Twister: all 624 words renewed at once, as the
// interpreter's generator does when its index reaches the end of the state, and
// their tempering into output words; four words at a time where SSE2 is there.
#include "core/mersenne_stream.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Where the processor has SSSE3 (checked when the module runs, not assumed when
// it is built), sixteen sifted numbers are packed with two byte shuffles.
#define VANTOREL_SIFT_SHUFFLE 1
#include <tmmintrin.h>
#endif

namespace vantorel::core {

namespace {

constexpr int shift = 397;
constexpr std::uint32_t matrix = 0x9908b0dfU;
constexpr std::uint32_t upper = 0x80000000U;
constexpr std::uint32_t lower = 0x7fffffffU;

inline std::uint32_t twisted(std::uint32_t word, std::uint32_t next, std::uint32_t far) noexcept {
    const std::uint32_t y = (word & upper) | (next & lower);
    return far ^ (y >> 1) ^ ((y & 1U) != 0 ? matrix : 0U);
}

inline std::uint32_t tempered(std::uint32_t y) noexcept {
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680U;
    y ^= (y << 15) & 0xefc60000U;
    y ^= y >> 18;
    return y;
}

// getrandbits(6) of a state word: the top 6 bits of its output word.
inline std::uint32_t top_six_bits(std::uint32_t word) noexcept { return tempered(word) >> 26; }

#if defined(__SSE2__)
inline __m128i load(const std::uint32_t* p) noexcept { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store(std::uint32_t* p, __m128i v) noexcept { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline __m128i splat(std::uint32_t v) noexcept { return _mm_set1_epi32(static_cast<int>(v)); }

// Words [k, k + 4): each lane reads word k+1 before it is renewed (k + 4 is
// renewed later) and a `far` word renewed earlier or not at all in this step.
inline void twist4(std::uint32_t* words, int k, int far) noexcept {
    const __m128i y = _mm_or_si128(_mm_and_si128(load(words + k), splat(upper)),
                                   _mm_and_si128(load(words + k + 1), splat(lower)));
    const __m128i odd = _mm_cmpeq_epi32(_mm_and_si128(y, splat(1U)), splat(1U));
    store(words + k,
          _mm_xor_si128(_mm_xor_si128(load(words + far), _mm_srli_epi32(y, 1)), _mm_and_si128(odd, splat(matrix))));
}

// The top 6 bits of the output words of four state words, one per 32-bit lane.
inline __m128i top_six_bits4(const std::uint32_t* words) noexcept {
    __m128i y = load(words);
    y = _mm_xor_si128(y, _mm_srli_epi32(y, 11));
    y = _mm_xor_si128(y, _mm_and_si128(_mm_slli_epi32(y, 7), splat(0x9d2c5680U)));
    y = _mm_xor_si128(y, _mm_and_si128(_mm_slli_epi32(y, 15), splat(0xefc60000U)));
    y = _mm_xor_si128(y, _mm_srli_epi32(y, 18));
    return _mm_srli_epi32(y, 26);
}
#endif

#if defined(VANTOREL_SIFT_SHUFFLE)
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

const bool has_ssse3 = __builtin_cpu_supports("ssse3");

// The numbers of words [k, state_size), k a multiple of 16, appended at out + count;
// returns the new count. Each store writes eight bytes, of which the kept ones
// come first.
__attribute__((target("ssse3"))) int sift_packed(const std::uint32_t* words, int k, std::uint8_t* out, int count) {
    std::size_t at = static_cast<std::size_t>(count);
    const __m128i below = _mm_set1_epi8(37);
    const __m128i high_lanes = _mm_set1_epi8(8);
    for (; k < MersenneStream::state_size; k += 16) {
        const __m128i low = _mm_packs_epi32(top_six_bits4(words + k), top_six_bits4(words + k + 4));
        const __m128i high = _mm_packs_epi32(top_six_bits4(words + k + 8), top_six_bits4(words + k + 12));
        const __m128i numbers = _mm_packus_epi16(low, high);
        const auto kept = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(numbers, below)));
        const unsigned first = kept & 0xffU;
        const unsigned second = kept >> 8;
        const __m128i first_order = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pack_table.order[first]));
        const __m128i second_order = _mm_add_epi8(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pack_table.order[second])), high_lanes);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + at), _mm_shuffle_epi8(numbers, first_order));
        at += pack_table.count[first];
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + at), _mm_shuffle_epi8(numbers, second_order));
        at += pack_table.count[second];
    }
    return static_cast<int>(at);
}
#endif

}  // namespace

std::uint32_t MersenneStream::next_word() noexcept {
    int k = index();
    if (k >= state_size) {
        twist();
        k = 0;
    }
    const std::uint32_t word = tempered(words_[static_cast<std::size_t>(k)]);
    sift_from(k + 1);
    return word;
}

int MersenneStream::index() const noexcept {
    if (next_number_ == 0) return first_;
    int seen = 0;
    for (int k = first_; k < state_size; ++k) {
        if (top_six_bits(words_[static_cast<std::size_t>(k)]) < 37 && ++seen == next_number_) return k + 1;
    }
    return state_size;  // not reached: every number drawn came from a word of the block
}

void MersenneStream::refill() noexcept {
    twist();
    sift_from(0);
}

void MersenneStream::twist() noexcept {
    std::uint32_t* w = words_.data();
    int k = 0;
#if defined(__SSE2__)
    for (; k + 4 <= state_size - shift; k += 4) twist4(w, k, k + shift);
#endif
    for (; k < state_size - shift; ++k) w[k] = twisted(w[k], w[k + 1], w[k + shift]);
#if defined(__SSE2__)
    // The far words, 227 back, were renewed above: a distance far beyond four lanes.
    for (; k + 4 <= state_size - 1; k += 4) twist4(w, k, k + shift - state_size);
#endif
    for (; k < state_size - 1; ++k) w[k] = twisted(w[k], w[k + 1], w[k + shift - state_size]);
    w[state_size - 1] = twisted(w[state_size - 1], w[0], w[shift - 1]);
}

void MersenneStream::sift_from(int first) noexcept {
    // Every word's number is written at the next free place, which moves on only
    // past numbers below 37: no branch on the coin toss of the rejection.
    std::uint8_t* out = numbers_.data();
    int count = 0;
    int k = first < 0 ? 0 : first;
    first_ = k;
#if defined(__SSE2__)
    for (; k < state_size && k % 16 != 0; ++k) {
        const std::uint32_t number = top_six_bits(words_[static_cast<std::size_t>(k)]);
        out[count] = static_cast<std::uint8_t>(number);
        count += number < 37 ? 1 : 0;
    }
    static_assert(state_size % 16 == 0, "the block is sifted sixteen words at a time");
#if defined(VANTOREL_SIFT_SHUFFLE)
    if (has_ssse3) {
        number_count_ = sift_packed(words_.data(), k, out, count);
        next_number_ = 0;
        return;
    }
#endif
    for (; k < state_size; k += 16) {
        // Sixteen numbers (each below 64) packed into bytes.
        const __m128i low = _mm_packs_epi32(top_six_bits4(words_.data() + k), top_six_bits4(words_.data() + k + 4));
        const __m128i high =
            _mm_packs_epi32(top_six_bits4(words_.data() + k + 8), top_six_bits4(words_.data() + k + 12));
        alignas(16) std::uint8_t bytes[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(bytes), _mm_packus_epi16(low, high));
        for (int j = 0; j < 16; ++j) {
            const std::uint8_t number = bytes[j];
            out[count] = number;
            count += number < 37 ? 1 : 0;
        }
    }
#else
    for (; k < state_size; ++k) {
        const std::uint32_t number = top_six_bits(words_[static_cast<std::size_t>(k)]);
        out[count] = static_cast<std::uint8_t>(number);
        count += number < 37 ? 1 : 0;
    }
#endif
    number_count_ = count;
    next_number_ = 0;
}

}  // namespace vantorel::core
