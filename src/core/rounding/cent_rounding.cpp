// round(x, 2) for doubles: an exact fast path for ordinary money values and the
// decimal-text route for everything else.
#include "core/rounding/cent_rounding.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace vantorel::core {

namespace {

// Below this magnitude 100 * x stays under 2**51, where the integer part and
// the fraction of the product are exact doubles and the fraction has room for
// the half-cent test.
constexpr double fast_path_limit = 17592186044416.0;  // 2**44
// Above this magnitude the product's rounding error could underflow and lose bits;
// such values round to a signed zero anyway.
constexpr double tiny_limit = 0x1p-900;
// From 2**52 on every double is an integer, so it is its own rounding.
constexpr double integral_limit = 4503599627370496.0;  // 2**52

}  // namespace

double round_to_cents_by_text(double x) noexcept {
    if (!std::isfinite(x) || std::fabs(x) >= integral_limit) return x;
    // "-" + 16 integer digits + "." + 2 decimals fits easily.
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", x);
    return std::strtod(text, nullptr);
}

double round_to_cents(double x) noexcept {
    const double magnitude = std::fabs(x);
    if (!(magnitude < fast_path_limit)) return round_to_cents_by_text(x);  // also NaN
    if (magnitude < tiny_limit) return std::copysign(0.0, x);

    // product = exact 100 * x, split as the double `scaled` plus the exact error
    // `error` (Dekker's product: 100 has 5 significant bits, so both halves of x
    // times 100 are exact).
    const double scaled = x * 100.0;
    const double split = 134217729.0 * x;  // 2**27 + 1
    const double high = split - (split - x);
    const double low = x - high;
    const double error = (high * 100.0 - scaled) + low * 100.0;

    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;  // exact below 2**52
    double cents = whole;
    // The fraction is a multiple of the product's ulp and the error at most half
    // an ulp, so only an exact half in `fraction` leaves the decision to `error`.
    if (fraction > 0.5) {
        cents = whole + 1.0;
    } else if (fraction == 0.5) {
        const bool whole_is_odd = (static_cast<std::int64_t>(whole) & 1) != 0;
        if (error > 0.0 || (error == 0.0 && whole_is_odd)) cents = whole + 1.0;
    }
    // cents and 100 are exact, so the division gives the double nearest to the decimal.
    return std::copysign(cents / 100.0, x);
}

}  // namespace vantorel::core
