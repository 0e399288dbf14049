#include "core/dynamics/filament_velocity.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/common/constants.hpp"
#include "core/common/simd_dispatch.hpp"
#include "core/dynamics/filament_velocity_kernels.hpp"

namespace zuv::filament {

namespace detail {

constinit const FilamentKernels kFilamentSse2 = filament_kernels_of<simd::f64x2, 4>();

const FilamentKernels& filament_kernels(simd::Level level) {
    return simd::for_level(level, kFilamentSse2, kFilamentAvx2, kFilamentAvx512);
}

}  // namespace detail

namespace {

using detail::SegmentTable;
using detail::SourceSegments;

constexpr double kLengthFloor = 1e-30;

SegmentTable closed_segments(const FilamentSystemState& state) {
    SegmentTable seg;
    seg.first.reserve(state.filaments.size() + 1);
    seg.first.push_back(0);
    for (const FilamentComponent& f : state.filaments) {
        seg.first.push_back(seg.first.back() + f.points.size());
    }
    for (auto* column : {&seg.sx, &seg.sy, &seg.sz, &seg.mx, &seg.my, &seg.mz}) {
        column->resize(seg.first.back());
    }
    std::size_t at = 0;
    for (const FilamentComponent& f : state.filaments) {
        const Polyline& q = f.points;
        const std::size_t m = q.size();
        for (std::size_t e = 0; e < m; ++e, ++at) {
            const Vec3& a = q[e];
            const Vec3& b = q[(e + 1) % m];
            seg.sx[at] = b[0] - a[0];
            seg.sy[at] = b[1] - a[1];
            seg.sz[at] = b[2] - a[2];
            seg.mx[at] = (a[0] + b[0]) * 0.5;
            seg.my[at] = (a[1] + b[1]) * 0.5;
            seg.mz[at] = (a[2] + b[2]) * 0.5;
        }
    }
    return seg;
}

bool is_source(const FilamentComponent& f) { return !f.ghost && f.source && !f.points.empty(); }

// LIA term at a node from its incoming and outgoing edges. The edge lengths
// are floored so a repeated node gives a zero term (zero cross product times a
// finite factor) instead of NaN.
Vec3 lia_term(const Vec3& t_in, const Vec3& t_out, double g, double rho, double lia_constant) {
    const double l_in = std::max(kLengthFloor, v_norm(t_in));
    const double l_out = std::max(kLengthFloor, v_norm(t_out));
    const double factor = g * 2.0 * (std::log(2.0 * std::sqrt(l_in * l_out) / rho) + lia_constant) /
                          (l_in * l_out * (l_in + l_out));
    const Vec3 binormal = v_cross(t_in, t_out);
    return {factor * binormal[0], factor * binormal[1], factor * binormal[2]};
}

Vec3 segment_vector(const SegmentTable& seg, std::size_t row) { return {seg.sx[row], seg.sy[row], seg.sz[row]}; }

}  // namespace

VelocityFieldResult FilamentVelocitySolver::evaluate(const FilamentSystemState& state, const VelocityOptions& options,
                                                     const InterruptPoll& poll) {
    const std::vector<FilamentComponent>& filaments = state.filaments;
    VelocityFieldResult result;
    result.velocity.resize(filaments.size());
    for (std::size_t j = 0; j < filaments.size(); ++j) {
        result.velocity[j].assign(filaments[j].points.size(), Vec3{0.0, 0.0, 0.0});
    }

    const SegmentTable seg = closed_segments(state);
    const double d_other = options.a_sim * options.a_sim;
    // std::max would keep the floor against a NaN radius: such a core is no core
    // at all, and the velocities say so.
    const double core_radius =
        std::isnan(options.core_radius) ? options.core_radius : std::max(kLengthFloor, options.core_radius);
    const double rho = core_radius * std::exp(options.core_delta);

    std::size_t source_segments = 0;
    for (const FilamentComponent& f : filaments) {
        source_segments += is_source(f) ? f.points.size() : 0;
    }
    InterruptGate gate(poll);

    const detail::FilamentKernels& kernels = detail::filament_kernels(simd::active_level());
    std::vector<Vec3> block_velocity(kernels.block);
    std::vector<SourceSegments> sources;
    double max_speed2 = 0.0;
    for (std::size_t j = 0; j < filaments.size(); ++j) {
        const FilamentComponent& target = filaments[j];
        const std::size_t n = target.points.size();
        if (target.ghost || n == 0) {
            continue;
        }
        const double g_target = target.circulation / kFourPi;
        sources.clear();
        for (std::size_t c = 0; c < filaments.size() && !options.lia_only; ++c) {
            if (is_source(filaments[c])) {
                sources.push_back({seg.first[c], seg.first[c + 1], filaments[c].circulation / kFourPi,
                                   c == j ? 0.0 : d_other, c == j});
            }
        }
        for (std::size_t k0 = 0; k0 < n; k0 += kernels.block) {
            const std::size_t count = std::min(kernels.block, n - k0);
            for (std::size_t t = 0; t < count; ++t) {
                const std::size_t k = k0 + t, p = (k + n - 1) % n;
                block_velocity[t] = lia_term(segment_vector(seg, seg.first[j] + p), segment_vector(seg, seg.first[j] + k),
                                             g_target, rho, options.lia_constant);
            }
            if (!options.lia_only) {
                kernels.add_sources(seg, sources, target.points, k0, count, block_velocity.data());
                gate.spend(count * source_segments);
            }
            for (std::size_t t = 0; t < count; ++t) {
                const Vec3& v = block_velocity[t];
                result.velocity[j][k0 + t] = v;
                // A NaN speed never replaces the running maximum.
                const double speed2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
                if (speed2 > max_speed2) {
                    max_speed2 = speed2;
                }
            }
        }
    }
    result.maximum_speed = std::sqrt(max_speed2);
    return result;
}

}  // namespace zuv::filament
