#include "core/dynamics/filament_velocity.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/common/constants.hpp"
#include "core/common/simd.hpp"

namespace zuv::filament {

namespace {

using simd::f64x2;
using simd::i64x2;
using simd::kLanes;

// Four registers (eight nodes) per block keep enough independent divisions in
// flight to hide their latency without spilling the accumulators.
constexpr std::size_t kRegs = 4;
constexpr std::size_t kBlock = kRegs * kLanes;

constexpr double kLengthFloor = 1e-30;

// Segment vectors S_e = Q_e+1 - Q_e and midpoints (Q_e + Q_e+1)·0.5 of every
// filament, closing segment included, one filament after the other.
struct SegmentTable {
    std::vector<double> sx, sy, sz, mx, my, mz;
    std::vector<std::size_t> first;  // filament c holds [first[c], first[c + 1])
};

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

// Nodes [k0, k0 + count) of one filament with n nodes, spread over the lanes;
// lanes past the end repeat the last node and compute a harmless copy. The
// indices of each node's two own segments are held as doubles (exact for any
// count that fits in memory) so the lane masks are plain SSE2 comparisons.
struct NodeBlock {
    f64x2 x[kRegs], y[kRegs], z[kRegs];
    f64x2 incoming[kRegs], outgoing[kRegs];
    f64x2 vx[kRegs], vy[kRegs], vz[kRegs];

    NodeBlock(const Polyline& points, const SegmentTable& seg, std::size_t own_first, std::size_t k0,
              std::size_t count, double g, double rho, double lia_constant) {
        const std::size_t n = points.size();
        for (std::size_t r = 0; r < kRegs; ++r) {
            for (std::size_t lane = 0; lane < kLanes; ++lane) {
                const std::size_t k = k0 + std::min(r * kLanes + lane, count - 1);
                const std::size_t p = (k + n - 1) % n;
                x[r][lane] = points[k][0];
                y[r][lane] = points[k][1];
                z[r][lane] = points[k][2];
                incoming[r][lane] = static_cast<double>(p);
                outgoing[r][lane] = static_cast<double>(k);
                const std::size_t ip = own_first + p, ik = own_first + k;
                const Vec3 v = lia_term({seg.sx[ip], seg.sy[ip], seg.sz[ip]}, {seg.sx[ik], seg.sy[ik], seg.sz[ik]}, g,
                                        rho, lia_constant);
                vx[r][lane] = v[0];
                vy[r][lane] = v[1];
                vz[r][lane] = v[2];
            }
        }
    }

    // Adds g·(S_e × r)/(q√q), q = |r|² + d, for segments [begin, end) of the
    // table in index order. With `SkipOwn`, a lane passes over the segments
    // whose filament-local index (e - local_zero) is its node's incoming or
    // outgoing one: a select, not an added zero, so a degenerate own pair never
    // turns the sum into NaN and a sum of -0 stays -0 as in the plain loop.
    template <bool SkipOwn>
    void add_segments(const SegmentTable& seg, std::size_t begin, std::size_t end, std::size_t local_zero, double g,
                      double d) {
        for (std::size_t e = begin; e < end; ++e) {
            const double sx = seg.sx[e], sy = seg.sy[e], sz = seg.sz[e];
            const double mx = seg.mx[e], my = seg.my[e], mz = seg.mz[e];
            const f64x2 local = simd::broadcast(static_cast<double>(e - local_zero));
            for (std::size_t r = 0; r < kRegs; ++r) {
                const f64x2 rx = x[r] - mx;
                const f64x2 ry = y[r] - my;
                const f64x2 rz = z[r] - mz;
                const f64x2 q = (rx * rx + ry * ry + rz * rz) + d;
                const f64x2 denom = q * simd::sqrt(q);
                const f64x2 ax = vx[r] + (g * (sy * rz - sz * ry)) / denom;
                const f64x2 ay = vy[r] + (g * (sz * rx - sx * rz)) / denom;
                const f64x2 az = vz[r] + (g * (sx * ry - sy * rx)) / denom;
                if constexpr (SkipOwn) {
                    const i64x2 skip = (local == incoming[r]) | (local == outgoing[r]);
                    vx[r] = skip ? vx[r] : ax;
                    vy[r] = skip ? vy[r] : ay;
                    vz[r] = skip ? vz[r] : az;
                } else {
                    vx[r] = ax;
                    vy[r] = ay;
                    vz[r] = az;
                }
            }
        }
    }

    // The own filament's segments [first, first + n) for nodes [k0, k0 + count):
    // only the segments k0-1 .. k0+count-1 (mod n) can be a node's own two, so
    // the masked form runs on those alone, in index order with the rest.
    void add_own_segments(const SegmentTable& seg, std::size_t first, std::size_t n, std::size_t k0,
                          std::size_t count, double g) {
        const std::size_t last_own = k0 + count;  // one past the highest outgoing segment
        if (k0 > 0) {
            add_segments<false>(seg, first, first + k0 - 1, first, g, 0.0);
            add_segments<true>(seg, first + k0 - 1, first + last_own, first, g, 0.0);
            add_segments<false>(seg, first + last_own, first + n, first, g, 0.0);
        } else {
            // Node 0's incoming segment is the closing one, n-1.
            const std::size_t closing = std::max(last_own, n - 1);
            add_segments<true>(seg, first, first + last_own, first, g, 0.0);
            add_segments<false>(seg, first + last_own, first + closing, first, g, 0.0);
            add_segments<true>(seg, first + closing, first + n, first, g, 0.0);
        }
    }
};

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
    const double rho = std::max(kLengthFloor, options.core_radius) * std::exp(options.core_delta);

    std::size_t source_segments = 0;
    for (const FilamentComponent& f : filaments) {
        source_segments += is_source(f) ? f.points.size() : 0;
    }
    InterruptGate gate(poll);

    double max_speed2 = 0.0;
    for (std::size_t j = 0; j < filaments.size(); ++j) {
        const FilamentComponent& target = filaments[j];
        const std::size_t n = target.points.size();
        if (target.ghost || n == 0) {
            continue;
        }
        const double g_target = target.circulation / kFourPi;
        for (std::size_t k0 = 0; k0 < n; k0 += kBlock) {
            const std::size_t count = std::min(kBlock, n - k0);
            NodeBlock block(target.points, seg, seg.first[j], k0, count, g_target, rho, options.lia_constant);
            if (!options.lia_only) {
                for (std::size_t c = 0; c < filaments.size(); ++c) {
                    if (!is_source(filaments[c])) {
                        continue;
                    }
                    const double g_source = filaments[c].circulation / kFourPi;
                    if (c == j) {
                        block.add_own_segments(seg, seg.first[c], n, k0, count, g_source);
                    } else {
                        block.add_segments<false>(seg, seg.first[c], seg.first[c + 1], seg.first[c], g_source,
                                                  d_other);
                    }
                }
                gate.spend(count * source_segments);
            }
            for (std::size_t t = 0; t < count; ++t) {
                const std::size_t r = t / kLanes, lane = t % kLanes;
                const Vec3 v{block.vx[r][lane], block.vy[r][lane], block.vz[r][lane]};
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
