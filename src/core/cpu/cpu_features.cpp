// The processor check behind cpu_features.hpp: cpuid through the compiler's own
// interface (MSVC's __cpuid, or GCC's and clang's __builtin_cpu_supports).
#include "core/cpu/cpu_features.hpp"

#if defined(VANTOREL_X86_SSE2) && defined(_MSC_VER)
#include <immintrin.h>
#include <intrin.h>
#endif

namespace vantorel::core {

namespace {

struct Features {
    bool ssse3 = false;
    bool avx2 = false;
    bool avx512_compress = false;
};

Features detect() noexcept {
    Features found;
#if defined(VANTOREL_X86_SSE2) && defined(_MSC_VER)
    int regs[4] = {0, 0, 0, 0};  // eax, ebx, ecx, edx
    __cpuid(regs, 0);
    const int highest = regs[0];
    __cpuid(regs, 1);
    const int ecx1 = regs[2];
    found.ssse3 = (ecx1 & (1 << 9)) != 0;
    // AVX needs the processor (bit 28) and the operating system (OSXSAVE, bit 27,
    // then XCR0 with the SSE and AVX state) to keep the wide registers.
    const bool avx = (ecx1 & (1 << 28)) != 0 && (ecx1 & (1 << 27)) != 0 && (_xgetbv(0) & 0x6) == 0x6;
    const bool popcnt = (ecx1 & (1 << 23)) != 0;
    if (avx && popcnt && highest >= 7) {
        __cpuidex(regs, 7, 0);
        const unsigned ebx7 = static_cast<unsigned>(regs[1]);
        const unsigned ecx7 = static_cast<unsigned>(regs[2]);
        found.avx2 = (ebx7 & (1U << 5)) != 0;
        // F (bit 16), BW (30) and VL (31), VBMI2 (ecx bit 6); XCR0 with the
        // mask registers and both halves of the 512-bit state (bits 5 to 7).
        constexpr unsigned avx512 = (1U << 16) | (1U << 30) | (1U << 31);
        found.avx512_compress =
            found.avx2 && (ebx7 & avx512) == avx512 && (ecx7 & (1U << 6)) != 0 && (_xgetbv(0) & 0xe6) == 0xe6;
    }
#elif defined(VANTOREL_X86_SSE2) && (defined(__GNUC__) || defined(__clang__))
    // These check the operating system's support of the wide registers too.
    __builtin_cpu_init();
    found.ssse3 = __builtin_cpu_supports("ssse3") != 0;
    found.avx2 = __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("popcnt") != 0;
    found.avx512_compress = found.avx2 && __builtin_cpu_supports("avx512f") != 0 &&
                            __builtin_cpu_supports("avx512bw") != 0 && __builtin_cpu_supports("avx512vl") != 0 &&
                            __builtin_cpu_supports("avx512vbmi2") != 0;
#endif
    return found;
}

const Features& features() noexcept {
    static const Features found = detect();
    return found;
}

}  // namespace

bool cpu_has_ssse3() noexcept { return features().ssse3; }
bool cpu_has_avx2() noexcept { return features().avx2; }
bool cpu_has_avx512_compress() noexcept { return features().avx512_compress; }

}  // namespace vantorel::core
