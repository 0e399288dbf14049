// Small numerical helpers shared by the tube units: distances, clamps, cyclic
// indices, cumulative lengths, flat-vector arithmetic (3N doubles x0, y0, z0,
// x1, ..., one 3-block per vertex), tightener step helpers and a
// ridge-regularised dense solve.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/common/constants.hpp"
#include "core/common/exact_frame.hpp"
#include "core/common/interrupt.hpp"
#include "core/common/scaled_double.hpp"
#include "core/common/vec3.hpp"

namespace zuv::tube::detail {

inline constexpr double pi_d = zuv::kPi;
// Degeneracy threshold of the tube units: edge lengths, squared segment
// lengths, angles, norms and Gram diagonals at or below it count as zero.
inline constexpr double eps_d = 1e-14;

// The tube names of the shared helpers: the same functions, not copies.
inline constexpr auto& add = zuv::v_add;
inline constexpr auto& sub = zuv::v_sub;
inline constexpr auto& mul = zuv::v_mul;

inline double norm2(const Vec3& a) { return a[0] * a[0] + a[1] * a[1] + a[2] * a[2]; }

inline double dist(const Vec3& a, const Vec3& b) { return v_norm(v_sub(a, b)); }

// The scale a corner's or a segment pair's degeneracy tests are relative to:
// the power of two of the largest coordinate of its two edge vectors. The
// tests then read the same at every scale (a polygon scaled by a power of two
// makes the same decisions) and stay put for the corner or pair alone, as in
// a copy of its few points.
// A non-finite coordinate has no scale: its tests stay absolute (scale 1),
// as they always were for such input.
// Inline, as every corner and edge pair takes it; the largest magnitude is
// folded left to right, as std::max over the six would (a NaN first stays,
// a NaN later is passed over), in the maxsd each step compiles to.
inline double local_scale(const Vec3& u, const Vec3& v) {
    double largest = std::abs(u[0]);
    largest = std::max(largest, std::abs(u[1]));
    largest = std::max(largest, std::abs(u[2]));
    largest = std::max(largest, std::abs(v[0]));
    largest = std::max(largest, std::abs(v[1]));
    largest = std::max(largest, std::abs(v[2]));
    const double scale = binade_of(largest);
    return std::isfinite(scale) ? scale : 1.0;
}

// An edge's own part of `local_scale`: the power of two of its largest
// coordinate magnitude (NaN for a non-finite coordinate, 0 for a zero edge).
// For finite edges `local_scale` is the larger of the two edges' parts.
inline double edge_scale(const Vec3& edge) {
    return binade_of(std::max(std::max(std::abs(edge[0]), std::abs(edge[1])), std::abs(edge[2])));
}

// Whether one of two edges' scales (`edge_scale`) lies below 1/8 of the
// other's, a zero edge's included; false when either is NaN. Short of that,
// a.e of the two edges, which the degeneracy tests of a segment pair read in
// units of the larger scale L, is at least 2^-6 L^4: the units are the
// products' own. The scales of lengths within a factor 1.7 of each other (an
// equilateral polygon's edges) are at most a factor 2 apart.
inline bool very_unequal(double scale_u, double scale_v) {
    return scale_u * 8.0 < scale_v || scale_v * 8.0 < scale_u;
}

// Written as max(min(x, hi), lo) so a NaN passes through unchanged.
double clamp(double x, double lo, double hi);
double clamp01(double x);

// i mod n for n > 0, without the division for an i already below n (every
// index a record of the analysis holds).
inline std::size_t index_mod(std::size_t i, std::size_t n) { return i < n ? i : i % n; }

// i mod n made non-negative (wrap_index(-1, n) = n - 1); 0 when n is 0.
std::size_t wrap_index(std::int64_t i, std::size_t n);

// Index distance of edges i and j around a closed polygon of n edges.
std::size_t cyclic_edge_distance(std::size_t i, std::size_t j, std::size_t n);

// N + 1 values: c[0] = 0, c[k] = arclength up to vertex k, c[N] = total
// length including the closing edge; all zero when N <= 1.
std::vector<double> cumulative_lengths(const Polyline& points);

// Adds v to the 3-block of vertex i when that block lies inside `flat`.
void add_to_flat(std::vector<double>& flat, std::size_t i, const Vec3& v);
double flat_norm(const std::vector<double>& flat);

// The root of the sum of the squares of the values `each` passes to its
// argument, in its order: the root of the plain sum where that sum is a
// normal double (or NaN), the sum formed again in ScaledDouble where it is
// not. A sum past the double range was inf (a residual of size 1e160) and one
// below it lost the squares of values under about 2^-537 (0 for a residual of
// size 1e-170); ordinary sums keep the plain bits and their single pass.
template <class Each>
double root_sum_of_squares_past_range(Each&& each) {
    double plain = 0.0;
    each([&plain](double x) { plain += x * x; });
    if (std::isnormal(plain) || std::isnan(plain)) {
        return std::sqrt(plain);
    }
    ScaledDouble scaled = 0.0;
    each([&scaled](double x) { scaled = scaled + ScaledDouble(x) * x; });
    return sqrt(scaled).value();
}

// `flat_norm` with its sum taken past the double range where it leaves it.
double flat_norm_past_range(const std::vector<double>& flat);
// Sum over the shorter of the two lengths.
double flat_dot(const std::vector<double>& x, const std::vector<double>& y);

// Gauss-Jordan elimination with partial pivoting on copies of M and b, after
// adding max(ridge, 0) to the diagonal. Returns false (x all zeros) for a
// system that is not n x n or has a pivot of magnitude <= 1e-18. Callers that
// solve many systems keep a DenseSystem (dense_solve.hpp) instead. `poll` is
// called during the elimination (a system of thousands of rows takes
// minutes); it stops the solve by throwing.
bool solve_dense_linear_system(std::vector<std::vector<double>> M, std::vector<double> b,
                               std::vector<double>& x, double ridge, const InterruptPoll& poll = {});

// Throws std::invalid_argument "points must have finite coordinates." for a
// NaN or infinite coordinate: every distance through it is NaN, and NaN fails
// every comparison the measures make, so the point would drop out unseen.
void require_finite_points(const Polyline& points);

// Mean of the points; (0, 0, 0) for none.
Vec3 centroid_of(const Polyline& points);
// Copy of the polygon with P_i + alpha * (d_3i, d_3i+1, d_3i+2) for every
// vertex that has a complete 3-block in d.
Polyline apply_flat_step(const Polyline& points, const std::vector<double>& d, double alpha);
// Largest norm of a complete 3-block, taken past the range of the squares (a
// correction step of a polygon of size 2^600 is no overflow); 0 when there is
// none.
double max_vertex_step_norm(const std::vector<double>& flat);
// Scaled so the largest vertex step has norm 1; unchanged when that norm is
// <= 1e-14 or there is no complete block.
std::vector<double> normalized_direction_by_vertex_step(std::vector<double> flat);

}  // namespace zuv::tube::detail
