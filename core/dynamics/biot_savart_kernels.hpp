// The hot loops of the Biot–Savart kernels, written once over a vector type
// and compiled per instruction-set level: biot_savart.cpp builds the baseline
// table, biot_savart_avx2.cpp and biot_savart_avx512.cpp the wider ones, and
// BiotSavart picks one table per process (simd_dispatch.hpp).
//
// Every lane runs the operations of the scalar formula in its order and every
// sum adds its terms in source order, so each level gives the plain loop's
// bits. Only the three-halves power's error-free products may be fused.
//
// A target whose terms' products could leave the double range is summed
// again, term by term, by the framed forms below: each such term is formed in
// exact power-of-two frames of its two vectors and scaled back, so it is the
// in-range term's bits scaled by a power of two. A source at most 2^300 away
// keeps |R|^3 and circulation/|R|^3 in range, so a term can then leave it only
// through a product with a huge segment or line element, which overflows:
// the kernels flag a target with a counted source farther than that, or with a
// sum that is not finite. Targets in range cost at most a comparison per
// vector more and keep their bits.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "core/common/constants.hpp"
#include "core/common/simd.hpp"
#include "core/common/simd_dispatch.hpp"
#include "core/common/vec3.hpp"
#include "core/dynamics/biot_savart.hpp"

namespace zuv::detail {

// Segment vectors dl_i = P_(i+1) − P_i and midpoints (P_i + P_(i+1))·0.5 of a
// closed polyline, one array per coordinate so a block streams them.
struct ClosedSegments {
    std::vector<double> dl_x, dl_y, dl_z, mid_x, mid_y, mid_z;
};

// One level's kernels; each writes one result per target.
struct BiotSavartKernels {
    // Σ_i (dl_i × R) / ((|R|²)^1.5 + 1e-12), R = target − mid_i, segments in
    // order; the circulation factor is the caller's.
    void (*polyline_velocities)(const ClosedSegments& segments, const Vec3* targets, std::size_t count, Vec3* out);
    // BiotSavart::velocity at every target, several targets at a time.
    void (*point_velocities)(const Vec3* points, const Vec3* tangents, std::size_t samples, double circulation,
                             const Vec3* targets, std::size_t count, Vec3* out);
    // BiotSavart::velocity at one target, several samples at a time.
    Vec3 (*point_velocity)(const Vec3& target, const Vec3* points, const Vec3* tangents, std::size_t samples,
                           double circulation);
};

// Sums of one target over all sources, in order, each term in range formed as
// the kernels form it and each other one in exact power-of-two frames; what a
// kernel returns for a target it flags. Defined once, in the baseline unit.
Vec3 framed_polyline_velocity(const ClosedSegments& segments, const Vec3& target);
Vec3 framed_point_velocity(const Vec3& target, const Vec3* points, const Vec3* tangents, std::size_t samples,
                           double circulation);

extern const BiotSavartKernels kBiotSavartSse2;
extern const BiotSavartKernels kBiotSavartAvx2;
extern const BiotSavartKernels kBiotSavartAvx512;

const BiotSavartKernels& biot_savart_kernels(simd::Level level);

inline namespace ZUV_SIMD_TARGET {

// Regularisation of the closed-polyline kernel, added to |R|³ (not to |R|²).
inline constexpr double kPolylineCoreEps = 1e-12;
// Samples nearer than this to the target drop out of the point velocity.
inline constexpr double kPointSkipDistance = 1e-6;
// Sources up to this far from the target keep |R|^3 <= 2^900 and
// circulation/|R|^3 normal for any ordinary circulation; the framed forms also
// take terms whose segment or line element has a coordinate beyond it.
inline constexpr double kPlainRangeLength = 0x1p300;
inline constexpr double kPlainRangeSquare = 0x1p600;

// Whether a vector given by its coordinates has one beyond kPlainRangeLength
// in magnitude (NaN is not: its term is NaN either way).
inline bool beyond_plain_range(double x, double y, double z) {
    return std::fabs(x) > kPlainRangeLength || std::fabs(y) > kPlainRangeLength || std::fabs(z) > kPlainRangeLength;
}

inline bool finite_sum(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// ---- x^1.5, rounded once ------------------------------------------------------
//
// With s = sqrt(x) rounded, x^1.5 = x·s + x·(sqrt(x) − s), and
// sqrt(x) − s ≈ (x − s²)/(2s), so x·(sqrt(x) − s) ≈ (x − s²)·s/2 to a relative
// error of about 2^-53. The products x·s and s·s are split exactly into head and
// tail (simd::two_product), so head + tail lies within about 2^-103 (relative)
// of x^1.5 and its single final rounding is the correctly rounded result unless
// x^1.5 is that close to a rounding midpoint without being on it (an exact
// midpoint needs an exact s, and then the tail is exact too). The products are
// exact for arguments in [2^-600, 2^600], where none overflows or loses bits to
// underflow; detail::three_halves_power scales other arguments by powers of
// four first. The same template serves scalars and every vector width, so all
// give the same bits.
inline constexpr double kThreeHalvesLow = 0x1p-600;
inline constexpr double kThreeHalvesHigh = 0x1p600;

template <class T>
inline T three_halves_in_range(T x, T s) {
    T sq, sq_err;
    simd::two_product(s, s, sq, sq_err);
    // x − sq is exact (Sterbenz: sq lies within a factor of 2 of x).
    const T residual = (x - sq) - sq_err;
    T head, head_err;
    simd::two_product(x, s, head, head_err);
    return head + (head_err + (residual * s) * 0.5);
}

// x^1.5 in every lane; lanes outside the directly evaluated range (rare: NaN,
// negative, zero, tiny or huge) take the scalar function, which scales them.
// Lanes above the range (x > 2^600, a source beyond kPlainRangeLength) are
// set in `far`.
template <class V>
inline V lane_three_halves_power(V x, simd::mask_of<V>& far) {
    static_assert(kThreeHalvesHigh == kPlainRangeSquare);
    V y = three_halves_in_range(x, simd::sqrt(x));
    const auto in_range = (x >= simd::splat<V>(kThreeHalvesLow)) & (x <= simd::splat<V>(kThreeHalvesHigh));
    if (__builtin_expect(!simd::all_lanes(in_range), 0)) {
        far |= x > simd::splat<V>(kThreeHalvesHigh);
        for (std::size_t lane = 0; lane < simd::lanes_of<V>; ++lane) {
            y[lane] = detail::three_halves_power(x[lane]);
        }
    }
    return y;
}

// ---- targets in registers ------------------------------------------------------

// Targets [0, count) of a block spread over `Regs` vectors per axis; lanes past
// the end repeat the last target, so they compute harmless copies.
template <class V, std::size_t Regs>
struct TargetLanes {
    static constexpr std::size_t kLanes = simd::lanes_of<V>;
    static constexpr std::size_t kCount = Regs * kLanes;
    V x[Regs], y[Regs], z[Regs];

    TargetLanes(const Vec3* targets, std::size_t count) {
        for (std::size_t r = 0; r < Regs; ++r) {
            for (std::size_t lane = 0; lane < kLanes; ++lane) {
                const Vec3& t = targets[std::min(r * kLanes + lane, count - 1)];
                x[r][lane] = t[0];
                y[r][lane] = t[1];
                z[r][lane] = t[2];
            }
        }
    }
};

// Running sums of a block, starting at +0 as the plain loop's do.
template <class V, std::size_t Regs>
struct SumLanes {
    static constexpr std::size_t kLanes = simd::lanes_of<V>;
    V x[Regs] = {}, y[Regs] = {}, z[Regs] = {};

    void store(Vec3* out, std::size_t count) const {
        for (std::size_t t = 0; t < count; ++t) {
            out[t] = {x[t / kLanes][t % kLanes], y[t / kLanes][t % kLanes], z[t / kLanes][t % kLanes]};
        }
    }
};

// (t × R)·(1/4π)·(Γ/(|R|·|R|·|R|)) of one sample at offset R = target − sample,
// and whether the sample counts (|R| > 1e-6, false at a NaN distance). T is the
// type of the offset, S that of the tangent (a scalar broadcast or lanes).
template <class T>
struct PointTerm {
    T x, y, z;
    simd::mask_of<T> counts;
    T dist;
};

template <class T, class S>
inline PointTerm<T> point_term(T rx, T ry, T rz, S tx, S ty, S tz, double circulation) {
    const T dist = simd::sqrt(rx * rx + ry * ry + rz * rz);
    const T scale = circulation / (dist * dist * dist);
    return {((ty * rz - tz * ry) * kInvFourPi) * scale, ((tz * rx - tx * rz) * kInvFourPi) * scale,
            ((tx * ry - ty * rx) * kInvFourPi) * scale, dist > simd::splat<T>(kPointSkipDistance), dist};
}

// The closed-polyline term (dl × R) / ((|R|²)^1.5 + eps) of one segment.
template <class T>
inline void polyline_term(double dlx, double dly, double dlz, T rx, T ry, T rz, T denom, T& x, T& y, T& z) {
    x = (dly * rz - dlz * ry) / denom;
    y = (dlz * rx - dlx * rz) / denom;
    z = (dlx * ry - dly * rx) / denom;
}

// ---- the kernels ------------------------------------------------------------------

template <class V, std::size_t Regs>
void polyline_velocities(const ClosedSegments& seg, const Vec3* targets, std::size_t count, Vec3* out) {
    using Block = TargetLanes<V, Regs>;
    using Mask = simd::mask_of<V>;
    const std::size_t n = seg.dl_x.size();
    for (std::size_t first = 0; first < count; first += Block::kCount) {
        const std::size_t block_count = std::min(Block::kCount, count - first);
        const Block q(targets + first, block_count);
        SumLanes<V, Regs> acc;
        Mask far[Regs] = {};
        for (std::size_t i = 0; i < n; ++i) {
            const double dlx = seg.dl_x[i], dly = seg.dl_y[i], dlz = seg.dl_z[i];
            const double mx = seg.mid_x[i], my = seg.mid_y[i], mz = seg.mid_z[i];
            for (std::size_t r = 0; r < Regs; ++r) {
                const V rx = q.x[r] - mx;
                const V ry = q.y[r] - my;
                const V rz = q.z[r] - mz;
                const V r2 = rx * rx + ry * ry + rz * rz;
                const V denom = lane_three_halves_power(r2, far[r]) + kPolylineCoreEps;
                V x, y, z;
                polyline_term(dlx, dly, dlz, rx, ry, rz, denom, x, y, z);
                acc.x[r] += x;
                acc.y[r] += y;
                acc.z[r] += z;
            }
        }
        acc.store(out + first, block_count);
        for (std::size_t t = 0; t < block_count; ++t) {
            if (__builtin_expect(far[t / Block::kLanes][t % Block::kLanes] != 0 || !finite_sum(out[first + t]), 0)) {
                out[first + t] = framed_polyline_velocity(seg, targets[first + t]);
            }
        }
    }
}

// A skipped sample leaves the sum untouched (a select, not an added zero, so a
// sum of −0 stays −0 as in the plain loop).
template <class V, std::size_t Regs>
void point_velocities(const Vec3* points, const Vec3* tangents, std::size_t samples, double circulation,
                      const Vec3* targets, std::size_t count, Vec3* out) {
    using Block = TargetLanes<V, Regs>;
    using Mask = simd::mask_of<V>;
    for (std::size_t first = 0; first < count; first += Block::kCount) {
        const std::size_t block_count = std::min(Block::kCount, count - first);
        const Block q(targets + first, block_count);
        SumLanes<V, Regs> acc;
        Mask far[Regs] = {};
        for (std::size_t i = 0; i < samples; ++i) {
            const double px = points[i][0], py = points[i][1], pz = points[i][2];
            const double tx = tangents[i][0], ty = tangents[i][1], tz = tangents[i][2];
            for (std::size_t r = 0; r < Regs; ++r) {
                const PointTerm<V> term = point_term(V(q.x[r] - px), V(q.y[r] - py), V(q.z[r] - pz), tx, ty, tz,
                                                     circulation);
                far[r] |= term.dist > simd::splat<V>(kPlainRangeLength);
                acc.x[r] = term.counts ? acc.x[r] + term.x : acc.x[r];
                acc.y[r] = term.counts ? acc.y[r] + term.y : acc.y[r];
                acc.z[r] = term.counts ? acc.z[r] + term.z : acc.z[r];
            }
        }
        acc.store(out + first, block_count);
        for (std::size_t t = 0; t < block_count; ++t) {
            if (__builtin_expect(far[t / Block::kLanes][t % Block::kLanes] != 0 || !finite_sum(out[first + t]), 0)) {
                out[first + t] = framed_point_velocity(targets[first + t], points, tangents, samples, circulation);
            }
        }
    }
}

// The samples' terms are formed a vector at a time (the samples read as flat
// (x, y, z) triples: Vec3 has no padding) and added to the three sums one by
// one, in sample order. The sums are a chain of dependent additions, the
// slowest part; each vector's terms go through a small ring buffer and are
// added a few vectors later, so the additions read them from memory rather
// than taking each lane out of its register, while the next terms are being
// formed. A skipped sample's term is −0, which leaves any sum as it is (−0
// included), so adding it is the plain loop's skip.
template <class V>
Vec3 point_velocity(const Vec3& target, const Vec3* points, const Vec3* tangents, std::size_t samples,
                    double circulation) {
    static_assert(sizeof(Vec3) == 3 * sizeof(double));
    constexpr std::size_t kLanes = simd::lanes_of<V>;
    constexpr std::size_t kDelay = 3;  // vectors formed ahead of the sums
    constexpr std::size_t kSlots = kDelay + 1;
    const V skipped = simd::splat<V>(-0.0);
    alignas(64) double ring[kSlots][3][kLanes];
    const std::size_t vectors = samples / kLanes;
    double sum_x = 0.0, sum_y = 0.0, sum_z = 0.0;
    simd::mask_of<V> framed = {};
    for (std::size_t j = 0; j < vectors + kDelay; ++j) {
        if (j < vectors) {
            V px, py, pz, tx, ty, tz;
            simd::load_triples(points[j * kLanes].data(), px, py, pz);
            simd::load_triples(tangents[j * kLanes].data(), tx, ty, tz);
            const PointTerm<V> term =
                point_term(target[0] - px, target[1] - py, target[2] - pz, tx, ty, tz, circulation);
            framed |= term.dist > simd::splat<V>(kPlainRangeLength);
            const V terms[3] = {term.counts ? term.x : skipped, term.counts ? term.y : skipped,
                                term.counts ? term.z : skipped};
            std::memcpy(ring[j % kSlots], terms, sizeof terms);
        }
        if (j >= kDelay) {
            const double(&terms)[3][kLanes] = ring[(j - kDelay) % kSlots];
            for (std::size_t lane = 0; lane < kLanes; ++lane) {
                sum_x += terms[0][lane];
                sum_y += terms[1][lane];
                sum_z += terms[2][lane];
            }
        }
    }
    bool framed_tail = false;
    for (std::size_t i = vectors * kLanes; i < samples; ++i) {
        const PointTerm<double> term =
            point_term(target[0] - points[i][0], target[1] - points[i][1], target[2] - points[i][2], tangents[i][0],
                       tangents[i][1], tangents[i][2], circulation);
        if (term.counts) {
            framed_tail = framed_tail || term.dist > kPlainRangeLength;
            sum_x += term.x;
            sum_y += term.y;
            sum_z += term.z;
        }
    }
    const Vec3 sum{sum_x, sum_y, sum_z};
    if (__builtin_expect(framed_tail || simd::any_lane(framed) || !finite_sum(sum), 0)) {
        return framed_point_velocity(target, points, tangents, samples, circulation);
    }
    return sum;
}

// The table of one level: V the level's widest vector, Regs the vectors of
// targets per block (enough independent divisions in flight to hide their
// latency, few enough accumulators to stay in registers).
template <class V, std::size_t Regs>
constexpr BiotSavartKernels biot_savart_kernels_of() {
    return {&polyline_velocities<V, Regs>, &point_velocities<V, Regs>, &point_velocity<V>};
}

}  // namespace ZUV_SIMD_TARGET

}  // namespace zuv::detail
