// The segment-pair solid angle and the library's arcsine, written once over a
// lane type (a plain double or a GCC vector of 2, 4 or 8 doubles) and compiled
// per instruction-set level: polygonal_gauss.cpp builds the baseline table and
// every scalar call, polygonal_gauss_avx2.cpp and polygonal_gauss_avx512.cpp
// the wider tables, and the evaluation picks one table per process
// (simd_dispatch.hpp).
//
// A lane runs the scalar formula's IEEE operations in its order: a select
// computes both sides where the scalar form computes one, but keeps the bits of
// the side the scalar form takes, and the absolute value and sign copy are bit
// operations in both forms. So every lane of every width gives the bits of the
// scalar call for its input.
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
// end read real points (their results are dropped). edge_length[k] is the
// length of segment k (point k to point k + 1), as the degeneracy test would
// compute it, kept here since every row needs it.
struct PolygonColumns {
    std::vector<double> x, y, z, edge_length;

    // Defined in the baseline unit: an inline function emitted by a wide unit
    // could stand in for every caller's copy (simd.hpp).
    explicit PolygonColumns(const Polyline& curve);
};

// What the evaluation knows of both curves' points, for the screen in
// segment_pair_omega. reach2 is four times the squared diagonal of their
// bounding box: at least every squared distance between two of them as the
// solid angle computes it (the factor covers the rounding of the differences
// and sums of squares). coordinate is the largest |coordinate| among them.
// Both are infinite where a coordinate is not finite, or where reach2 is
// outside [2^-400, 2^400], so that no bound of the screen is NaN (0 times
// infinity) and the screen is simply not used.
struct CurveExtent {
    double reach2;
    double coordinate;
};

CurveExtent extent_of(const Polyline& curve_a, const Polyline& curve_b);

// One level's kernels.
struct PolygonalGaussKernels {
    // out[j − first] = the solid angle of segment p1->p2 with segment j
    // (point j to point j + 1) of `polygon`, for j in [first, last), last <= n.
    // extent bounds p1, p2 and the polygon's points (extent_of), or is
    // infinite; it only saves work.
    void (*row)(const Vec3& p1, const Vec3& p2, const PolygonColumns& polygon, const CurveExtent& extent,
                std::size_t first, std::size_t last, double* out);
    // out[k] = the arcsine of x[k], a vector at a time.
    void (*arcsines)(const double* x, std::size_t count, double* out);
};

extern const PolygonalGaussKernels kPolygonalGaussSse2;
extern const PolygonalGaussKernels kPolygonalGaussAvx2;
extern const PolygonalGaussKernels kPolygonalGaussAvx512;

const PolygonalGaussKernels& polygonal_gauss_kernels(simd::Level level);

// (asin √t − √t)/(t √t) on t in [0, 1/4] as a polynomial in t, lowest degree
// first: a degree-13 Chebyshev fit (mpmath.chebyfit at 40 digits, maximum
// error 1e-18 before rounding the coefficients to doubles).
inline constexpr std::array<double, 14> kArcsineSeries = {
    0.16666666666666666,  0.07500000000000118,  0.044642857142551895, 0.03038194447553234,
    0.02237215744350722,  0.017352816540325496, 0.01396378001220357,  0.011566459612121669,
    0.009621842970100282, 0.009319560794767446, 0.0030448799094556773, 0.019554513336123378,
    -0.01924167174674304, 0.02961201126495512,
};
// π/2 as the nearest double and the remainder.
inline constexpr double kHalfPiHigh = 1.5707963267948966;
inline constexpr double kHalfPiLow = 6.123233995736766e-17;
// Degeneracy is judged against the rounding the coordinates carry. A
// coordinate x is known to half a unit in its last place, at most 2^−53·|x|,
// so each point of a pair to about 2^−53·m, m the largest |coordinate| among
// its four points; points meant to lie on one line or in one plane (an edge
// cut into pieces, a resampling along straight edges, a planar polygon) are
// off it by a few such roundings.
// - An end point on the other segment's line: a face normal f × g (f, g the
//   two of r13, r14, r24, r23 that meet at one end point) moves by at most
//   δ(|f| + |g| + |f − g|) <= 2δ(|f| + |g|) when the points move by δ, and its
//   own rounding, a few 2^−53·|f||g| with |f|, |g| <= 2√3·m, is less. With
//   δ = 2^−40·m (2^13 roundings: a collinear pair let through has a normal of
//   noise and an arbitrary solid angle) the pair is degenerate where
//   |f × g|² <= 2^−80·m²·(|f|² + |g|²).
// - Both segments in one plane: the triple product T = (b × a)·r13, six times
//   the tetrahedron's signed volume, has the opposite face's normal N_k as its
//   gradient in each point, so it moves by at most δ·Σ|N_k|; its own rounding
//   is a few 2^−53·|a||b||r13|, which does not grow with m. Degenerate where
//   |T| <= 2^−40·|a||b|·R + 2^−46·m·Σ|N_k|, R the longest of r13, r14, r23,
//   r24. The displacement allowed here is 2^7 roundings: enough for points
//   meant to lie in one plane, and a pair let through costs at most the
//   four-normal form's rounding (or, touching, the sign of a crossing within
//   2^−45·m). With 2^13 the worst-case sum Σ|N_k|, large for two short
//   segments far apart, would zero far pairs of measurable solid angle in
//   polygons 10^7 edge lengths from the origin.
// Reversing or swapping the segments, or moving the pair away from the
// origin, never lowers a bound (up to rounding), and scaling by a power of two
// leaves every decision and bit as long as no product under- or overflows. A
// pair above the bounds keeps its four-normal form to the bit, with the sign
// of a triple product beyond its rounding however thin or nearly parallel the
// pair; below them its true solid angle is of the order of the displacement
// (the pair does not cross) or has no reliable sign (the segments touch).
inline constexpr double kEndPointSine2 = 0x1p-80;        // (δ/m)² of the face normals
inline constexpr double kOrientationRounding = 0x1p-40;  // T's own rounding over |a||b|·R
inline constexpr double kOrientationShift = 0x1p-46;     // δ/m of the triple product

inline namespace ZUV_SIMD_TARGET {

using simd::lane_abs;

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

// asin x = s + s·t·P(t) with s = |x|, t = x² for |x| <= 1/2; beyond,
// asin x = π/2 − 2 asin s with s = √((1 − |x|)/2) <= 1/2. The sign is x's, so
// asin(−0) = −0; NaN passes through. Within about 2 ulps of asin on [−1, 1].
template <class V>
inline V arcsine_lanes(V x) {
    const V a = lane_abs(x);
    const auto small = a <= simd::splat<V>(0.5);
    const V t = small ? V(a * a) : V((1.0 - a) * 0.5);
    // Estrin's scheme: four levels of dependent operations instead of the
    // thirteen of Horner's, so the four arcsines of a pair overlap well.
    const auto& c = kArcsineSeries;
    const V t2 = t * t;
    const V t4 = t2 * t2;
    const V t8 = t4 * t4;
    const V q0 = c[0] + c[1] * t, q1 = c[2] + c[3] * t, q2 = c[4] + c[5] * t, q3 = c[6] + c[7] * t;
    const V q4 = c[8] + c[9] * t, q5 = c[10] + c[11] * t, q6 = c[12] + c[13] * t;
    const V r0 = q0 + q1 * t2, r1 = q2 + q3 * t2, r2 = q4 + q5 * t2;
    const V p = (r0 + r1 * t4) + (r2 + q6 * t4) * t8;
    const V s = small ? a : simd::sqrt(t);
    const V core = s + s * (t * p);
    const V wide = kHalfPiHigh - (2.0 * core - kHalfPiLow);
    return lane_copysign(small ? core : wide, x);
}

// Clamped to [−1, 1]; NaN passes through: x < −1 ? −1 : (x > 1 ? 1 : x).
// The x86 max and min compute a > b ? a : b and a < b ? a : b, the second
// operand where unordered, so max(−1, x) then min(1, ·) are those selects to
// the bit, in one instruction each where a compare and a blend take three.
template <class V>
inline V clamp_unit(V x) {
    const V one = simd::splat<V>(1.0);
    const V minus_one = simd::splat<V>(-1.0);
#if defined(__AVX512F__)
    if constexpr (sizeof(V) == 64) {
        const __m512d low = _mm512_max_pd(reinterpret_cast<__m512d>(minus_one), reinterpret_cast<__m512d>(x));
        return reinterpret_cast<V>(_mm512_min_pd(reinterpret_cast<__m512d>(one), low));
    }
#endif
#if defined(__AVX__)
    if constexpr (sizeof(V) == 32) {
        const __m256d low = _mm256_max_pd(reinterpret_cast<__m256d>(minus_one), reinterpret_cast<__m256d>(x));
        return reinterpret_cast<V>(_mm256_min_pd(reinterpret_cast<__m256d>(one), low));
    }
#endif
#if defined(__SSE2__)
    if constexpr (sizeof(V) == 16) {
        const __m128d low = _mm_max_pd(reinterpret_cast<__m128d>(minus_one), reinterpret_cast<__m128d>(x));
        return reinterpret_cast<V>(_mm_min_pd(reinterpret_cast<__m128d>(one), low));
    }
#endif
    return x < minus_one ? minus_one : (x > one ? one : x);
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

// The largest |coordinate| of a point.
template <class V>
inline V coordinate_max(const V3<V>& p) {
    return lane_max(lane_max(lane_abs(p.x), lane_abs(p.y)), lane_abs(p.z));
}

// 0 for a finite point, NaN otherwise.
template <class V>
inline V finite_zero(const V3<V>& p) {
    return ((p.x - p.x) + (p.y - p.y)) + (p.z - p.z);
}

// Whether the pair of segments p1->p2 and p3->p4 is degenerate by the bounds
// above: a face normal's two factors are within rounding of
// parallel (an end point on the other segment's line: shared end points,
// collinear pieces), or the triple product (p4 − p3) × (p2 − p1) · (p3 − p1)
// is within its rounding of 0: the segments lie in one plane, so they do not
// cross (solid angle 0) or they touch (no solid angle, and the sign of the
// four-normal form would be that of a rounding error). Never for a non-finite
// coordinate. a_length and b_length are |p2 − p1| and |p4 − p3|, the square
// roots of dot(sub(p2, p1), sub(p2, p1)) and dot(sub(p4, p3), sub(p4, p3)).
//
// Never inlined: the solid angle calls it only for the rare vectors its
// screen lets through, and inlined, its terms shared with the solid angle's
// (the normals' lengths) would be kept live across the arcsines, spilled.
template <class V>
[[gnu::noinline]] simd::mask_of<V> degenerate_lanes(const V3<V>& p1, const V3<V>& p2, const V3<V>& p3, const V3<V>& p4,
                                                     V a_length, V b_length) {
    const V3<V> r13 = sub(p3, p1), r14 = sub(p4, p1), r23 = sub(p3, p2), r24 = sub(p4, p2);
    const V coordinate = lane_max(lane_max(coordinate_max(p1), coordinate_max(p2)),
                                  lane_max(coordinate_max(p3), coordinate_max(p4)));
    const V normal_scale = kEndPointSine2 * (coordinate * coordinate);
    // Normal k is the cross product of factors k and k + 1 (mod 4) of r13,
    // r14, r24, r23.
    const std::array<V3<V>, 4> factor = {r13, r14, r24, r23};
    const std::array<V, 4> factor2 = {dot(r13, r13), dot(r14, r14), dot(r24, r24), dot(r23, r23)};
    std::array<V, 4> normal_length;
    simd::mask_of<V> degenerate{};
    for (std::size_t k = 0; k < 4; ++k) {
        const V3<V> normal = cross(factor[k], factor[(k + 1) % 4]);
        const V length2 = dot(normal, normal);
        normal_length[k] = simd::sqrt(length2);
        // <=, so that factors of length 0 (a shared end point) count too.
        degenerate = degenerate | (length2 <= normal_scale * (factor2[k] + factor2[(k + 1) % 4]));
    }
    const V span = simd::sqrt(lane_max(lane_max(factor2[0], factor2[1]), lane_max(factor2[2], factor2[3])));
    const V orientation = dot(cross(sub(p4, p3), sub(p2, p1)), r13);
    const V length_total = ((normal_length[0] + normal_length[1]) + normal_length[2]) + normal_length[3];
    const V orientation_bound =
        b_length * (a_length * (kOrientationRounding * span)) + (kOrientationShift * coordinate) * length_total;
    degenerate = degenerate | (lane_abs(orientation) <= orientation_bound);
    // A non-finite coordinate leaves the bounds infinite or NaN: such a pair
    // is never taken for degenerate, and its NaN reaches the sums as the
    // four-normal form gives it.
    const V finite = ((finite_zero(p1) + finite_zero(p2)) + finite_zero(p3)) + finite_zero(p4);
    return degenerate & (finite == simd::splat<V>(0.0));
}

// What a row's pairs share for the screen in segment_pair_omega, for p1, p2
// and an extent that bounds them and every point the row reads.
template <class V>
struct RowScreen {
    V span_bound;    // |p2 − p1| · (kOrientationRounding · √reach2)
    V shift_scale;   // kOrientationShift times the extent's largest |coordinate|
    V normal_bound;  // kEndPointSine2 · coordinate² · (reach2 + reach2)
};

// The signed solid angle of segments p1->p2 and p3->p4 (the four-normal form):
// the sum of the arcsines of consecutive unit face normals' dot products, with
// the sign of the triple product; exactly +0 for a degenerate pair
// (degenerate_lanes). Every other pair takes the four-normal form unchanged,
// to the bit. b_length is |p4 − p3|, as degenerate_lanes takes it.
//
// With a screen, every bound of the degeneracy test is at most the same bound
// taken with the extent's largest coordinate for the pair's and its reach2 for
// each squared length of r13, r14, r23, r24 (rounding is monotone), so a
// vector in which no lane comes within those skips the test: its result is the
// same, bit for bit, for the price of a few operations. A NaN bound compares
// false in the test as in the screen.
//
// Always inlined: in the row loop the terms of p1 and p2 alone are then
// computed once per row, where GCC's size limit would leave a call per vector.
template <class V>
[[gnu::always_inline]] inline V segment_pair_omega(const V3<V>& p1, const V3<V>& p2, const V3<V>& p3, const V3<V>& p4,
                                                   V a_length, V b_length, const RowScreen<V>* screen) {
    const V3<V> r13 = sub(p3, p1), r14 = sub(p4, p1), r23 = sub(p3, p2), r24 = sub(p4, p2);
    const std::array<V3<V>, 4> normal = {cross(r13, r14), cross(r14, r24), cross(r24, r23), cross(r23, r13)};
    std::array<V3<V>, 4> unit;
    simd::mask_of<V> maybe{};
    V length_total{};
    for (std::size_t k = 0; k < 4; ++k) {
        const V length2 = dot(normal[k], normal[k]);
        // Divided, not multiplied by a reciprocal: a normal along an axis then
        // becomes exactly ±1 along it, so the faces of a pair lying in a
        // coordinate plane dot to exactly ±1, where the arcsine's slope is
        // infinite: a simple polygon in such a plane has writhe exactly 0.
        const V length = simd::sqrt(length2);
        unit[k] = {normal[k].x / length, normal[k].y / length, normal[k].z / length};
        if (screen != nullptr) {
            maybe = maybe | (length2 <= screen->normal_bound);
            length_total = k == 0 ? length : V(length_total + length);  // ((|N1| + |N2|) + |N3|) + |N4|
        }
    }
    // The screen's part is settled before the arcsines, so that only its mask
    // is kept across them.
    const V orientation = dot(cross(sub(p4, p3), sub(p2, p1)), r13);
    if (screen != nullptr) {
        maybe = maybe | (lane_abs(orientation) <= b_length * screen->span_bound + screen->shift_scale * length_total);
    }
    const V angle = ((arcsine_lanes(clamp_unit(dot(unit[0], unit[1]))) +
                      arcsine_lanes(clamp_unit(dot(unit[1], unit[2])))) +
                     arcsine_lanes(clamp_unit(dot(unit[2], unit[3])))) +
                    arcsine_lanes(clamp_unit(dot(unit[3], unit[0])));
    const V oriented = orientation < simd::splat<V>(0.0) ? V(-angle) : angle;
    if (screen != nullptr && !simd::any_lane(maybe)) {
        return oriented;
    }
    return degenerate_lanes(p1, p2, p3, p4, a_length, b_length) ? simd::splat<V>(0.0) : oriented;
}

// Any four points: no bound on their coordinates is known, so no screen.
template <class V>
[[gnu::always_inline]] inline V segment_pair_omega(const V3<V>& p1, const V3<V>& p2, const V3<V>& p3, const V3<V>& p4) {
    const V3<V> a = sub(p2, p1), b = sub(p4, p3);
    return segment_pair_omega<V>(p1, p2, p3, p4, simd::sqrt(dot(a, a)), simd::sqrt(dot(b, b)), nullptr);
}

template <class V>
inline void store_lanes(V v, double* first, std::size_t count) {
    std::memcpy(first, &v, count * sizeof(double));
}

template <class V>
inline V3<V> load_point_lanes(const PolygonColumns& polygon, std::size_t k) {
    return {simd::load_lanes<V>(&polygon.x[k]), simd::load_lanes<V>(&polygon.y[k]), simd::load_lanes<V>(&polygon.z[k])};
}

// Lanes past `last` in the final vector read the padding and are not stored.
template <class V>
void omega_row(const Vec3& p1, const Vec3& p2, const PolygonColumns& polygon, const CurveExtent& extent,
               std::size_t first, std::size_t last, double* out) {
    constexpr std::size_t lanes = simd::lanes_of<V>;
    static_assert(lanes <= kMaxLanes);
    const V3<V> a = splat_point<V>(p1), b = splat_point<V>(p2);
    const V3<V> along = sub(b, a);
    const V a_length = simd::sqrt(dot(along, along));
    const auto run = [&](const RowScreen<V>* screen) {
        for (std::size_t j = first; j < last; j += lanes) {
            const V omega = segment_pair_omega(a, b, load_point_lanes<V>(polygon, j),
                                               load_point_lanes<V>(polygon, j + 1),
                                               a_length, simd::load_lanes<V>(&polygon.edge_length[j]), screen);
            store_lanes(omega, out + (j - first), std::min(lanes, last - j));
        }
    };
    if (extent.reach2 < std::numeric_limits<double>::infinity()) {
        const double coordinate = extent.coordinate;
        const RowScreen<V> screen{
            a_length * simd::splat<V>(kOrientationRounding * std::sqrt(extent.reach2)),
            simd::splat<V>(kOrientationShift * coordinate),
            simd::splat<V>((kEndPointSine2 * (coordinate * coordinate)) * (extent.reach2 + extent.reach2))};
        run(&screen);
    } else {
        run(nullptr);
    }
}

// The last, partial vector takes its inputs from a zero-filled copy.
template <class V>
void arcsines(const double* x, std::size_t count, double* out) {
    constexpr std::size_t lanes = simd::lanes_of<V>;
    std::size_t k = 0;
    for (; k + lanes <= count; k += lanes) {
        store_lanes(arcsine_lanes(simd::load_lanes<V>(x + k)), out + k, lanes);
    }
    if (k < count) {
        double tail[lanes] = {};
        std::memcpy(tail, x + k, (count - k) * sizeof(double));
        store_lanes(arcsine_lanes(simd::load_lanes<V>(tail)), out + k, count - k);
    }
}

// The table of one level, V its widest vector.
template <class V>
constexpr PolygonalGaussKernels polygonal_gauss_kernels_of() {
    return {&omega_row<V>, &arcsines<V>};
}

}  // namespace ZUV_SIMD_TARGET

}  // namespace zuv::knot::detail
