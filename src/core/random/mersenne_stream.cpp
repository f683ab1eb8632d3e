// The generator stream over its block step: the block renewed and sifted by the
// path chosen for the stream, and the word-by-word variant of both.
#include "core/random/mersenne_stream.hpp"

#include "core/random/mersenne_block.hpp"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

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

}  // namespace mersenne

static_assert(MersenneStream::state_size == mersenne::state_size, "one state size");

bool generator_path_supported(GeneratorPath path) noexcept {
    switch (path) {
        case GeneratorPath::scalar: return true;
#if defined(VANTOREL_X86_SSE2)
        case GeneratorPath::sse2: return true;
        case GeneratorPath::avx2: return cpu_has_avx2();
#if defined(VANTOREL_X86_AVX512)
        case GeneratorPath::avx512: return cpu_has_avx512_compress();
#else
        case GeneratorPath::avx512: return false;
#endif
#else
        case GeneratorPath::sse2:
        case GeneratorPath::avx2:
        case GeneratorPath::avx512: return false;
#endif
    }
    return false;
}

GeneratorPath generator_path_for(const char* setting) noexcept {
    GeneratorPath widest = GeneratorPath::avx512;
    if (setting != nullptr) {
        for (const auto& [name, path] :
             {std::pair{"scalar", GeneratorPath::scalar}, std::pair{"sse2", GeneratorPath::sse2},
              std::pair{"avx2", GeneratorPath::avx2}}) {
            if (std::strcmp(setting, name) == 0) widest = path;
        }
    }
    for (GeneratorPath path : {GeneratorPath::avx512, GeneratorPath::avx2, GeneratorPath::sse2}) {
        // The comparison relies on the enum running from narrowest to widest. A limit of avx2 on a
        // processor with SSE2 alone passes over avx512 and avx2 and gives sse2.
        if (path <= widest && generator_path_supported(path)) return path;
    }
    return GeneratorPath::scalar;
}

GeneratorPath default_generator_path() noexcept {
#if defined(_MSC_VER)
#pragma warning(suppress : 4996)  // getenv: read once, before any thread of ours could change it
#endif
    static const GeneratorPath path = generator_path_for(std::getenv("VANTOREL_GENERATOR"));
    return path;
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

void MersenneStream::twist() noexcept {
    switch (path_) {
#if defined(VANTOREL_X86_SSE2)
#if defined(VANTOREL_X86_AVX512)
        case GeneratorPath::avx512: mersenne::twist_avx512(words_.data()); return;
#endif
        case GeneratorPath::avx2: mersenne::twist_avx2(words_.data()); return;
        case GeneratorPath::sse2: mersenne::twist_sse2(words_.data()); return;
#endif
        default: mersenne::twist_scalar(words_.data()); return;
    }
}

void MersenneStream::sift_from(int first) noexcept {
    static_assert(sizeof(numbers_) >= state_size + mersenne::sift_slack, "room for the sifting's wide stores");
    const int k = first < 0 ? 0 : first;
    // Kept for index(), which must count accepted words from the same place as this sift.
    first_ = k;
    switch (path_) {
#if defined(VANTOREL_X86_SSE2)
#if defined(VANTOREL_X86_AVX512)
        case GeneratorPath::avx512: number_count_ = mersenne::sift_avx512(words_.data(), k, numbers_.data()); break;
#endif
        case GeneratorPath::avx2: number_count_ = mersenne::sift_avx2(words_.data(), k, numbers_.data()); break;
        case GeneratorPath::sse2: number_count_ = mersenne::sift_sse2(words_.data(), k, numbers_.data()); break;
#endif
        default: number_count_ = mersenne::sift_scalar(words_.data(), k, numbers_.data()); break;
    }
    next_number_ = 0;
}

}  // namespace vantorel::core
