// Sums of a few doubles formed without error, for closed forms whose result
// is the small difference of large terms (c² − |v|² near the speed of light,
// the discriminant of a 2x2 matrix with close eigenvalues). Each product
// enters as the exact pair of simd::two_product, and the sum is kept as a
// nonoverlapping expansion until it is rounded once.
#pragma once

#include <array>
#include <cstddef>

#include "core/common/simd.hpp"

namespace zuv {

// a + b = sum + error exactly (Knuth's two-sum, any order of magnitudes).
inline void two_sum(double a, double b, double& sum, double& error) {
    sum = a + b;
    const double b_virtual = sum - a;
    const double a_virtual = sum - b_virtual;
    error = (a - a_virtual) + (b - b_virtual);
}

// The exact sum of up to eight doubles as a nonoverlapping expansion whose
// terms grow in magnitude (Shewchuk's grow-expansion, zeros dropped). Exact
// while no term overflows and no product's error term falls below the normal
// range: callers scale their arguments to unit size first.
class ExactSum {
public:
    void add(double value) {
        std::size_t kept = 0;
        double q = value;
        for (std::size_t i = 0; i < size_; ++i) {
            double error = 0.0;
            two_sum(q, term_[i], q, error);
            if (error != 0.0) {
                term_[kept++] = error;
            }
        }
        if (q != 0.0) {
            term_[kept++] = q;
        }
        size_ = kept;
    }

    // weight·x·y, exactly (weight a power of two).
    void add_product(double x, double y, double weight = 1.0) {
        double product = 0.0;
        double error = 0.0;
        simd::two_product(x, y, product, error);
        add(weight * product);
        add(weight * error);
    }

    // The terms summed from the smallest: within an ulp of the exact sum.
    double value() const {
        double sum = 0.0;
        for (std::size_t i = 0; i < size_; ++i) {
            sum += term_[i];
        }
        return sum;
    }

private:
    std::array<double, 8> term_{};
    std::size_t size_ = 0;
};

}  // namespace zuv
