// The cell search of the relaxation forces against the plain loop over all
// ordered pairs kept here, bit for bit; the locale-free coefficient scan; the
// id form scanner.
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/particle/ab_initio_mass.hpp"
#include "tests/native/bit_identity.hpp"

namespace {

using zuv::ParticleEvaluator;
using zuv::Polyline;
using zuv::PolylineSet;
using zuv::Vec3;
using zuv::testing_support::expect_same_bits;
using zuv::testing_support::random_points;

// The step's forces written as plainly as possible: springs to both ring
// neighbours, the centroid pull, then every ordered pair in (filament, point)
// order.
std::vector<Vec3> plain_forces(const PolylineSet& filaments, const Vec3& c) {
    std::vector<Vec3> forces;
    for (std::size_t j = 0; j < filaments.size(); ++j) {
        const Polyline& f = filaments[j];
        const std::size_t n = f.size();
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t prev = (i + n - 1) % n;
            const std::size_t next = i + 1 == n ? 0 : i + 1;
            Vec3 force{};
            for (int k = 0; k < 3; ++k) {
                force[k] = 25.0 * ((f[next][k] - f[i][k]) + (f[prev][k] - f[i][k])) + 15.0 * (c[k] - f[i][k]);
            }
            for (std::size_t kf = 0; kf < filaments.size(); ++kf) {
                for (std::size_t q = 0; q < filaments[kf].size(); ++q) {
                    if (kf == j && (q == i || q == next || q == prev)) continue;
                    const Vec3 d = zuv::v_sub(f[i], filaments[kf][q]);
                    const double r2 = zuv::v_dot(d, d);
                    if (r2 > 1e-8 && r2 < 0.04000000000000001) {
                        const double s = std::min(0.5 / (r2 * r2), 200.0);
                        const double r = std::sqrt(r2);
                        for (int k = 0; k < 3; ++k) force[k] += s * d[k] / r;
                    }
                }
            }
            forces.push_back(force);
        }
    }
    return forces;
}

Vec3 plain_centroid(const PolylineSet& filaments) {
    Vec3 sum{};
    double count = 0.0;
    for (const Polyline& f : filaments) {
        for (const Vec3& p : f) sum = zuv::v_add(sum, p);
        count += static_cast<double>(f.size());
    }
    return {sum[0] / count, sum[1] / count, sum[2] / count};
}

void expect_forces_match(const PolylineSet& filaments) {
    const Vec3 c = plain_centroid(filaments);
    expect_same_bits(zuv::detail::relaxation_forces(filaments, c), plain_forces(filaments, c));
}

PolylineSet random_filaments(std::uint64_t seed, std::vector<std::size_t> sizes, double scale) {
    std::mt19937_64 rng(seed);
    PolylineSet filaments;
    for (const std::size_t n : sizes) filaments.push_back(random_points(rng, n, scale));
    return filaments;
}

TEST(RelaxationForces, CellSearchMatchesAllPairsOnRandomFilaments) {
    // Scales from everything-in-the-window to sparse, and filaments of one,
    // two and three points among longer ones.
    for (const double scale : {0.05, 0.3, 1.0, 4.0}) {
        for (std::uint64_t seed = 1; seed <= 3; ++seed) {
            expect_forces_match(random_filaments(seed, {1, 2, 3, 60, 400, 150}, scale));
        }
    }
}

TEST(RelaxationForces, CellSearchMatchesAllPairsAtTheWindowEnds) {
    // Partners at exactly 0.2 and 1e-4 (r² on the open window ends) and one
    // unit in the last place either side, along every axis and in
    // both orders, plus coinciding points.
    Polyline pts;
    for (int axis = 0; axis < 3; ++axis) {
        for (const double edge : {0.2, 1e-4}) {
            for (const double d : {std::nextafter(edge, 0.0), edge, std::nextafter(edge, 1.0)}) {
                Vec3 base{3.0 * axis, 1.0, -2.0};
                Vec3 partner = base;
                partner[axis] += d;
                pts.push_back(base);
                pts.push_back(partner);
                pts.push_back(partner);
            }
        }
    }
    expect_forces_match({pts});
    // Same points split into single-point filaments: no ring skips at all.
    PolylineSet singles;
    for (const Vec3& p : pts) singles.push_back({p});
    expect_forces_match(singles);
}

TEST(RelaxationForces, CellSearchMatchesAllPairsOnDegenerateInputs) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    PolylineSet cluster = random_filaments(7, {40, 40}, 0.1);
    PolylineSet with_nan = cluster;
    with_nan[1][5] = {nan, 0.0, 0.0};
    PolylineSet with_inf = cluster;
    with_inf[0][3] = {0.0, -inf, 0.0};
    // Two groups 1e300 apart: the cell width must grow, not the cell count.
    PolylineSet far = random_filaments(8, {30, 30}, 0.1);
    for (Vec3& p : far[1]) p[2] += 1e300;
    PolylineSet overflow = random_filaments(9, {20}, 0.1);
    overflow[0][0] = {1.7e308, 0.0, 0.0};
    overflow[0][1] = {-1.7e308, 0.0, 0.0};
    PolylineSet all_at_one_place{Polyline(25, Vec3{0.5, 0.5, 0.5})};
    for (const PolylineSet& filaments : {cluster, with_nan, with_inf, far, overflow, all_at_one_place}) {
        expect_forces_match(filaments);
    }
    // A centroid of its own (as the step uses) for the sets whose mean is not
    // finite.
    const Vec3 c{0.1, -0.2, 0.3};
    expect_same_bits(zuv::detail::relaxation_forces(with_nan, c), plain_forces(with_nan, c));
    expect_same_bits(zuv::detail::relaxation_forces(overflow, c), plain_forces(overflow, c));
}

TEST(RelaxationForces, WholeRelaxationMatchesThePlainStepLoop) {
    PolylineSet filaments = random_filaments(11, {80, 3, 2, 1, 120}, 0.6);
    const double dt = 0.01;
    PolylineSet plain = filaments;
    std::vector<std::vector<Vec3>> velocity;
    for (const Polyline& f : plain) velocity.emplace_back(f.size(), Vec3{});
    for (int step = 0; step < 20; ++step) {
        const std::vector<Vec3> force = plain_forces(plain, plain_centroid(plain));
        std::size_t g = 0;
        for (std::size_t j = 0; j < plain.size(); ++j) {
            for (std::size_t i = 0; i < plain[j].size(); ++i, ++g) {
                for (int k = 0; k < 3; ++k) {
                    velocity[j][i][k] = 0.7 * (velocity[j][i][k] + dt * force[g][k]);
                    plain[j][i][k] = plain[j][i][k] + dt * velocity[j][i][k];
                }
            }
        }
    }
    const Vec3 c = plain_centroid(plain);
    double largest = 0.0;
    for (const Polyline& f : plain)
        for (const Vec3& p : f) largest = std::max(largest, zuv::v_norm(zuv::v_sub(p, c)));
    for (Polyline& f : plain)
        for (Vec3& p : f) p = zuv::v_mul(zuv::v_sub(p, c), 2.81794034e-15 / largest);

    ParticleEvaluator evaluator(filaments);
    evaluator.relax_hamiltonian(20, dt);
    ASSERT_EQ(evaluator.filaments.size(), plain.size());
    for (std::size_t j = 0; j < plain.size(); ++j) expect_same_bits(evaluator.filaments[j], plain[j]);
}

TEST(RelaxationForces, PollIsCalledOncePerIterationAndAThrowLeavesTheFilaments) {
    const PolylineSet start = random_filaments(12, {30}, 1.0);
    ParticleEvaluator evaluator(start);
    int calls = 0;
    struct Stop {};
    EXPECT_THROW(evaluator.relax_hamiltonian(100, 0.01,
                                             [&] {
                                                 if (++calls == 5) throw Stop{};
                                             }),
                 Stop);
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(evaluator.filaments, start);
    calls = 0;
    evaluator.relax_hamiltonian(7, 0.01, [&] { ++calls; });
    EXPECT_EQ(calls, 7);
}

struct ScanCase {
    std::string text;
    Vec3 expected;
};

TEST(CoefficientScan, ReadsLikeTheCLocaleScan) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<ScanCase> cases = {
        {" 0.500000, 0.000000,-1.250000\" B=", {0.5, 0.0, -1.25}},
        {"1,2,3,4", {1.0, 2.0, 3.0}},
        {"\t+1e2,\n-2.5E-1, 7", {100.0, -0.25, 7.0}},
        {"1 ,2,3", {1.0, 0.0, 0.0}},     // the comma must follow the number
        {"1,2\" B=\"3", {1.0, 2.0, 0.0}},  // a short field list leaves the rest 0
        {"x,2,3", {0.0, 0.0, 0.0}},
        {"+-1,2,3", {0.0, 0.0, 0.0}},
        {"0x1p3,0x,.5", {8.0, 0.0, 0.0}},  // "0x" reads as 0 and stops the scan
        {"1e999,-1e999,1e-999", {inf, -inf, 0.0}},
        {"inf,-nan,2", {inf, 0.0, 2.0}},
        {"", {0.0, 0.0, 0.0}},
    };
    for (const ScanCase& c : cases) {
        const Vec3 got = zuv::detail::scan_three_numbers(c.text);
        if (c.text.rfind("inf,-nan", 0) == 0) {
            EXPECT_EQ(got[0], inf);
            EXPECT_TRUE(std::isnan(got[1]));
            EXPECT_EQ(got[2], 2.0);
            continue;
        }
        EXPECT_EQ(got, c.expected) << c.text;
    }
}


TEST(AbIdForm, AcceptsDigitGroupsJoinedBySingleColons) {
    for (const char* id : {"3:1:1", "3:1", "10:123:1", "0:0", "007:1:2:3"}) EXPECT_TRUE(zuv::is_canonical_dovrel_ab_id(id)) << id;
    for (const char* id : {"3_1", "3:1:", ":3:1", "3::1", "3:1:a", "", "3", "3:1 ", " 3:1", "3:-1", "٣:1"}) {
        EXPECT_FALSE(zuv::is_canonical_dovrel_ab_id(id)) << id;
    }
    // A long id costs a linear scan, no recursion.
    std::string long_id = "1";
    for (int i = 0; i < 200000; ++i) long_id += ":1";
    EXPECT_TRUE(zuv::is_canonical_dovrel_ab_id(long_id));
}

}  // namespace

namespace {

TEST(LocalFrame, CoordinateAxesWithoutAUsableFilament) {
    const ParticleEvaluator evaluator(PolylineSet{{{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}}});
    for (const std::size_t fi : {std::size_t{0}, std::size_t{1}, std::size_t{99}}) {
        Vec3 T{7.0, 7.0, 7.0}, N = T, B = T;
        evaluator.local_frame_at_index(fi, 0, T, N, B);
        EXPECT_EQ(T, (Vec3{1.0, 0.0, 0.0}));
        EXPECT_EQ(N, (Vec3{0.0, 1.0, 0.0}));
        EXPECT_EQ(B, (Vec3{0.0, 0.0, 1.0}));
    }
}

TEST(LocalFrame, OrthonormalAndRightHandedWithEitherReferenceVector) {
    // Along z the reference is the y axis, elsewhere the z axis.
    const Polyline along_z{{0.0, 0.0, -1.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, {0.1, 0.0, 0.0}};
    const Polyline tilted{{0.0, 0.0, 0.0}, {1.0, 2.0, 0.5}, {2.0, 3.0, 0.0}};
    const ParticleEvaluator evaluator(PolylineSet{along_z, tilted});
    Vec3 T{}, N{}, B{};
    evaluator.local_frame_at_index(0, 1, T, N, B);
    EXPECT_EQ(T, (Vec3{0.0, 0.0, 1.0}));
    EXPECT_EQ(N, (Vec3{1.0, 0.0, 0.0}));  // unit((0,1,0) × T)
    EXPECT_EQ(B, (Vec3{0.0, 1.0, 0.0}));
    evaluator.local_frame_at_index(1, 1, T, N, B);
    const Vec3 expected_t = zuv::v_unit({2.0, 3.0, 0.0});
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(T[k], expected_t[k], 1e-15);
    EXPECT_NEAR(zuv::v_dot(T, N), 0.0, 1e-15);
    EXPECT_NEAR(zuv::v_dot(T, B), 0.0, 1e-15);
    EXPECT_NEAR(zuv::v_norm(N), 1.0, 1e-15);
    const Vec3 handed = zuv::v_cross(T, N);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(handed[k], B[k], 1e-15);
    EXPECT_NEAR(N[2], 0.0, 1e-15);  // N ⟂ z: built from the z reference
}

TEST(SurrogateVelocity, RingCentreMatchesTheClosedForm) {
    // Γ/(2R) = (Γ/4π)·2π/R along +z for a counter-clockwise ring; the
    // inscribed polygon differs by O((π/n)²).
    for (const double radius : {1e-9, 1.0, 250.0}) {
        const std::size_t n = 4000;
        Polyline ring(n);
        for (std::size_t i = 0; i < n; ++i) {
            const double t = 6.283185307179586 * static_cast<double>(i) / static_cast<double>(n);
            ring[i] = {radius * std::cos(t), radius * std::sin(t), 0.0};
        }
        const ParticleEvaluator evaluator(PolylineSet{ring});
        const Vec3 v = evaluator.induced_velocity_bs_surrogate({0.0, 0.0, 0.0}, 5, 0, 0.0);
        const double expected = 7.705979316274285e-10 * 6.283185307179586 / radius;
        EXPECT_NEAR(v[2], expected, 1e-6 * expected);
        EXPECT_NEAR(v[0], 0.0, 1e-12 * expected);
        EXPECT_NEAR(v[1], 0.0, 1e-12 * expected);
        // Leaving out the own filament's window around point 0 drops that
        // many segments' share from the sum.
        const Vec3 windowed = evaluator.induced_velocity_bs_surrogate({0.0, 0.0, 0.0}, 0, 0, 0.0);
        EXPECT_NEAR(windowed[2], expected * static_cast<double>(n - 3) / static_cast<double>(n), 1e-6 * expected);
    }
}

TEST(SurrogateVelocity, UnrepresentableWindowsAreSaturated) {
    Polyline ring(40);
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const double t = 6.283185307179586 * static_cast<double>(i) / 40.0;
        ring[i] = {std::cos(t), std::sin(t), 0.0};
    }
    const ParticleEvaluator evaluator(PolylineSet{ring});
    const Vec3 x{0.1, 0.2, 0.3};
    // Beyond INT_MAX: the whole own filament is left out.
    EXPECT_EQ(evaluator.induced_velocity_bs_surrogate(x, 0, 3, 1e300), (Vec3{0.0, 0.0, 0.0}));
    // NaN counts as below 2: the window of half-width 1.
    EXPECT_EQ(evaluator.induced_velocity_bs_surrogate(x, 0, 3, std::nan("")),
              evaluator.induced_velocity_bs_surrogate(x, 0, 3, 0.0));
}

}  // namespace
