// Fuzzes the replay of the interpreter's random stream against the textbook
// MT19937 generator (genrand_int32 with its state regenerated in one pass), for
// any 624-word state and any index, and randint(0, 36) against its definition:
// getrandbits(6), the top 6 bits of the next word, drawn until it is below 37.
#include "core/random/mersenne_stream.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr int N = 624;
constexpr int M = 397;
constexpr std::uint32_t matrix_a = 0x9908b0dfU;
constexpr std::uint32_t upper_mask = 0x80000000U;
constexpr std::uint32_t lower_mask = 0x7fffffffU;

struct TextbookMt {
    std::array<std::uint32_t, N> mt{};
    int mti = N;

    void init_genrand(std::uint32_t s) {
        mt[0] = s;
        for (mti = 1; mti < N; ++mti)
            mt[mti] = 1812433253U * (mt[mti - 1] ^ (mt[mti - 1] >> 30)) + static_cast<std::uint32_t>(mti);
    }

    std::uint32_t genrand_int32() {
        static const std::uint32_t mag01[2] = {0x0U, matrix_a};
        std::uint32_t y;
        if (mti >= N) {
            int kk;
            for (kk = 0; kk < N - M; ++kk) {
                y = (mt[kk] & upper_mask) | (mt[kk + 1] & lower_mask);
                mt[kk] = mt[kk + M] ^ (y >> 1) ^ mag01[y & 0x1U];
            }
            for (; kk < N - 1; ++kk) {
                y = (mt[kk] & upper_mask) | (mt[kk + 1] & lower_mask);
                mt[kk] = mt[kk + (M - N)] ^ (y >> 1) ^ mag01[y & 0x1U];
            }
            y = (mt[N - 1] & upper_mask) | (mt[0] & lower_mask);
            mt[N - 1] = mt[M - 1] ^ (y >> 1) ^ mag01[y & 0x1U];
            mti = 0;
        }
        y = mt[mti++];
        y ^= (y >> 11);
        y ^= (y << 7) & 0x9d2c5680U;
        y ^= (y << 15) & 0xefc60000U;
        y ^= (y >> 18);
        return y;
    }

    // random.getrandbits(k) for 0 < k <= 32.
    std::uint32_t getrandbits(int k) { return genrand_int32() >> (32 - k); }

    // random.randint(0, 36) = randrange(37) = _randbelow(37): bit_length(37) is 6.
    int randint_0_36() {
        std::uint32_t r = getrandbits(6);
        while (r >= 37) r = getrandbits(6);
        return static_cast<int>(r);
    }
};

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    TextbookMt textbook;
    // A seeded state as the interpreter builds it, with words overwritten from the
    // input: any state, also one no seed produces, must replay the same.
    textbook.init_genrand(input.ConsumeIntegral<std::uint32_t>());
    textbook.mti = input.ConsumeIntegralInRange<int>(0, N);
    const int overwritten = input.ConsumeIntegralInRange<int>(0, N);
    for (int i = 0; i < overwritten && input.remaining_bytes() >= 4; ++i) {
        textbook.mt[input.ConsumeIntegralInRange<int>(0, N - 1)] = input.ConsumeIntegral<std::uint32_t>();
    }
    // Any kernel set (one this processor does not run gives way to a narrower one).
    const vantorel::core::KernelSetForced forced(
        static_cast<vantorel::core::KernelSet>(input.ConsumeIntegralInRange<int>(0, 3)));
    vantorel::core::MersenneStream stream(textbook.mt, textbook.mti);

    // Words and wheel numbers interleaved, across at least one regeneration.
    const int draws = input.ConsumeIntegralInRange<int>(1, 2 * N);
    for (int i = 0; i < draws; ++i) {
        if (input.ConsumeBool()) {
            require(stream.next_wheel_number() == textbook.randint_0_36());
        } else {
            require(stream.next_word() == textbook.genrand_int32());
        }
        require(stream.index() == textbook.mti);
    }
    require(stream.words() == textbook.mt);
    return 0;
}
