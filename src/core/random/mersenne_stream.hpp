// The interpreter's random generator stream, replayed in plain C++: the
// Mersenne Twister words of `random.Random` from its 624-word state and index,
// and the draws that `randint(0, 36)` makes from them.
#pragma once

#include "core/cpu/kernel_choice.hpp"

#include <array>
#include <cstdint>

namespace vantorel::core {

namespace mersenne {
struct BlockKernels;
}

class MersenneStream {
public:
    static constexpr int state_size = 624;

    // The state as random.Random.getstate() holds it: 624 words and the index
    // of the next word (state_size means the words are used up). Its blocks
    // are renewed and sifted by the kernels of the set chosen for the core at
    // the time (chosen_kernel_set): word by word, four words at a time (SSE2),
    // eight (AVX2), or with AVX-512's byte compress, which all give the same
    // words and numbers.
    MersenneStream(const std::array<std::uint32_t, state_size>& words, int index) noexcept;

    KernelSet kernel_set() const noexcept { return kernel_set_; }

    // genrand_uint32: the next 32-bit word.
    std::uint32_t next_word() noexcept;

    // randint(0, 36): getrandbits(6), the top 6 bits of a word, until it is below 37.
    // The numbers a block yields are sifted out of it in one pass, so a draw is
    // a read without the unpredictable branch of the rejection loop.
    int next_wheel_number() noexcept {
        while (next_number_ == number_count_) refill();  // the rest of the block was all rejects
        return numbers_[static_cast<std::size_t>(next_number_++)];
    }

    // The same draws for a loop that walks the numbers itself: the sifted numbers
    // not drawn yet, in order. take(n) draws the first n of them; refill() renews
    // the block once they are all drawn.
    const std::uint8_t* undrawn() const noexcept { return numbers_.data() + next_number_; }
    int undrawn_count() const noexcept { return number_count_ - next_number_; }
    void take(int count) noexcept { next_number_ += count; }
    void refill() noexcept;

    const std::array<std::uint32_t, state_size>& words() const noexcept { return words_; }
    // The index of the next word. Draws only move along the sifted numbers, so
    // the index is found again from them when asked for (at the end of a
    // simulation, not at every draw).
    int index() const noexcept;

private:
    void twist() noexcept;
    // The wheel numbers of the words from `first` on.
    void sift_from(int first) noexcept;

    std::array<std::uint32_t, state_size> words_;  // the generator's own state
    KernelSet kernel_set_;
    const mersenne::BlockKernels* kernels_;
    // Room past the last number: the sifting may store eight bytes at a time.
    std::array<std::uint8_t, state_size + 16> numbers_;
    int first_ = 0;  // the index of the word the sifted numbers start at
    int number_count_ = 0;
    int next_number_ = 0;
};

}  // namespace vantorel::core
