// The block step of the Mersenne Twister: all 624 words renewed at once, as the
// interpreter's generator does when its index reaches the end of the state.
#include "core/mersenne_stream.hpp"

namespace vantorel::core {

void MersenneStream::regenerate() noexcept {
    constexpr int shift = 397;
    constexpr std::uint32_t matrix = 0x9908b0dfU;
    constexpr std::uint32_t upper = 0x80000000U;
    constexpr std::uint32_t lower = 0x7fffffffU;
    auto twist = [&](int k, int next, int far) {
        const std::uint32_t y = (words_[static_cast<std::size_t>(k)] & upper) |
                                (words_[static_cast<std::size_t>(next)] & lower);
        words_[static_cast<std::size_t>(k)] =
            words_[static_cast<std::size_t>(far)] ^ (y >> 1) ^ ((y & 1U) != 0 ? matrix : 0U);
    };
    int k = 0;
    for (; k < state_size - shift; ++k) twist(k, k + 1, k + shift);
    for (; k < state_size - 1; ++k) twist(k, k + 1, k + shift - state_size);
    twist(state_size - 1, 0, shift - 1);
    index_ = 0;
}

}  // namespace vantorel::core
