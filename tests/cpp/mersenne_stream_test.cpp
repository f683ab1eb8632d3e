// The generator stream against the standard library's MT19937, which runs the
// same recurrence and tempering, across several block regenerations: every
// block path this processor runs (scalar, SSE2, AVX2, AVX-512), each on its own.
#include "core/random/mersenne_stream.hpp"
#include "seeded_stream.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using vantorel::core::GeneratorPath;
using vantorel::core::MersenneStream;
using vantorel::testing::seeded_stream;

std::vector<GeneratorPath> supported_paths() {
    std::vector<GeneratorPath> paths;
    for (GeneratorPath path :
         {GeneratorPath::scalar, GeneratorPath::sse2, GeneratorPath::avx2, GeneratorPath::avx512}) {
        if (vantorel::core::generator_path_supported(path)) paths.push_back(path);
    }
    return paths;
}

std::string path_name(const ::testing::TestParamInfo<GeneratorPath>& info) {
    switch (info.param) {
        case GeneratorPath::scalar: return "scalar";
        case GeneratorPath::sse2: return "sse2";
        case GeneratorPath::avx2: return "avx2";
        case GeneratorPath::avx512: return "avx512";
    }
    return "unknown";
}

// randint(0, 36) of the textbook generator: top 6 bits of a word, below 37.
int reference_wheel_number(std::mt19937& reference) {
    std::uint32_t top;
    do {
        top = static_cast<std::uint32_t>(reference() >> 26);
    } while (top >= 37);
    return static_cast<int>(top);
}

class EveryPath : public ::testing::TestWithParam<GeneratorPath> {};

TEST_P(EveryPath, WordsMatchTheStandardGenerator) {
    for (std::uint32_t seed : {5489U, 1U, 20261222U, 0xffffffffU}) {
        MersenneStream stream = seeded_stream(seed, GetParam());
        ASSERT_EQ(GetParam(), stream.path());
        std::mt19937 reference(seed);
        for (int i = 0; i < 5000; ++i) ASSERT_EQ(reference(), stream.next_word()) << "seed " << seed << " word " << i;
    }
}

TEST_P(EveryPath, KnownFirstWordsOfTheDefaultSeed) {
    MersenneStream stream = seeded_stream(5489U, GetParam());
    EXPECT_EQ(3499211612U, stream.next_word());
    EXPECT_EQ(581869302U, stream.next_word());
    EXPECT_EQ(3890346734U, stream.next_word());
}

TEST_P(EveryPath, WheelNumbersAreTopSixBitsBelow37) {
    MersenneStream stream = seeded_stream(42U, GetParam());
    std::mt19937 reference(42U);
    std::array<int, 37> seen{};
    for (int i = 0; i < 20000; ++i) {
        const int number = stream.next_wheel_number();
        ASSERT_EQ(reference_wheel_number(reference), number) << "draw " << i;
        ++seen[static_cast<std::size_t>(number)];
    }
    for (int count : seen) EXPECT_GT(count, 0);
    // Index and words hand back exactly where the stream stands.
    MersenneStream copy(stream.words(), stream.index(), GetParam());
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(stream.next_word(), copy.next_word());
}

// A state taken at any index (the sifting starts mid-block, before and after
// the boundaries of its groups of sixteen and thirty-two words) draws on as the
// textbook generator does.
TEST_P(EveryPath, StreamTakenAtAnyIndexDrawsOn) {
    for (int index : {0, 1, 7, 15, 16, 17, 31, 32, 33, 47, 300, 591, 592, 607, 608, 609, 622, 623, 624}) {
        // Index 0 is a block renewed and not drawn from: the state after one word,
        // read as if that word were still to come.
        MersenneStream advanced = seeded_stream(7U, GetParam());
        std::mt19937 reference(7U);
        for (int i = 0; i < index; ++i) ASSERT_EQ(reference(), advanced.next_word());
        if (index == 0) advanced.next_word();
        ASSERT_EQ(index == 0 ? 1 : index, advanced.index());
        MersenneStream stream(advanced.words(), index, GetParam());
        for (int i = 0; i < 2000; ++i) {
            ASSERT_EQ(reference_wheel_number(reference), stream.next_wheel_number()) << "index " << index;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(MersenneStream, EveryPath, ::testing::ValuesIn(supported_paths()), path_name);

TEST(MersenneStream, ScalarPathIsAlwaysThereAndUnsupportedPathsFallBackToIt) {
    EXPECT_TRUE(vantorel::core::generator_path_supported(GeneratorPath::scalar));
    for (GeneratorPath path : {GeneratorPath::sse2, GeneratorPath::avx2, GeneratorPath::avx512}) {
        const MersenneStream stream = seeded_stream(1U, path);
        EXPECT_EQ(vantorel::core::generator_path_supported(path) ? path : GeneratorPath::scalar, stream.path());
    }
}

// The setting caps the path at the one it names; the processor may run less.
TEST(MersenneStream, SettingNamesTheWidestPath) {
    using vantorel::core::generator_path_for;
    using vantorel::core::generator_path_supported;
    const auto widest_up_to = [](GeneratorPath cap) {
        GeneratorPath widest = GeneratorPath::scalar;
        for (GeneratorPath path : {GeneratorPath::sse2, GeneratorPath::avx2, GeneratorPath::avx512}) {
            if (path <= cap && generator_path_supported(path)) widest = path;
        }
        return widest;
    };
    EXPECT_EQ(GeneratorPath::scalar, generator_path_for("scalar"));
    EXPECT_EQ(widest_up_to(GeneratorPath::sse2), generator_path_for("sse2"));
    EXPECT_EQ(widest_up_to(GeneratorPath::avx2), generator_path_for("avx2"));
    for (const char* no_limit : {static_cast<const char*>(nullptr), "", "avx512", "AVX2", "fastest"}) {
        EXPECT_EQ(widest_up_to(GeneratorPath::avx512), generator_path_for(no_limit)) << (no_limit ? no_limit : "unset");
    }
}

}  // namespace
