// Biot–Savart kernels: the velocity a closed vortex polyline induces at given
// points, the velocity a sampled filament induces at one point, the periodic
// finite-difference rotation of a grid field, interior extraction, helicity
// invariants of grid fields, and a cutoff-energy scan.
//
// Grid fields of dimensions (nx, ny, nz) are flat sequences with grid index
// (i, j, k) at (i*ny + j)*nz + k, the first index slowest.
//
// Every per-point sum runs over its sources in the order given below, so the
// results are fixed to the bit; the fast paths process several targets (for a
// single target, several sources) at once, at the instruction-set level chosen
// for the process (biot_savart_kernels.hpp), and never reorder a sum.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <tuple>
#include <vector>

#include "core/common/interrupt.hpp"
#include "core/common/vec3.hpp"

namespace zuv {

class BiotSavart {
public:
    BiotSavart() = delete;

    // Velocity of the closed polyline `curve` (segment i from point i to i+1,
    // the last back to point 0) at every grid point:
    //   circulation/4π · Σ_i (dl_i × R) / ((|R|²)^1.5 + 1e-12),  R = q − midpoint_i.
    // `poll` runs between blocks of grid points, counted in segment–point pairs.
    static std::vector<Vec3> computeVelocity(const Polyline& curve, const std::vector<Vec3>& grid_points,
                                             double circulation, const InterruptPoll& poll = {});
    static std::vector<Vec3> computeVelocity(const Polyline& curve, const std::vector<Vec3>& grid_points);

    // Periodic central differences, each divided by 2·spacing before the
    // subtraction; the sign is the negative of the usual curl for indices along
    // x, y, z. Non-positive dims give all zeros. Throws std::invalid_argument
    // when `velocity` holds fewer than nx*ny*nz entries.
    static std::vector<Vec3> computeVorticity(const std::vector<Vec3>& velocity, const std::array<int, 3>& dims,
                                              double spacing);

    // The points at least `margin` cells away from every face, in grid order;
    // empty when 2*margin reaches a dimension. Throws std::invalid_argument for
    // a negative margin or a field shorter than nx*ny*nz.
    static std::vector<Vec3> extractInterior(const std::vector<Vec3>& field, const std::array<int, 3>& dims,
                                             int margin);

    // (H_charge, H_mass, a_mu) = (Σ v·w, Σ |w|²·weight, (H_charge/H_mass − 1)/2).
    // Throws std::invalid_argument when `vorticity` is shorter than `velocity`
    // or `weights` shorter than `vorticity`.
    static std::tuple<double, double, double> computeInvariants(const std::vector<Vec3>& velocity,
                                                                const std::vector<Vec3>& vorticity,
                                                                const std::vector<double>& weights);

    // Velocity at `r` of a filament given as samples with line elements
    // `tangent_vectors` (used as supplied); samples within 1e-6 of `r` (or at a
    // NaN distance) are skipped. Throws std::invalid_argument when there are
    // fewer tangent vectors than points.
    static Vec3 velocity(const Vec3& r, const Polyline& filament_points, const std::vector<Vec3>& tangent_vectors,
                         double circulation);
};

// Biot–Savart line-element energy for m cutoffs in one pass:
//   E(a_k) = 1/8π Σ_{i≠j, |x_i−x_j| > a_k} ds_i ds_j (t_i·t_j) / |x_i−x_j|.
// `points` and `tangents` hold 3n doubles, `ds_arr` n, `a_values` m in
// non-decreasing order; an unordered list or a NaN cutoff throws
// std::invalid_argument. A pair counts where |x_i−x_j| is above 0, taken past
// the range of its square. `poll` runs between rows of pairs.
std::vector<double> bs_cutoff_energy_scan(const double* points, const double* tangents, const double* ds_arr,
                                          std::size_t n, const double* a_values, std::size_t m,
                                          const InterruptPoll& poll = {});

namespace detail {

// x^1.5 rounded once to the nearest double (ties to even) for every x whose
// result is a normal number, NaN for NaN or negative x. The value rounded lies
// within about 2^-103 (relative) of x^1.5, so the result is the correctly
// rounded one unless x^1.5 falls that close to, but not on, a midpoint between
// two doubles: roughly one argument in 2^50, none among the millions the tests
// check. The C library's pow is off by one unit in the last place for about 1
// in 1200 arguments and differs between libraries; this form is the same
// everywhere.
double three_halves_power(double x);

// BiotSavart::velocity on point and tangent sequences held anywhere (such as
// a NumPy array used in place). Same precondition and error.
Vec3 point_velocity(const Vec3& r, std::span<const Vec3> filament_points, std::span<const Vec3> tangent_vectors,
                    double circulation);

// BiotSavart::velocity at every target, bit for bit, several targets at a time.
// Same precondition and error as BiotSavart::velocity. `poll` runs between
// blocks of targets.
std::vector<Vec3> point_velocities(const std::vector<Vec3>& targets, const Polyline& filament_points,
                                   const std::vector<Vec3>& tangent_vectors, double circulation,
                                   const InterruptPoll& poll = {});

}  // namespace detail

}  // namespace zuv
