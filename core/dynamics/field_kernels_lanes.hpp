// The terms and grid loops of the field kernels over a vector type, compiled
// per instruction-set level: field_kernels.cpp builds the baseline table,
// field_kernels_avx2.cpp and field_kernels_avx512.cpp the wider ones
// (simd_dispatch.hpp). The scalar point dipole and every grid kernel use the
// same term templates, so a grid point's field is the bits of the plain loop
// over sources (outer) and grid points (inner) at every level.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/common/constants.hpp"
#include "core/common/simd.hpp"
#include "core/common/simd_dispatch.hpp"
#include "core/common/vec3.hpp"

namespace zuv::detail {

// Midpoints and vectors of an open polyline's segments, one array per
// coordinate so the inner loop streams them.
struct OpenSegments {
    std::vector<double> mid_x, mid_y, mid_z, dl_x, dl_y, dl_z;

    std::size_t size() const { return dl_x.size(); }
};

// Grid points [0, count) of a block, and the running sums the kernels add to.
struct GridSlice {
    const double *x, *y, *z;
    double *sum_x, *sum_y, *sum_z;
    std::size_t count;
};

// One level's kernels; each handles up to `block` grid points per call.
struct FieldGridKernels {
    std::size_t block;
    // Adds every dipole's field, dipoles in order.
    void (*dipoles)(const Vec3* positions, const Vec3* moments, std::size_t dipoles, const GridSlice& grid);
    // Adds every segment's field (dl × R)·(prefactor/|R|³), segments in order,
    // and returns true; or, where a grid point of the slice has a coordinate
    // beyond `reach` in magnitude, writes nothing and returns false (the
    // check made on the points the kernel loads anyway; +inf turns it off).
    bool (*wire)(const OpenSegments& segments, double prefactor, const GridSlice& grid, double reach);
    // Adds prefactor·Σ_i dl_i/|points[g] − Q_i|, the sum formed first; `reach`
    // and the result as for `wire`.
    bool (*potential)(const OpenSegments& segments, double prefactor, const Vec3* points, const GridSlice& grid,
                      double reach);
};

extern const FieldGridKernels kFieldGridSse2;
extern const FieldGridKernels kFieldGridAvx2;
extern const FieldGridKernels kFieldGridAvx512;

const FieldGridKernels& field_grid_kernels(simd::Level level);

inline namespace ZUV_SIMD_TARGET {

// Pairs nearer than this contribute nothing (singular source points).
inline constexpr double kSingularDistance = 1e-12;

template <class T>
struct Triple {
    T x, y, z;
};

// |R| formed as sqrt((x² + y²) + z²).
template <class T>
inline T length(T rx, T ry, T rz) {
    return simd::sqrt((rx * rx + ry * ry) + rz * rz);
}

// (1/(4π)) · (3 (m·r̂) r̂ − m) / d³ at offset r with |r| = d.
template <class T>
inline Triple<T> dipole_term(T rx, T ry, T rz, T d, double mx, double my, double mz) {
    const T inv_d = 1.0 / d;
    const T hx = rx * inv_d, hy = ry * inv_d, hz = rz * inv_d;
    const T inv_d3 = (inv_d * inv_d) * inv_d;
    const T three_m_dot = 3.0 * ((mx * hx + my * hy) + mz * hz);
    return {(kInvFourPi * (three_m_dot * hx - mx)) * inv_d3, (kInvFourPi * (three_m_dot * hy - my)) * inv_d3,
            (kInvFourPi * (three_m_dot * hz - mz)) * inv_d3};
}

// (dl × R) · (prefactor / d³) with |R| = d.
template <class T>
inline Triple<T> wire_term(T rx, T ry, T rz, T d, double dlx, double dly, double dlz, double prefactor) {
    const T scale = prefactor / ((d * d) * d);
    return {(dly * rz - dlz * ry) * scale, (dlz * rx - dlx * rz) * scale, (dlx * ry - dly * rx) * scale};
}

// dl / d, formed as dl · (1/d).
template <class T>
inline Triple<T> potential_term(T d, double dlx, double dly, double dlz) {
    const T inv_d = 1.0 / d;
    return {dlx * inv_d, dly * inv_d, dlz * inv_d};
}

// Grid points of a slice with their running sums, Regs vectors per axis.
// Lanes past the end repeat the last point and compute copies that are never
// stored.
template <class V, std::size_t Regs>
struct GridLanes {
    static constexpr std::size_t kLanes = simd::lanes_of<V>;
    static constexpr std::size_t kCount = Regs * kLanes;
    V x[Regs], y[Regs], z[Regs];
    V acc_x[Regs], acc_y[Regs], acc_z[Regs];

    // Lane t takes values[t]; lanes past `count` repeat the last.
    static void load(V (&lanes)[Regs], const double* values, std::size_t count) {
        for (std::size_t t = 0; t < kCount; ++t) {
            lanes[t / kLanes][t % kLanes] = values[std::min(t, count - 1)];
        }
    }

    void load_points(const GridSlice& grid) {
        load(x, grid.x, grid.count);
        load(y, grid.y, grid.count);
        load(z, grid.z, grid.count);
    }

    void load_points(const Vec3* points, std::size_t count) {
        for (std::size_t t = 0; t < kCount; ++t) {
            const Vec3& p = points[std::min(t, count - 1)];
            x[t / kLanes][t % kLanes] = p[0];
            y[t / kLanes][t % kLanes] = p[1];
            z[t / kLanes][t % kLanes] = p[2];
        }
    }

    // Whether no point has a coordinate beyond `reach` in magnitude (a NaN
    // coordinate is not beyond it): read from the lanes already loaded, so
    // the check costs no pass over the grid. The largest magnitude is taken
    // per register and then across them, so no chain of maxima grows with the
    // block; a NaN is passed over as a > m passes it.
    bool within(double reach) const {
        static_assert((Regs & (Regs - 1)) == 0, "the registers are paired off in halves");
        const auto lane_max = [](V a, V m) { return a > m ? a : m; };
        V largest[Regs];
        for (std::size_t r = 0; r < Regs; ++r) {
            largest[r] = lane_max(simd::lane_abs(z[r]), lane_max(simd::lane_abs(y[r]), simd::lane_abs(x[r])));
        }
        for (std::size_t width = Regs / 2; width > 0; width /= 2) {
            for (std::size_t r = 0; r < width; ++r) {
                largest[r] = lane_max(largest[r + width], largest[r]);
            }
        }
        return !simd::any_lane(largest[0] > simd::splat<V>(reach));
    }

    // The sums start from the outputs' current values: the kernels accumulate.
    void load_sums(const GridSlice& grid) {
        load(acc_x, grid.sum_x, grid.count);
        load(acc_y, grid.sum_y, grid.count);
        load(acc_z, grid.sum_z, grid.count);
    }

    void zero_sums() {
        for (std::size_t r = 0; r < Regs; ++r) {
            acc_x[r] = acc_y[r] = acc_z[r] = simd::splat<V>(0.0);
        }
    }

    // A singular pair leaves the sum untouched (a select, not an added zero,
    // so a sum of −0 stays −0 as in the plain loop).
    void add_unless_singular(std::size_t r, V d, const Triple<V>& term) {
        const auto singular = d < simd::splat<V>(kSingularDistance);
        acc_x[r] = singular ? acc_x[r] : acc_x[r] + term.x;
        acc_y[r] = singular ? acc_y[r] : acc_y[r] + term.y;
        acc_z[r] = singular ? acc_z[r] : acc_z[r] + term.z;
    }

    void store_sums(const GridSlice& grid) const {
        for (std::size_t t = 0; t < grid.count; ++t) {
            grid.sum_x[t] = acc_x[t / kLanes][t % kLanes];
            grid.sum_y[t] = acc_y[t / kLanes][t % kLanes];
            grid.sum_z[t] = acc_z[t / kLanes][t % kLanes];
        }
    }
};

template <class V, std::size_t Regs>
void add_dipoles(const Vec3* positions, const Vec3* moments, std::size_t dipoles, const GridSlice& grid) {
    GridLanes<V, Regs> block;
    block.load_points(grid);
    block.load_sums(grid);
    for (std::size_t i = 0; i < dipoles; ++i) {
        const Vec3& p = positions[i];
        const Vec3& m = moments[i];
        for (std::size_t r = 0; r < Regs; ++r) {
            const V rx = block.x[r] - p[0], ry = block.y[r] - p[1], rz = block.z[r] - p[2];
            const V d = length(rx, ry, rz);
            block.add_unless_singular(r, d, dipole_term(rx, ry, rz, d, m[0], m[1], m[2]));
        }
    }
    block.store_sums(grid);
}

template <class V, std::size_t Regs>
bool add_wire(const OpenSegments& seg, double prefactor, const GridSlice& grid, double reach) {
    GridLanes<V, Regs> block;
    block.load_points(grid);
    if (!block.within(reach)) {
        return false;
    }
    block.load_sums(grid);
    for (std::size_t i = 0; i < seg.size(); ++i) {
        const double qx = seg.mid_x[i], qy = seg.mid_y[i], qz = seg.mid_z[i];
        const double dlx = seg.dl_x[i], dly = seg.dl_y[i], dlz = seg.dl_z[i];
        for (std::size_t r = 0; r < Regs; ++r) {
            const V rx = block.x[r] - qx, ry = block.y[r] - qy, rz = block.z[r] - qz;
            const V d = length(rx, ry, rz);
            block.add_unless_singular(r, d, wire_term(rx, ry, rz, d, dlx, dly, dlz, prefactor));
        }
    }
    block.store_sums(grid);
    return true;
}

template <class V, std::size_t Regs>
bool add_potential(const OpenSegments& seg, double prefactor, const Vec3* points, const GridSlice& grid,
                   double reach) {
    GridLanes<V, Regs> block;
    block.load_points(points, grid.count);
    if (!block.within(reach)) {
        return false;
    }
    block.zero_sums();
    for (std::size_t i = 0; i < seg.size(); ++i) {
        const double qx = seg.mid_x[i], qy = seg.mid_y[i], qz = seg.mid_z[i];
        const double dlx = seg.dl_x[i], dly = seg.dl_y[i], dlz = seg.dl_z[i];
        for (std::size_t r = 0; r < Regs; ++r) {
            const V d = length(V(block.x[r] - qx), V(block.y[r] - qy), V(block.z[r] - qz));
            block.add_unless_singular(r, d, potential_term(d, dlx, dly, dlz));
        }
    }
    // Scaled once after the sum, then added to the outputs.
    constexpr std::size_t kLanes = simd::lanes_of<V>;
    for (std::size_t t = 0; t < grid.count; ++t) {
        const std::size_t r = t / kLanes, lane = t % kLanes;
        grid.sum_x[t] += prefactor * block.acc_x[r][lane];
        grid.sum_y[t] += prefactor * block.acc_y[r][lane];
        grid.sum_z[t] += prefactor * block.acc_z[r][lane];
    }
    return true;
}

// The table of one level: V its widest vector, Regs vectors of grid points
// per block (enough independent divisions and square roots in flight to hide
// their latency, few enough accumulators to stay in registers).
template <class V, std::size_t Regs>
constexpr FieldGridKernels field_grid_kernels_of() {
    return {Regs * simd::lanes_of<V>, &add_dipoles<V, Regs>, &add_wire<V, Regs>, &add_potential<V, Regs>};
}

}  // namespace ZUV_SIMD_TARGET

}  // namespace zuv::detail
