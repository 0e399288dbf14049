// The Gauss double integral of closed polygons in closed form: the writhe of
// one polygon and the linking number of two. Each pair of straight segments
// contributes the signed solid angle of the directions in which the two
// appear to cross (that of the parallelogram of their differences, from its
// exterior angles or, for a far pair, its two triangles), so there is no
// quadrature error and the linking number of two disjoint closed polygons is
// an integer up to rounding. The absolute sum (for one polygon, the average
// crossing number) comes alongside.
#pragma once

#include <cstdint>
#include <span>

#include "core/common/interrupt.hpp"
#include "core/common/vec3.hpp"

namespace zuv::knot {

struct PolygonalGaussResult {
    double signed_integral = 0.0;    // writhe, or linking number
    double absolute_integral = 0.0;  // the sum over |pair contributions|
    // signed_integral rounded half away from zero; saturated to the 32-bit
    // range, and 0 when the integral is NaN.
    std::int32_t linking_integer_audit = 0;
};

class PolygonalGaussInvariants {
public:
    PolygonalGaussInvariants() = delete;

    // Signed solid angle of segments p1->p2 and p3->p4 (4π for one full
    // linking turn), with the sign of their points' orientation however thin
    // or nearly parallel the pair; exactly 0 for a degenerate pair, judged
    // against the rounding the four points' coordinates carry (2^-47 of the
    // largest |coordinate|): an end point on the other segment's line (shared
    // end points, collinear pieces), or the segments touching or crossing
    // (polygonal_gauss_kernels.hpp gives the rules). The same bits at every
    // power-of-two scale of the points, NaN for a coordinate that is not
    // finite.
    static double segment_pair_omega(const Vec3& p1, const Vec3& p2, const Vec3& p3, const Vec3& p4);

    // Polygons closed (segment i joins point i to point (i+1) mod m). Same
    // curve: every non-adjacent pair once, summed in (i, j) order and divided
    // by 2π. Two curves: every segment of a against every segment of b, divided
    // by 4π. Fewer than 3 points in either curve give zeros.
    static PolygonalGaussResult evaluate(const Polyline& curve_a, const Polyline& curve_b, bool same_curve,
                                         const InterruptPoll& poll = {});
    static PolygonalGaussResult writhe(const Polyline& curve, const InterruptPoll& poll = {});
    static PolygonalGaussResult linking(const Polyline& curve_a, const Polyline& curve_b,
                                        const InterruptPoll& poll = {});
};

namespace detail {

// The two-argument arctangent used by the solid angle, the same function in
// the scalar and the vectorised paths so both give the same bits on every
// platform: within 2.5 ulps of the arctangent (2 of the C library's atan2)
// for finite arguments, NaN for NaN.
double arctangent2(double y, double x);

// arctangent2 of every pair of elements of y and x into out (all of one size,
// else std::invalid_argument), by the vector kernels of the active
// instruction-set level: the same bits as arctangent2, element by element.
void arctangents2(std::span<const double> y, std::span<const double> x, std::span<double> out);

// The triple product (p4 − p3) × (p2 − p1) · (p3 − p1) of the points as given,
// evaluated exactly and then rounded (within 2 ulps; its sign exact), for
// coordinates whose products neither overflow nor fall below 2^-1022 (the
// solid angle calls it on points scaled into [-2, 2]).
double exact_triple_product(const Vec3& p1, const Vec3& p2, const Vec3& p3, const Vec3& p4);

}  // namespace detail

}  // namespace zuv::knot
