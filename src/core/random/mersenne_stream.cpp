// The generator stream over its block step: the block renewed and sifted by the
// kernels chosen for the stream, the word-by-word kernels and the table of each set.
#include "core/random/mersenne_stream.hpp"

#include "core/random/mersenne_block.hpp"

#include <array>

namespace vantorel::core {

namespace mersenne {

// Renews the generator's block of words in place and sifts it in one pass into a list of wheel
// numbers, so that a draw reads the list instead of testing words. The stream's path picks the
// routine for both steps, and each sift replaces the list and its counters. Single words can be
// drawn in between: index() works back from the numbers drawn to a word's place, and next_word()
// sifts again from the word after it.
void twist_scalar(std::uint32_t* w) noexcept {
    int k = 0;
    for (; k < state_size - shift; ++k) w[k] = twisted(w[k], w[k + 1], w[k + shift]);
    // The word `shift` places on now wraps to the block's start, which the first loop has already
    // renewed. The recurrence wants those new words, so the block must be walked upwards.
    for (; k < state_size - 1; ++k) w[k] = twisted(w[k], w[k + 1], w[k + shift - state_size]);
    w[state_size - 1] = twisted(w[state_size - 1], w[0], w[shift - 1]);
}

int sift_scalar(const std::uint32_t* words, int first, std::uint8_t* out) noexcept {
    // Every word's number is written at the next free place, which moves on only
    // past numbers below 37: no branch on the coin toss of the rejection.
    int count = 0;
    for (int k = first; k < state_size; ++k) {
        const std::uint32_t number = top_six_bits(words[k]);
        // A reject is overwritten by the number after it: 40, 5, 36 leave 5, 36 and a count of 2.
        out[count] = static_cast<std::uint8_t>(number);
        count += number < 37 ? 1 : 0;
    }
    return count;
}

const BlockKernels& block_kernels(KernelSet set) noexcept {
    static constexpr BlockKernels scalar{twist_scalar, sift_scalar};
#if defined(VANTOREL_X86_SSE2)
    static constexpr BlockKernels sse2{twist_sse2, sift_sse2};
    static constexpr BlockKernels ssse3{twist_sse2, sift_ssse3};
    static constexpr BlockKernels avx2{twist_avx2, sift_avx2};
#if defined(VANTOREL_X86_AVX512)
    static constexpr BlockKernels avx512{twist_avx512, sift_avx512};
#endif
    switch (set) {
        case KernelSet::scalar: return scalar;
        case KernelSet::sse2: return cpu_has_ssse3() ? ssse3 : sse2;
        case KernelSet::avx2: return avx2;
#if defined(VANTOREL_X86_AVX512)
        case KernelSet::avx512: return avx512;
#else
        case KernelSet::avx512: return avx2;
#endif
    }
#else
    static_cast<void>(set);
#endif
    return scalar;
}

}  // namespace mersenne

static_assert(MersenneStream::state_size == mersenne::state_size, "one state size");

MersenneStream::MersenneStream(const std::array<std::uint32_t, state_size>& words, int index) noexcept
    : words_(words), kernel_set_(chosen_kernel_set()), kernels_(&mersenne::block_kernels(kernel_set_)) {
    sift_from(index);
}

std::uint32_t MersenneStream::next_word() noexcept {
    int k = index();
    if (k >= state_size) {
        twist();
        k = 0;
    }
    const std::uint32_t word = mersenne::tempered(words_[static_cast<std::size_t>(k)]);
    // The list is made anew because this word may have been one of its numbers. After the block's
    // last word nothing is left to sift, and the next wheel number renews the block.
    sift_from(k + 1);
    return word;
}

int MersenneStream::index() const noexcept {
    if (next_number_ == 0) return first_;
    int seen = 0;
    for (int k = first_; k < state_size; ++k) {
        // The index is the place after the last accepted word drawn. With top bits 40, 5, 50, 36
        // from word 0, one draw gives 2 and two give 4: the reject at 2 is not used up until the
        // next draw.
        if (mersenne::top_six_bits(words_[static_cast<std::size_t>(k)]) < 37 && ++seen == next_number_) return k + 1;
    }
    return state_size;  // not reached: every number drawn came from a word of the block
}

void MersenneStream::refill() noexcept {
    twist();
    sift_from(0);
}

void MersenneStream::twist() noexcept { kernels_->twist(words_.data()); }

void MersenneStream::sift_from(int first) noexcept {
    static_assert(sizeof(numbers_) >= state_size + mersenne::sift_slack, "room for the sifting's wide stores");
    const int k = first < 0 ? 0 : first;
    first_ = k;
    number_count_ = kernels_->sift(words_.data(), k, numbers_.data());
    next_number_ = 0;
}

}  // namespace vantorel::core
