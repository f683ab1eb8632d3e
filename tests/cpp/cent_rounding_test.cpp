// round(x, 2) on doubles: the fast path against the decimal-text route, and
// the values the interpreter documents.
#include "core/rounding/cent_rounding.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

namespace {

using vantorel::core::round_to_cents;
using vantorel::core::round_to_cents_by_text;

std::uint64_t bits_of(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// Same double, including the sign of zero; NaN matches NaN.
void expect_same_double(double expected, double actual, double input) {
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << "input " << input;
        return;
    }
    EXPECT_EQ(bits_of(expected), bits_of(actual))
        << "input " << std::hexfloat << input << " expected " << expected << " got " << actual;
}

TEST(CentRounding, KnownValuesOfTheInterpreter) {
    struct Case {
        double input;
        double rounded;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {2.675, 2.67},  // the double lies below the tie
        {0.125, 0.12},  // exact tie, to the even digit
        {0.375, 0.38},  // exact tie, to the even digit upwards
        {-0.125, -0.12},
        {1.005, 1.0},   // 1.00499999999999989...
        {0.005, 0.01},  // 0.005000000000000000104...
        {-0.001, -0.0},
        {-0.0, -0.0},
        {0.0, 0.0},
        {13.0, 13.0},
        {1e300, 1e300},
        {-4503599627370497.0, -4503599627370497.0},
        {123456789012.345, 123456789012.35},  // 123456789012.3450012...
        {inf, inf},
        {-inf, -inf},
        {5e-324, 0.0},
        {-5e-324, -0.0},
    };
    for (const Case& c : cases) {
        expect_same_double(c.rounded, round_to_cents(c.input), c.input);
        expect_same_double(c.rounded, round_to_cents_by_text(c.input), c.input);
    }
    EXPECT_TRUE(std::isnan(round_to_cents(std::nan(""))));
}

TEST(CentRounding, FastPathAgreesWithDecimalTextOnRandomDoubles) {
    std::mt19937_64 generator(20261222);
    std::uniform_real_distribution<double> money(-1e6, 1e6);
    std::uniform_int_distribution<std::uint64_t> any_bits;
    std::uniform_int_distribution<int> exponent(-40, 50);
    for (int i = 0; i < 300000; ++i) {
        const double plain = money(generator);
        expect_same_double(round_to_cents_by_text(plain), round_to_cents(plain), plain);
        double raw;
        const std::uint64_t bits = any_bits(generator);
        std::memcpy(&raw, &bits, sizeof raw);
        expect_same_double(round_to_cents_by_text(raw), round_to_cents(raw), raw);
        const double scaled = std::ldexp(money(generator), exponent(generator));
        expect_same_double(round_to_cents_by_text(scaled), round_to_cents(scaled), scaled);
    }
}

TEST(CentRounding, HalfwayAndNearHalfwayDoubles) {
    // k/200 for odd k is a decimal tie; the double nearest to it and its
    // neighbours test the tie rule and the error term of the product.
    std::mt19937_64 generator(7);
    std::uniform_int_distribution<std::int64_t> numerator(-(std::int64_t{1} << 50), std::int64_t{1} << 50);
    for (int i = 0; i < 200000; ++i) {
        const std::int64_t k = numerator(generator) | 1;
        const double tie = static_cast<double>(k) / 200.0;
        for (double x : {tie, std::nextafter(tie, 1e300), std::nextafter(tie, -1e300)}) {
            expect_same_double(round_to_cents_by_text(x), round_to_cents(x), x);
        }
    }
    // Ties that are exact in binary: multiples of 1/8 with an odd number of eighths
    // in the half-cent place (0.125, 0.375, 0.625, 0.875 plus integers).
    for (std::int64_t whole = -100000; whole <= 100000; whole += 7) {
        for (double eighths : {0.125, 0.375, 0.625, 0.875}) {
            const double x = static_cast<double>(whole) + eighths;
            expect_same_double(round_to_cents_by_text(x), round_to_cents(x), x);
        }
    }
}

TEST(CentRounding, RoundingARoundedValueChangesNothing) {
    // The run relies on this for the high-water mark, which it never rounds again.
    std::mt19937_64 generator(11);
    std::uniform_real_distribution<double> money(-1e9, 1e9);
    for (int i = 0; i < 100000; ++i) {
        const double once = round_to_cents(money(generator));
        expect_same_double(once, round_to_cents(once), once);
    }
}

}  // namespace
