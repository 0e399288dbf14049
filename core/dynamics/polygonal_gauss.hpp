// The Gauss double integral of closed polygons in closed form: the writhe of
// one polygon and the linking number of two. Each pair of straight segments
// contributes the signed solid angle of the directions in which the two
// appear to cross (the four-normal form of Klenin and Langowski), so there is
// no quadrature error and the linking number of two disjoint closed polygons
// is an integer up to rounding. The absolute sum (for one polygon, the average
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
    // linking turn); exactly 0 for a degenerate pair, judged against the
    // rounding the four points' coordinates carry (about 2^-40 of the largest
    // |coordinate|), not on an absolute scale: an end point on the other
    // segment's line (shared end points, collinear pieces) or both segments in
    // one plane (parallel, touching or crossing), each to within that
    // rounding (polygonal_gauss_kernels.hpp gives the bounds).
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

// The arcsine used by the solid angle, the same function in the scalar and the
// vectorised paths so both give the same bits on every platform: within about
// 2 ulps of asin for every x in [-1, 1], NaN for NaN.
double arcsine(double x);

// arcsine of every element of x into out (of x's size, else
// std::invalid_argument), by the vector kernels of the active instruction-set
// level: the same bits as arcsine, element by element.
void arcsines(std::span<const double> x, std::span<double> out);

}  // namespace detail

}  // namespace zuv::knot
