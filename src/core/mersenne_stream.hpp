// The interpreter's random generator stream, replayed in plain C++: the
// Mersenne Twister words of `random.Random` from its 624-word state and index,
// and the draws that `randint(0, 36)` makes from them.
#pragma once

#include <array>
#include <cstdint>

namespace vantorel::core {

class MersenneStream {
public:
    static constexpr int state_size = 624;

    // The state as random.Random.getstate() holds it: 624 words and the index
    // of the next word (state_size means the words are used up).
    MersenneStream(const std::array<std::uint32_t, state_size>& words, int index) noexcept
        : words_(words), index_(index) {}

    // genrand_uint32: the next 32-bit word.
    std::uint32_t next_word() noexcept {
        if (index_ >= state_size) regenerate();
        std::uint32_t y = words_[static_cast<std::size_t>(index_++)];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9d2c5680U;
        y ^= (y << 15) & 0xefc60000U;
        y ^= y >> 18;
        return y;
    }

    // randint(0, 36): getrandbits(6), the top 6 bits of a word, until it is below 37.
    int next_wheel_number() noexcept {
        for (;;) {
            const auto number = static_cast<int>(next_word() >> 26);
            if (number < 37) return number;
        }
    }

    const std::array<std::uint32_t, state_size>& words() const noexcept { return words_; }
    int index() const noexcept { return index_; }

private:
    void regenerate() noexcept;

    std::array<std::uint32_t, state_size> words_;
    int index_;
};

}  // namespace vantorel::core
