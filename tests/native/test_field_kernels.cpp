// The blocked field kernels against plain loops written here from the formulas
// (sources outer, grid points inner, one pair at a time), compared bit for bit.
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "bit_identity.hpp"
#include "core/dynamics/field_kernels.hpp"

namespace {

using zuv::FieldKernels;
using zuv::Polyline;
using zuv::Vec3;
using zuv::testing_support::at_every_level;
using zuv::testing_support::random_points;
using zuv::testing_support::same_bits;

// Used to poison one grid coordinate in test_grid, so the kernels' handling of a NaN point is
// compared bit for bit too: a NaN distance fails the d < 1e-12 test, and the NaN flows into the
// outputs.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// 1/(4π) as a double literal. Because the comparison is bitwise, the references multiply by it at
// the same place in each product as the kernels must.
constexpr double kInvFourPi = 0.07957747154594767;

// Structure-of-arrays layout, one array per coordinate, as the grid kernels take it. size() reads
// x alone; grid_of always fills all three arrays to the same length.
struct Grid {
    std::vector<double> x, y, z;
    std::size_t size() const { return x.size(); }
};

struct Field {
    std::vector<double> x, y, z;
};

// Starting values of the outputs: the kernels accumulate, so they must start
// from these, including −0.
Field initial_field(std::size_t n) {
    // Each entry starts from a different value. For example, x[4] = 0.25 * 4 = 1.0, and x[0], x[3]
    // and x[6] start at −0.
    Field f{std::vector<double>(n), std::vector<double>(n), std::vector<double>(n)};
    for (std::size_t j = 0; j < n; ++j) {
        f.x[j] = j % 3 == 0 ? -0.0 : 0.25 * static_cast<double>(j);
        // Every y starts at −0. Since −0 + +0 is +0, a kernel that adds a zero term where the
        // reference skips the pair leaves different bits from one that skips it.
        f.y[j] = -0.0;
        f.z[j] = j % 2 == 0 ? 0.0 : -1.5;
    }
    return f;
}

// Repackages the three arrays as points so the shared Vec3 comparison in bit_identity.hpp can
// report mismatches.
std::vector<Vec3> as_points(const Field& f) {
    std::vector<Vec3> points(f.x.size());
    for (std::size_t j = 0; j < points.size(); ++j) {
        points[j] = {f.x[j], f.y[j], f.z[j]};
    }
    return points;
}

void expect_same_bits(const Field& fast, const Field& plain) {
    zuv::testing_support::expect_same_bits(as_points(fast), as_points(plain));
}

Grid grid_of(const Polyline& points) {
    Grid g;
    for (const Vec3& p : points) {
        g.x.push_back(p[0]);
        g.y.push_back(p[1]);
        g.z.push_back(p[2]);
    }
    return g;
}

// ---- plain references --------------------------------------------------------

double norm(double x, double y, double z) { return std::sqrt((x * x + y * y) + z * z); }

// Sources outer, grid points inner, each pair added straight into out: B = (3(m·r̂)r̂ − m)/(4π
// d³). Pairs closer than 1e-12 add nothing, not even a zero, which is what the −0 starting values
// detect.
void reference_dipoles(const Grid& g, const Polyline& pos, const Polyline& mom, Field& out) {
    for (std::size_t i = 0; i < pos.size(); ++i) {
        for (std::size_t j = 0; j < g.size(); ++j) {
            const double rx = g.x[j] - pos[i][0], ry = g.y[j] - pos[i][1], rz = g.z[j] - pos[i][2];
            const double d = norm(rx, ry, rz);
            if (d < 1e-12) {
                continue;
            }
            const double inv_d = 1.0 / d;
            const double hx = rx * inv_d, hy = ry * inv_d, hz = rz * inv_d;
            // The cube is built by multiplying the reciprocal, so the kernels must take this
            // route, not 1/(d·d·d), to match bit for bit.
            const double inv_d3 = (inv_d * inv_d) * inv_d;
            // The parentheses fix the summation order of the dot product; a different grouping can
            // round differently.
            const double s = 3.0 * ((mom[i][0] * hx + mom[i][1] * hy) + mom[i][2] * hz);
            out.x[j] += (kInvFourPi * (s * hx - mom[i][0])) * inv_d3;
            out.y[j] += (kInvFourPi * (s * hy - mom[i][1])) * inv_d3;
            out.z[j] += (kInvFourPi * (s * hz - mom[i][2])) * inv_d3;
        }
    }
}

// Each segment acts as a point source at its midpoint q carrying dl = end − start: dB = I/(4π) ·
// dl × r / d³. A wire of k+1 points gives k segments, and a wire of fewer than two points adds
// nothing.
void reference_wire(const Grid& g, const Polyline& wire, double current, Field& out) {
    const double prefactor = current * kInvFourPi;
    for (std::size_t i = 0; i + 1 < wire.size(); ++i) {
        const Vec3 q{(wire[i][0] + wire[i + 1][0]) * 0.5, (wire[i][1] + wire[i + 1][1]) * 0.5,
                     (wire[i][2] + wire[i + 1][2]) * 0.5};
        const Vec3 dl = zuv::v_sub(wire[i + 1], wire[i]);
        for (std::size_t j = 0; j < g.size(); ++j) {
            const double rx = g.x[j] - q[0], ry = g.y[j] - q[1], rz = g.z[j] - q[2];
            const double d = norm(rx, ry, rz);
            if (d < 1e-12) {
                continue;
            }
            // This is a division by d³, unlike the dipole reference's reciprocal product; each
            // kernel has its own order to match.
            const double scale = prefactor / ((d * d) * d);
            out.x[j] += (dl[1] * rz - dl[2] * ry) * scale;
            out.y[j] += (dl[2] * rx - dl[0] * rz) * scale;
            out.z[j] += (dl[0] * ry - dl[1] * rx) * scale;
        }
    }
}

// Loops in the opposite order to the other two references. Each point sums dl/d over all segments
// into locals starting at +0.0, and prefactor · sum is then added to out once.
void reference_potential(const Polyline& points, const Polyline& wire, double current, Field& out) {
    for (std::size_t g = 0; g < points.size(); ++g) {
        double sx = 0.0, sy = 0.0, sz = 0.0;
        for (std::size_t i = 0; i + 1 < wire.size(); ++i) {
            const Vec3 q{(wire[i][0] + wire[i + 1][0]) * 0.5, (wire[i][1] + wire[i + 1][1]) * 0.5,
                         (wire[i][2] + wire[i + 1][2]) * 0.5};
            const Vec3 dl = zuv::v_sub(wire[i + 1], wire[i]);
            const double d = norm(points[g][0] - q[0], points[g][1] - q[1], points[g][2] - q[2]);
            if (d < 1e-12) {
                continue;
            }
            const double inv_d = 1.0 / d;
            sx += dl[0] * inv_d;
            sy += dl[1] * inv_d;
            sz += dl[2] * inv_d;
        }
        const double prefactor = current * kInvFourPi;
        out.x[g] += prefactor * sx;
        out.y[g] += prefactor * sy;
        out.z[g] += prefactor * sz;
    }
}

// Grid points that hit the sources exactly (singular pairs), a NaN point, and
// random points; every remainder of the 8-, 16- and 32-point blocks appears.
Grid test_grid(std::size_t n, const Polyline& hits, std::uint64_t seed) {
    // n random points, then the first min(n, hits) sources are copied onto indices (5k) mod n. For
    // n = 8 these are 0, 5, 2, 7, 4, 1, 6, 3. When n shares a factor with 5, later hits overwrite
    // earlier ones.
    std::mt19937_64 rng(seed);
    Polyline points = random_points(rng, n, 3.0);
    for (std::size_t k = 0; k < hits.size() && k < n; ++k) {
        points[(k * 5) % n] = hits[k];
    }
    // Placed after the hits, so a hit landing on index 3 is poisoned as well.
    if (n > 3) {
        points[3][1] = kNaN;
    }
    return grid_of(points);
}

// Computed as (a + b) · 0.5, the same operations the wire references use for q, so grid points
// placed here sit on the sources as the singular pairs.
Polyline midpoints(const Polyline& wire) {
    Polyline q;
    for (std::size_t i = 0; i + 1 < wire.size(); ++i) {
        q.push_back(zuv::v_mul(zuv::v_add(wire[i], wire[i + 1]), 0.5));
    }
    return q;
}

// The parameter is the grid size; the tests also use it as the seed.
class FieldKernelsMatchReference : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FieldKernelsMatchReference, DipoleGrid) {
    std::mt19937_64 rng(11 + GetParam());
    const Polyline positions = random_points(rng, 13, 2.0);
    const Polyline moments = random_points(rng, 13, 1.0);
    const Grid g = test_grid(GetParam(), positions, GetParam());
    Field plain = initial_field(g.size());
    reference_dipoles(g, positions, moments, plain);
    // The reference runs once. Each instruction-set level then starts from a fresh initial_field,
    // because the kernels add into their outputs.
    at_every_level([&] {
        Field fast = initial_field(g.size());
        FieldKernels::dipole_ring_field_grid(g.x, g.y, g.z, positions, moments, fast.x, fast.y, fast.z);
        expect_same_bits(fast, plain);
    });
}

TEST_P(FieldKernelsMatchReference, WireGrid) {
    std::mt19937_64 rng(23 + GetParam());
    const Polyline wire = random_points(rng, 17, 2.0);
    const Grid g = test_grid(GetParam(), midpoints(wire), GetParam());
    Field plain = initial_field(g.size());
    // A negative current also exercises the sign carried through the prefactor.
    reference_wire(g, wire, -2.5, plain);
    at_every_level([&] {
        Field fast = initial_field(g.size());
        FieldKernels::biot_savart_wire_grid(g.x, g.y, g.z, wire, -2.5, fast.x, fast.y, fast.z);
        expect_same_bits(fast, plain);
    });
}

TEST_P(FieldKernelsMatchReference, VectorPotential) {
    std::mt19937_64 rng(37 + GetParam());
    const Polyline wire = random_points(rng, 17, 2.0);
    const Grid g = test_grid(GetParam(), midpoints(wire), GetParam());
    // This kernel takes the grid as points rather than three arrays, so the same grid is rebuilt
    // in that form.
    Polyline points;
    for (std::size_t j = 0; j < g.size(); ++j) {
        points.push_back({g.x[j], g.y[j], g.z[j]});
    }
    Field plain = initial_field(g.size());
    reference_potential(points, wire, 0.75, plain);
    at_every_level([&] {
        Field fast = initial_field(g.size());
        FieldKernels::biot_savart_vector_potential(points, wire, 0.75, fast.x, fast.y, fast.z);
        expect_same_bits(fast, plain);
    });
}

// The sizes cover small remainders, each side of 8, 16 and 32, and large grids: 1001 = 31 · 32 +
// 9.
INSTANTIATE_TEST_SUITE_P(GridSizes, FieldKernelsMatchReference,
                         ::testing::Values(1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 31, 32, 33, 100, 1001));

TEST(FieldKernels, ScalarDipoleIsTheGridKernelsTerm) {
    std::mt19937_64 rng(5);
    const Polyline offsets = random_points(rng, 50, 3.0);
    const Polyline moments = random_points(rng, 50, 1.0);
    // Each check uses one grid point, one dipole at the origin, and outputs starting at +0.0. The
    // grid result is therefore the term plus +0.0, a sum that turns a −0 term into +0, and the
    // same addition is applied for the comparison.
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        const Vec3 b = FieldKernels::dipole_field_at_point(offsets[i], moments[i]);
        std::vector<double> x{offsets[i][0]}, y{offsets[i][1]}, z{offsets[i][2]};
        std::vector<double> bx{0.0}, by{0.0}, bz{0.0};
        FieldKernels::dipole_ring_field_grid(x, y, z, {{0.0, 0.0, 0.0}}, {moments[i]}, bx, by, bz);
        EXPECT_TRUE(same_bits(b[0], 0.0 + bx[0]) && same_bits(b[1], 0.0 + by[0]) && same_bits(b[2], 0.0 + bz[0]));
    }
}

TEST(FieldKernels, ShortestArrayBoundsTheGrid) {
    // Mismatched sizes: points past the shortest array are neither read nor written.
    const std::vector<double> x{1.0, 2.0, 3.0}, y{0.0, 0.0}, z{0.0, 0.0, 0.0, 0.0};
    std::vector<double> bx(4, 7.0), by(4, 7.0), bz(4, 7.0);
    // The wire runs from (0,0,−1) to (0,0,1), so dl = (0,0,2) at the origin. At (1,0,0), dl × r =
    // (0,2,0), so by[0] becomes 7 + 2/(4π). Only two points are processed, because y has two
    // entries.
    FieldKernels::biot_savart_wire_grid(x, y, z, {{0.0, 0.0, -1.0}, {0.0, 0.0, 1.0}}, 1.0, bx, by, bz);
    EXPECT_NE(by[0], 7.0);
    EXPECT_NE(by[1], 7.0);
    EXPECT_EQ(by[2], 7.0);
    EXPECT_EQ(by[3], 7.0);
    // Fewer moments than positions: only the paired dipoles count.
    std::vector<double> cx(3, 0.0), cy(3, 0.0), cz(3, 0.0);
    // The grid points are (1,1,1), (2,2,2) and (3,3,3). The dipole at (5,5,5) has no moment, so
    // cz[0] must equal the origin dipole's field alone. EXPECT_EQ compares values, so ±0 would
    // compare equal.
    FieldKernels::dipole_ring_field_grid(x, x, x, {{0.0, 0.0, 0.0}, {5.0, 5.0, 5.0}}, {{0.0, 0.0, 1.0}}, cx, cy, cz);
    const Vec3 expected = FieldKernels::dipole_field_at_point({1.0, 1.0, 1.0}, {0.0, 0.0, 1.0});
    EXPECT_EQ(cz[0], expected[2]);
}

TEST(FieldKernels, PollingLeavesBitsAndCanStop) {
    std::mt19937_64 rng(3);
    // 24 million pairs: past the gate's budget of counted work at least twice.
    const Polyline wire = random_points(rng, 601, 2.0);
    const Grid g = grid_of(random_points(rng, 40000, 3.0));
    Field polled = initial_field(g.size()), plain = initial_field(g.size());
    int polls = 0;
    // The callback only counts, so the polled run must leave exactly the unpolled bits.
    FieldKernels::biot_savart_wire_grid(g.x, g.y, g.z, wire, 1.0, polled.x, polled.y, polled.z, [&] { ++polls; });
    FieldKernels::biot_savart_wire_grid(g.x, g.y, g.z, wire, 1.0, plain.x, plain.y, plain.z);
    EXPECT_GT(polls, 0);
    expect_same_bits(polled, plain);
    Field stopped = initial_field(g.size());
    // An exception thrown from the poll escapes the kernel call unchanged.
    EXPECT_THROW(FieldKernels::biot_savart_wire_grid(g.x, g.y, g.z, wire, 1.0, stopped.x, stopped.y, stopped.z,
                                                     [] { throw std::runtime_error("stop"); }),
                 std::runtime_error);
}

TEST(FieldKernels, VectorPotentialPollsByCountedPairs) {
    // 600 segments on 40000 points, 24 million pairs: the gate's budget is
    // spent twice, whatever the block size of the level.
    std::mt19937_64 rng(4);
    const Polyline wire = random_points(rng, 601, 2.0);
    const Polyline points = random_points(rng, 40000, 3.0);
    Field polled = initial_field(points.size()), plain = initial_field(points.size());
    int polls = 0;
    FieldKernels::biot_savart_vector_potential(points, wire, 1.0, polled.x, polled.y, polled.z, [&] { ++polls; });
    FieldKernels::biot_savart_vector_potential(points, wire, 1.0, plain.x, plain.y, plain.z);
    // Exactly two, at every level, so the polls follow counted pairs rather than the number of
    // blocks processed.
    EXPECT_EQ(polls, 2);
    expect_same_bits(polled, plain);
}

}  // namespace
