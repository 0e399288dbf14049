// The smooth closed curve through a closed polyline on which smooth tubes are
// measured: a C2 periodic cubic spline parameterised by cumulative chord
// length, immutable once built.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "core/common/interrupt.hpp"
#include "core/common/vec3.hpp"

namespace zuv::geometry {

struct SplinePoint {
    Vec3 position{0.0, 0.0, 0.0};
    Vec3 first_derivative{0.0, 0.0, 0.0};   // d/dt along the chord parameter, not normalised
    Vec3 second_derivative{0.0, 0.0, 0.0};  // d2/dt2 along the chord parameter
    double parameter = 0.0;                 // t wrapped into [0, period)
};

struct ArclengthResult {
    double length = 0.0;
    double error = 0.0;               // sum of the summed pieces' error estimates
    std::size_t interval_count = 0;   // pieces summed
    bool converged = false;           // tolerance met and no cap hit
};

class PeriodicCubicSpline3D {
public:
    // Reads `points` as closed. Throws std::invalid_argument for fewer than 4
    // points and std::runtime_error when a coordinate's system is singular.
    explicit PeriodicCubicSpline3D(const Polyline& points);
    // The same with every chord floored at `min_chord` (> 0) instead of
    // kMinChord: for points read in another unit, the floor carried into it.
    PeriodicCubicSpline3D(const Polyline& points, double min_chord);

    // Chords are floored so coincident neighbours give a tiny interval
    // instead of a division by zero.
    static constexpr double kMinChord = 1e-12;

    // Any real t; t and t + period give the same point.
    SplinePoint eval(double t) const;

    // Arc length over one period by adaptive Gauss–Kronrod quadrature of the
    // speed, started on the n knot intervals. A tolerance that is not > 0
    // (NaN included) is taken as 1e-10. `poll` is called between pieces.
    ArclengthResult integrated_arclength(double abs_tol, double rel_tol, const InterruptPoll& poll = {}) const;

    // t reduced into [0, period); 0 when period is not > 0.
    static double wrap01(double t, double period);

    // Solves the cyclic tridiagonal system with sub-diagonal a (a[0] unused),
    // diagonal b, super-diagonal c (c[n-1] unused) and `corner` at (0, n-1)
    // and (n-1, 0), for n = rhs.size(): Thomas elimination with a
    // Sherman–Morrison correction for the corners. `out` is resized to n.
    // Returns false when n < 2, when a, b or c is shorter than n, or when a
    // pivot is below 1e-30 in magnitude.
    static bool cyclic_solve(std::span<const double> a, std::span<const double> b, std::span<const double> c,
                             double corner, std::span<const double> rhs, std::vector<double>& out);

    std::size_t count = 0;
    double period = 0.0;              // knots[count]
    Polyline points;
    std::vector<double> knots;        // count + 1 cumulative chord parameters, knots[0] = 0
    std::vector<double> h;            // h[i] = max(min_chord, |P[i+1] - P[i]|), the last one closing
    std::array<std::vector<double>, 3> M;  // second derivatives of x, y, z at the knots
};

}  // namespace zuv::geometry
