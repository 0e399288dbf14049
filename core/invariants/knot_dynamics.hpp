// Curve topology of polylines: writhe, Gauss linking number, twist, close
// approaches, six-column Fourier series with tangents, the Gauss-integral
// writhe of a sampled smooth curve, a crossing-number estimate, planar-diagram
// codes, and helicity from Biot–Savart velocity grids.
//
// Operations differ in how they read a polyline: the Gauss sums over segments
// (`compute_writhe`, `compute_linking_number`) take open chains, so a caller
// wanting a closed curve repeats the first point at the end; the crossing
// estimate takes a closed polygon. Each declaration says which.
#pragma once

#include <array>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "core/common/interrupt.hpp"
#include "core/common/vec3.hpp"
#include "core/knot_data/fourier_knot.hpp"

namespace zuv {

class KnotDynamics {
public:
    KnotDynamics() = delete;

    struct FourierResult {
        Polyline positions;
        Polyline tangents;  // d position / d t
    };

    // One row per harmonic j = 0, 1, ...: (a_x, b_x, a_y, b_y, a_z, b_z); row 0
    // is a constant offset (its b values multiply sin 0).
    using FourierRow = std::array<double, 6>;

    // Writhe of the open polyline P_0 .. P_(n-1) by the discrete double Gauss
    // sum over segment pairs i < j, each term (dr_i × dr_j)·r/|r|³ with r the
    // vector between the segments' start points; no segment joins the last point
    // to the first.
    static double compute_writhe(const Polyline& points, const InterruptPoll& poll = {});

    // Gauss linking number of two open chains, the sum over all segment pairs
    // divided by 4π and rounded half away from zero. A NaN sum gives 0; sums
    // beyond the int32 range saturate. Throws std::invalid_argument for a NaN
    // or infinite coordinate.
    static std::int32_t compute_linking_number(const Polyline& curve1, const Polyline& curve2,
                                               const InterruptPoll& poll = {});

    // Σ over interior k of (T_k × dU_k)·U_k / 2π with the central difference
    // dU_k = (U_(k+1) − U_(k−1))/2. Throws std::invalid_argument when there are
    // fewer frame vectors than tangents.
    static double compute_twist(const Polyline& tangents, const Polyline& frame_vectors);

    // The writhe of `points`; the second polyline is accepted and not read.
    static double compute_centerline_helicity(const Polyline& points, const Polyline& second,
                                              const InterruptPoll& poll = {});

    // Index pairs (i, j), j ≥ i + 5, with |P_i − P_j| < threshold, ordered by i
    // then j; no wrap-around, so the last points never pair with the first.
    // A NaN threshold gives none; a NaN or infinite coordinate throws
    // std::invalid_argument. The same pairs for the points and threshold
    // scaled by a power of two.
    static std::vector<std::pair<std::int32_t, std::int32_t>> detect_reconnection_candidates(
        const Polyline& points, double threshold, const InterruptPoll& poll = {});

    static FourierResult evaluate_fourier_series(const std::vector<FourierRow>& rows, const std::vector<double>& t,
                                                 const InterruptPoll& poll = {});

    // (2π/N)²/4π · Σ over ordered pairs i ≠ j of (T_i × T_j)·R/|R|³, R = r_i − r_j,
    // for a closed curve sampled at N equally spaced parameters with tangents
    // dr/dt. NaN for an empty curve. Throws std::invalid_argument when there
    // are fewer tangents than points.
    static double writhe_gauss_curve(const Polyline& points, const Polyline& tangents,
                                     const InterruptPoll& poll = {});

    // The fewest crossings seen among `directions` random projections of the
    // closed polygon (saturated at the int32 maximum), the same for the polygon
    // scaled or moved. Seeded afresh on every call, so equal arguments give
    // equal results. Throws std::invalid_argument unless `directions` is
    // positive and every coordinate finite.
    static std::int32_t estimate_crossing_number(const Polyline& points, std::int32_t directions,
                                                 std::int32_t seed, const InterruptPoll& poll = {});

    // Rows (under_in, over_in, under_out, over_out) of arc labels 1 .. 2M.
    using PDCode = std::vector<std::array<std::int32_t, 4>>;

    // The PD code of the closed polygon seen along the random direction, among
    // `tries` of them, whose projection yields the most crossings (the earliest
    // of equal counts). A projection counts only when it reads every crossing
    // its segments make (none dropped by min_angle_deg or depth_tol, none too
    // near a segment end or too near parallel to place) and its rows draw a
    // planar diagram, so the code is always a diagram of the curve.
    // `depth_tol` is a length, the polygon's other tests relative to its
    // scale. Throws std::invalid_argument for fewer than 4 points, a NaN or
    // infinite coordinate, angle or tolerance, and std::runtime_error when no
    // projection gives a code.
    static PDCode pd_from_curve(const Polyline& points, std::int32_t tries, std::uint32_t seed, double min_angle_deg,
                                double depth_tol, const InterruptPoll& poll = {});

    // Grid fields: the forwarders return what the Biot–Savart grid kernels
    // return for the same arguments (their checks included). Grid point
    // (i, j, k) of a shape (nx, ny, nz) is field entry (i·ny + j)·nz + k. The
    // grid vorticity is the negative of the usual curl, the sign the helicity
    // invariants are defined with.
    static std::vector<Vec3> compute_biot_savart_velocity_grid(const Polyline& curve, const Polyline& grid_points,
                                                               const InterruptPoll& poll = {});
    static std::vector<Vec3> compute_vorticity_grid(const std::vector<Vec3>& velocity,
                                                    const std::array<std::int32_t, 3>& shape, double spacing);
    static std::vector<Vec3> extract_interior_field(const std::vector<Vec3>& field,
                                                    const std::array<std::int32_t, 3>& shape, std::int32_t margin);
    // (H_charge, H_mass, a_mu).
    static std::tuple<double, double, double> compute_helicity_invariants(const std::vector<Vec3>& v_sub,
                                                                          const std::vector<Vec3>& w_sub,
                                                                          const std::vector<double>& r_sq);

    // The helicity invariants of the block's curve, sampled at nsamples
    // parameters i·2π/(nsamples − 1) (the last repeats the first) and centred,
    // from its velocity on the grid_size³ grid of spacing `spacing` around the
    // origin and the interior interior_margin cells in from every face, weighted
    // by the squared distance from the origin. Throws std::invalid_argument
    // unless 0 ≤ grid_size ≤ 256, 0 ≤ nsamples ≤ 2^24 and interior_margin ≥ 0.
    static std::tuple<double, double, double> compute_helicity_from_fourier_block(
        const FourierBlock& block, std::int32_t grid_size, double spacing, std::int32_t interior_margin,
        std::int32_t nsamples, const InterruptPoll& poll = {});
};

// The PD code of one projection of a closed polygon: `projected` points with
// their `depth` along the viewing direction (larger is nearer the viewer, so
// over). Crossings of non-adjacent segments count unless their strands meet at
// less than min_angle_deg, their depths differ by less than depth_tol or the
// crossing lies within 1e-12 of a segment end. Throws std::runtime_error when
// no crossing is found or the labels fail their check, std::invalid_argument
// when `depth` does not have one value per point.
KnotDynamics::PDCode build_pd_from_projection(const std::vector<std::array<double, 2>>& projected,
                                              const std::vector<double>& depth, double min_angle_deg,
                                              double depth_tol, const InterruptPoll& poll = {});

namespace detail {

// The linking number's integer from the Gauss sum already divided by 4π.
std::int32_t round_linking_number(double linking);

// Proper crossings among the segments (P_i, P_((i+1) mod N)) of a closed planar
// polygon, adjacent segments and the pair (0, N − 1) excluded; touching,
// collinear and end-point contacts do not count. Pairs whose x-extents are
// apart are never tested.
std::int64_t count_projected_crossings(const std::vector<std::array<double, 2>>& projected,
                                       InterruptGate& gate);

// Whether PD rows (under_in, over_in, under_out, over_out) of one closed curve,
// row c running counter-clockwise about its crossing when counterclockwise[c]
// and clockwise otherwise, draw a planar diagram: labels 1 .. 2M each twice,
// and M + 2 faces (the curve runs through every crossing, so the map of M
// crossings and 2M arcs is connected, and planar exactly when its Euler
// characteristic is 2). A projection that loses a crossing, or orders passages
// wrongly, draws its rows on a surface of higher genus.
bool pd_rows_are_planar(const KnotDynamics::PDCode& rows, const std::vector<bool>& counterclockwise);

}  // namespace detail

}  // namespace zuv
