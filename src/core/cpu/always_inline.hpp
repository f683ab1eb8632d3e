// A function the compiler must inline wherever it is called: a kernel's loop
// written once and compiled into each instruction-set variant of its caller,
// or a step of a hot loop whose state has to stay in registers.
#pragma once

#if defined(_MSC_VER) && !defined(__clang__)
#define VANTOREL_ALWAYS_INLINE __forceinline
#else
#define VANTOREL_ALWAYS_INLINE inline __attribute__((always_inline))
#endif
