// A running sum of 64-bit floats that carries the rounding error of every addition (Neumaier's
// compensated summation), so a column of millions of prices such as 12.35 adds up to the double
// nearest the exact sum (the one `math.fsum` gives), not to a value off in the eighth digit.
// The error left is of the order of n·ε² times the sum of the magnitudes: only a column whose
// values cancel to far below their own size (1e16, 0.37, -1e16, … thousands of times) can
// still end one unit in the last place away.
// The compensation never changes a sum that is not finite: infinities and NaN come out as plain
// addition gives them.
#pragma once

#include <cmath>

namespace quorvel {

class CompensatedSum {
public:
    void add(double x) {
        const double t = sum_ + x;
        // The part of the smaller operand that `t` lost, found exactly.
        if (std::fabs(sum_) >= std::fabs(x)) error_ += (sum_ - t) + x;
        else error_ += (x - t) + sum_;
        sum_ = t;
    }

    double value() const { return std::isfinite(sum_) ? sum_ + error_ : sum_; }

    friend bool operator==(const CompensatedSum&, const CompensatedSum&) = default;

private:
    double sum_ = 0;
    double error_ = 0;
};

}  // namespace quorvel
