#include "core/dynamics/polygonal_gauss.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "core/common/constants.hpp"
#include "core/common/simd_dispatch.hpp"
#include "core/dynamics/polygonal_gauss_kernels.hpp"

namespace zuv::knot {

namespace {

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

// What a pair settle_pair decides costs in pairs of the vector form: 1.0e6 to
// 2.5e6 of them a second (with the exact triple product where it takes one)
// against 3.7e7 to 8.4e7. Counted so, a polygon whose pairs nearly all go
// there (nearly parallel strands side by side in an oblique plane, whose
// solid angles need the exact triple product) polls for an interrupt about as
// often as any other: a tenth of a second apart, not several seconds.
constexpr std::uint64_t kSettledPairWork = 64;

// Columns of a row taken at a time, so that a long row of pairs settled in
// scalar code still polls within about a tenth of a second. Each pair's term
// is its own, wherever a piece starts, and the terms are still added in
// (i, j) order.
constexpr std::size_t kRowPiece = std::size_t{1} << 16;

}  // namespace

namespace detail {

namespace {

// Nonoverlapping expansions (Shewchuk, "Adaptive precision floating-point
// arithmetic and fast robust geometric predicates", 1997): the exact value is
// the sum of the terms, which come in increasing magnitude, zeros dropped.
// The triple product of exact differences has at most 192 terms.
struct Expansion {
    std::array<double, 192> term;
    std::size_t size = 0;

    void push(double value) { term[size++] = value; }
};

void two_sum(double a, double b, double& sum, double& error) {
    sum = a + b;
    const double b_virtual = sum - a;
    const double a_virtual = sum - b_virtual;
    error = (a - a_virtual) + (b - b_virtual);
}

// a − b as an expansion of one or two terms.
Expansion exact_difference(double a, double b) {
    const double difference = a - b;
    const double b_virtual = a - difference;
    const double a_virtual = difference + b_virtual;
    const double error = (a - a_virtual) + (b_virtual - b);
    Expansion e;
    if (error != 0.0) {
        e.push(error);
    }
    e.push(difference);
    return e;
}

// h = e + b (h is not e).
void grow(const Expansion& e, double b, Expansion& h) {
    h.size = 0;
    double q = b;
    for (std::size_t i = 0; i < e.size; ++i) {
        double error;
        two_sum(q, e.term[i], q, error);
        if (error != 0.0) {
            h.push(error);
        }
    }
    if (q != 0.0 || h.size == 0) {
        h.push(q);
    }
}

// h = e · b (h is not e).
void scale_expansion(const Expansion& e, double b, Expansion& h) {
    h.size = 0;
    double q, error;
    simd::two_product(e.term[0], b, q, error);
    if (error != 0.0) {
        h.push(error);
    }
    for (std::size_t i = 1; i < e.size; ++i) {
        double product, product_error, sum;
        simd::two_product(e.term[i], b, product, product_error);
        two_sum(q, product_error, sum, error);
        if (error != 0.0) {
            h.push(error);
        }
        // Fast-Two-Sum: q + error is product + sum exactly, since |product| >= |sum|.
        q = product + sum;
        error = sum - (q - product);
        if (error != 0.0) {
            h.push(error);
        }
    }
    if (q != 0.0 || h.size == 0) {
        h.push(q);
    }
}

// e += f, term by term through a second buffer.
void add_to(Expansion& e, const Expansion& f, Expansion& scratch) {
    for (std::size_t i = 0; i < f.size; ++i) {
        grow(e, f.term[i], scratch);
        std::copy_n(scratch.term.begin(), scratch.size, e.term.begin());
        e.size = scratch.size;
    }
}

// h = e · f (h is neither).
void multiply(const Expansion& e, const Expansion& f, Expansion& h) {
    Expansion partial, scratch;
    scale_expansion(e, f.term[0], h);
    for (std::size_t i = 1; i < f.size; ++i) {
        scale_expansion(e, f.term[i], partial);
        add_to(h, partial, scratch);
    }
}

// The squared distance of p from the segment s0->s1.
double squared_distance_to_segment(const V3<double>& p, const V3<double>& s0, const V3<double>& s1) {
    const V3<double> edge = sub(s1, s0), offset = sub(p, s0);
    const double edge2 = dot(edge, edge);
    const double t = edge2 > 0.0 ? std::clamp(dot(offset, edge) / edge2, 0.0, 1.0) : 0.0;
    const V3<double> apart = sub(offset, scale(edge, t));
    return dot(apart, apart);
}

}  // namespace

PolygonColumns::PolygonColumns(const Polyline& curve) {
    const std::size_t n = curve.size();
    if (n == 0) {
        return;  // no segments: no row reads anything
    }
    for (auto* column : {&x, &y, &z, &coordinate_max}) {
        column->resize(n + kMaxLanes);
    }
    for (std::size_t k = 0; k < n + kMaxLanes; ++k) {
        const Vec3& p = curve[k % n];
        x[k] = p[0];
        y[k] = p[1];
        z[k] = p[2];
        coordinate_max[k] = coordinate_bound(p, curve[(k + 1) % n]);
    }
}

double coordinate_bound(const Vec3& p, const Vec3& q) {
    double largest = 0.0;
    for (const Vec3* point : {&p, &q}) {
        for (const double c : *point) {
            if (!std::isfinite(c)) {
                return std::numeric_limits<double>::infinity();
            }
            largest = std::max(largest, std::fabs(c));
        }
    }
    return largest;
}

double exact_triple_product(const Vec3& p1, const Vec3& p2, const Vec3& p3, const Vec3& p4) {
    // a · (r13 × r14) with a = p2 − p1, r13 = p3 − p1, r14 = p4 − p1: the same
    // determinant as (b × a) · r13, on differences that are exact.
    std::array<Expansion, 3> a, r13, r14;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        a[axis] = exact_difference(p2[axis], p1[axis]);
        r13[axis] = exact_difference(p3[axis], p1[axis]);
        r14[axis] = exact_difference(p4[axis], p1[axis]);
    }
    Expansion total, minor, subtrahend, term, scratch;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const std::size_t next = (axis + 1) % 3, after = (axis + 2) % 3;
        multiply(r13[next], r14[after], minor);
        multiply(r13[after], r14[next], subtrahend);
        for (std::size_t i = 0; i < subtrahend.size; ++i) {
            subtrahend.term[i] = -subtrahend.term[i];
        }
        add_to(minor, subtrahend, scratch);
        multiply(minor, a[axis], term);
        if (axis == 0) {
            total = term;
        } else {
            add_to(total, term, scratch);
        }
    }
    // Smallest terms first: the sum is the expansion's value to about an ulp,
    // and has its sign (the largest term dominates the rest).
    double value = 0.0;
    for (std::size_t i = 0; i < total.size; ++i) {
        value += total.term[i];
    }
    return value;
}

double settle_pair(const Vec3& p1, const Vec3& p2, const Vec3& p3, const Vec3& p4, double m) {
    if (!(m < std::numeric_limits<double>::infinity())) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const PairGeometry<double> g = pair_geometry(splat_point<double>(p1), splat_point<double>(p2),
                                                 splat_point<double>(p3), splat_point<double>(p4), m);
    if (g.end_point) {
        return 0.0;
    }
    const auto as_vec3 = [](const V3<double>& p) { return Vec3{p.x, p.y, p.z}; };
    const double orientation = orientation_trusted(g)
                                   ? g.orientation
                                   : exact_triple_product(as_vec3(g.q1), as_vec3(g.q2), as_vec3(g.q3), as_vec3(g.q4));
    const double contact = kContactFraction * g.scaled_max;
    const double reach2 = (kEndPointReach * contact) * (kEndPointReach * contact);
    if (squared_distance_to_segment(g.q1, g.q3, g.q4) <= reach2 ||
        squared_distance_to_segment(g.q2, g.q3, g.q4) <= reach2 ||
        squared_distance_to_segment(g.q3, g.q1, g.q2) <= reach2 ||
        squared_distance_to_segment(g.q4, g.q1, g.q2) <= reach2) {
        return 0.0;
    }
    const Crossing<double> c = crossing(g, turns(g));
    if (c.inside_and_wide && orientation * orientation <= c.lines_within2) {
        return 0.0;
    }
    return solid_angle<true>(g, orientation, true);
}

constinit const PolygonalGaussKernels kPolygonalGaussSse2 = polygonal_gauss_kernels_of<simd::f64x2>();

const PolygonalGaussKernels& polygonal_gauss_kernels(simd::Level level) {
    return simd::for_level(level, kPolygonalGaussSse2, kPolygonalGaussAvx2, kPolygonalGaussAvx512);
}

// Every scalar form is the baseline unit's.
double arctangent2(double y, double x) { return arctangent_lanes(y, x); }

void arctangents2(std::span<const double> y, std::span<const double> x, std::span<double> out) {
    if (x.size() != y.size() || out.size() != y.size()) {
        throw std::invalid_argument("arctangents2: y, x and out must have one size");
    }
    polygonal_gauss_kernels(simd::active_level()).arctangents(y.data(), x.data(), y.size(), out.data());
}

}  // namespace detail

double PolygonalGaussInvariants::segment_pair_omega(const Vec3& p1, const Vec3& p2, const Vec3& p3, const Vec3& p4) {
    using detail::splat_point;
    const double m = std::max(detail::coordinate_bound(p1, p2), detail::coordinate_bound(p3, p4));
    bool open = false;
    const double value = detail::pair_lanes(splat_point<double>(p1), splat_point<double>(p2),
                                            splat_point<double>(p3), splat_point<double>(p4), m, open);
    return open ? detail::settle_pair(p1, p2, p3, p4, m) : value;
}

PolygonalGaussResult PolygonalGaussInvariants::evaluate(const Polyline& curve_a, const Polyline& curve_b,
                                                        bool same_curve, const InterruptPoll& poll) {
    PolygonalGaussResult result;
    const std::size_t m = curve_a.size();
    const std::size_t n = same_curve ? m : curve_b.size();
    if (m < 3 || curve_b.size() < 3) {
        return result;
    }
    const detail::PolygonColumns columns(same_curve ? curve_a : curve_b);
    const detail::PolygonalGaussKernels& kernels = detail::polygonal_gauss_kernels(simd::active_level());
    std::vector<double> contributions(std::min(n, kRowPiece));
    InterruptGate gate(poll);
    // Pair terms are computed a row (or a piece of one) at a time, then added
    // in (i, j) order.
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
        for (std::size_t begin = first; begin < last; begin += kRowPiece) {
            const std::size_t end = std::min(last, begin + kRowPiece);
            const std::size_t settled =
                kernels.row(curve_a[i], curve_a[(i + 1) % m], columns, begin, end, contributions.data());
            for (std::size_t k = 0; k < end - begin; ++k) {
                signed_sum += contributions[k];
                absolute_sum += std::fabs(contributions[k]);
            }
            gate.spend((end - begin) + kSettledPairWork * settled);
        }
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
