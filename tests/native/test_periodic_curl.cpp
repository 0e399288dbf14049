// The periodic curl's size checks, which Python callers cannot reach: the
// binding always passes spans that match the array's shape.
#include <cstddef>
#include <span>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "core/dynamics/field_ops.hpp"

namespace {

TEST(PeriodicCentralCurl, RefusesSpansThatDoNotHoldTheGrid) {
    std::vector<double> field(2 * 3 * 4 * 3, 1.0), curl(field.size());
    EXPECT_NO_THROW(zuv::periodic_central_curl(field, {2, 3, 4}, 0.5, curl));
    EXPECT_THROW(zuv::periodic_central_curl(field, {2, 3, 5}, 0.5, curl), std::invalid_argument);
    EXPECT_THROW(zuv::periodic_central_curl(field, {2, 3, 4}, 0.5, std::span<double>(curl).first(3)),
                 std::invalid_argument);
    // (2^62 + 6)·4·1·3 wraps around in 64 bits to exactly 72 values: still refused.
    const std::size_t wraps = (std::size_t{1} << 62) + 6;
    EXPECT_THROW(zuv::periodic_central_curl(field, {wraps, 4, 1}, 0.5, curl), std::invalid_argument);
    std::vector<double> empty;
    EXPECT_NO_THROW(zuv::periodic_central_curl(empty, {0, 4, 4}, 0.5, empty));
}

}  // namespace
