// The kernels spend one square root and one division per source–point pair:
// each pair forms 1/|R| or 1/|R|³ once and multiplies, in the operation order
// written in the term templates (field_kernels_lanes.hpp). The scalar point
// dipole and the grid kernels of every level instantiate the same templates,
// so a grid point's field is the bits of the plain loop over sources (outer)
// and grid points (inner).
#include "core/dynamics/field_kernels.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/common/constants.hpp"
#include "core/common/exact_frame.hpp"
#include "core/common/simd_dispatch.hpp"
#include "core/dynamics/field_kernels_lanes.hpp"

namespace zuv {

namespace detail {

constinit const FieldGridKernels kFieldGridSse2 = field_grid_kernels_of<simd::f64x2, 4>();

const FieldGridKernels& field_grid_kernels(simd::Level level) {
    return simd::for_level(level, kFieldGridSse2, kFieldGridAvx2, kFieldGridAvx512);
}

}  // namespace detail

namespace {

using detail::GridSlice;
using detail::OpenSegments;

OpenSegments open_segments(const Polyline& wire) {
    OpenSegments s;
    const std::size_t n = wire.size() < 2 ? 0 : wire.size() - 1;
    for (auto* v : {&s.mid_x, &s.mid_y, &s.mid_z, &s.dl_x, &s.dl_y, &s.dl_z}) {
        v->resize(n);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3& a = wire[i];
        const Vec3& b = wire[i + 1];
        s.mid_x[i] = (a[0] + b[0]) * 0.5;
        s.mid_y[i] = (a[1] + b[1]) * 0.5;
        s.mid_z[i] = (a[2] + b[2]) * 0.5;
        s.dl_x[i] = b[0] - a[0];
        s.dl_y[i] = b[1] - a[1];
        s.dl_z[i] = b[2] - a[2];
    }
    return s;
}

std::size_t common_size(std::initializer_list<std::size_t> sizes) { return std::min(sizes); }

// Runs `accumulate(slice)` over the grid in blocks of the level's size, the
// sums read from and written back to the outputs; polls by counted pairs.
template <class Accumulate>
void for_each_grid_block(std::span<const double> X, std::span<const double> Y, std::span<const double> Z,
                         std::span<double> Bx, std::span<double> By, std::span<double> Bz, std::size_t sources,
                         std::size_t block, const InterruptPoll& poll, Accumulate&& accumulate) {
    const std::size_t grid = common_size({X.size(), Y.size(), Z.size(), Bx.size(), By.size(), Bz.size()});
    if (grid == 0 || sources == 0) {
        return;
    }
    InterruptGate gate(poll);
    for (std::size_t first = 0; first < grid; first += block) {
        const std::size_t count = std::min(block, grid - first);
        accumulate(GridSlice{&X[first], &Y[first], &Z[first], &Bx[first], &By[first], &Bz[first], count});
        gate.spend(static_cast<std::uint64_t>(sources) * count);
    }
}

// A grid and wire whose joint bounding box has its widest side below 2^301
// keep |R|³ of every pair below 2^907 and |R|² below 2^605 (and no pair
// counted, being 1e-12 apart or more, falls below the range): the kernels'
// plain arithmetic holds, and it is all they run.
constexpr int kPlainExponent = 300;
// Past that, a pair whose offset or segment vector has a coordinate beyond
// this is formed in power-of-two frames of its own.
constexpr double kPlainRangeLength = 0x1p300;

bool beyond_plain_range(double x, double y, double z) {
    return std::fabs(x) > kPlainRangeLength || std::fabs(y) > kPlainRangeLength || std::fabs(z) > kPlainRangeLength;
}

// Σ over the segments, in order, of a field term at the grid point g, added
// to `sum` where the pair is not singular (a pair nearer than 1e-12). A pair
// in range is formed as the kernels form it, and gives their bits. Another is
// formed in exact power-of-two frames of its offset R = R' 2^e and segment
// vector dl = dl' 2^f, where `term(R', |R'|, dl')` is the term times
// 2^(degree e − f), and R is singular where |R'| < 1e-12 2^-e: the in-range
// term's bits, scaled. Each pair takes a frame of its own, so that a far grid
// point or segment (a point at 1e300 among points of size 1) changes nothing
// of the other pairs. A pair that is not finite is NaN or infinite in every
// form: the plain one.
template <class Term>
Vec3 sum_past_range(const OpenSegments& seg, const Vec3& g, Vec3 sum, int degree, Term&& term) {
    for (std::size_t i = 0; i < seg.size(); ++i) {
        const double rx = g[0] - seg.mid_x[i], ry = g[1] - seg.mid_y[i], rz = g[2] - seg.mid_z[i];
        const double dlx = seg.dl_x[i], dly = seg.dl_y[i], dlz = seg.dl_z[i];
        const double d = detail::length(rx, ry, rz);
        detail::Triple<double> t{};
        bool singular = false;
        if ((d > kPlainRangeLength || beyond_plain_range(dlx, dly, dlz)) && all_finite(rx, ry, rz) &&
            all_finite(dlx, dly, dlz)) {
            const int e = largest_coordinate_exponent(rx, ry, rz);
            const int f = largest_coordinate_exponent(dlx, dly, dlz);
            const double sx = std::ldexp(rx, -e), sy = std::ldexp(ry, -e), sz = std::ldexp(rz, -e);
            const double local_d = detail::length(sx, sy, sz);
            singular = local_d < std::ldexp(detail::kSingularDistance, -e);
            t = term(sx, sy, sz, local_d, std::ldexp(dlx, -f), std::ldexp(dly, -f), std::ldexp(dlz, -f));
            const int back = f - degree * e;
            t = {std::ldexp(t.x, back), std::ldexp(t.y, back), std::ldexp(t.z, back)};
        } else {
            singular = d < detail::kSingularDistance;
            t = term(rx, ry, rz, d, dlx, dly, dlz);
        }
        if (!singular) {
            sum = {sum[0] + t.x, sum[1] + t.y, sum[2] + t.z};
        }
    }
    return sum;
}

// Whether the grid points and the wire reach beyond the kernels' plain range.
bool beyond_plain_range(const ExactFrame& joint_extent) { return joint_extent.exponent() > kPlainExponent; }

}  // namespace

Vec3 FieldKernels::dipole_field_at_point(const Vec3& r, const Vec3& m) {
    const double d = detail::length(r[0], r[1], r[2]);
    if (d < detail::kSingularDistance) {
        return {0.0, 0.0, 0.0};
    }
    const detail::Triple<double> b = detail::dipole_term(r[0], r[1], r[2], d, m[0], m[1], m[2]);
    return {b.x, b.y, b.z};
}

void FieldKernels::dipole_ring_field_grid(std::span<const double> X, std::span<const double> Y,
                                          std::span<const double> Z, const Polyline& positions,
                                          const Polyline& moments, std::span<double> Bx, std::span<double> By,
                                          std::span<double> Bz, const InterruptPoll& poll) {
    const std::size_t dipoles = std::min(positions.size(), moments.size());
    const detail::FieldGridKernels& kernels = detail::field_grid_kernels(simd::active_level());
    for_each_grid_block(X, Y, Z, Bx, By, Bz, dipoles, kernels.block, poll, [&](const GridSlice& slice) {
        kernels.dipoles(positions.data(), moments.data(), dipoles, slice);
    });
}

void FieldKernels::biot_savart_wire_grid(std::span<const double> X, std::span<const double> Y,
                                         std::span<const double> Z, const Polyline& wire, double current,
                                         std::span<double> Bx, std::span<double> By, std::span<double> Bz,
                                         const InterruptPoll& poll) {
    const OpenSegments seg = open_segments(wire);
    const double prefactor = current * kInvFourPi;
    const detail::FieldGridKernels& kernels = detail::field_grid_kernels(simd::active_level());
    const std::size_t grid = common_size({X.size(), Y.size(), Z.size(), Bx.size(), By.size(), Bz.size()});
    if (!beyond_plain_range(cloud_frame(X.first(grid), Y.first(grid), Z.first(grid), {wire}))) {
        for_each_grid_block(X, Y, Z, Bx, By, Bz, seg.size(), kernels.block, poll,
                            [&](const GridSlice& slice) { kernels.wire(seg, prefactor, slice); });
        return;
    }
    // |R|³ overflowed from size 2^341 on (NaN at 2^600): every grid point is
    // summed pair by pair, (dl × R)/|R|³ of degree 2 in R's frame.
    const auto wire_term = [prefactor](double rx, double ry, double rz, double d, double dlx, double dly,
                                       double dlz) {
        return detail::wire_term(rx, ry, rz, d, dlx, dly, dlz, prefactor);
    };
    for_each_grid_block(X, Y, Z, Bx, By, Bz, seg.size(), kernels.block, poll, [&](const GridSlice& slice) {
        for (std::size_t t = 0; t < slice.count; ++t) {
            const Vec3 sum = sum_past_range(seg, {slice.x[t], slice.y[t], slice.z[t]},
                                            {slice.sum_x[t], slice.sum_y[t], slice.sum_z[t]}, 2, wire_term);
            slice.sum_x[t] = sum[0];
            slice.sum_y[t] = sum[1];
            slice.sum_z[t] = sum[2];
        }
    });
}

void FieldKernels::biot_savart_vector_potential(const Polyline& points, const Polyline& wire, double current,
                                                std::span<double> Ax, std::span<double> Ay, std::span<double> Az,
                                                const InterruptPoll& poll) {
    const std::size_t grid = common_size({points.size(), Ax.size(), Ay.size(), Az.size()});
    const OpenSegments seg = open_segments(wire);
    if (grid == 0 || seg.size() == 0) {
        return;
    }
    const double prefactor = current * kInvFourPi;
    const detail::FieldGridKernels& kernels = detail::field_grid_kernels(simd::active_level());
    // |R|² overflowed from size 2^512 on (0.0 at 2^600): past the plain range
    // every grid point is summed pair by pair, dl/|R| of degree 1 in R's frame.
    const bool past_range = beyond_plain_range(cloud_frame({points, wire}));
    const auto potential_term = [](double, double, double, double d, double dlx, double dly, double dlz) {
        return detail::potential_term(d, dlx, dly, dlz);
    };
    InterruptGate gate(poll);
    for (std::size_t first = 0; first < grid; first += kernels.block) {
        const std::size_t count = std::min(kernels.block, grid - first);
        if (!past_range) {
            kernels.potential(seg, prefactor, &points[first],
                              GridSlice{nullptr, nullptr, nullptr, &Ax[first], &Ay[first], &Az[first], count});
        }
        for (std::size_t g = first; past_range && g < first + count; ++g) {
            // Scaled once after the sum, then added to the outputs, as the kernels do.
            const Vec3 sum = sum_past_range(seg, points[g], {0.0, 0.0, 0.0}, 1, potential_term);
            Ax[g] += prefactor * sum[0];
            Ay[g] += prefactor * sum[1];
            Az[g] += prefactor * sum[2];
        }
        gate.spend(static_cast<std::uint64_t>(seg.size()) * count);
    }
}

}  // namespace zuv
