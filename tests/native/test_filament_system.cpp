// The vectorised filament velocity solver and the RK4 integrator against plain
// loops written from the formulas (filament_velocity_reference.hpp), bit for
// bit, and the integrator's handling of filaments Python cannot describe
// (`dynamic` false).
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/dynamics/filament_integrator.hpp"
#include "core/dynamics/filament_velocity.hpp"
#include "bit_identity.hpp"
#include "filament_velocity_reference.hpp"

namespace {

using zuv::testing_support::at_every_level;
using zuv::FilamentComponent;
using zuv::FilamentSystemState;
using zuv::Polyline;
using zuv::Vec3;
using zuv::VelocityOptions;
using zuv::filament::FilamentIntegrator;
using zuv::filament::FilamentVelocitySolver;

// Non-finite coordinates for the degenerate-input test.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Bitwise equality (so the sign of zero counts), except that any NaN equals
// any NaN: when both operands of an addition or multiplication are NaN, x86
// returns the one the compiler placed first, and compilers commute those
// operations freely, so a NaN's sign and payload are not a property of the
// formula.
bool same_bits(double a, double b) {
    // Any NaN against a non-NaN fails, because their bytes differ. The byte comparison also
    // separates +0 from −0.
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof(double)) == 0;
}

// ASSERT stops at the first differing node and names the node and component, instead of flooding
// the output.
void expect_same_points(const std::vector<Vec3>& fast, const std::vector<Vec3>& plain, const std::string& what) {
    ASSERT_EQ(fast.size(), plain.size()) << what;
    for (std::size_t i = 0; i < fast.size(); ++i) {
        for (int c = 0; c < 3; ++c) {
            ASSERT_TRUE(same_bits(fast[i][c], plain[i][c]))
                << what << " node " << i << " component " << c << ": " << fast[i][c] << " vs " << plain[i][c];
        }
    }
}

void expect_same_field(const zuv::VelocityFieldResult& fast, const zuv::VelocityFieldResult& plain) {
    ASSERT_EQ(fast.velocity.size(), plain.velocity.size());
    for (std::size_t j = 0; j < fast.velocity.size(); ++j) {
        expect_same_points(fast.velocity[j], plain.velocity[j], "filament " + std::to_string(j));
    }
    // maximum_speed uses the same NaN-tolerant rule, since a NaN velocity can make it NaN in both
    // paths.
    EXPECT_TRUE(same_bits(fast.maximum_speed, plain.maximum_speed)) << fast.maximum_speed << " vs " << plain.maximum_speed;
}

// n nodes evenly spaced around the circle (6.283185307179586 is 2π), starting at (radius, 0, z).
// The first node is not repeated at the end.
Polyline ring(std::size_t n, double radius, double z) {
    Polyline p(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double s = 6.283185307179586 * static_cast<double>(i) / static_cast<double>(n);
        p[i] = {radius * std::cos(s), radius * std::sin(s), z};
    }
    return p;
}

// Draws three jitters per node from rng, in x, y, z order. Filaments built from one generator
// therefore depend on the order in which they are made.
Polyline wobbly_ring(std::mt19937_64& rng, std::size_t n, double z) {
    std::uniform_real_distribution<double> jitter(-0.05, 0.05);
    Polyline p = ring(n, 1.0, z);
    for (Vec3& v : p) {
        v = {v[0] + jitter(rng), v[1] + jitter(rng), v[2] + jitter(rng)};
    }
    return p;
}

// Only the points and circulation are set; every other member keeps its default.
FilamentComponent filament(Polyline points, double circulation = 1.0) {
    FilamentComponent f;
    f.points = std::move(points);
    f.circulation = circulation;
    return f;
}

// ---- solver against the plain loop ----------------------------------------

struct SolverCase {
    const char* name;
    // Filled positionally from the brace lists below.
    VelocityOptions options;
};

class SolverMatchesReference : public ::testing::TestWithParam<SolverCase> {};

// Filament sizes leave every remainder of the 8-, 16- and 32-node blocks,
// including a block that covers a whole filament and the wrap of node 0's
// closing segment; every instruction-set level runs them.
TEST_P(SolverMatchesReference, OnMixedSystems) {
    // One generator for every size, so each size gets different rings.
    std::mt19937_64 rng(11);
    for (std::size_t n : {1u, 2u, 3u, 7u, 8u, 9u, 16u, 17u, 31u, 32u, 33u, 40u, 65u}) {
        // A system with one filament of each kind: the sized one, a second of negative
        // circulation, one with source false, a ghost, and an empty one. The solver's handling of
        // each flag and of an empty point list is compared with the plain loop.
        FilamentSystemState state;
        state.filaments.push_back(filament(wobbly_ring(rng, n, 0.0), 1.3));
        state.filaments.push_back(filament(wobbly_ring(rng, 13, 0.4), -0.7));
        FilamentComponent passive = filament(wobbly_ring(rng, 9, -0.3), 2.0);
        passive.source = false;
        state.filaments.push_back(passive);
        FilamentComponent ghost = filament(wobbly_ring(rng, 5, 0.2));
        ghost.ghost = true;
        state.filaments.push_back(ghost);
        state.filaments.push_back(filament({}));
        SCOPED_TRACE("first filament of " + std::to_string(n) + " nodes");
        // The plain loop runs once, outside at_every_level, and every level must reproduce it.
        const zuv::VelocityFieldResult plain = zuv::reference::filament_velocity(state, GetParam().options);
        at_every_level([&] { expect_same_field(FilamentVelocitySolver::evaluate(state, GetParam().options), plain); });
    }
}

// The generator lambda turns each name into the test-name suffix. The brace lists fill
// VelocityOptions's members in declaration order, so reordering those members silently changes
// these cases.
INSTANTIATE_TEST_SUITE_P(Options, SolverMatchesReference,
                         ::testing::Values(SolverCase{"defaults", {}},
                                           SolverCase{"regularised", {false, 0.05, 0.3, 0.1, 0.02}},
                                           SolverCase{"lia_only", {true, 0.05, 0.0, 0.25, 0.01}},
                                           SolverCase{"zero_core", {false, 0.0, 0.0, 0.25, 0.0}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Repeated nodes make the node's own segments degenerate (0/0 if they were
// summed); a node on another filament's segment midpoint with a_sim 0 gives a
// non-finite term; NaN and infinite coordinates propagate. The fast path
// must still give the plain loop's bits, NaN payloads and signs of zero.
TEST(SolverMatchesReference, OnDegenerateInput) {
    FilamentSystemState state;
    // Nodes 0–1 and 2–3 repeat.
    state.filaments.push_back(filament({{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
    state.filaments.push_back(filament({{0.5, 0, 0}, {0.5, 2, 0}, {0.5, 2, 1}}));  // node 0 on a midpoint
    // The NaN sits in the second node.
    state.filaments.push_back(filament({{2, 2, 2}, {kNaN, 3, 2}, {3, 3, 2}, {3, 2, 2}}));
    state.filaments.push_back(filament({{-2, 0, 0}, {kInf, 0, 0}, {-2, 1, 0}}));
    // A single node made of negative zeros, so the signs of zero in its result are compared.
    state.filaments.push_back(filament({{-0.0, -0.0, -0.0}}));
    // With a_sim 0 the midpoint hit gives a non-finite term; with 0.1 the same geometry is
    // compared regularised.
    for (double a_sim : {0.0, 0.1}) {
        VelocityOptions options;
        options.a_sim = a_sim;
        const zuv::VelocityFieldResult plain = zuv::reference::filament_velocity(state, options);
        at_every_level([&] { expect_same_field(FilamentVelocitySolver::evaluate(state, options), plain); });
    }
}

TEST(FilamentVelocitySolver, SkipsNodeSegmentsInsteadOfZeroingThem) {
    // A closed polyline that doubles back on itself: node 1's two segments
    // are antiparallel and node 2 repeats node 1, so any of the skipped
    // terms would be NaN or infinite if it entered the sum.
    FilamentSystemState state;
    state.filaments.push_back(filament({{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0.5, 1, 0}}));
    const auto result = FilamentVelocitySolver::evaluate(state, {});
    for (const Vec3& v : result.velocity[0]) {
        for (double c : v) {
            EXPECT_TRUE(std::isfinite(c));
        }
    }
}

// ---- integrator ------------------------------------------------------------

FilamentSystemState displaced(const FilamentSystemState& s, double a, const std::vector<std::vector<Vec3>>& k) {
    // Copies the state and moves each filament that is neither a ghost nor static by a · k. k is
    // indexed [filament][node] and must cover every moved node.
    FilamentSystemState out = s;
    for (std::size_t i = 0; i < out.filaments.size(); ++i) {
        FilamentComponent& f = out.filaments[i];
        if (f.ghost || !f.dynamic) {
            continue;
        }
        for (std::size_t p = 0; p < f.points.size(); ++p) {
            f.points[p] = zuv::v_add(f.points[p], zuv::v_mul(k[i][p], a));
        }
    }
    return out;
}

// Classical RK4 by hand: k2 at s + dt/2·k1, k3 at s + dt/2·k2, k4 at s + dt·k3. The test then
// requires the integrator's result to be the same bits.
TEST(FilamentIntegrator, Rk4StepIsTheClassicalSchemeToTheBit) {
    std::mt19937_64 rng(5);
    FilamentSystemState state;
    state.filaments.push_back(filament(wobbly_ring(rng, 19, 0.0)));
    state.filaments.push_back(filament(wobbly_ring(rng, 12, 0.5), 0.8));
    state.filaments[1].dynamic = false;
    const VelocityOptions options{false, 0.02, 0.0, 0.25, 0.01};
    const double dt = 0.013;
    const auto k1 = zuv::reference::filament_velocity(state, options);
    const auto k2 = zuv::reference::filament_velocity(displaced(state, 0.5 * dt, k1.velocity), options);
    const auto k3 = zuv::reference::filament_velocity(displaced(state, 0.5 * dt, k2.velocity), options);
    const auto k4 = zuv::reference::filament_velocity(displaced(state, dt, k3.velocity), options);
    const Polyline& start = state.filaments[0].points;
    Polyline expected(start.size());
    for (std::size_t p = 0; p < start.size(); ++p) {
        for (int c = 0; c < 3; ++c) {
            // The grouping ((k1 + 2k2) + 2k3) + k4, then start + (dt/6)·slope, is the exact order
            // the integrator must use; any other association can round differently.
            const double slope = ((k1.velocity[0][p][c] + 2.0 * k2.velocity[0][p][c]) + 2.0 * k3.velocity[0][p][c]) +
                                 k4.velocity[0][p][c];
            expected[p][c] = start[p][c] + dt / 6.0 * slope;
        }
    }
    at_every_level([&] {
        const auto step = FilamentIntegrator::rk4_step(state, dt, options);
        expect_same_points(step.state.filaments[0].points, expected, "moved filament");
        expect_same_points(step.state.filaments[1].points, state.filaments[1].points, "static filament");
        // The step's reported speed is the largest of the four stage maxima. Plain EXPECT_EQ means
        // a NaN stage speed would fail here.
        EXPECT_EQ(step.maximum_stage_speed,
                  std::max({k1.maximum_speed, k2.maximum_speed, k3.maximum_speed, k4.maximum_speed}));
    });
}

TEST(FilamentIntegrator, StaticFilamentKeepsItsPointsYetMovesTheOthers) {
    FilamentSystemState alone;
    alone.filaments.push_back(filament(ring(32, 1.0, 0.0)));
    FilamentSystemState with_static = alone;
    FilamentComponent anchor = filament(ring(24, 0.8, 0.6), 1.5);
    // A static anchor still acts on the moving ring, which is what the comparison below checks.
    anchor.dynamic = false;
    with_static.filaments.push_back(anchor);

    const auto free_step = FilamentIntegrator::rk4_step(alone, 0.05, {});
    const auto step = FilamentIntegrator::rk4_step(with_static, 0.05, {});
    expect_same_points(step.state.filaments[1].points, anchor.points, "static filament");
    double largest_change = 0.0;
    for (std::size_t p = 0; p < 32; ++p) {
        for (int c = 0; c < 3; ++c) {
            largest_change = std::max(largest_change, std::abs(step.state.filaments[0].points[p][c] -
                                                               free_step.state.filaments[0].points[p][c]));
        }
    }
    // 1e-3 is far above rounding, so the anchor's influence is measurable, not noise.
    EXPECT_GT(largest_change, 1e-3);
}

TEST(FilamentIntegrator, CopiesEveryFieldAndMovesOnlyMovableFilaments) {
    FilamentSystemState state;
    FilamentComponent a = filament(ring(10, 1.0, 0.0), 0.5);
    a.id = "a";
    a.carrier = "B";
    // A non-source filament that is still dynamic. The check below requires its points to move.
    a.source = false;
    FilamentComponent ghost = filament(ring(6, 0.5, 1.0), 3.0);
    ghost.id = "g";
    ghost.ghost = true;
    FilamentComponent b = filament(ring(8, 1.5, -1.0), -2.0);
    b.dynamic = false;
    state.filaments = {a, ghost, b};
    const auto step = FilamentIntegrator::rk4_step(state, 0.1, {});
    ASSERT_EQ(step.state.filaments.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const FilamentComponent& before = state.filaments[i];
        const FilamentComponent& after = step.state.filaments[i];
        EXPECT_EQ(after.id, before.id);
        EXPECT_EQ(after.carrier, before.carrier);
        EXPECT_EQ(after.circulation, before.circulation);
        EXPECT_EQ(after.dynamic, before.dynamic);
        EXPECT_EQ(after.source, before.source);
        EXPECT_EQ(after.ghost, before.ghost);
    }
    // Only the dynamic, non-ghost filament changes; the ghost's and the static filament's points
    // come back exactly.
    EXPECT_NE(step.state.filaments[0].points, a.points);
    EXPECT_EQ(step.state.filaments[1].points, ghost.points);
    EXPECT_EQ(step.state.filaments[2].points, b.points);
}

TEST(FilamentIntegrator, StepEstimateMeasuresOnlyMovableEdges) {
    FilamentSystemState state;
    state.filaments.push_back(filament(ring(4, 1.0, 0.0)));  // edges √2
    // 400 nodes give edges of about 0.0157, far shorter than √2. They would set the estimate if
    // static filaments were measured.
    FilamentComponent fine = filament(ring(400, 1.0, 3.0));
    fine.dynamic = false;
    state.filaments.push_back(fine);
    const double speed = FilamentVelocitySolver::evaluate(state, {}).maximum_speed;
    // The expected value is the factor · the shortest movable edge / the maximum speed of the
    // whole system, static filament included. EXPECT_DOUBLE_EQ allows a few ULPs.
    EXPECT_DOUBLE_EQ(FilamentIntegrator::estimate_cfl_dt(state, {}, 0.5), 0.5 * std::sqrt(2.0) / speed);
}

// ---- interruption ----------------------------------------------------------

struct Interrupted : std::runtime_error {
    // A distinct type, so EXPECT_THROW confirms the poll's own exception propagates unchanged, not
    // converted to another type.
    Interrupted() : std::runtime_error("interrupted") {}
};

TEST(FilamentIntegrator, PollChangesNoResultAndCanStopAStep) {
    FilamentSystemState state;
    // Two rings of 2000 nodes give 4000 nodes against 4000 segments, so 1.6e7 pairs per
    // evaluation.
    state.filaments.push_back(filament(ring(2000, 1.0, 0.0)));
    state.filaments.push_back(filament(ring(2000, 1.0, 0.5)));
    int polls = 0;
    const zuv::InterruptPoll counting = [&polls] { ++polls; };
    // Counting must not change the step, as compared below.
    const auto polled = FilamentIntegrator::rk4_step(state, 0.01, {}, counting);
    const auto plain = FilamentIntegrator::rk4_step(state, 0.01, {});
    EXPECT_GE(polls, 4);  // four evaluations of 1.6e7 node-segment pairs each
    for (std::size_t i = 0; i < 2; ++i) {
        expect_same_points(polled.state.filaments[i].points, plain.state.filaments[i].points, "filament");
    }
    const zuv::InterruptPoll stop = [] { throw Interrupted(); };
    EXPECT_THROW(FilamentIntegrator::rk4_step(state, 0.01, {}, stop), Interrupted);
    // The step-size estimate evaluates the solver too, so a throwing poll stops it as well.
    EXPECT_THROW(FilamentIntegrator::estimate_cfl_dt(state, {}, 0.5, stop), Interrupted);
}

}  // namespace
