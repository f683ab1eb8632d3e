// A sum of many terms that carries the rounding error of each addition
// (Neumaier's form of Kahan's summation). For terms of one sign it is within
// about two roundings of the exact sum whatever their number, where a plain
// running sum of n terms may be off by n roundings: over the tens of thousands
// of states of a chain that is the difference between 1e-16 and 1e-12.
#pragma once

#include <cmath>

namespace vantorel::core {

class CompensatedSum {
public:
    void add(double term) noexcept {
        const double sum = sum_ + term;
        // The rounding of the addition, recovered exactly from the larger operand.
        if (std::fabs(sum_) >= std::fabs(term)) {
            carry_ += (sum_ - sum) + term;
        } else {
            carry_ += (term - sum) + sum_;
        }
        sum_ = sum;
    }
    double value() const noexcept { return sum_ + carry_; }

private:
    double sum_ = 0.0;
    double carry_ = 0.0;
};

}  // namespace vantorel::core
