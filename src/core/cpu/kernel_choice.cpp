// The choice of kernels, made once for the whole core from the processor check
// and the setting VANTOREL_GENERATOR.
#include "core/cpu/kernel_choice.hpp"

#include "core/cpu/cpu_features.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace vantorel::core {

namespace {

// Made at the first call, on whichever thread makes it first (a static's
// initialisation runs once); choose_kernel_set() moves it later.
struct Choice {
    Choice() noexcept {
#if defined(_MSC_VER)
#pragma warning(suppress : 4996)  // getenv: read once, before any thread of ours could change it
#endif
        const char* setting = std::getenv("VANTOREL_GENERATOR");
        const std::optional<KernelSet> named = kernel_cap_named(setting);
        cap = named ? *named : KernelSet::scalar;
        set.store(widest_kernel_set_up_to(cap), std::memory_order_relaxed);
        if (named) return;
        try {
            refusal = kernel_setting_refusal(setting);
        } catch (...) {
            // Memory ran out for the text: the refusal still stands, in fewer words.
            refusal.clear();
            refused_without_text = true;
        }
    }

    KernelSet cap = KernelSet::scalar;
    std::atomic<KernelSet> set{KernelSet::scalar};
    std::string refusal;  // empty when the setting was accepted
    bool refused_without_text = false;
};

Choice& choice() noexcept {
    static Choice made;
    return made;
}

}  // namespace

const char* kernel_set_name(KernelSet set) noexcept {
    switch (set) {
        case KernelSet::scalar: return "scalar";
        case KernelSet::sse2: return "sse2";
        case KernelSet::avx2: return "avx2";
        case KernelSet::avx512: return "avx512";
    }
    return "scalar";
}

bool kernel_set_runs_here(KernelSet set) noexcept {
    switch (set) {
        case KernelSet::scalar: return true;
#if defined(VANTOREL_X86_SSE2)
        case KernelSet::sse2: return true;
        case KernelSet::avx2: return cpu_has_avx2();
#if defined(VANTOREL_X86_AVX512)
        case KernelSet::avx512: return cpu_has_avx512_compress();
#else
        case KernelSet::avx512: return false;
#endif
#else
        case KernelSet::sse2:
        case KernelSet::avx2:
        case KernelSet::avx512: return false;
#endif
    }
    return false;
}

KernelSet widest_kernel_set_up_to(KernelSet cap) noexcept {
    for (KernelSet set : {KernelSet::avx512, KernelSet::avx2, KernelSet::sse2}) {
        if (set <= cap && kernel_set_runs_here(set)) return set;
    }
    return KernelSet::scalar;
}

std::optional<KernelSet> kernel_cap_named(const char* setting) noexcept {
    if (setting == nullptr || *setting == '\0') return KernelSet::avx512;
    for (KernelSet set : every_kernel_set) {
        if (std::strcmp(setting, kernel_set_name(set)) == 0) return set;
    }
    return std::nullopt;
}

std::string kernel_setting_refusal(const char* setting) {
    return std::string("VANTOREL_GENERATOR is \"") + (setting != nullptr ? setting : "") +
           "\": the widest kernels the core may use are named \"scalar\", \"sse2\", \"avx2\" or \"avx512\" "
           "(unset or empty: the widest the processor runs)";
}

KernelSet chosen_kernel_set() noexcept { return choice().set.load(std::memory_order_relaxed); }

const char* refused_kernel_setting() noexcept {
    const Choice& made = choice();
    if (made.refused_without_text) return "VANTOREL_GENERATOR has a value the core does not know";
    return made.refusal.empty() ? nullptr : made.refusal.c_str();
}

KernelSet kernel_set_cap() noexcept { return choice().cap; }

KernelSet choose_kernel_set(KernelSet set) noexcept {
    Choice& made = choice();
    return made.set.exchange(widest_kernel_set_up_to(set < made.cap ? set : made.cap), std::memory_order_relaxed);
}

}  // namespace vantorel::core
