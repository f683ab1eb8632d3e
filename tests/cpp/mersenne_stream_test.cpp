// The generator stream against the standard library's MT19937, which runs the
// same recurrence and tempering, across several block regenerations.
#include "core/mersenne_stream.hpp"
#include "seeded_stream.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>

namespace {

using vantorel::core::MersenneStream;
using vantorel::testing::seeded_stream;

TEST(MersenneStream, WordsMatchTheStandardGenerator) {
    for (std::uint32_t seed : {5489U, 1U, 20261222U, 0xffffffffU}) {
        MersenneStream stream = seeded_stream(seed);
        std::mt19937 reference(seed);
        for (int i = 0; i < 5000; ++i) ASSERT_EQ(reference(), stream.next_word()) << "seed " << seed << " word " << i;
    }
}

TEST(MersenneStream, KnownFirstWordsOfTheDefaultSeed) {
    MersenneStream stream = seeded_stream(5489U);
    EXPECT_EQ(3499211612U, stream.next_word());
    EXPECT_EQ(581869302U, stream.next_word());
    EXPECT_EQ(3890346734U, stream.next_word());
}

TEST(MersenneStream, WheelNumbersAreTopSixBitsBelow37) {
    MersenneStream stream = seeded_stream(42U);
    std::mt19937 reference(42U);
    std::array<int, 37> seen{};
    for (int i = 0; i < 20000; ++i) {
        std::uint32_t top;
        do {
            top = static_cast<std::uint32_t>(reference() >> 26);
        } while (top >= 37);
        const int number = stream.next_wheel_number();
        ASSERT_EQ(static_cast<int>(top), number) << "draw " << i;
        ++seen[static_cast<std::size_t>(number)];
    }
    for (int count : seen) EXPECT_GT(count, 0);
    // Index and words hand back exactly where the stream stands.
    MersenneStream copy(stream.words(), stream.index());
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(stream.next_word(), copy.next_word());
}

}  // namespace
