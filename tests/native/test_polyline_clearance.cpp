// The pruned clearance searches against the all-pairs forms
// (polyline_clearance_reference.hpp), bit for bit, on random and structured
// polylines; the skip rule; and the topology guard's forms that Python cannot
// reach (curve sets of the knot catalog, interpolation of unequal sets).
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/dynamics/polyline_clearance.hpp"
#include "core/dynamics/topology_guard.hpp"
#include "polyline_clearance_reference.hpp"

namespace {

using zuv::Polyline;
using zuv::PolylineSet;
using zuv::Vec3;
namespace geometry = zuv::geometry;
namespace reference = zuv::reference;
using zuv::topology::TopologyGuard;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

void expect_same(const geometry::ClearanceResult& fast, const geometry::ClearanceResult& plain,
                 const std::string& what) {
    EXPECT_TRUE(same_bits(fast.self_min, plain.self_min)) << what << ": self " << fast.self_min << " vs " << plain.self_min;
    EXPECT_TRUE(same_bits(fast.inter_min, plain.inter_min))
        << what << ": inter " << fast.inter_min << " vs " << plain.inter_min;
    EXPECT_TRUE(same_bits(fast.clearance, plain.clearance)) << what;
}

Polyline torus_knot(std::size_t n, double p, double q, double phase, double jitter, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(-jitter, jitter);
    Polyline out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double s = 6.283185307179586 * static_cast<double>(i) / static_cast<double>(n) + phase;
        out[i] = {(2 + std::cos(q * s)) * std::cos(p * s) + u(rng), (2 + std::cos(q * s)) * std::sin(p * s) + u(rng),
                  std::sin(q * s) + u(rng)};
    }
    return out;
}

Polyline random_walk(std::size_t n, double scale, std::mt19937_64& rng) {
    std::normal_distribution<double> step(0.0, scale);
    Polyline out(n);
    Vec3 at{0.0, 0.0, 0.0};
    for (Vec3& p : out) {
        at = {at[0] + step(rng), at[1] + step(rng), at[2] + step(rng)};
        p = at;
    }
    return out;
}

// A square of side `side` with `per_side` points on each side: runs of
// collinear segments whose bounds tie their distances.
Polyline square(int per_side, double side, double angle) {
    Polyline p;
    const double c = std::cos(angle), s = std::sin(angle);
    auto add = [&](double x, double y) { p.push_back({c * x - s * y + 0.1, s * x + c * y + 0.3, 0.7 * x + 0.2}); };
    for (int k = 0; k < per_side; ++k) add(side * k / per_side, 0.0);
    for (int k = 0; k < per_side; ++k) add(side, side * k / per_side);
    for (int k = 0; k < per_side; ++k) add(side - side * k / per_side, side);
    for (int k = 0; k < per_side; ++k) add(0.0, side - side * k / per_side);
    return p;
}

// Repeats, NaN and infinite coordinates at random places.
Polyline spoil(Polyline p, std::mt19937_64& rng) {
    std::uniform_int_distribution<std::size_t> at(0, p.size() - 1);
    std::uniform_int_distribution<int> kind(0, 3);
    for (int k = 0; k < 3; ++k) {
        const std::size_t i = at(rng);
        switch (kind(rng)) {
            case 0: p[i] = p[(i + 1) % p.size()]; break;
            case 1: p[i][1] = kNaN; break;
            case 2: p[i][2] = -kInf; break;
            default: p.insert(p.begin() + static_cast<std::ptrdiff_t>(i), p[i]); break;
        }
    }
    return p;
}

// ---- the searches against the all-pairs forms -----------------------------

TEST(ClearanceMatchesAllPairs, OnRandomSets) {
    std::mt19937_64 rng(2024);
    std::uniform_int_distribution<std::size_t> size(1, 160);
    std::uniform_int_distribution<int> components(1, 3);
    const double radii[] = {0.0, 0.01, 0.05, 0.3, 2.0, 1e12, -1.0, kNaN};
    for (int trial = 0; trial < 300; ++trial) {
        PolylineSet curves;
        const int count = components(rng);
        for (int c = 0; c < count; ++c) {
            const std::size_t n = size(rng);
            Polyline p = trial % 2 == 0 ? torus_knot(n, 2, 3, 0.3 * c, 0.02 * (trial % 5), rng)
                                        : random_walk(n, 0.1 + 0.3 * (trial % 4), rng);
            if (trial % 3 == 0 && n > 2) {
                p = spoil(std::move(p), rng);
            }
            curves.push_back(std::move(p));
        }
        const double core_radius = radii[trial % 8];
        if (std::isnan(core_radius)) {
            EXPECT_THROW(geometry::multi_component_clearance(curves, core_radius, 2), std::invalid_argument);
            continue;
        }
        expect_same(geometry::multi_component_clearance(curves, core_radius, 2),
                    reference::multi_component_clearance(curves, core_radius, false),
                    "trial " + std::to_string(trial));
    }
}

TEST(ClearanceMatchesAllPairs, OnStraightRunsWhereBoundsTieDistances) {
    for (int per_side = 2; per_side < 30; ++per_side) {
        for (int turn = 0; turn < 12; ++turn) {
            const Polyline p = square(per_side, 1.0 + 0.37 * turn, 0.1 * turn);
            for (int skip : {2, 3, 5}) {
                ASSERT_TRUE(same_bits(geometry::self_clearance(p, skip), reference::self_clearance(p, skip, false)))
                    << per_side << " per side, turn " << turn << ", skip " << skip;
            }
            Polyline shifted = p;
            for (Vec3& v : shifted) {
                v[0] += 1.0 + 0.37 * turn;  // side by side along x, a collinear edge apart
            }
            ASSERT_TRUE(same_bits(geometry::inter_clearance(p, shifted), reference::inter_clearance(p, shifted, false)));
        }
    }
}

// The plain loop with the bounding-sphere rejection keeps the first of two
// tied distances it meets: on a square of three points per side it skips the
// pair whose computed distance is one ulp smaller. The search returns the
// minimum over all pairs.
TEST(ClearanceMatchesAllPairs, WhereTheSphereRejectionLoopDependsOnItsOrder) {
    const Polyline p = square(3, 1.0, 0.0);
    const double with_rejection = reference::self_clearance(p, 2, true);
    const double all_pairs = reference::self_clearance(p, 2, false);
    ASSERT_NE(with_rejection, all_pairs);
    EXPECT_LT(all_pairs, with_rejection);
    EXPECT_TRUE(same_bits(geometry::self_clearance(p, 2), all_pairs));
}

TEST(ClearanceMatchesAllPairs, OnLargeCurvesAndExtremeScales) {
    std::mt19937_64 rng(7);
    const Polyline knot = torus_knot(3000, 2, 3, 0.0, 0.0, rng);
    const Polyline other = torus_knot(2000, 3, 2, 0.1, 0.001, rng);
    EXPECT_TRUE(same_bits(geometry::self_clearance(knot, 40), reference::self_clearance(knot, 40, false)));
    EXPECT_TRUE(same_bits(geometry::inter_clearance(knot, other), reference::inter_clearance(knot, other, false)));
    EXPECT_EQ(geometry::inter_clearance(knot, knot), 0.0);
    Polyline far = other;
    for (Vec3& v : far) {
        v = {v[0] + 40.0, v[1] - 3.0, v[2] * 0.5};
    }
    EXPECT_TRUE(same_bits(geometry::inter_clearance(knot, far), reference::inter_clearance(knot, far, false)));
    for (double scale : {1e-200, 1e70, 1e80, 1e200}) {
        Polyline a = torus_knot(60, 2, 3, 0.0, 0.01, rng), b = torus_knot(50, 3, 2, 0.2, 0.01, rng);
        for (Polyline* p : {&a, &b}) {
            for (Vec3& v : *p) {
                v = {v[0] * scale, v[1] * scale, v[2] * scale};
            }
        }
        expect_same(geometry::multi_component_clearance({a, b}, 0.0, 2),
                    reference::multi_component_clearance({a, b}, 0.0, false), "scale " + std::to_string(scale));
    }
}

// A hairpin in the plane z = offset: along y = 0 from x = 0 to 10, up to
// height h, back along y = h, with the top run lowered to h - drop between
// x = 5 and x = 4 by two short steps; every coordinate is shifted by
// `offset`. Starting at (0, 0), the segments 0..5 lie on y = 0 and 12..17 on
// y in [h - drop, h]: two leaves of the search whose boxes are exactly
// h - drop apart, the distance of the closest pair, (4, 17), which lies
// 11 segments apart. `start` rotates the first vertex along the loop.
Polyline hairpin(double offset, double h, double drop, std::size_t start = 0) {
    Polyline loop;
    for (int x = 0; x <= 10; ++x) loop.push_back({x, 0.0, 0.0});
    for (int x = 10; x >= 5; --x) loop.push_back({x, h, 0.0});
    loop.push_back({5.0, h - drop, 0.0});
    loop.push_back({4.0, h - drop, 0.0});
    for (int x = 4; x >= 0; --x) loop.push_back({x, h, 0.0});
    Polyline out;
    for (std::size_t k = 0; k < loop.size(); ++k) {
        const Vec3& v = loop[(k + start) % loop.size()];
        out.push_back({v[0] + offset, v[1] + offset, v[2] + offset});
    }
    return out;
}

// Pairs (i, i + 3) give the first bound h, and the closest pair is only
// `drop` nearer: the search must not prune it. At coordinates near 2^20 the
// margin for rounding, 1e-12 of the scale, is 8 times the drop; near 1 the
// drop is half the relative margin 1e-9.
TEST(ClearanceMatchesAllPairs, KeepsANearTieWithinTheMargins) {
    const struct {
        double offset, drop;
    } cases[] = {{0.0, 0x1p-32}, {0x1p20, 0x1p-23}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        const Polyline p = hairpin(c.offset, 0.5, c.drop);
        ASSERT_EQ(p.size(), 24u);
        EXPECT_EQ(geometry::self_clearance(p, 3), 0.5 - c.drop);
        EXPECT_TRUE(same_bits(geometry::self_clearance(p, 3), reference::self_clearance(p, 3, false)));
    }
}

// A loop that wraps a square at distance `near` in the plane of the square,
// then crosses above it at height 1/2 (segments 8 to 15): the first half's box
// overlaps the square's, the second half's lies 1/2 above it, so the search
// meets `near` first and reaches the closer pair only if its margins let a box
// at 1/2 through. `near` exceeds 1/2 by 2^-33, a quarter of the relative
// margin; at coordinates near 2^14 the margin for rounding, 1e-12 of the
// scale, is 140 times that excess.
TEST(ClearanceMatchesAllPairs, ReachesACloserPairInAFartherBox) {
    const double near = 0.5 + 0x1p-33, high = 3.0;
    for (const double offset : {0.0, 0x1p14}) {
        SCOPED_TRACE(offset);
        auto at = [offset](double x, double y, double z) { return Vec3{x + offset, y + offset, z}; };
        const Polyline square = {at(-1, -1, 0), at(0, -1, 0), at(1, -1, 0), at(1, 0, 0),
                                 at(1, 1, 0),   at(0, 1, 0),  at(-1, 1, 0), at(-1, 0, 0)};
        const double out = 1.0 + near;
        const Polyline loop = {at(out, -out, high), at(out, -out, 0), at(out, 0, 0),   at(out, out, 0),
                               at(0, out, 0),       at(-out, out, 0), at(-out, out, high), at(0, 0, high),
                               at(-1, -1, high),    at(-1, -1, 0.5),  at(1, -1, 0.5),  at(1, -1, high),
                               at(1, 0, high),      at(1, 1, high),   at(0, 1, high),  at(0, -1, high)};
        EXPECT_EQ(geometry::inter_clearance(loop, square), 0.5);
        EXPECT_EQ(geometry::inter_clearance(square, loop), 0.5);
        EXPECT_EQ(reference::inter_clearance(loop, square, false), 0.5);
    }
}

// Beyond 1e75 the searches visit every pair. At 2^250 (1.8e75) the fourth
// powers in the distance stay finite and every distance is exact, so the
// clearances are the hairpin's own, scaled: with the closest pair on the
// first segment, and against a square of another size.
TEST(ClearanceMatchesAllPairs, BeyondThePruningBoundEveryPairCounts) {
    const double big = 0x1p250;
    Polyline p = hairpin(0.0, 0.5, 0x1p-32, 4);  // segment 0 runs from (4, 0) to (5, 0)
    for (Vec3& v : p) v = {v[0] * big, v[1] * big, v[2] * big};
    EXPECT_EQ(geometry::self_clearance(p, 3), (0.5 - 0x1p-32) * big);
    const Polyline square_above = {{4 * big, 0, 3 * big}, {5 * big, 0, 3 * big}, {5 * big, big, 3 * big},
                                   {4 * big, big, 3 * big}};
    EXPECT_EQ(geometry::inter_clearance(p, square_above), 3 * big);
    EXPECT_EQ(geometry::inter_clearance(square_above, p), 3 * big);
}

// Two perpendicular segments crossing one eps apart: a c - b^2 = 16 eps^4 sits
// just above the 1e-30 below which a pair counts as parallel, and the
// closest points are the midpoints.
TEST(SegmentDistance, PerpendicularTinySegmentsAboveTheParallelFloor) {
    for (const double d : {1.1e-30, 1e-24, 1.0}) {
        const double eps = std::pow(d / 16.0, 0.25);
        SCOPED_TRACE(eps);
        const double got =
            geometry::segment_segment_distance({-eps, 0, 0}, {eps, 0, 0}, {0, -eps, eps}, {0, eps, eps});
        EXPECT_NEAR(got, eps, 1e-12 * eps);
    }
}

double point_segment_distance(const Vec3& p, const Vec3& a, const Vec3& b) {
    const Vec3 ab = zuv::v_sub(b, a);
    const double length2 = zuv::v_dot(ab, ab);
    const double t = length2 == 0.0 ? 0.0 : std::clamp(zuv::v_dot(zuv::v_sub(p, a), ab) / length2, 0.0, 1.0);
    return zuv::v_norm(zuv::v_sub(p, zuv::v_add(a, zuv::v_mul(ab, t))));
}

// The distance of two segments without the clamping cascade: the smallest of
// the four end-point-to-segment distances and, when it falls inside both
// segments, the closest approach of the two lines.
double independent_segment_distance(const Vec3& p1, const Vec3& q1, const Vec3& p2, const Vec3& q2) {
    double best = std::min({point_segment_distance(p1, p2, q2), point_segment_distance(q1, p2, q2),
                            point_segment_distance(p2, p1, q1), point_segment_distance(q2, p1, q1)});
    const Vec3 u = zuv::v_sub(q1, p1), v = zuv::v_sub(q2, p2), w = zuv::v_sub(p1, p2);
    const double a = zuv::v_dot(u, u), b = zuv::v_dot(u, v), c = zuv::v_dot(v, v);
    const double det = a * c - b * b;
    if (det > 1e-9) {
        const double s = (b * zuv::v_dot(v, w) - c * zuv::v_dot(u, w)) / det;
        const double t = (a * zuv::v_dot(v, w) - b * zuv::v_dot(u, w)) / det;
        if (s >= 0.0 && s <= 1.0 && t >= 0.0 && t <= 1.0) {
            best = std::min(best, zuv::v_norm(zuv::v_sub(zuv::v_add(w, zuv::v_mul(u, s)), zuv::v_mul(v, t))));
        }
    }
    return best;
}

// Every branch of the clamping cascade: random pairs, parallel pairs, and
// pairs sharing a line or a point.
TEST(SegmentDistance, AgreesWithEndPointAndInteriorCandidates) {
    std::mt19937_64 rng(8);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int trial = 0; trial < 20000; ++trial) {
        Vec3 p1{u(rng), u(rng), u(rng)}, q1{u(rng), u(rng), u(rng)}, p2{u(rng), u(rng), u(rng)},
            q2{u(rng), u(rng), u(rng)};
        switch (trial % 6) {
            case 1: q2 = zuv::v_add(p2, zuv::v_mul(zuv::v_sub(q1, p1), 2.0 * u(rng))); break;  // parallel
            case 2: p2 = zuv::v_add(p1, zuv::v_mul(zuv::v_sub(q1, p1), 3.0 * u(rng)));           // same line
                    q2 = zuv::v_add(p1, zuv::v_mul(zuv::v_sub(q1, p1), 3.0 * u(rng))); break;
            case 3: q1 = p1; break;  // a point
            case 4: q2 = p2; break;  // a point as the second segment
            default: break;
        }
        // Both forms are exact up to rounding of O(1) coordinates.
        ASSERT_NEAR(geometry::segment_segment_distance(p1, q1, p2, q2), independent_segment_distance(p1, q1, p2, q2), 1e-12)
            << "trial " << trial;
    }
}

// A repeated point makes a segment of length 0: its distance to a segment is
// the point's, in either argument order, also as a whole polyline.
TEST(SegmentDistance, ToAPointIsThePointsDistanceFromEitherSide) {
    const Vec3 p{-1, 0, 0}, q{1, 0, 0}, point{0.25, 1, 0};
    EXPECT_EQ(geometry::segment_segment_distance(p, q, point, point), 1.0);
    EXPECT_EQ(geometry::segment_segment_distance(point, point, p, q), 1.0);
    const Polyline square = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    const Polyline twice = {{0.25, 0.5, 2}, {0.25, 0.5, 2}};
    EXPECT_EQ(geometry::inter_clearance(square, twice), std::sqrt(4.25));
    EXPECT_EQ(geometry::inter_clearance(twice, square), std::sqrt(4.25));
}

// The searches leave out segments with a non-finite coordinate: sound only
// because such a segment never has a distance that could lower a minimum.
TEST(SegmentDistance, IsNaNOrInfiniteForNonFiniteInput) {
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    const double spoilers[] = {kNaN, kInf, -kInf};
    for (int trial = 0; trial < 20000; ++trial) {
        Vec3 pts[4];
        for (Vec3& p : pts) {
            p = {u(rng), u(rng), u(rng)};
        }
        if (trial % 7 == 0) {
            pts[1] = pts[0];
        }
        if (trial % 11 == 0) {
            pts[3] = pts[2];
        }
        const int bad = 1 + trial % 3;
        for (int k = 0; k < bad; ++k) {
            pts[(trial + 5 * k) % 4][(trial / 4 + k) % 3] = spoilers[(trial + k) % 3];
        }
        const double d2 = geometry::segment_segment_distance2(pts[0], pts[1], pts[2], pts[3]);
        ASSERT_TRUE(std::isnan(d2) || d2 == kInf) << "trial " << trial << ": " << d2;
    }
}

// ---- the skip rule ------------------------------------------------------------

TEST(SelfClearanceSkip, FollowsTheFormulaAndSaturates) {
    const Polyline unit_edges = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};  // mean closed edge 1
    EXPECT_EQ(geometry::self_clearance_skip(unit_edges, 0.0, 7), 7);
    EXPECT_EQ(geometry::self_clearance_skip(unit_edges, -1.0, 7), 7);
    EXPECT_EQ(geometry::self_clearance_skip(unit_edges, kNaN, 7), 7);
    EXPECT_EQ(geometry::self_clearance_skip({{0, 0, 0}}, 1.0, 7), 7);
    EXPECT_EQ(geometry::self_clearance_skip(unit_edges, 0.3, 7), 2);  // k = ceil(1.8) = 2 < 3
    EXPECT_EQ(geometry::self_clearance_skip(unit_edges, 0.1, 7), 2);  // k = ceil(0.6) = 1
    EXPECT_EQ(geometry::self_clearance_skip(unit_edges, 0.5, 7), 3);
    EXPECT_EQ(geometry::self_clearance_skip(unit_edges, 2.0, 7), 12);
    EXPECT_EQ(geometry::self_clearance_skip(unit_edges, 3e8, 7), 1800000000);
    EXPECT_EQ(geometry::self_clearance_skip(unit_edges, 357913941.0, 7), 2147483646);
    EXPECT_EQ(geometry::self_clearance_skip(unit_edges, 357913942.0, 7), INT_MAX);  // 6r = 2^31 + 4
    // 6r = 2^31 - 0.5 lies below 2^31, its ceiling does not: saturated, not converted.
    EXPECT_EQ(geometry::self_clearance_skip(unit_edges, 357913941.25, 7), INT_MAX);
    EXPECT_EQ(geometry::self_clearance_skip(unit_edges, 357913941.125, 7), INT_MAX);  // 2^31 - 1.25 -> 2^31 - 1
    EXPECT_EQ(geometry::self_clearance_skip(unit_edges, kInf, 7), INT_MAX);
    // A NaN mean edge counts as the 1e-12 floor.
    EXPECT_EQ(geometry::self_clearance_skip({{0, 0, 0}, {kNaN, 0, 0}}, 1e-3, 2), INT_MAX);  // 6e9
    // All points equal: mean edge 0, floored at 1e-12.
    EXPECT_EQ(geometry::self_clearance_skip({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 1e-12, 2), 6);
}

TEST(SelfClearance, SaturatedSkipExcludesEveryPair) {
    std::mt19937_64 rng(1);
    const Polyline knot = torus_knot(200, 2, 3, 0.0, 0.0, rng);
    EXPECT_EQ(geometry::self_clearance(knot, INT_MAX), kInf);
    EXPECT_EQ(geometry::self_clearance(knot, 101), kInf);   // above n/2
    EXPECT_LT(geometry::self_clearance(knot, 100), kInf);   // exactly n/2: the antipodal pairs
    EXPECT_EQ(geometry::multi_component_clearance({knot}, 1e12, 2).self_min, kInf);
}

// ---- topology guard ---------------------------------------------------------

zuv::CurveSet as_curve_set(const PolylineSet& curves) {
    zuv::CurveSet set;
    for (const Polyline& p : curves) {
        set.components.push_back({"c" + std::to_string(set.components.size()), p, 1.0});
    }
    return set;
}

TEST(TopologyGuard, CurveSetFormsReadTheComponentPoints) {
    std::mt19937_64 rng(9);
    const PolylineSet before = {torus_knot(64, 2, 3, 0.0, 0.0, rng), torus_knot(40, 1, 0, 0.0, 0.0, rng)};
    PolylineSet after = before;
    for (Vec3& v : after[1]) {
        v[2] -= 1.5;
    }
    expect_same(TopologyGuard::compute_clearance(as_curve_set(before), 0.05),
                TopologyGuard::compute_clearance(before, 0.05), "curve set");
    EXPECT_EQ(zuv::topology::curve_set_points(as_curve_set(before)), before);
    for (double threshold : {0.01, 0.3, 5.0}) {
        const auto from_sets = TopologyGuard::guard_step(as_curve_set(before), as_curve_set(after), threshold, 0.5, 0.0);
        const auto from_points = TopologyGuard::guard_step(before, after, threshold, 0.5, 0.0);
        EXPECT_EQ(from_sets.contact, from_points.contact);
        EXPECT_EQ(from_sets.safe_dt_fraction, from_points.safe_dt_fraction);
        EXPECT_EQ(from_sets.clearance_before, from_points.clearance_before);
        EXPECT_EQ(from_sets.clearance_after, from_points.clearance_after);
        EXPECT_EQ(from_sets.message, from_points.message);
    }
}

TEST(TopologyGuard, InterpolatesCommonLeadingPointsAndComponents) {
    const PolylineSet before = {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{5, 5, 5}}};
    const PolylineSet after = {{{4, 2, 0}, {1, 2, 4}}};
    const PolylineSet quarter = zuv::topology::lerp_states(before, after, 0.25);
    ASSERT_EQ(quarter.size(), 1u);
    EXPECT_EQ(quarter[0], (Polyline{{1, 0.5, 0}, {1, 0.5, 1}}));
    EXPECT_TRUE(zuv::topology::lerp_states({}, after, 0.5).empty());
}

TEST(TopologyGuard, MayTunnelNeedsFiniteClearancesWithinReach) {
    EXPECT_TRUE(TopologyGuard::may_tunnel(1.0, 2.0, 0.4, 0.1));    // 0.9 + 0.1 >= 1
    EXPECT_FALSE(TopologyGuard::may_tunnel(1.0, 2.0, 0.39, 0.1));
    EXPECT_FALSE(TopologyGuard::may_tunnel(kInf, 0.01, 1.0, 0.1));
    EXPECT_FALSE(TopologyGuard::may_tunnel(0.01, kNaN, 1.0, 0.1));
    EXPECT_FALSE(TopologyGuard::may_tunnel(0.5, 0.5, kNaN, 0.1));
}

struct Interrupted : std::runtime_error {
    Interrupted() : std::runtime_error("interrupted") {}
};

TEST(TopologyGuard, PollReachesTheClearanceSearch) {
    // Two curves of 3300 random points each: their segments criss-cross one
    // ball, every box overlaps every other, and the 1.1e7 pairs between them
    // are visited, past one poll's budget.
    std::mt19937_64 rng(4);
    std::normal_distribution<double> normal(0.0, 1.0);
    PolylineSet curves(2, Polyline(3300));
    for (Polyline& curve : curves) {
        for (Vec3& v : curve) {
            v = {normal(rng), normal(rng), normal(rng)};
        }
    }
    int polls = 0;
    const zuv::InterruptPoll count = [&polls] { ++polls; };
    expect_same(TopologyGuard::compute_clearance(curves, 0.0, count), TopologyGuard::compute_clearance(curves, 0.0),
                "polled");
    EXPECT_GE(polls, 1);
    const zuv::InterruptPoll stop = [] { throw Interrupted(); };
    EXPECT_THROW(TopologyGuard::compute_clearance(curves, 0.0, stop), Interrupted);
}

}  // namespace
