#include "core/dynamics/polygonal_gauss.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/common/constants.hpp"
#include "core/common/simd.hpp"

namespace zuv::knot {

namespace {

using simd::f64x2;
using simd::i64x2;

// The formulas below are written once, as templates over these two sets of
// lane operations, so a scalar call and a vector lane run the same IEEE
// operations in the same order and give the same bits.
struct ScalarLanes {
    using T = double;
    using Mask = bool;
    static T broadcast(double v) { return v; }
    static T select(Mask m, T a, T b) { return m ? a : b; }
    static Mask either(Mask a, Mask b) { return a || b; }
    static T sqrt(T x) { return std::sqrt(x); }
    static T abs(T x) { return std::fabs(x); }
    static T copysign(T magnitude, T sign) { return std::copysign(magnitude, sign); }
};

struct VectorLanes {
    using T = f64x2;
    using Mask = i64x2;
    static constexpr std::int64_t kSignBit = std::numeric_limits<std::int64_t>::min();
    static T broadcast(double v) { return simd::broadcast(v); }
    static T select(Mask m, T a, T b) { return m ? a : b; }
    static Mask either(Mask a, Mask b) { return a | b; }
    static T sqrt(T x) { return simd::sqrt(x); }
    static T abs(T x) { return reinterpret_cast<T>(reinterpret_cast<i64x2>(x) & ~kSignBit); }
    static T copysign(T magnitude, T sign) {
        return reinterpret_cast<T>((reinterpret_cast<i64x2>(magnitude) & ~kSignBit) |
                                   (reinterpret_cast<i64x2>(sign) & kSignBit));
    }
};

// (asin √t − √t)/(t √t) on t in [0, 1/4] as a polynomial in t, lowest degree
// first: a degree-13 Chebyshev fit (mpmath.chebyfit at 40 digits, maximum
// error 1e-18 before rounding the coefficients to doubles).
constexpr std::array<double, 14> kArcsineSeries = {
    0.16666666666666666,  0.07500000000000118,  0.044642857142551895, 0.03038194447553234,
    0.02237215744350722,  0.017352816540325496, 0.01396378001220357,  0.011566459612121669,
    0.009621842970100282, 0.009319560794767446, 0.0030448799094556773, 0.019554513336123378,
    -0.01924167174674304, 0.02961201126495512,
};
// π/2 as the nearest double and the remainder.
constexpr double kHalfPiHigh = 1.5707963267948966;
constexpr double kHalfPiLow = 6.123233995736766e-17;

// asin x = s + s·t·P(t) with s = |x|, t = x² for |x| <= 1/2; beyond,
// asin x = π/2 − 2 asin s with s = √((1 − |x|)/2) <= 1/2. The sign is x's, so
// asin(−0) = −0; NaN passes through.
template <class L>
typename L::T arcsine(typename L::T x) {
    using T = typename L::T;
    const T a = L::abs(x);
    const auto small = a <= L::broadcast(0.5);
    const T t = L::select(small, a * a, (1.0 - a) * 0.5);
    // Estrin's scheme: four levels of dependent operations instead of the
    // thirteen of Horner's, so the four arcsines of a pair overlap well.
    const auto& c = kArcsineSeries;
    const T t2 = t * t;
    const T t4 = t2 * t2;
    const T t8 = t4 * t4;
    const T q0 = c[0] + c[1] * t, q1 = c[2] + c[3] * t, q2 = c[4] + c[5] * t, q3 = c[6] + c[7] * t;
    const T q4 = c[8] + c[9] * t, q5 = c[10] + c[11] * t, q6 = c[12] + c[13] * t;
    const T r0 = q0 + q1 * t2, r1 = q2 + q3 * t2, r2 = q4 + q5 * t2;
    const T p = (r0 + r1 * t4) + (r2 + q6 * t4) * t8;
    const T s = L::select(small, a, L::sqrt(t));
    const T core = s + s * (t * p);
    const T wide = kHalfPiHigh - (2.0 * core - kHalfPiLow);
    return L::copysign(L::select(small, core, wide), x);
}

// Clamped to [−1, 1]; NaN passes through.
template <class L>
typename L::T clamp_unit(typename L::T x) {
    return L::select(x < L::broadcast(-1.0), L::broadcast(-1.0), L::select(x > L::broadcast(1.0), L::broadcast(1.0), x));
}

template <class T>
struct V3 {
    T x, y, z;
};

template <class T>
V3<T> sub(const V3<T>& a, const V3<T>& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

template <class T>
V3<T> cross(const V3<T>& a, const V3<T>& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

template <class T>
T dot(const V3<T>& a, const V3<T>& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The four-normal solid angle of segments p1->p2 and p3->p4.
template <class L>
typename L::T omega(const V3<typename L::T>& p1, const V3<typename L::T>& p2, const V3<typename L::T>& p3,
                    const V3<typename L::T>& p4) {
    using T = typename L::T;
    const V3<T> r13 = sub(p3, p1), r14 = sub(p4, p1), r23 = sub(p3, p2), r24 = sub(p4, p2);
    const std::array<V3<T>, 4> normal = {cross(r13, r14), cross(r14, r24), cross(r24, r23), cross(r23, r13)};
    std::array<V3<T>, 4> unit;
    auto degenerate = L::broadcast(0.0) != L::broadcast(0.0);
    for (std::size_t k = 0; k < 4; ++k) {
        const T length2 = dot(normal[k], normal[k]);
        degenerate = L::either(degenerate, length2 < L::broadcast(1e-60));
        const T inverse = 1.0 / L::sqrt(length2);
        unit[k] = {normal[k].x * inverse, normal[k].y * inverse, normal[k].z * inverse};
    }
    const T angle = ((arcsine<L>(clamp_unit<L>(dot(unit[0], unit[1]))) +
                      arcsine<L>(clamp_unit<L>(dot(unit[1], unit[2])))) +
                     arcsine<L>(clamp_unit<L>(dot(unit[2], unit[3])))) +
                    arcsine<L>(clamp_unit<L>(dot(unit[3], unit[0])));
    const T orientation = dot(cross(sub(p4, p3), sub(p2, p1)), r13);
    const T oriented = L::select(orientation < L::broadcast(0.0), -angle, angle);
    return L::select(degenerate, L::broadcast(0.0), oriented);
}

V3<double> scalar_point(const Vec3& p) { return {p[0], p[1], p[2]}; }

V3<f64x2> broadcast_point(const Vec3& p) {
    return {simd::broadcast(p[0]), simd::broadcast(p[1]), simd::broadcast(p[2])};
}

// The contributions of segment p1->p2 with segments j .. j+count-1 of
// `curve` (count <= 2 per call), closing segment included, written to out[j..].
class SegmentRow {
public:
    explicit SegmentRow(const Polyline& curve) {
        const std::size_t n = curve.size();
        for (auto* column : {&x_, &y_, &z_}) {
            column->resize(n + 2);
        }
        // Points 0 .. n-1, then 0 and 1 again, so lanes j and j+1 of
        // segment j (points j, j+1) load without a modulo.
        for (std::size_t k = 0; k < n + 2; ++k) {
            const Vec3& p = curve[k % n];
            x_[k] = p[0];
            y_[k] = p[1];
            z_[k] = p[2];
        }
    }

    void omegas(const Vec3& p1, const Vec3& p2, std::size_t first, std::size_t last, std::vector<double>& out) const {
        const V3<f64x2> a = broadcast_point(p1), b = broadcast_point(p2);
        std::size_t j = first;
        for (; j + 2 <= last; j += 2) {
            const f64x2 w = omega<VectorLanes>(a, b, lanes(j), lanes(j + 1));
            out[j] = w[0];
            out[j + 1] = w[1];
        }
        if (j < last) {
            out[j] = omega<ScalarLanes>(scalar_point(p1), scalar_point(p2), point(j), point(j + 1));
        }
    }

private:
    V3<f64x2> lanes(std::size_t k) const {
        return {f64x2{x_[k], x_[k + 1]}, f64x2{y_[k], y_[k + 1]}, f64x2{z_[k], z_[k + 1]}};
    }
    V3<double> point(std::size_t k) const { return {x_[k], y_[k], z_[k]}; }

    std::vector<double> x_, y_, z_;
};

std::int32_t nearest_int32(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    const double rounded = std::round(value);  // halves away from zero
    if (rounded >= 2147483647.0) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (rounded <= -2147483648.0) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(rounded);
}

}  // namespace

double detail::arcsine(double x) { return knot::arcsine<ScalarLanes>(x); }

double PolygonalGaussInvariants::segment_pair_omega(const Vec3& p1, const Vec3& p2, const Vec3& p3, const Vec3& p4) {
    return omega<ScalarLanes>(scalar_point(p1), scalar_point(p2), scalar_point(p3), scalar_point(p4));
}

PolygonalGaussResult PolygonalGaussInvariants::evaluate(const Polyline& curve_a, const Polyline& curve_b,
                                                        bool same_curve, const InterruptPoll& poll) {
    PolygonalGaussResult result;
    const std::size_t m = curve_a.size();
    const std::size_t n = same_curve ? m : curve_b.size();
    if (m < 3 || curve_b.size() < 3) {
        return result;
    }
    const Polyline& other = same_curve ? curve_a : curve_b;
    const SegmentRow row(other);
    std::vector<double> contributions(n);
    InterruptGate gate(poll);
    // Pair terms are computed a row at a time, then added in (i, j) order.
    double signed_sum = 0.0;
    double absolute_sum = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
        std::size_t first = 0, last = n;
        if (same_curve) {
            first = i + 2;
            last = i == 0 ? m - 1 : m;  // (0, m-1) are neighbours through the closing segment
        }
        if (first >= last) {
            continue;
        }
        row.omegas(curve_a[i], curve_a[(i + 1) % m], first, last, contributions);
        for (std::size_t j = first; j < last; ++j) {
            signed_sum += contributions[j];
            absolute_sum += std::fabs(contributions[j]);
        }
        gate.spend(last - first);
    }
    const double divisor = same_curve ? kTwoPi : kFourPi;
    result.signed_integral = signed_sum / divisor;
    result.absolute_integral = absolute_sum / divisor;
    result.linking_integer_audit = nearest_int32(result.signed_integral);
    return result;
}

PolygonalGaussResult PolygonalGaussInvariants::writhe(const Polyline& curve, const InterruptPoll& poll) {
    return evaluate(curve, curve, true, poll);
}

PolygonalGaussResult PolygonalGaussInvariants::linking(const Polyline& curve_a, const Polyline& curve_b,
                                                       const InterruptPoll& poll) {
    return evaluate(curve_a, curve_b, false, poll);
}

}  // namespace zuv::knot
