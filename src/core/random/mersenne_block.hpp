// The block step of the Mersenne Twister (all 624 state words renewed at once)
// and the sifting of a block's words into wheel numbers, in variants that give
// the same words and the same numbers: word by word, four words at a time
// (SSE2, packing with SSSE3 byte shuffles where the processor has them), eight
// words at a time (AVX2), and AVX-512, which packs with a byte compress. One
// table of them per kernel set. Internal to the generator stream.
#pragma once

#include "core/cpu/cpu_features.hpp"
#include "core/cpu/kernel_choice.hpp"

#include <cstdint>

namespace vantorel::core::mersenne {

constexpr int state_size = 624;
constexpr int shift = 397;
constexpr std::uint32_t matrix = 0x9908b0dfU;
constexpr std::uint32_t upper = 0x80000000U;
constexpr std::uint32_t lower = 0x7fffffffU;
// Room the sifting needs past the last number: it may store eight bytes at a time.
constexpr int sift_slack = 16;

inline std::uint32_t twisted(std::uint32_t word, std::uint32_t next, std::uint32_t far) noexcept {
    const std::uint32_t y = (word & upper) | (next & lower);
    return far ^ (y >> 1) ^ ((y & 1U) != 0 ? matrix : 0U);
}

// The tempering without its last step, y ^= y >> 18.
inline std::uint32_t tempered_but_last(std::uint32_t y) noexcept {
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680U;
    y ^= (y << 15) & 0xefc60000U;
    return y;
}

inline std::uint32_t tempered(std::uint32_t y) noexcept {
    y = tempered_but_last(y);
    return y ^ (y >> 18);
}

// getrandbits(6) of a state word: the top 6 bits of its output word. The
// tempering's last step, y ^= y >> 18, moves bits 18 to 31 down to 0 to 13 and
// so leaves the top six as they are: it is left out here and in the vector
// variants.
inline std::uint32_t top_six_bits(std::uint32_t word) noexcept { return tempered_but_last(word) >> 26; }

// The twist renews words[0, state_size); a sift writes the numbers below 37 of
// words [first, state_size) to `out` in order and returns how many there are.
struct BlockKernels {
    void (*twist)(std::uint32_t* words) noexcept;
    int (*sift)(const std::uint32_t* words, int first, std::uint8_t* out) noexcept;
};

// The kernels of `set`, which this processor must run (kernel_set_runs_here).
// The SSE2 set packs with SSSE3 where the processor has that too.
const BlockKernels& block_kernels(KernelSet set) noexcept;

void twist_scalar(std::uint32_t* words) noexcept;
int sift_scalar(const std::uint32_t* words, int first, std::uint8_t* out) noexcept;
#if defined(VANTOREL_X86_SSE2)
void twist_sse2(std::uint32_t* words) noexcept;
int sift_sse2(const std::uint32_t* words, int first, std::uint8_t* out) noexcept;
int sift_ssse3(const std::uint32_t* words, int first, std::uint8_t* out) noexcept;  // only where cpu_has_ssse3()
void twist_avx2(std::uint32_t* words) noexcept;                                     // only where cpu_has_avx2()
int sift_avx2(const std::uint32_t* words, int first, std::uint8_t* out) noexcept;
#endif
#if defined(VANTOREL_X86_AVX512)
void twist_avx512(std::uint32_t* words) noexcept;  // only where cpu_has_avx512_compress()
int sift_avx512(const std::uint32_t* words, int first, std::uint8_t* out) noexcept;
#endif

}  // namespace vantorel::core::mersenne
