// Helpers of the native tests that prove fast kernels bit-identical to plain
// loops: bitwise comparison and reproducible random points.
#pragma once

#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "core/common/vec3.hpp"

namespace zuv::testing_support {

// Bitwise equality, so NaN payloads and the sign of zero count too.
inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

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

}  // namespace zuv::testing_support
