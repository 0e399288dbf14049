// The Biot–Savart sum of the filament velocity solver over a vector type,
// compiled per instruction-set level: filament_velocity.cpp builds the
// baseline table, filament_velocity_avx2.cpp and filament_velocity_avx512.cpp
// the wider ones (simd_dispatch.hpp). A block of nodes of one filament sits in
// the lanes; every lane runs the scalar formula's operations in its order and
// takes the segments in index order, so each node gets the plain loop's bits.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

#include "core/common/simd.hpp"
#include "core/common/simd_dispatch.hpp"
#include "core/common/vec3.hpp"

namespace zuv::filament::detail {

// Segment vectors S_e = Q_e+1 - Q_e and midpoints (Q_e + Q_e+1)·0.5 of every
// filament, closing segment included, one filament after the other.
struct SegmentTable {
    std::vector<double> sx, sy, sz, mx, my, mz;
    std::vector<std::size_t> first;  // filament c holds [first[c], first[c + 1])
};

// A filament whose segments act on the nodes: its rows [first, end) of the
// table, Γ/4π, and the regularisation d added to |r|². `own` marks the
// filament of the nodes, whose segments skip each node's own two.
struct SourceSegments {
    std::size_t first, end;
    double g, d;
    bool own;
};

// One level's kernel.
struct FilamentKernels {
    std::size_t block;  // nodes per call
    // Nodes [k0, k0 + count), count <= block, of a filament with `nodes`
    // points: velocity[t] holds node k0 + t's LIA term on entry and has every
    // source's g·(S_e × r)/(q√q), q = |r|² + d, added in order on return.
    void (*add_sources)(const SegmentTable& seg, std::span<const SourceSegments> sources, const Polyline& nodes,
                        std::size_t k0, std::size_t count, Vec3* velocity);
};

extern const FilamentKernels kFilamentSse2;
extern const FilamentKernels kFilamentAvx2;
extern const FilamentKernels kFilamentAvx512;

const FilamentKernels& filament_kernels(simd::Level level);

inline namespace ZUV_SIMD_TARGET {

// Nodes [k0, k0 + count) of one filament with n nodes, spread over the lanes;
// lanes past the end repeat the last node and compute a harmless copy. The
// indices of each node's two own segments are held as doubles (exact for any
// count that fits in memory) so the lane masks are plain comparisons.
template <class V, std::size_t Regs>
struct NodeBlock {
    static constexpr std::size_t kLanes = simd::lanes_of<V>;
    static constexpr std::size_t kCount = Regs * kLanes;
    V x[Regs], y[Regs], z[Regs];
    V incoming[Regs], outgoing[Regs];
    V vx[Regs], vy[Regs], vz[Regs];

    NodeBlock(const Polyline& points, std::size_t k0, std::size_t count, const Vec3* start) {
        const std::size_t n = points.size();
        for (std::size_t r = 0; r < Regs; ++r) {
            for (std::size_t lane = 0; lane < kLanes; ++lane) {
                const std::size_t t = std::min(r * kLanes + lane, count - 1);
                const std::size_t k = k0 + t;
                x[r][lane] = points[k][0];
                y[r][lane] = points[k][1];
                z[r][lane] = points[k][2];
                incoming[r][lane] = static_cast<double>((k + n - 1) % n);
                outgoing[r][lane] = static_cast<double>(k);
                vx[r][lane] = start[t][0];
                vy[r][lane] = start[t][1];
                vz[r][lane] = start[t][2];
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
            const V local = simd::splat<V>(static_cast<double>(e - local_zero));
            for (std::size_t r = 0; r < Regs; ++r) {
                const V rx = x[r] - mx;
                const V ry = y[r] - my;
                const V rz = z[r] - mz;
                const V q = (rx * rx + ry * ry + rz * rz) + d;
                const V denom = q * simd::sqrt(q);
                const V ax = vx[r] + (g * (sy * rz - sz * ry)) / denom;
                const V ay = vy[r] + (g * (sz * rx - sx * rz)) / denom;
                const V az = vz[r] + (g * (sx * ry - sy * rx)) / denom;
                if constexpr (SkipOwn) {
                    const auto skip = (local == incoming[r]) | (local == outgoing[r]);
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

    void store(Vec3* velocity, std::size_t count) const {
        for (std::size_t t = 0; t < count; ++t) {
            velocity[t] = {vx[t / kLanes][t % kLanes], vy[t / kLanes][t % kLanes], vz[t / kLanes][t % kLanes]};
        }
    }
};

template <class V, std::size_t Regs>
void add_sources(const SegmentTable& seg, std::span<const SourceSegments> sources, const Polyline& nodes,
                 std::size_t k0, std::size_t count, Vec3* velocity) {
    NodeBlock<V, Regs> block(nodes, k0, count, velocity);
    for (const SourceSegments& source : sources) {
        if (source.own) {
            block.add_own_segments(seg, source.first, nodes.size(), k0, count, source.g);
        } else {
            block.template add_segments<false>(seg, source.first, source.end, source.first, source.g, source.d);
        }
    }
    block.store(velocity, count);
}

// The table of one level: V its widest vector, Regs vectors of nodes per
// block (enough independent divisions in flight to hide their latency).
template <class V, std::size_t Regs>
constexpr FilamentKernels filament_kernels_of() {
    return {Regs * simd::lanes_of<V>, &add_sources<V, Regs>};
}

}  // namespace ZUV_SIMD_TARGET

}  // namespace zuv::filament::detail
