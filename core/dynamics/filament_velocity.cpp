#include "core/dynamics/filament_velocity.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <span>
#include <vector>

#include "core/common/constants.hpp"
#include "core/common/exact_frame.hpp"
#include "core/common/scaled_vec3.hpp"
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
// are floored (at `floor`, 1e-30 in the points' unit) so a repeated node gives
// a zero term (zero cross product times a finite factor) instead of NaN. Kept
// inline in the node loop: called there, it doubled the cost of a pass of
// local induction alone.
[[gnu::always_inline]] inline Vec3 lia_term(const Vec3& t_in, const Vec3& t_out, double g, double rho,
                                            double lia_constant, double floor = kLengthFloor) {
    const double l_in = std::max(floor, v_norm(t_in));
    const double l_out = std::max(floor, v_norm(t_out));
    const double factor = g * 2.0 * (std::log(2.0 * std::sqrt(l_in * l_out) / rho) + lia_constant) /
                          (l_in * l_out * (l_in + l_out));
    const Vec3 binormal = v_cross(t_in, t_out);
    return {factor * binormal[0], factor * binormal[1], factor * binormal[2]};
}

Vec3 segment_vector(const SegmentTable& seg, std::size_t row) { return {seg.sx[row], seg.sy[row], seg.sz[row]}; }

// ---- systems beyond the plain range -------------------------------------------------

// A system whose non-ghost points span a bounding box with its widest side
// within 2^-kPlainExponent ... 2^kPlainExponent keeps |r|³ and the cubes of
// its edges normal doubles (for edges and node distances down to 2^-55 of
// the box): its plain arithmetic holds, and the kernels run it.
constexpr int kPlainExponent = 200;
// Past that, a pair whose q = |r|² + a² leaves [2^-600, 2^600] or whose
// segment has a coordinate beyond 2^300 is formed in power-of-two frames.
constexpr double kPlainSquareLow = 0x1p-600;
constexpr double kPlainSquareHigh = 0x1p600;
constexpr double kPlainLength = 0x1p300;

Vec3 scaled_by(const Vec3& v, int exponent) {
    return {std::ldexp(v[0], exponent), std::ldexp(v[1], exponent), std::ldexp(v[2], exponent)};
}

bool finite(const Vec3& v) { return all_finite(v[0], v[1], v[2]); }

int exponent_of(const Vec3& v) { return largest_coordinate_exponent(v[0], v[1], v[2]); }

// The LIA term with the node's two edges, the core ρ and the length floor
// read in the power of two of the longer floored edge (the edges' largest
// coordinate, or the floor where the edges are shorter): the term is an
// inverse length (a factor of 1/length³ on a cross product of two edges), so
// the framed term scaled back is the in-range term's bits, at every size.
Vec3 lia_term_past_range(const Vec3& t_in, const Vec3& t_out, double g, double rho, double lia_constant) {
    if (!finite(t_in) || !finite(t_out)) {
        return lia_term(t_in, t_out, g, rho, lia_constant);
    }
    const int e = std::max({exponent_of(t_in), exponent_of(t_out), binary_exponent(kLengthFloor)});
    const Vec3 v = lia_term(scaled_by(t_in, -e), scaled_by(t_out, -e), g, std::ldexp(rho, -e), lia_constant,
                            std::ldexp(kLengthFloor, -e));
    return scaled_by(v, -e);
}

// q = |r|² + a² and g·(S × r)/(q√q) in the kernels' operation order.
double pair_square(const Vec3& r, double a) { return (r[0] * r[0] + r[1] * r[1] + r[2] * r[2]) + a * a; }

Vec3 plain_pair_term(const Vec3& r, const Vec3& s, double g, double q) {
    const double denom = q * std::sqrt(q);
    return {(g * (s[1] * r[2] - s[2] * r[1])) / denom, (g * (s[2] * r[0] - s[0] * r[2])) / denom,
            (g * (s[0] * r[1] - s[1] * r[0])) / denom};
}

// The term of one pair as the kernels form it where q and S are in range (and
// where anything is not finite, which is NaN or infinite in every form). Else
// in exact power-of-two frames of r with a (2^e, the larger of the two) and
// of S (2^f): the same formula there times 2^(f − 2e) is the in-range term's
// bits, scaled. `a` is 0 for the node's own filament.
Vec3 pair_term(const Vec3& r, const Vec3& s, double g, double a) {
    const double q = pair_square(r, a);
    const bool in_range = q >= kPlainSquareLow && q <= kPlainSquareHigh && std::fabs(s[0]) <= kPlainLength &&
                          std::fabs(s[1]) <= kPlainLength && std::fabs(s[2]) <= kPlainLength;
    if (in_range || !finite(r) || !finite(s) || !std::isfinite(a)) {
        return plain_pair_term(r, s, g, q);
    }
    const int e = a != 0.0 ? std::max(exponent_of(r), binary_exponent(a)) : exponent_of(r);
    const int f = exponent_of(s);
    const Vec3 local_r = scaled_by(r, -e);
    const Vec3 term = plain_pair_term(local_r, scaled_by(s, -f), g, pair_square(local_r, std::ldexp(a, -e)));
    return scaled_by(term, f - 2 * e);
}

// The velocity of node k of filament j (its LIA term and every source's
// pairs, in the kernels' order and with their skips) for a system beyond the
// plain range, every term past the range where it leaves it; out of the way of
// the plain node loop.
[[gnu::noinline]] Vec3 node_velocity_past_range(const SegmentTable& seg, std::span<const SourceSegments> sources,
                                                const Polyline& nodes, std::size_t first, std::size_t k, double g,
                                                double rho, const VelocityOptions& options) {
    const std::size_t n = nodes.size();
    const std::size_t p = (k + n - 1) % n;
    Vec3 v = lia_term_past_range(segment_vector(seg, first + p), segment_vector(seg, first + k), g, rho,
                                 options.lia_constant);
    for (const SourceSegments& source : sources) {
        for (std::size_t e = source.first; e < source.end; ++e) {
            if (source.own && (e - source.first == p || e - source.first == k)) {
                continue;
            }
            const Vec3 r{nodes[k][0] - seg.mx[e], nodes[k][1] - seg.my[e], nodes[k][2] - seg.mz[e]};
            const Vec3 term = pair_term(r, segment_vector(seg, e), source.g, source.own ? 0.0 : options.a_sim);
            v = {v[0] + term[0], v[1] + term[1], v[2] + term[2]};
        }
    }
    return v;
}

// Whether the system's non-ghost points reach beyond the plain range.
bool beyond_plain_range(const FilamentSystemState& state) {
    std::vector<std::reference_wrapper<const Polyline>> clouds;
    for (const FilamentComponent& f : state.filaments) {
        if (!f.ghost) {
            clouds.emplace_back(f.points);
        }
    }
    const int exponent = cloud_frame_of(clouds).exponent();
    return exponent < -kPlainExponent || exponent > kPlainExponent;
}

// The largest node speed of the non-ghost filaments, past the range of the
// squares: where the largest |v|² overflowed (inf for velocities of 2^600) or
// fell below the normal range (0.0 for velocities of 2^-600), the largest
// |v|; NaN speeds passed over as the running maximum passes them.
double maximum_speed(const FilamentSystemState& state, const VelocityFieldResult& result, double max_speed2) {
    if (max_speed2 >= std::numeric_limits<double>::min() && max_speed2 <= std::numeric_limits<double>::max()) {
        return std::sqrt(max_speed2);
    }
    double speed = 0.0;
    for (std::size_t j = 0; j < state.filaments.size(); ++j) {
        if (state.filaments[j].ghost) {
            continue;
        }
        for (const Vec3& v : result.velocity[j]) {
            const double s = norm_past_range(v);
            if (s > speed) {
                speed = s;
            }
        }
    }
    return speed;
}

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
    // A system beyond the plain range (its squared distances and edge
    // products overflowed from size 2^341 on and underflowed below 2^-341:
    // NaN velocities at 2^±600) is summed node by node in scalar, each term
    // in frames of its own where it leaves the range: a huge or far filament
    // changes nothing of the other filaments' pairs, which one frame for the
    // whole system would have brought below the double range.
    const bool past_range = beyond_plain_range(state);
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
            if (past_range) {
                for (std::size_t t = 0; t < count; ++t) {
                    block_velocity[t] = node_velocity_past_range(seg, sources, target.points, seg.first[j], k0 + t,
                                                                 g_target, rho, options);
                }
            } else {
                for (std::size_t t = 0; t < count; ++t) {
                    const std::size_t k = k0 + t, p = (k + n - 1) % n;
                    block_velocity[t] = lia_term(segment_vector(seg, seg.first[j] + p),
                                                 segment_vector(seg, seg.first[j] + k), g_target, rho,
                                                 options.lia_constant);
                }
                if (!options.lia_only) {
                    kernels.add_sources(seg, sources, target.points, k0, count, block_velocity.data());
                }
            }
            if (!options.lia_only) {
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
    result.maximum_speed = maximum_speed(state, result, max_speed2);
    return result;
}

}  // namespace zuv::filament
