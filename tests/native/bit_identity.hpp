// Helpers of the native tests that prove fast kernels bit-identical to plain
// loops: bitwise comparison, reproducible random points, and a run at every
// instruction-set level the processor has.
#pragma once

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/common/simd_dispatch.hpp"
#include "core/common/vec3.hpp"

namespace zuv::testing_support {

// Bitwise equality (the sign of zero counts), except that any NaN matches any
// NaN. IEEE fixes every bit of a result but one: which NaN an operation
// returns when several of its operands are NaN (sign and payload). The
// processor returns its first operand's, and a compiler may swap the operands
// of an addition or a multiplication, which it does differently in a plain
// loop and in a vector kernel (reducing lanes into a sum, it puts the lane
// first). So the reference itself does not fix a NaN's sign.
inline bool same_bits(double a, double b) {
    return std::memcmp(&a, &b, sizeof(double)) == 0 || (std::isnan(a) && std::isnan(b));
}

inline void expect_same_bits(const std::vector<Vec3>& fast, const std::vector<Vec3>& plain) {
    ASSERT_EQ(fast.size(), plain.size());
    for (std::size_t i = 0; i < fast.size(); ++i) {
        for (int c = 0; c < 3; ++c) {
            ASSERT_TRUE(same_bits(fast[i][c], plain[i][c]))
                << "point " << i << " component " << c << ": " << fast[i][c] << " vs " << plain[i][c];
        }
    }
}

// n points uniform in the cube [−scale, scale]³.
inline Polyline random_points(std::mt19937_64& rng, std::size_t n, double scale) {
    std::uniform_real_distribution<double> u(-scale, scale);
    Polyline p(n);
    for (Vec3& v : p) {
        v = {u(rng), u(rng), u(rng)};
    }
    return p;
}

// Runs `body` once at every level this processor supports (the public
// functions dispatch to that level's kernels meanwhile); a failure names the
// level.
template <class Body>
void at_every_level(Body&& body) {
    for (const simd::Level level : simd::supported_levels()) {
        SCOPED_TRACE(std::string("instruction-set level ") + simd::level_name(level));
        const simd::ScopedLevel scoped(level);
        body();
    }
}

}  // namespace zuv::testing_support
