// A generator stream started from a 32-bit seed by the reference seeding of
// MT19937 (init_genrand): the state std::mt19937(seed) starts from, with the
// words used up. Shared by the core tests and the core benchmark.
#pragma once

#include "core/random/mersenne_stream.hpp"

#include <array>
#include <cstdint>

namespace vantorel::testing {

// Its kernels are those chosen for the core at the call.
inline core::MersenneStream seeded_stream(std::uint32_t seed) {
    std::array<std::uint32_t, core::MersenneStream::state_size> words{};
    words[0] = seed;
    for (std::uint32_t i = 1; i < words.size(); ++i) {
        words[i] = 1812433253U * (words[i - 1] ^ (words[i - 1] >> 30)) + i;
    }
    return core::MersenneStream(words, core::MersenneStream::state_size);
}

}  // namespace vantorel::testing
