// What the processor the code runs on can do, asked once at run time, so that
// one build runs on every x86-64 machine and still uses the wider instructions
// where they are there. Written for GCC, clang and MSVC alike.
#pragma once

// x86 with at least SSE2: every x86-64 processor (MSVC says so with _M_X64).
// VANTOREL_NO_VECTOR_KERNELS (CMake: VANTOREL_VECTOR_KERNELS=OFF) leaves every
// vector kernel out, the generator's and the sweep's, so that the tests can
// run the plain C++ kernels alone.
#if !defined(VANTOREL_NO_VECTOR_KERNELS) && \
    (defined(__x86_64__) || defined(_M_X64) || defined(__SSE2__) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#define VANTOREL_X86_SSE2 1
#endif

// The AVX-512 path counts 64-bit masks: x86-64 only.
#if defined(VANTOREL_X86_SSE2) && (defined(__x86_64__) || defined(_M_X64))
#define VANTOREL_X86_AVX512 1
#endif

// A function compiled for a wider instruction set than the build's baseline.
// GCC and clang (clang-cl included) want the target named on the function; MSVC
// compiles any intrinsic anywhere and needs nothing.
#if defined(VANTOREL_X86_SSE2) && (defined(__GNUC__) || defined(__clang__))
#define VANTOREL_TARGET(features) __attribute__((target(features)))
#else
#define VANTOREL_TARGET(features)
#endif

namespace vantorel::core {

// SSSE3 (byte shuffles), and AVX2 with POPCNT (every AVX2 processor has it)
// and the operating system saving the 256-bit registers; false on every other
// architecture.
bool cpu_has_ssse3() noexcept;
bool cpu_has_avx2() noexcept;
// AVX2 as above and AVX-512 F, BW, VL and VBMI2 (the byte compress), with the
// operating system saving the mask and 512-bit registers.
bool cpu_has_avx512_compress() noexcept;

}  // namespace vantorel::core
