// The generator stream against the standard library's MT19937, which runs the
// same recurrence and tempering, across several block regenerations: every
// kernel set this processor runs (scalar, SSE2, AVX2, AVX-512), each on its
// own, chosen through the core's one choice.
#include "core/random/mersenne_stream.hpp"
#include "core/random/mersenne_block.hpp"
#include "every_kernel_set.hpp"
#include "seeded_stream.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using vantorel::core::KernelSet;
using vantorel::core::MersenneStream;
using vantorel::testing::seeded_stream;

// Each test with its kernel set chosen for the whole core: the streams take it.
class EveryKernelSetStream : public vantorel::testing::EveryKernelSet {};

// randint(0, 36) of the textbook generator: top 6 bits of a word, below 37.
int reference_wheel_number(std::mt19937& reference) {
    std::uint32_t top;
    do {
        top = static_cast<std::uint32_t>(reference() >> 26);
    } while (top >= 37);
    return static_cast<int>(top);
}

TEST_P(EveryKernelSetStream, WordsMatchTheStandardGenerator) {
    for (std::uint32_t seed : {5489U, 1U, 20261222U, 0xffffffffU}) {
        MersenneStream stream = seeded_stream(seed);
        ASSERT_EQ(GetParam(), stream.kernel_set());
        std::mt19937 reference(seed);
        for (int i = 0; i < 5000; ++i) ASSERT_EQ(reference(), stream.next_word()) << "seed " << seed << " word " << i;
    }
}

TEST_P(EveryKernelSetStream, KnownFirstWordsOfTheDefaultSeed) {
    MersenneStream stream = seeded_stream(5489U);
    EXPECT_EQ(3499211612U, stream.next_word());
    EXPECT_EQ(581869302U, stream.next_word());
    EXPECT_EQ(3890346734U, stream.next_word());
}

TEST_P(EveryKernelSetStream, WheelNumbersAreTopSixBitsBelow37) {
    MersenneStream stream = seeded_stream(42U);
    std::mt19937 reference(42U);
    std::array<int, 37> seen{};
    for (int i = 0; i < 20000; ++i) {
        const int number = stream.next_wheel_number();
        ASSERT_EQ(reference_wheel_number(reference), number) << "draw " << i;
        ++seen[static_cast<std::size_t>(number)];
    }
    for (int count : seen) EXPECT_GT(count, 0);
    // Index and words hand back exactly where the stream stands.
    MersenneStream copy(stream.words(), stream.index());
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(stream.next_word(), copy.next_word());
}

// A state taken at any index (the sifting starts mid-block, before and after
// the boundaries of its groups of sixteen and thirty-two words) draws on as the
// textbook generator does.
TEST_P(EveryKernelSetStream, StreamTakenAtAnyIndexDrawsOn) {
    for (int index : {0, 1, 7, 15, 16, 17, 31, 32, 33, 47, 300, 591, 592, 607, 608, 609, 622, 623, 624}) {
        // Index 0 is a block renewed and not drawn from: the state after one word,
        // read as if that word were still to come.
        MersenneStream advanced = seeded_stream(7U);
        std::mt19937 reference(7U);
        for (int i = 0; i < index; ++i) ASSERT_EQ(reference(), advanced.next_word());
        if (index == 0) advanced.next_word();
        ASSERT_EQ(index == 0 ? 1 : index, advanced.index());
        MersenneStream stream(advanced.words(), index);
        for (int i = 0; i < 2000; ++i) {
            ASSERT_EQ(reference_wheel_number(reference), stream.next_wheel_number()) << "index " << index;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(MersenneStream, EveryKernelSetStream,
                         ::testing::ValuesIn(vantorel::testing::kernel_sets_here()),
                         vantorel::testing::kernel_set_name);

// A set the processor does not run, or above the setting's cap, gives way to
// the widest narrower one; scalar is always there.
TEST(MersenneStream, ScalarPathIsAlwaysThereAndUnsupportedPathsFallBackToIt) {
    EXPECT_TRUE(vantorel::core::kernel_set_runs_here(KernelSet::scalar));
    for (KernelSet set : vantorel::core::every_kernel_set) {
        const vantorel::core::KernelSetForced forced(set);
        const MersenneStream stream = seeded_stream(1U);
        const KernelSet cap = std::min(set, vantorel::core::kernel_set_cap());
        EXPECT_EQ(vantorel::core::widest_kernel_set_up_to(cap), stream.kernel_set());
        EXPECT_TRUE(vantorel::core::kernel_set_runs_here(stream.kernel_set()));
    }
}

#if defined(VANTOREL_X86_SSE2)
// The SSE2 set packs with SSSE3 wherever the processor has it, so that the
// plain SSE2 sift runs on processors without it alone: here it is held to the
// word-by-word sift from every start, wherever this runs.
TEST(MersenneStream, PlainSse2SiftIsTheScalarSift) {
    namespace mersenne = vantorel::core::mersenne;
    MersenneStream stream = seeded_stream(3U);
    for (int block = 0; block < 4; ++block) {
        for (int first : {0, 1, 15, 16, 17, 300, 608, 623, 624}) {
            std::uint8_t expected[mersenne::state_size + mersenne::sift_slack] = {};
            std::uint8_t sifted[mersenne::state_size + mersenne::sift_slack] = {};
            const int count = mersenne::sift_scalar(stream.words().data(), first, expected);
            ASSERT_EQ(count, mersenne::sift_sse2(stream.words().data(), first, sifted)) << first;
            for (int i = 0; i < count; ++i) ASSERT_EQ(expected[i], sifted[i]) << "first " << first << " number " << i;
        }
        stream.refill();
    }
}
#endif

}  // namespace
