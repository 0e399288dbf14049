// The segment-pair solid angle and the library's two-argument arctangent,
// written once over a lane type (a plain double or a GCC vector of 2, 4 or 8
// doubles) and compiled per instruction-set level: polygonal_gauss.cpp builds
// the baseline table and every scalar call, polygonal_gauss_avx2.cpp and
// polygonal_gauss_avx512.cpp the wider tables, and the evaluation picks one
// table per process (simd_dispatch.hpp).
//
// A lane runs the scalar formula's IEEE operations in its order: a select
// computes both sides where the scalar form computes one, but keeps the bits of
// the side the scalar form takes, and the absolute value and sign copy are bit
// operations in both forms. So every lane of every width gives the bits of the
// scalar call for its input. The few pairs the vector form cannot settle (an
// orientation whose value only the exact triple product gives, segments
// within a few δ of touching) go to one scalar function, settle_pair, at
// every width.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "core/common/simd.hpp"
#include "core/common/simd_dispatch.hpp"
#include "core/common/vec3.hpp"

namespace zuv::knot::detail {

// The widest vector any level uses, in doubles.
inline constexpr std::size_t kMaxLanes = 8;

// The points of a closed polygon, one array per coordinate, followed by
// kMaxLanes more taken cyclically from its start: a vector of segments starting
// at j < n reads points j .. j + lanes without a modulo, and lanes past a row's
// end read real points (their results are dropped). coordinate_max[k] is the
// largest |coordinate| of points k and k + 1 (segment k), +inf where one of
// them is not finite, kept here since every row needs it.
struct PolygonColumns {
    std::vector<double> x, y, z, coordinate_max;

    // Defined in the baseline unit: an inline function emitted by a wide unit
    // could stand in for every caller's copy (simd.hpp).
    explicit PolygonColumns(const Polyline& curve);
};

// The largest |coordinate| of two points, +inf if one is not finite.
double coordinate_bound(const Vec3& p, const Vec3& q);

// One level's kernels.
struct PolygonalGaussKernels {
    // out[j − first] = the solid angle of segment p1->p2 with segment j
    // (point j to point j + 1) of `polygon`, for j in [first, last), last <= n.
    // Returns how many of those pairs settle_pair decided.
    std::size_t (*row)(const Vec3& p1, const Vec3& p2, const PolygonColumns& polygon, std::size_t first,
                       std::size_t last, double* out);
    // out[k] = the arctangent of y[k] / x[k] in the quadrant of (x[k], y[k]),
    // a vector at a time.
    void (*arctangents)(const double* y, const double* x, std::size_t count, double* out);
};

extern const PolygonalGaussKernels kPolygonalGaussSse2;
extern const PolygonalGaussKernels kPolygonalGaussAvx2;
extern const PolygonalGaussKernels kPolygonalGaussAvx512;

const PolygonalGaussKernels& polygonal_gauss_kernels(simd::Level level);

// The pair the vector form leaves open (pair_lanes), decided in scalar code:
// the points as given, m their coordinate_bound.
double settle_pair(const Vec3& p1, const Vec3& p2, const Vec3& p3, const Vec3& p4, double m);

// (atan √z − √z)/(z √z) on z in [0, tan²(π/8)] as a polynomial in z, lowest
// degree first: a degree-10 Chebyshev fit (mpmath.chebyfit at 40 digits on
// [0, 1.0001 tan²(π/8)], maximum error 3.2e-17 before rounding the
// coefficients to doubles; times z √z <= 0.072 √z that is 2.3e-18 √z).
inline constexpr std::array<double, 11> kArctangentSeries = {
    -0.3333333333333333,   0.19999999999995516,  -0.14285714284665682, 0.11111111015187018,
    -0.0909090457530649,   0.07692183125376892,  -0.06664510525508936, 0.05858140904866328,
    -0.050854078345894844, 0.03923044778479309,  -0.019175404711104935,
};
// tan(π/8) and tan(3π/8); π/4, π/2, 3π/4 and π as the nearest double and
// the remainder.
inline constexpr double kTanEighthPi = 0.41421356237309503;
inline constexpr double kTanThreeEighthsPi = 2.414213562373095;
inline constexpr double kQuarterPiHigh = 0.7853981633974483;
inline constexpr double kQuarterPiLow = 3.061616997868383e-17;
inline constexpr double kHalfPiHigh = 1.5707963267948966;
inline constexpr double kHalfPiLow = 6.123233995736766e-17;
inline constexpr double kThreeQuartersPiHigh = 2.356194490192345;
inline constexpr double kThreeQuartersPiLow = 9.184850993605148e-17;
inline constexpr double kPiHigh = 3.141592653589793;
inline constexpr double kPiLow = 1.2246467991473532e-16;
// What a pair is worth, and when it is degenerate. Segment p1->p2 (a) against
// p3->p4 (b): the Gauss integral of the pair is the solid angle that the
// parallelogram of the differences r(s, t) = (p3 + s b) − (p1 + t a), s, t in
// [0, 1], subtends at the origin. Its corners are r13, r14, r24, r23, in that
// order around it; N_k, the cross product of corner k with corner k + 1, is
// the normal of the face through the origin and one edge. The parallelogram is
// convex and its central projection is a convex spherical quadrilateral, so
// its area is 2π less the four exterior angles, and the exterior angle at
// corner v between the faces N and N' is atan2(|v||T|, N · N'): N × N' is v
// times the triple product T = (b × a) · r13, the same at every corner. The
// pair contributes that area with the sign of T. This form is well conditioned
// everywhere a pair is apart: near a crossing the normals are nearly parallel
// and the angles small, for a nearly parallel pair the normals are computed
// from the nearer corner and an edge (r13 × b or r14 × b, not r13 × r14)
// without cancellation, and no step takes an arcsine or arccosine of a number
// near ±1.
//
// Far from the parallelogram the exterior angles are nearly those of a plane
// quadrilateral and their sum nearly 2π: the difference keeps only the
// absolute accuracy of 2π, which summed over the many far pairs of a long
// polygon adds up. There the two triangles (r13, r14, r24) and (r13, r24, r23)
// in the form of Van Oosterom and Strackee, combined into one angle
// (pair_geometry), give the solid angle to its own relative accuracy; that
// form cancels where corners point apart (near a crossing, along a sliver),
// so each pair takes the one that suits it (far, below).
//
// T is computed as (b × a) · r13 with a, b, r13 the rounded differences:
// within 8·2^−53·P of the triple product of the points as given, P the sum of
// the absolute values of its six products, P <= √2 |r13||a||b|. The pair takes
// it where T² is above 2^−20 |r13|²|a|²|b|² (a relative error below 2^−39),
// or, for a far pair, where that rounding cannot move the single angle by
// more than 2^−42; elsewhere T is evaluated exactly from the coordinates
// (exact_triple_product) and rounded. So the sign of every pair that needs
// one is the sign of its points' own orientation, however thin or nearly
// parallel the pair.
//
// Every pair is evaluated on its points scaled by the power of two that brings
// the largest |coordinate| m of its four points into [1, 2): exact, and it
// keeps every product in the range of normal doubles whatever the scale, so a
// polygon scaled by any power of two gives the same bits (as long as its
// coordinates are not subnormal). Below, m is that largest |coordinate| and
// δ = 2^−47·m, 64 times the rounding 2^−53·m every coordinate carries. A pair
// is degenerate, exactly +0, where
// - an end point lies on the other segment's line to within the rounding of
//   the points: |N_k|² <= δ² min(|v_k|² + |v_(k+1)|², |e|²), the corners
//   v_k, v_(k+1) of N_k and the edge e between them (the other segment);
//   |N_k| is |e| times the end point's distance from its line, so that
//   distance is δ at and beyond the segment's ends and down to δ/√2 beside
//   its middle (shared end points, pieces of one edge, collinear pieces).
//   Not δ|v|/|e|, the line as a short segment's end points fix it far away:
//   a point that far from a short segment is apart from it, and the pair's
//   solid angle (a short strand passing a long one nearly parallel, say) is
//   no more uncertain than any other pair's at that distance;
// - the segments touch within δ: an end point within 1.25 δ of the other
//   segment, or the closest points of the two lines inside both segments
//   (every exterior angle's cosine positive) and the lines within δ of each
//   other, |T| <= δ |a × b|, judged only where the parallelogram is wider than
//   2δ, |a × b| > 2δ max(|a|, |b|); a narrower one is within δ of its edges.
//   There the solid angle has no sign (or is one of two a rounding apart).
// With the endpoint rule in force every normal is known to better than 2^−6
// of its length, so the cosines' signs are right wherever the closest points
// are more than a few δ inside or outside the segments: a pair nearer than
// about 0.75 δ is 0, one farther than about 2δ keeps its solid angle unless
// an end point lies within δ of the other's line: such a pair is in one
// plane within rounding, and the solid angle it drops is at most about 2δ/d
// for a pair d apart (measured 1.9 δ/d over random pairs near that band).
// Other pairs in one plane are not degenerate: apart, their solid angle is 0
// up to the rounding of their points (exactly ±0 where the points are exactly
// in one plane).
//
// The vector form settles a pair where it can prove what settle_pair gives,
// computing every quantity the two share by the same operations:
// - the end point rule holds (0), or a coordinate is not finite (NaN);
// - T as computed is the one to take and T² > (3δ)²|a|²|b|²: its error is
//   below δ|a||b|, so the lines are more than 2δ apart and no point of one
//   segment is within 1.25 δ of the other, even as computed (most pairs of a
//   curve in space);
// - T is known, as computed where it is the one to take or exactly +0 where
//   the four points share a coordinate (a pair in a coordinate plane, for
//   which exact_triple_product gives +0), and either the interior touching
//   rule holds (0; evaluated as settle_pair evaluates it) or the end point
//   touching rule cannot: the lines are apart as above, or every end point
//   is more than 3δ from the other segment's line as computed, |N_k|² >
//   (3δ)²|e_k|². N_k, from rounded differences of coordinates of at most m
//   (|v| <= 2√3 m), is within 4√2·2^−53 |v||e_k| <= 0.31 δ|e_k| of the product
//   of the exact differences, so each end point is more than 2.68 δ from the
//   other segment, and its distance as settle_pair computes it (within
//   0.27 δ) is above 2.4 δ, beyond the rule's 1.25 δ. A polygon in one plane,
//   or within the rounding of one, has its pairs that do not cross settled
//   so where T is the one to take (every far pair whose single angle is well
//   conditioned, however small T);
// - T is not known and the interior touching rule holds for certain: the
//   closest points inside both segments, the parallelogram wider than 2δ, and
//   (|T_v| + E)² below δ²|a × b|² with room for every rounding, T_v = (b × a)·v
//   computed from the nearest corner v (every corner gives the same triple
//   product, the corners differing by a and b; the nearest gives the least
//   error) and E = 8√2·2^−53 |v||a||b| its error bound (eight roundings on
//   six products whose absolute values sum to at most √2|v||a||b|): tested
//   as 2 T_v² + 2^−97 |v|²|a|²|b|² <= (1 − 2^−30) δ²|a × b|², since
//   (|T_v| + E)² <= 2 T_v² + 2E² and 2E² <= 2^−98 |v|²|a|²|b|². A crossing
//   in one plane within rounding is settled so, at any angle.
// The rest go to settle_pair: pairs whose value needs the exact T (within
// the rounding of one plane, not in a coordinate plane, neither crossing nor
// far enough for T as computed) and pairs within about 3δ of touching.
// A row takes a vector through first_path where the first two settle every
// lane, else through near_plane_vector (out of line), which tests them all; a
// vector after one that needed more goes there directly, since the pairs of
// a polygon in one plane come in runs.
inline constexpr double kContactFraction = 0x1p-47;     // δ/m
inline constexpr double kOrientationTrust = 0x1p-20;    // T²/(|r13|²|a|²|b|²) above which T is used as computed
inline constexpr double kFarTrust = 0x1p13;             // Q²/(|r13|²|a|²|b|² S²) above which a far pair uses it
inline constexpr double kTouchingScreen = 9 * 0x1p-94;  // (3δ/m)²
inline constexpr double kEndPointReach = 1.25;          // an end point this many δ from the other segment touches it
inline constexpr double kNearestRounding = 0x1p-97;     // 4 E²/(|v|²|a|²|b|²), twice the 2E² it stands for
inline constexpr double kCertainMargin = 1.0 - 0x1p-30;  // room for the certificate's own roundings

inline namespace ZUV_SIMD_TARGET {

using simd::lane_abs;
using simd::load_lanes;
using simd::store_lanes;

// The sign bit set to that of `sign` (−0.0 is the sign bit alone). Bit
// operations in both forms, so NaN payloads and signed zeros pass alike.
template <class V>
inline V lane_copysign(V magnitude, V sign) {
    if constexpr (std::is_same_v<V, double>) {
        return std::copysign(magnitude, sign);
    } else {
        using Bits = simd::mask_of<V>;
        const Bits sign_bit = reinterpret_cast<Bits>(simd::splat<V>(-0.0));
        return reinterpret_cast<V>((reinterpret_cast<Bits>(magnitude) & ~sign_bit) |
                                   (reinterpret_cast<Bits>(sign) & sign_bit));
    }
}

// a and b, a or b, a and not b, lane by lane (bool for a plain double).
template <class M>
inline M mask_and(M a, M b) {
    if constexpr (std::is_same_v<M, bool>) {
        return a && b;
    } else {
        return a & b;
    }
}

template <class M>
inline M mask_or(M a, M b) {
    if constexpr (std::is_same_v<M, bool>) {
        return a || b;
    } else {
        return a | b;
    }
}

template <class M>
inline M mask_and_not(M a, M b) {
    if constexpr (std::is_same_v<M, bool>) {
        return a && !b;
    } else {
        return a & ~b;
    }
}

// Whether the sign bit is set (so −0.0 counts as negative).
template <class V>
inline auto lane_signbit(V x) {
    return lane_copysign(simd::splat<V>(1.0), x) < simd::splat<V>(0.0);
}

// atan2(y, x): the angle of (x, y) in [−π, π], with the sign of y (so
// atan2(±0, −0) = ±π and atan2(±0, +0) = ±0, as in C); NaN for NaN and for
// two infinities. For |x|, |y| and the angle measured from the nearest of 0,
// π/4, π/2, 3π/4 and π, one division gives its tangent s, |s| <= tan(π/8):
// ±y/x within π/8 of the x axis, (y − x)/(y + x) or its negative within π/8
// of a diagonal, ∓x/y within π/8 of the y axis. Within 2.5 ulps of the
// arctangent, most within 1 (measured against 40-digit arctangents): an angle
// just inside π/8 of a diagonal is π/4 less about π/8, and the subtraction
// rounds at the ulp of π/4, twice that of the result.
template <bool kFloorSeries = false, class V>
inline V arctangent_lanes(V y, V x) {
    const V ay = lane_abs(y), ax = lane_abs(x);
    const auto steep = ay > ax * kTanThreeEighthsPi;
    const auto middle = ay > ax * kTanEighthPi;
    const auto behind = lane_signbit(x);  // the angle is π less that of (|x|, |y|)
    const V numerator = steep ? V(-ax) : (middle ? V(ay - ax) : ay);
    const V denominator = steep ? ay : (middle ? V(ay + ax) : ax);
    // 0/0 only for x = y = 0, whose angle is 0 before the quadrant.
    const V ratio = denominator == simd::splat<V>(0.0) ? simd::splat<V>(0.0) : V(numerator / denominator);
    const V s = behind ? V(-ratio) : ratio;
    const V z = s * s;
    // With kFloorSeries the series is taken at z no less than 2^-60: the same
    // bits, since below that z p (p near −1/3 either way) is under 2^-61 and
    // s + s z p rounds to s, without the subnormal powers of z (the slow path
    // of every processor's arithmetic) that the tiny angles of pairs in one
    // plane within rounding make. The first path goes without: its pairs
    // rarely have such angles, and the operation cost it a few percent.
    V w = z;
    if constexpr (kFloorSeries) {
        const V least = simd::splat<V>(0x1p-60);
        w = z < least ? least : z;
    }
    // Estrin's scheme: four levels of dependent operations where Horner's
    // takes ten, so the four arctangents of a pair overlap well.
    const auto& c = kArctangentSeries;
    const V w2 = w * w;
    const V w4 = w2 * w2;
    const V w8 = w4 * w4;
    const V q0 = c[0] + c[1] * w, q1 = c[2] + c[3] * w, q2 = c[4] + c[5] * w, q3 = c[6] + c[7] * w;
    const V q4 = c[8] + c[9] * w;
    const V r0 = q0 + q1 * w2, r1 = q2 + q3 * w2, r2 = q4 + c[10] * w2;
    const V p = (r0 + r1 * w4) + r2 * w8;
    const V reduced = s + s * (z * p);
    const V zero{};
    const V base_high = steep    ? simd::splat<V>(kHalfPiHigh)
                        : middle ? (behind ? simd::splat<V>(kThreeQuartersPiHigh) : simd::splat<V>(kQuarterPiHigh))
                                 : (behind ? simd::splat<V>(kPiHigh) : zero);
    const V base_low = steep    ? simd::splat<V>(kHalfPiLow)
                       : middle ? (behind ? simd::splat<V>(kThreeQuartersPiLow) : simd::splat<V>(kQuarterPiLow))
                                : (behind ? simd::splat<V>(kPiLow) : zero);
    return lane_copysign(V(base_high + (base_low + reduced)), y);
}

template <class V>
struct V3 {
    V x, y, z;
};

template <class V>
inline V3<V> splat_point(const Vec3& p) {
    return {simd::splat<V>(p[0]), simd::splat<V>(p[1]), simd::splat<V>(p[2])};
}

template <class V>
inline V3<V> sub(const V3<V>& a, const V3<V>& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

template <class V>
inline V3<V> scale(const V3<V>& a, V factor) {
    return {a.x * factor, a.y * factor, a.z * factor};
}

template <class V>
inline V3<V> cross(const V3<V>& a, const V3<V>& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

template <class V>
inline V dot(const V3<V>& a, const V3<V>& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

template <class V>
inline V lane_max(V a, V b) {
    return a < b ? b : a;
}

template <class V>
inline V lane_min(V a, V b) {
    return b < a ? b : a;
}

// 2^−e for the e with 2^e <= min(m, 2^1022) < 2^(e+1); 2^1023 for m below the
// normal range (0 included). m is never NaN (coordinate_bound). Built from
// m's exponent field, integer operations that every width has.
template <class V>
inline V unit_scale(V m) {
    const V capped = m < simd::splat<V>(0x1p1022) ? m : simd::splat<V>(0x1p1022);
    constexpr std::int64_t kExponentField = 0x7ff0000000000000;
    constexpr std::int64_t kTwiceBias = 0x7fe0000000000000;  // (2·1023) << 52
    if constexpr (std::is_same_v<V, double>) {
        std::int64_t bits;
        std::memcpy(&bits, &capped, sizeof bits);
        const std::int64_t scale_bits = kTwiceBias - (bits & kExponentField);
        double factor;
        std::memcpy(&factor, &scale_bits, sizeof factor);
        return factor;
    } else {
        using Bits = simd::mask_of<V>;
        const Bits bits = reinterpret_cast<Bits>(capped);
        return reinterpret_cast<V>(kTwiceBias - (bits & kExponentField));
    }
}

// What the solid angle of a pair is made of, at the pair's scale
// (unit_scale), shared by the vector form and settle_pair so that both give
// the same bits.
template <class V>
struct PairGeometry {
    V scaled_max;                    // the largest |coordinate| at the pair's scale, in [1, 2) for normal input
    V3<V> q1, q2, q3, q4;            // the points at the pair's scale
    V3<V> a, b, b_cross_a;           // q2 − q1, q4 − q3, b × a
    std::array<V, 4> length2;        // |v_k|² for the corners v = r13, r14, r24, r23
    std::array<V, 4> length;         // their square roots
    std::array<V3<V>, 4> corner;     // r13, r14, r24, r23
    std::array<V3<V>, 4> normal;     // N_k = v_k × v_(k+1)
    std::array<V, 4> normal2;        // |N_k|²
    V far_numerator, far_denominator;  // the parallelogram's solid angle is 2 atan2 of T times the first, the second
    V orientation;                   // T = (b × a) · r13 as computed
    V a2, b2;                        // |a|², |b|²
    simd::mask_of<V> end_point;      // the end point rule holds
    simd::mask_of<V> far;            // the single angle T S/Q is well conditioned
};

template <class V>
[[gnu::always_inline]] inline PairGeometry<V> pair_geometry(const V3<V>& p1, const V3<V>& p2, const V3<V>& p3,
                                                            const V3<V>& p4, V m) {
    PairGeometry<V> g;
    const V factor = unit_scale(m);
    g.scaled_max = m * factor;
    g.q1 = scale(p1, factor);
    g.q2 = scale(p2, factor);
    g.q3 = scale(p3, factor);
    g.q4 = scale(p4, factor);
    const V3<V> r13 = sub(g.q3, g.q1), r14 = sub(g.q4, g.q1), r23 = sub(g.q3, g.q2), r24 = sub(g.q4, g.q2);
    g.a = sub(g.q2, g.q1);
    g.b = sub(g.q4, g.q3);
    g.corner = {r13, r14, r24, r23};
    const std::array<V3<V>, 4>& corner = g.corner;
    for (std::size_t k = 0; k < 4; ++k) {
        g.length2[k] = dot(corner[k], corner[k]);
        g.length[k] = simd::sqrt(g.length2[k]);
    }
    // N_k formed as the shorter of its two corners times the edge between
    // them (r14 − r13 = b, r24 − r14 = −a, r23 − r24 = −b, r13 − r23 = a): the
    // points give the edge without cancellation, and the cross product's
    // rounding is a few 2^−53 |v||edge| for the nearer corner, never the
    // cancellation of two long, nearly parallel corners.
    const auto shorter = [&](std::size_t k) {
        const std::size_t next = (k + 1) % 4;
        const auto first = g.length2[k] <= g.length2[next];
        return V3<V>{first ? corner[k].x : corner[next].x, first ? corner[k].y : corner[next].y,
                     first ? corner[k].z : corner[next].z};
    };
    g.normal = {cross(shorter(0), g.b), cross(g.a, shorter(1)), cross(g.b, shorter(2)), cross(shorter(3), g.a)};
    g.a2 = dot(g.a, g.a);
    g.b2 = dot(g.b, g.b);
    const V contact2 = (kContactFraction * kContactFraction) * (g.scaled_max * g.scaled_max);
    const std::array<V, 4> edge2 = {g.b2, g.a2, g.b2, g.a2};
    g.end_point = simd::mask_of<V>{};
    for (std::size_t k = 0; k < 4; ++k) {
        // <=, so that normals of length 0 (a shared end point) count too.
        const V reach2 = lane_min(g.length2[k] + g.length2[(k + 1) % 4], edge2[k]);
        g.normal2[k] = dot(g.normal[k], g.normal[k]);
        g.end_point = g.end_point | (g.normal2[k] <= contact2 * reach2);
    }
    // The two triangles (r13, r14, r24) and (r13, r24, r23) in the form of
    // Van Oosterom and Strackee, tan(Ω_i/2) = T/D_i, combined into one angle:
    // tan(Ω/2) = T (D1 + D2)/(D1 D2 − T²) = T S/Q, the common factor
    // |r13||r24| + r13 · r24 of both cancelled, S the sum of the corners'
    // lengths and Q = |x||y||z||w| + Σ (v_i · v_j)|v_k||v_l| (over the six
    // pairs, k and l the other two) + (x·y)(z·w) − (x·z)(y·w) + (x·w)(y·z) for
    // x, y, z, w = r13, r14, r24, r23.
    const V xy = dot(r13, r14), xz = dot(r13, r24), xw = dot(r13, r23);
    const V yz = dot(r14, r24), yw = dot(r14, r23), zw = dot(r24, r23);
    const V& lx = g.length[0];
    const V& ly = g.length[1];
    const V& lz = g.length[2];
    const V& lw = g.length[3];
    const V lxy = lx * ly, lzw = lz * lw, lxw = lx * lw, lyz = ly * lz, lxz = lx * lz, lyw = ly * lw;
    g.far_numerator = ((lx + ly) + lz) + lw;
    g.far_denominator = ((((lxy * lzw + (xy * lzw + zw * lxy)) + (xw * lyz + yz * lxw)) + (xz * lyw + yw * lxz)) +
                         ((xy * zw - xz * yw) + xw * yz));
    // The single angle is well conditioned where Q is above a quarter of
    // |x||y||z||w| (its terms are at most ten times that, so it has no
    // cancellation to speak of), which holds wherever the corners point within
    // about a right angle of each other: every pair apart by more than about
    // its size. Then |Ω| < π, and the form keeps the relative accuracy of a
    // small solid angle, where 2π less the exterior angles keeps only the
    // absolute.
    g.far = g.far_denominator > 0.25 * (lxy * lzw);
    g.b_cross_a = cross(g.b, g.a);
    g.orientation = dot(g.b_cross_a, r13);
    return g;
}

// N_(k−1) · N_k at corner k: the cosines of the exterior angles, unnormalised.
template <class V>
inline std::array<V, 4> turns(const PairGeometry<V>& g) {
    std::array<V, 4> turn;
    for (std::size_t k = 0; k < 4; ++k) {
        turn[k] = dot(g.normal[(k + 3) % 4], g.normal[k]);
    }
    return turn;
}

// The pair's solid angle with the triple product T: 2 atan2(T S, Q) for a
// far pair, else 2π less the four exterior angles with the sign of T. Exterior
// angles of exactly 0 and π (T = 0: the points in one plane) leave exactly
// ±0 for a pair that does not cross. `wanted` marks the lanes whose result
// counts: the exterior angles are computed only if one of them needs them.
template <bool kFloorSeries = false, class V>
[[gnu::always_inline]] inline V solid_angle(const PairGeometry<V>& g, V orientation, simd::mask_of<V> wanted) {
    const simd::mask_of<V>& far = g.far;
    const V far_angle = 2.0 * arctangent_lanes<kFloorSeries>(orientation * g.far_numerator, g.far_denominator);
    if (!simd::any_lane(mask_and_not(wanted, far))) {
        return far_angle;
    }
    const std::array<V, 4> turn = turns(g);
    const V height = lane_abs(orientation);
    std::array<V, 4> exterior;
    for (std::size_t k = 0; k < 4; ++k) {
        exterior[k] = arctangent_lanes<kFloorSeries>(g.length[k] * height, turn[k]);
    }
    const V total = ((exterior[0] + exterior[1]) + exterior[2]) + exterior[3];
    const V near_angle = lane_copysign(V(2.0 * kPiHigh - total), orientation);
    return far ? far_angle : near_angle;
}

// Whether T as computed is the one to take: where its relative error is below
// 2^−39 (which moves 2π less the exterior angles by at most 2^−38), and for a
// far pair also where its rounding, within 2^−49.5 |r13||a||b|, moves
// 2 atan2(T S, Q) by at most 2^−42: |r13|²|a|²|b|² S² <= 2^13 Q².
template <class V>
inline simd::mask_of<V> orientation_trusted(const PairGeometry<V>& g) {
    const V volume2 = (g.length2[0] * g.a2) * g.b2;
    const V& s = g.far_numerator;
    const V& q = g.far_denominator;
    return (g.far & (volume2 * (s * s) <= kFarTrust * (q * q))) |
           (g.orientation * g.orientation > kOrientationTrust * volume2);
}

// The interior touching rule's parts: whether the closest points of the two
// lines lie inside both segments (every exterior angle's cosine positive) and
// the parallelogram is wider than 2δ, and δ²|a × b|², at or below which T²
// puts the lines within δ of each other.
template <class V>
struct Crossing {
    simd::mask_of<V> inside_and_wide;
    V lines_within2;
};

template <class V>
inline Crossing<V> crossing(const PairGeometry<V>& g, const std::array<V, 4>& turn) {
    const V zero{};
    const V contact = kContactFraction * g.scaled_max;
    const V contact2 = contact * contact;
    const V area2 = dot(g.b_cross_a, g.b_cross_a);
    simd::mask_of<V> inside_and_wide = area2 > (4.0 * contact2) * lane_max(g.a2, g.b2);
    for (std::size_t k = 0; k < 4; ++k) {
        inside_and_wide = mask_and(inside_and_wide, turn[k] > zero);
    }
    return {inside_and_wide, contact2 * area2};
}

// What the first path tests: the lanes whose result counts (finite, the end
// point rule not holding), those whose T as computed is the one to take, and
// those of them whose lines are more than 2δ apart.
template <class V>
struct FirstTest {
    simd::mask_of<V> finite, wanted, trusted, apart;
    V screen;  // (3δ)²
};

template <class V>
inline FirstTest<V> first_test(const PairGeometry<V>& g, V m) {
    FirstTest<V> f;
    f.finite = m < simd::splat<V>(std::numeric_limits<double>::infinity());
    f.wanted = mask_and_not(f.finite, g.end_point);
    f.trusted = orientation_trusted(g);
    f.screen = kTouchingScreen * (g.scaled_max * g.scaled_max);
    f.apart = mask_and(f.trusted, g.orientation * g.orientation > (g.a2 * g.b2) * f.screen);
    return f;
}

// 0 where the end point rule holds, NaN where a coordinate is not finite,
// else `value`.
template <class V>
inline V with_rules(const PairGeometry<V>& g, const FirstTest<V>& f, V value) {
    const V decided = g.end_point ? simd::splat<V>(0.0) : value;
    return f.finite ? decided : simd::splat<V>(std::numeric_limits<double>::quiet_NaN());
}

// The solid angles of a vector of pairs, settled where settle_pair's result
// can be proved (see above), the pairs the first path leaves open (a lane
// whose lines are within 3δ as computed: in one plane within rounding, or
// nearly touching) included: without the exact triple product or the
// distances from the segments. `open` marks the rest; `near_plane` says
// whether there were lanes the first path leaves open.
template <class V>
[[gnu::always_inline]] inline V near_plane_lanes(const V3<V>& p1, const V3<V>& p2, const V3<V>& p3, const V3<V>& p4,
                                                 V m, simd::mask_of<V>& open, bool& near_plane) {
    using Mask = simd::mask_of<V>;
    const PairGeometry<V> g = pair_geometry(p1, p2, p3, p4, m);
    const FirstTest<V> f = first_test(g, m);
    near_plane = simd::any_lane(mask_and_not(f.wanted, f.apart));
    if (!near_plane) {
        open = Mask{};
        return with_rules(g, f, solid_angle<true>(g, g.orientation, f.wanted));
    }
    const std::array<V, 4> turn = turns(g);
    const std::array<V, 4> edge2 = {g.b2, g.a2, g.b2, g.a2};
    Mask clear = g.normal2[0] > f.screen * edge2[0];
    for (std::size_t k = 1; k < 4; ++k) {
        clear = mask_and(clear, g.normal2[k] > f.screen * edge2[k]);
    }
    const auto shared = [](V c1, V c2, V c3, V c4) -> Mask {
        return mask_and(mask_and(c1 == c2, c2 == c3), c3 == c4);
    };
    const Mask flat = mask_or(mask_or(shared(g.q1.x, g.q2.x, g.q3.x, g.q4.x), shared(g.q1.y, g.q2.y, g.q3.y, g.q4.y)),
                              shared(g.q1.z, g.q2.z, g.q3.z, g.q4.z));
    const Mask known = mask_or(f.trusted, flat);
    const V orientation = mask_and_not(flat, f.trusted) ? V{} : g.orientation;
    const Crossing<V> c = crossing(g, turn);
    const Mask crossing_zero = mask_and(c.inside_and_wide, orientation * orientation <= c.lines_within2);
    // T again from the nearest corner v, whose rounding bounds the exact T
    // most tightly (a crossing's corners are all long; its nearest is about
    // as long as the parallelogram is wide).
    V nearest2 = g.length2[0];
    V3<V> nearest = g.corner[0];
    for (std::size_t k = 1; k < 4; ++k) {
        const Mask nearer = g.length2[k] < nearest2;
        nearest2 = nearer ? g.length2[k] : nearest2;
        nearest = {nearer ? g.corner[k].x : nearest.x, nearer ? g.corner[k].y : nearest.y,
                   nearer ? g.corner[k].z : nearest.z};
    }
    const V height = dot(g.b_cross_a, nearest);
    const V rounding2 = kNearestRounding * ((nearest2 * g.a2) * g.b2);
    const Mask certain_zero = mask_and_not(
        mask_and(c.inside_and_wide, 2.0 * (height * height) + rounding2 <= kCertainMargin * c.lines_within2), known);
    const Mask zero = mask_or(mask_and(known, crossing_zero), certain_zero);
    const Mask settled = mask_or(mask_and(known, mask_or(mask_or(f.apart, clear), crossing_zero)), certain_zero);
    open = mask_and_not(f.wanted, settled);
    const Mask needed = mask_and_not(mask_and(f.wanted, settled), zero);
    if (!simd::any_lane(needed)) {
        return with_rules(g, f, V{});
    }
    const V value = solid_angle<true>(g, orientation, needed);
    return with_rules(g, f, zero ? V{} : value);
}

// The first path: where every lane whose result counts has T as computed to
// take and its lines more than 2δ apart (the pairs of a curve in space), the
// solid angles into `value` and true; else false.
template <class V>
[[gnu::always_inline]] inline bool first_path(const V3<V>& p1, const V3<V>& p2, const V3<V>& p3, const V3<V>& p4, V m,
                                              V& value) {
    const PairGeometry<V> g = pair_geometry(p1, p2, p3, p4, m);
    const FirstTest<V> f = first_test(g, m);
    if (simd::any_lane(mask_and_not(f.wanted, f.apart))) {
        return false;
    }
    value = with_rules(g, f, solid_angle(g, g.orientation, f.wanted));
    return true;
}

// The solid angle of segments p1->p2 and p3->p4 where the vector form settles
// it (see above); lanes it leaves open are set in `open`, and their result is
// settle_pair's.
template <class V>
inline V pair_lanes(const V3<V>& p1, const V3<V>& p2, const V3<V>& p3, const V3<V>& p4, V m, simd::mask_of<V>& open) {
    V value;
    if (first_path(p1, p2, p3, p4, m, value)) {
        open = simd::mask_of<V>{};
        return value;
    }
    bool near_plane;
    return near_plane_lanes(p1, p2, p3, p4, m, open, near_plane);
}

// The start points of segments k .. k + lanes − 1.
template <class V>
inline V3<V> load_point_lanes(const PolygonColumns& polygon, std::size_t k) {
    return {load_lanes<V>(&polygon.x[k]), load_lanes<V>(&polygon.y[k]), load_lanes<V>(&polygon.z[k])};
}

// What near_plane_vector did: whether its vector had lanes the first path
// leaves open, and how many pairs it sent to settle_pair.
struct NearPlaneVector {
    bool near_plane;
    std::size_t settled;
};

// The segments j .. j + lanes − 1 of a row by near_plane_lanes and, for the
// lanes it leaves open, settle_pair: `count` results into out (row_max the
// coordinate bound of p1 and p2). Out of line and from the points again: the
// many quantities it reads besides those of the first path, held across that
// path's test, would crowd the first path's registers (held in one function,
// the first path ran about 10 % slower with four lanes).
template <class V>
[[gnu::noinline]] NearPlaneVector near_plane_vector(const Vec3& p1, const Vec3& p2, const PolygonColumns& polygon,
                                                    double row_max, std::size_t j, std::size_t count,
                                                    double* out) {
    constexpr std::size_t lanes = simd::lanes_of<V>;
    const V m = lane_max(simd::splat<V>(row_max), load_lanes<V>(&polygon.coordinate_max[j]));
    simd::mask_of<V> open;
    NearPlaneVector done{false, 0};
    const V omega = near_plane_lanes(splat_point<V>(p1), splat_point<V>(p2), load_point_lanes<V>(polygon, j),
                                     load_point_lanes<V>(polygon, j + 1), m, open, done.near_plane);
    if (!simd::any_lane(open)) {
        store_lanes(out, omega, count);
        return done;
    }
    double values[lanes];
    store_lanes(values, omega);
    for (std::size_t lane = 0; lane < count; ++lane) {
        bool lane_open;
        if constexpr (lanes == 1) {
            lane_open = open;
        } else {
            lane_open = open[lane] != 0;
        }
        if (lane_open) {
            const std::size_t k = j + lane;
            values[lane] = settle_pair(p1, p2, {polygon.x[k], polygon.y[k], polygon.z[k]},
                                       {polygon.x[k + 1], polygon.y[k + 1], polygon.z[k + 1]},
                                       std::max(row_max, polygon.coordinate_max[k]));
            ++done.settled;
        }
    }
    std::memcpy(out, values, count * sizeof(double));
    return done;
}

// Lanes past `last` in the final vector read the padding and are not stored.
template <class V>
std::size_t omega_row(const Vec3& p1, const Vec3& p2, const PolygonColumns& polygon, std::size_t first,
                      std::size_t last, double* out) {
    constexpr std::size_t lanes = simd::lanes_of<V>;
    static_assert(lanes <= kMaxLanes);
    const V3<V> a = splat_point<V>(p1), b = splat_point<V>(p2);
    const double row_max = coordinate_bound(p1, p2);
    const V row_bound = simd::splat<V>(row_max);
    std::size_t settled = 0;
    // Whether the last vector needed more than the first path: pairs in one
    // plane come in runs (every pair of a plane polygon), so the next vector
    // skips that path's test.
    bool near_plane = false;
    for (std::size_t j = first; j < last; j += lanes) {
        const std::size_t count = std::min(lanes, last - j);
        const V m = lane_max(row_bound, load_lanes<V>(&polygon.coordinate_max[j]));
        V omega;
        if (!near_plane &&
            first_path(a, b, load_point_lanes<V>(polygon, j), load_point_lanes<V>(polygon, j + 1), m, omega)) {
            store_lanes(out + (j - first), omega, count);
        } else {
            const NearPlaneVector done = near_plane_vector<V>(p1, p2, polygon, row_max, j, count, out + (j - first));
            near_plane = done.near_plane;
            settled += done.settled;
        }
    }
    return settled;
}

// The last, partial vector takes its inputs from a zero-filled copy.
template <class V>
void arctangents(const double* y, const double* x, std::size_t count, double* out) {
    constexpr std::size_t lanes = simd::lanes_of<V>;
    std::size_t k = 0;
    for (; k + lanes <= count; k += lanes) {
        store_lanes(out + k, arctangent_lanes(load_lanes<V>(y + k), load_lanes<V>(x + k)));
    }
    if (k < count) {
        double y_tail[lanes] = {}, x_tail[lanes] = {};
        std::memcpy(y_tail, y + k, (count - k) * sizeof(double));
        std::memcpy(x_tail, x + k, (count - k) * sizeof(double));
        store_lanes(out + k, arctangent_lanes(load_lanes<V>(y_tail), load_lanes<V>(x_tail)), count - k);
    }
}

// The table of one level, V its widest vector.
template <class V>
constexpr PolygonalGaussKernels polygonal_gauss_kernels_of() {
    return {&omega_row<V>, &arctangents<V>};
}

}  // namespace ZUV_SIMD_TARGET

}  // namespace zuv::knot::detail
