// The one choice of kernels for the whole core. Each job with kernels of its
// own (the generator's block step, the planning sweep's level loops) holds one
// table of them per instruction set behind one interface; which table every
// job uses is chosen here once, at start-up, from what the processor runs and
// what the setting VANTOREL_GENERATOR allows. Every table gives the same
// results, bit for bit: the choice changes the speed alone.
#pragma once

#include <optional>
#include <string>

namespace vantorel::core {

// From the narrowest to the widest. A job with no kernels of its own for a set
// uses those of its widest narrower one (the sweep has none for AVX-512).
enum class KernelSet { scalar, sse2, avx2, avx512 };

inline constexpr KernelSet every_kernel_set[] = {KernelSet::scalar, KernelSet::sse2, KernelSet::avx2,
                                                 KernelSet::avx512};

// "scalar", "sse2", "avx2" or "avx512": the set's value of the setting.
const char* kernel_set_name(KernelSet set) noexcept;

// Whether this build holds the set's kernels and this processor runs them
// (scalar always: plain C++). A build without vector kernels runs scalar alone.
bool kernel_set_runs_here(KernelSet set) noexcept;

// The widest set this processor runs, up to `cap`.
KernelSet widest_kernel_set_up_to(KernelSet cap) noexcept;

// The cap that a value of VANTOREL_GENERATOR names; unset (null) or empty
// names no cap (AVX-512). Nothing for any other value: it is refused.
std::optional<KernelSet> kernel_cap_named(const char* setting) noexcept;

// The text that refuses a value kernel_cap_named does not know.
std::string kernel_setting_refusal(const char* setting);

// The set every job of the core uses, up to kernel_set_cap(): chosen at the
// first call (the modules call it as they are imported), from the processor
// and VANTOREL_GENERATOR, read then and never again. A value that is refused
// leaves the core on the scalar kernels, and refused_kernel_setting() holds
// its refusal.
KernelSet chosen_kernel_set() noexcept;

// The widest set the setting allows (scalar when it was refused).
KernelSet kernel_set_cap() noexcept;

// The refusal of the setting as the core read it, or null when it was accepted.
const char* refused_kernel_setting() noexcept;

// Makes `set`, narrowed to the cap and to what this processor runs, the chosen
// set of the jobs started from now on, and returns the one chosen before: for
// the tests and the benchmarks, which run a job on every set in turn.
KernelSet choose_kernel_set(KernelSet set) noexcept;

// The chosen set for the lifetime of one object, then the one before again.
class KernelSetForced {
public:
    explicit KernelSetForced(KernelSet set) noexcept : before_(choose_kernel_set(set)) {}
    ~KernelSetForced() { choose_kernel_set(before_); }
    KernelSetForced(const KernelSetForced&) = delete;
    KernelSetForced& operator=(const KernelSetForced&) = delete;

private:
    KernelSet before_;
};

}  // namespace vantorel::core
