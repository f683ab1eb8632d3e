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
        : words_(words), index_(index) {
        temper_block();
        sift_from(index_);
    }

    // genrand_uint32: the next 32-bit word (tempered a whole block at a time).
    std::uint32_t next_word() noexcept {
        if (index_ >= state_size) regenerate();
        const std::uint32_t word = tempered_[static_cast<std::size_t>(index_++)];
        sift_from(index_);
        return word;
    }

    // randint(0, 36): getrandbits(6), the top 6 bits of a word, until it is below 37.
    // The numbers a block yields are sifted out of it in one pass, so a draw is
    // a read without the unpredictable branch of the rejection loop.
    int next_wheel_number() noexcept {
        while (next_number_ == number_count_) regenerate();  // the rest of the block was all rejects
        index_ = index_after_[next_number_];
        return numbers_[next_number_++];
    }

    const std::array<std::uint32_t, state_size>& words() const noexcept { return words_; }
    int index() const noexcept { return index_; }

private:
    void regenerate() noexcept;
    void temper_block() noexcept;
    // The wheel numbers of the words from `first` on, with the index after each.
    void sift_from(int first) noexcept;

    std::array<std::uint32_t, state_size> words_;  // the generator's own state
    std::array<std::uint32_t, state_size> tempered_;  // its output, word for word
    int index_;
    std::array<std::uint8_t, state_size> numbers_;
    std::array<std::uint16_t, state_size> index_after_;
    int number_count_ = 0;
    int next_number_ = 0;
};

}  // namespace vantorel::core
