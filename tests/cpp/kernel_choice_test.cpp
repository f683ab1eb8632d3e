// The one choice of kernels: the values of the setting that caps it, the
// refusal of any other, and the choice forced and given back.
#include "core/cpu/kernel_choice.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using vantorel::core::kernel_cap_named;
using vantorel::core::KernelSet;
using vantorel::core::widest_kernel_set_up_to;

// The setting caps every kernel at the set it names; the processor may run less.
TEST(KernelChoice, SettingNamesTheWidestSet) {
    using vantorel::core::kernel_set_runs_here;
    const auto widest_up_to = [](KernelSet cap) {
        KernelSet widest = KernelSet::scalar;
        for (KernelSet set : {KernelSet::sse2, KernelSet::avx2, KernelSet::avx512}) {
            if (set <= cap && kernel_set_runs_here(set)) widest = set;
        }
        return widest;
    };
    EXPECT_EQ(std::optional{KernelSet::scalar}, kernel_cap_named("scalar"));
    EXPECT_EQ(std::optional{KernelSet::sse2}, kernel_cap_named("sse2"));
    EXPECT_EQ(std::optional{KernelSet::avx2}, kernel_cap_named("avx2"));
    for (const char* no_cap : {static_cast<const char*>(nullptr), "", "avx512"}) {
        EXPECT_EQ(std::optional{KernelSet::avx512}, kernel_cap_named(no_cap)) << (no_cap ? no_cap : "unset");
    }
    for (KernelSet cap : vantorel::core::every_kernel_set) {
        EXPECT_EQ(widest_up_to(cap), widest_kernel_set_up_to(cap)) << vantorel::core::kernel_set_name(cap);
        EXPECT_EQ(std::optional{cap}, kernel_cap_named(vantorel::core::kernel_set_name(cap)));
    }
}

// A value the core does not know is refused, not read as no cap: in another
// case, with a space, a set it has no name for, or anything else.
TEST(KernelChoice, AnyOtherValueIsRefusedWithTheValueAndTheNames) {
    for (const char* refused : {"AVX2", "avx2 ", " sse2", "ssse3", "avx", "fastest", "0", "none"}) {
        EXPECT_EQ(std::nullopt, kernel_cap_named(refused)) << refused;
        const std::string text = vantorel::core::kernel_setting_refusal(refused);
        EXPECT_EQ("VANTOREL_GENERATOR is \"" + std::string(refused) +
                      "\": the widest kernels the core may use are named \"scalar\", \"sse2\", \"avx2\" or "
                      "\"avx512\" (unset or empty: the widest the processor runs)",
                  text);
    }
}

// The tests' way in: a forced set is narrowed to the setting's cap and to what
// the processor runs, and the one before comes back.
TEST(KernelChoice, AForcedSetIsNarrowedAndGivenBack) {
    using vantorel::core::chosen_kernel_set;
    const KernelSet first = chosen_kernel_set();
    const KernelSet widest = widest_kernel_set_up_to(vantorel::core::kernel_set_cap());
    EXPECT_EQ(widest, first);  // nothing in this process has forced a set yet
    {
        const vantorel::core::KernelSetForced forced(KernelSet::avx512);
        EXPECT_EQ(widest, chosen_kernel_set());
        {
            const vantorel::core::KernelSetForced scalar(KernelSet::scalar);
            EXPECT_EQ(KernelSet::scalar, chosen_kernel_set());
        }
        EXPECT_EQ(widest, chosen_kernel_set());
    }
    EXPECT_EQ(first, chosen_kernel_set());
}

}  // namespace
