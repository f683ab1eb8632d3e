// Rounding of money values to cents exactly as the interpreter's round(x, 2)
// rounds a float: from the exact binary value to the nearest multiple of 0.01,
// an exact tie going to the even last digit, then to the nearest double.
#pragma once

namespace vantorel::core {

// round(x, 2) for a double: NaN and infinities return themselves, the sign of a
// zero result is the sign of x (round(-0.001, 2) is -0.0).
double round_to_cents(double x) noexcept;

// The same through decimal text ("%.2f" then strtod, both exact in glibc):
// correct for every double but slow; the fallback and the reference of the tests.
double round_to_cents_by_text(double x) noexcept;

}  // namespace vantorel::core
