// Fuzzes the rounding of doubles to cents against the correctly rounded
// reference: glibc's "%.2f" rounds the exact binary value half to even, and
// strtod turns the decimal back into the nearest double. Both the fast path and
// the text path of the core must agree with it bit for bit (signed zeros too).
#include "core/rounding/cent_rounding.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

double reference_round(double x) {
    if (!std::isfinite(x)) return x;
    // The largest double has 309 integer digits.
    char text[400];
    std::snprintf(text, sizeof text, "%.2f", x);
    return std::strtod(text, nullptr);
}

bool same(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void check(double x) {
    const double expected = reference_round(x);
    const double fast = vantorel::core::round_to_cents(x);
    const double by_text = vantorel::core::round_to_cents_by_text(x);
    if (!same(fast, expected) || !same(by_text, expected)) {
        std::fprintf(stderr, "round(%.17g, 2): expected %.17g, fast path %.17g, text path %.17g\n", x, expected, fast,
                     by_text);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Every 8 bytes are one double, by bit pattern. Money values of a few cents
    // and their neighbours matter most, so each word is also read as a count
    // of thousandths and checked with its nearest neighbours.
    for (std::size_t at = 0; at + 8 <= size; at += 8) {
        std::uint64_t bits;
        std::memcpy(&bits, data + at, 8);
        double x;
        std::memcpy(&x, &bits, 8);
        check(x);
        const double money =
            static_cast<double>(static_cast<std::int64_t>(bits % 2000000000001ULL) - 1000000000000LL) / 1000.0;
        check(money);
        check(std::nextafter(money, HUGE_VAL));
        check(std::nextafter(money, -HUGE_VAL));
    }
    return 0;
}
