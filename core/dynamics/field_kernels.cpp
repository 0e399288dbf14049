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
    for_each_grid_block(X, Y, Z, Bx, By, Bz, seg.size(), kernels.block, poll,
                        [&](const GridSlice& slice) { kernels.wire(seg, prefactor, slice); });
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
    InterruptGate gate(poll);
    for (std::size_t first = 0; first < grid; first += kernels.block) {
        const std::size_t count = std::min(kernels.block, grid - first);
        kernels.potential(seg, prefactor, &points[first],
                          GridSlice{nullptr, nullptr, nullptr, &Ax[first], &Ay[first], &Az[first], count});
        gate.spend(static_cast<std::uint64_t>(seg.size()) * count);
    }
}

}  // namespace zuv
