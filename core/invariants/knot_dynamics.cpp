#include "core/invariants/knot_dynamics.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>

#include "core/common/constants.hpp"
#include "core/common/exact_frame.hpp"
#include "core/common/simd_dispatch.hpp"
#include "core/dynamics/biot_savart.hpp"
#include "core/invariants/gauss_pair_kernel.hpp"

namespace zuv {

namespace {

using detail::GaussSources;

// The row kernel of the level this process runs at.
double gauss_row(double sum, const Vec3& p, const Vec3& s, const GaussSources& q, std::size_t begin,
                 std::size_t end, double min_distance) {
    return detail::gauss_kernels(simd::active_level()).row(sum, p, s, q, begin, end, min_distance);
}

// Curves of a Gauss sum read in their exact frame (exact_frame.hpp), with the
// 1e-6 cut, a length, in the frame's unit. Each term (s × d)·r/|r|³ is a ratio
// of two products of three lengths, so the terms, and the sum, are the same
// bits at every power-of-two scale while those products stay normal doubles,
// which the frame keeps them: at the curves' own scale |r|³ overflowed from
// about 1e102 on (terms of 0 or NaN, a linking number 0).
struct GaussFrame {
    ExactFrame frame;
    double min_distance = detail::kGaussMinDistance;

    Polyline read(const Polyline& points) const { return frame.is_identity() ? points : frame.to_frame(points); }
};

GaussFrame gauss_frame(PolylineRefs curves, bool closed) {
    GaussFrame gauss{edge_frame(curves, closed)};
    gauss.min_distance = gauss.frame.to_frame(detail::kGaussMinDistance, 1);
    return gauss;
}

// Segment j of the open chain (start point P_j, vector P_(j+1) − P_j) for
// j = 0 .. n−2.
GaussSources chain_segments(const Polyline& points) {
    GaussSources segments;
    for (std::size_t j = 0; j + 1 < points.size(); ++j) {
        segments.push_back(points[j], points[j + 1] - points[j]);
    }
    return segments;
}

// Every row's sum continues the one before it: the whole double sum is a
// single running sum, i-major, j-minor, reproducible to the bit.
double writhe_sum(const Polyline& points, double min_distance, InterruptGate& gate) {
    const std::size_t n = points.size();
    const GaussSources segments = chain_segments(points);
    double sum = 0.0;
    for (std::size_t i = 0; i + 2 < n; ++i) {
        sum = gauss_row(sum, points[i], points[i + 1] - points[i], segments, i + 1, n - 1, min_distance);
        gate.spend(n - i);
    }
    return sum;
}

// Viewing direction d from three normal variates and the screen axes u, v.
// `guard` keeps the normalisations finite; `use_y_axis` picks the auxiliary
// axis from |d_x| (the two callers differ only at exactly 0.9).
struct ProjectionFrame {
    Vec3 d, u, v;
};

template <class UseYAxis>
ProjectionFrame projection_frame(const Vec3& g, double guard, UseYAxis use_y_axis) {
    const double g_norm = v_norm(g) + guard;
    const Vec3 d{g[0] / g_norm, g[1] / g_norm, g[2] / g_norm};
    const Vec3 axis = use_y_axis(std::fabs(d[0])) ? Vec3{0.0, 1.0, 0.0} : Vec3{1.0, 0.0, 0.0};
    const Vec3 across = v_cross(d, axis);
    const double across_norm = v_norm(across) + guard;
    const Vec3 u{across[0] / across_norm, across[1] / across_norm, across[2] / across_norm};
    return {d, u, v_cross(d, u)};
}

// Three variates in the order x, y, z (the order of the arguments of a braced
// list is fixed, that of a function call is not).
template <class Distribution>
Vec3 draw_direction(Distribution& normal, std::mt19937& generator) {
    const double gx = normal(generator);
    const double gy = normal(generator);
    const double gz = normal(generator);
    return {gx, gy, gz};
}

// A NaN coordinate fails every comparison, so its segments cross nothing and
// its pairs drop out of the sums: a count, a code or an integer made without
// them would pass for the curve's.
void require_finite_points(const Polyline& points, const char* message) {
    if (!all_finite(points)) throw std::invalid_argument(message);
}

// The closed polygon in its edge frame (exact_frame.hpp): moved near the
// origin when it lies far out, and rescaled by a power of two so that its
// longest edge is about 1 long. A projection's crossings are signs of
// products of its coordinates' differences, the same at every power-of-two
// scale while those products are normal doubles, which the frame keeps them:
// at the polygon's own scale they under- or overflowed from about 1e-80 and
// 1e150 on, and far from the origin the differences carried the rounding of
// the far coordinates.
Polyline polygon_in_frame(const Polyline& points, ExactFrame& frame) {
    frame = edge_frame({points}, true);
    return frame.is_identity() ? points : frame.to_frame(points);
}

// The sign (-1, 0 or 1; 0 for NaN) of the cross product `plain` = ux·wy − uy·wx.
// The frame makes the polygon's longest edge about 1 long, so a polygon whose
// other features are 1e-80 of it (one vertex far out) has products of its
// differences near 1e-160 and below: where `plain` is that small its products
// may have lost their bits below the normal range, and it is formed again
// with u and w brought to unit size, each by its own power of two, which
// leaves the sign as it is.
int cross_sign(double plain, double ux, double uy, double wx, double wy) {
    constexpr double kFullPrecision = 0x1p-900;
    if (!(std::fabs(plain) < kFullPrecision)) return (plain > 0.0) - (plain < 0.0);
    const int u_exponent = binary_exponent(std::max(std::fabs(ux), std::fabs(uy)));
    const int w_exponent = binary_exponent(std::max(std::fabs(wx), std::fabs(wy)));
    const double scaled = std::ldexp(ux, -u_exponent) * std::ldexp(wy, -w_exponent) -
                          std::ldexp(uy, -u_exponent) * std::ldexp(wx, -w_exponent);
    return (scaled > 0.0) - (scaled < 0.0);
}

// Both segments' endpoints lie strictly on opposite sides of the other's line,
// decided on the signs of the cross products (out of line: the common test
// stays small enough to inline).
[[gnu::noinline, gnu::cold]] bool segments_cross_by_signs(const std::array<double, 2>& a0,
                                                          const std::array<double, 2>& a1,
                                                          const std::array<double, 2>& b0,
                                                          const std::array<double, 2>& b1) {
    const auto sign = [](double ux, double uy, double wx, double wy) {
        return cross_sign(ux * wy - uy * wx, ux, uy, wx, wy);
    };
    const double ax = a1[0] - a0[0], ay = a1[1] - a0[1];
    const double bx = b1[0] - b0[0], by = b1[1] - b0[1];
    return sign(ax, ay, b0[0] - a0[0], b0[1] - a0[1]) * sign(ax, ay, b1[0] - a0[0], b1[1] - a0[1]) < 0 &&
           sign(bx, by, a0[0] - b0[0], a0[1] - b0[1]) * sign(bx, by, a1[0] - b0[0], a1[1] - b0[1]) < 0;
}

// Both segments' endpoints lie strictly on opposite sides of the other's line.
// Where a product of two cross products falls below the normal range (a
// trefoil with one vertex lifted to 1e100 read no crossing, the unknot), the
// test is made on the signs of the cross products instead; a product that is
// a normal double has their signs.
bool segments_cross(const std::array<double, 2>& a0, const std::array<double, 2>& a1,
                    const std::array<double, 2>& b0, const std::array<double, 2>& b1) {
    const auto cross = [](double ux, double uy, double wx, double wy) { return ux * wy - uy * wx; };
    const auto normal = [](double product) { return std::fabs(product) >= std::numeric_limits<double>::min(); };
    const double ax = a1[0] - a0[0], ay = a1[1] - a0[1];
    const double b_sides = cross(ax, ay, b0[0] - a0[0], b0[1] - a0[1]) * cross(ax, ay, b1[0] - a0[0], b1[1] - a0[1]);
    if (__builtin_expect(!normal(b_sides), 0)) return segments_cross_by_signs(a0, a1, b0, b1);
    if (!(b_sides < 0.0)) return false;
    const double bx = b1[0] - b0[0], by = b1[1] - b0[1];
    const double a_sides = cross(bx, by, a0[0] - b0[0], a0[1] - b0[1]) * cross(bx, by, a1[0] - b0[0], a1[1] - b0[1]);
    if (__builtin_expect(!normal(a_sides), 0)) return segments_cross_by_signs(a0, a1, b0, b1);
    return a_sides < 0.0;
}

}  // namespace

namespace detail {

constinit const GaussKernels kGaussSse2 = gauss_kernels_of<simd::f64x2>();

const GaussKernels& gauss_kernels(simd::Level level) {
    return simd::for_level(level, kGaussSse2, kGaussAvx2, kGaussAvx512);
}

std::int32_t round_linking_number(double linking) {
    // Halves away from zero; converting NaN or an out-of-range double to an
    // integer is undefined, so those are mapped first.
    const double rounded = std::round(linking);
    if (std::isnan(rounded)) return 0;
    if (rounded >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (rounded <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(rounded);
}

std::int64_t count_projected_crossings(const std::vector<std::array<double, 2>>& projected, InterruptGate& gate) {
    const std::size_t n = projected.size();
    if (n < 4) return 0;
    std::int64_t count = 0;
    const auto test_pair = [&](std::size_t a, std::size_t b) {
        const std::size_t i = std::min(a, b), k = std::max(a, b);
        if (k == i + 1 || (i == 0 && k == n - 1)) return;  // neighbours share a point
        if (segments_cross(projected[i], projected[i + 1], projected[k], projected[(k + 1) % n])) ++count;
    };
    const bool orderable = std::none_of(projected.begin(), projected.end(),
                                        [](const std::array<double, 2>& p) { return std::isnan(p[0]); });
    if (!orderable) {
        // NaN breaks the sort below; every pair is tested (and none crosses a NaN).
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t k = i + 1; k < n; ++k) test_pair(i, k);
            gate.spend(n - i);
        }
        return count;
    }
    // Segments sorted by their smallest x: a segment can only cross those that
    // start (in x) before it ends, so the scan of each stops there.
    struct Extent {
        double low, high;
        std::size_t index;
    };
    std::vector<Extent> extents(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double x0 = projected[i][0], x1 = projected[(i + 1) % n][0];
        extents[i] = {std::min(x0, x1), std::max(x0, x1), i};
    }
    std::sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) { return a.low < b.low; });
    for (std::size_t a = 0; a < n; ++a) {
        std::size_t b = a + 1;
        for (; b < n && extents[b].low <= extents[a].high; ++b) test_pair(extents[a].index, extents[b].index);
        gate.spend(b - a);
    }
    return count;
}

}  // namespace detail

double KnotDynamics::compute_writhe(const Polyline& points, const InterruptPoll& poll) {
    if (points.size() < 3) return 0.0;
    InterruptGate gate(poll);
    const GaussFrame gauss = gauss_frame({points}, false);
    return writhe_sum(gauss.read(points), gauss.min_distance, gate) / kTwoPi;
}

std::int32_t KnotDynamics::compute_linking_number(const Polyline& curve1, const Polyline& curve2,
                                                  const InterruptPoll& poll) {
    require_finite_points(curve1, "compute_linking_number: the first curve (arg0) must have finite coordinates.");
    require_finite_points(curve2, "compute_linking_number: the second curve (arg1) must have finite coordinates.");
    if (curve1.size() < 2 || curve2.size() < 2) return 0;
    const GaussFrame gauss = gauss_frame({curve1, curve2}, false);
    const Polyline first = gauss.read(curve1);
    const GaussSources segments = chain_segments(gauss.read(curve2));
    const std::size_t count = segments.x.size();
    InterruptGate gate(poll);
    double sum = 0.0;
    for (std::size_t i = 0; i + 1 < first.size(); ++i) {
        sum = gauss_row(sum, first[i], first[i + 1] - first[i], segments, 0, count, gauss.min_distance);
        gate.spend(count);
    }
    return detail::round_linking_number(sum / kFourPi);
}

double KnotDynamics::compute_twist(const Polyline& tangents, const Polyline& frame_vectors) {
    if (frame_vectors.size() < tangents.size()) {
        throw std::invalid_argument("compute_twist: frame vectors must have at least as many entries as tangents.");
    }
    const std::size_t n = tangents.size();
    if (n < 3) return 0.0;
    double sum = 0.0;
    for (std::size_t k = 1; k + 1 < n; ++k) {
        const Vec3 frame_change = v_mul(frame_vectors[k + 1] - frame_vectors[k - 1], 0.5);
        sum += v_dot(v_cross(tangents[k], frame_change), frame_vectors[k]);
    }
    return sum / kTwoPi;
}

double KnotDynamics::compute_centerline_helicity(const Polyline& points, const Polyline& /*second*/,
                                                 const InterruptPoll& poll) {
    return compute_writhe(points, poll);
}

std::vector<std::pair<std::int32_t, std::int32_t>> KnotDynamics::detect_reconnection_candidates(
    const Polyline& points, double threshold, const InterruptPoll& poll) {
    require_finite_points(points, "detect_reconnection_candidates: the points (arg0) must have finite coordinates.");
    // Index neighbours closer than this along the chain are always near each
    // other and are not reconnection candidates.
    constexpr std::size_t kMinIndexGap = 5;
    // Distances compared in the points' exact frame, the threshold with them:
    // at the points' own scale the squares overflowed from about 1e154 on
    // (no pair) and underflowed below 1e-154 (every pair).
    const ExactFrame frame = cloud_frame({points});
    const Polyline local = frame.is_identity() ? points : frame.to_frame(points);
    const double limit = frame.to_frame(threshold, 1);
    std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
    InterruptGate gate(poll);
    const std::size_t n = local.size();
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + kMinIndexGap; j < n; ++j) {
            if (limit > v_norm(local[i] - local[j])) {
                pairs.emplace_back(static_cast<std::int32_t>(i), static_cast<std::int32_t>(j));
            }
        }
        gate.spend(n - i);
    }
    return pairs;
}

KnotDynamics::FourierResult KnotDynamics::evaluate_fourier_series(const std::vector<FourierRow>& rows,
                                                                  const std::vector<double>& t,
                                                                  const InterruptPoll& poll) {
    FourierResult result;
    result.positions.reserve(t.size());
    result.tangents.reserve(t.size());
    InterruptGate gate(poll);
    for (const double parameter : t) {
        Vec3 position{0.0, 0.0, 0.0};
        Vec3 tangent{0.0, 0.0, 0.0};
        for (std::size_t j = 0; j < rows.size(); ++j) {
            const double harmonic = static_cast<double>(j);
            const double c = std::cos(harmonic * parameter);
            const double s = std::sin(harmonic * parameter);
            for (std::size_t axis = 0; axis < 3; ++axis) {
                const double a = rows[j][2 * axis];
                const double b = rows[j][2 * axis + 1];
                position[axis] += a * c + b * s;
                tangent[axis] += harmonic * (-a * s + b * c);
            }
        }
        result.positions.push_back(position);
        result.tangents.push_back(tangent);
        gate.spend(rows.size() + 1);
    }
    return result;
}

double KnotDynamics::writhe_gauss_curve(const Polyline& points, const Polyline& tangents, const InterruptPoll& poll) {
    if (tangents.size() < points.size()) {
        throw std::invalid_argument("writhe_gauss_curve: tangents must have at least as many entries as points.");
    }
    const std::size_t n = points.size();
    // The derivatives are lengths per parameter: rescaled with the points, not moved.
    const GaussFrame gauss = gauss_frame({points}, true);
    const ExactFrame rescale({0.0, 0.0, 0.0}, gauss.frame.exponent());
    const Polyline r = gauss.read(points);
    Polyline t(n);
    for (std::size_t j = 0; j < n; ++j) t[j] = rescale.to_frame(tangents[j]);
    GaussSources samples;
    for (std::size_t j = 0; j < n; ++j) samples.push_back(r[j], t[j]);
    InterruptGate gate(poll);
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        sum = gauss_row(sum, r[i], t[i], samples, 0, i, gauss.min_distance);
        sum = gauss_row(sum, r[i], t[i], samples, i + 1, n, gauss.min_distance);
        gate.spend(n);
    }
    // For n = 0 the step is infinite and the empty sum 0, so the result is NaN.
    const double step = kTwoPi / static_cast<double>(n);
    return step * step * sum / kFourPi;
}

std::int32_t KnotDynamics::estimate_crossing_number(const Polyline& points, std::int32_t directions,
                                                    std::int32_t seed, const InterruptPoll& poll) {
    // No direction would leave the starting N·N, which is no estimate.
    if (directions <= 0) throw std::invalid_argument("estimate_crossing_number: directions must be positive.");
    require_finite_points(points, "estimate_crossing_number: r must have finite coordinates.");
    ExactFrame polygon_frame;
    const Polyline polygon = polygon_in_frame(points, polygon_frame);
    // Offsets keeping the normalisations finite for a degenerate direction.
    constexpr double kNormGuard = 1e-12;
    // Drawing a direction and building its frame costs about as much as this
    // many counted terms; counted as well, so that many directions of a
    // polygon with no points still reach the poll.
    constexpr std::uint64_t kDirectionWork = 32;
    std::mt19937 generator(static_cast<std::uint32_t>(seed));
    std::normal_distribution<double> normal(0.0, 1.0);
    const std::size_t n = points.size();
    // N·N exceeds int32 from N = 46,341 on; kept in 64 bits and saturated.
    std::int64_t best = static_cast<std::int64_t>(n) * static_cast<std::int64_t>(n);
    std::vector<std::array<double, 2>> projected(n);
    InterruptGate gate(poll);
    for (std::int32_t attempt = 0; attempt < directions; ++attempt) {
        const ProjectionFrame frame = projection_frame(draw_direction(normal, generator), kNormGuard,
                                                       [](double abs_dx) { return abs_dx > 0.9; });
        for (std::size_t i = 0; i < n; ++i) projected[i] = {v_dot(polygon[i], frame.u), v_dot(polygon[i], frame.v)};
        best = std::min(best, detail::count_projected_crossings(projected, gate));
        gate.spend(n + kDirectionWork);
    }
    return static_cast<std::int32_t>(std::min<std::int64_t>(best, std::numeric_limits<std::int32_t>::max()));
}

namespace detail {

bool pd_rows_are_planar(const KnotDynamics::PDCode& rows, const std::vector<bool>& counterclockwise) {
    if (counterclockwise.size() != rows.size()) return false;
    // Dart 4c + q: position q of row c. Each label names two darts, the ends
    // of one arc.
    const std::size_t darts = 4 * rows.size();
    constexpr std::size_t kUnseen = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> other_end(darts, kUnseen), first_end(2 * rows.size() + 1, kUnseen);
    for (std::size_t d = 0; d < darts; ++d) {
        const std::int32_t label = rows[d / 4][d % 4];
        if (label < 1 || static_cast<std::size_t>(label) > 2 * rows.size()) return false;
        std::size_t& first = first_end[static_cast<std::size_t>(label)];
        if (first == kUnseen) {
            first = d;
        } else if (other_end[first] == kUnseen) {
            other_end[d] = first;
            other_end[first] = d;
        } else {
            return false;  // a third end
        }
    }
    if (std::find(other_end.begin(), other_end.end(), kUnseen) != other_end.end()) return false;
    // A face's boundary: along an arc to its other end, then on to the next
    // dart counter-clockwise about that crossing.
    const auto next_about_crossing = [&counterclockwise](std::size_t d) {
        const std::size_t step = counterclockwise[d / 4] ? 1 : 3;
        return d - d % 4 + (d % 4 + step) % 4;
    };
    std::vector<bool> walked(darts, false);
    std::size_t faces = 0;
    for (std::size_t start = 0; start < darts; ++start) {
        if (walked[start]) continue;
        ++faces;
        for (std::size_t d = start; !walked[d]; d = next_about_crossing(other_end[d])) walked[d] = true;
    }
    return faces == rows.size() + 2;
}

}  // namespace detail

// ---- planar-diagram codes ------------------------------------------------------

namespace {

struct CrossingGeom {
    std::size_t i, k;  // segment indices, i < k
    double ta, tb;     // crossing parameters along segments i and k
    bool i_over;
    // Whether the row (under_in, over_in, under_out, over_out) runs
    // counter-clockwise about the crossing, i.e. the over-strand heads to the
    // left of the under-strand; the rows themselves do not record it.
    bool row_counterclockwise;
};

// One passage of the curve through a crossing.
struct Event {
    double t;  // curve position in [0, 1)
    std::size_t crossing;
    bool over;
};

// The differences of a pair of projected segments a0a1, b0b1 that the
// crossing formulas are made of (a1 − a0 is −(a0 − a1) exactly), and den.
struct PairDifferences {
    double dax, day;  // a0 − a1
    double dbx, dby;  // b0 − b1
    double wx, wy;    // a0 − b0
    double den;       // (a0 − a1) × (b0 − b1)
};

// For a pair whose den is below 1e-12 (out of line: rare, and the common
// test stays small enough to inline): nothing when its strands are parallel,
// else its differences, at unit size when its points lie within 2^-400 of
// each other (a power of two changes no ratio, and their products would
// fall below the normal range). Strands are parallel below 1e-12 of the
// product of their scales (the powers of two of their larger coordinate
// differences) where that product is below 1: the frame makes the polygon's
// longest edge about 1 long, and a fixed 1e-12 took every crossing of a
// trefoil with one vertex 1e6 times its size away for parallel.
[[gnu::noinline, gnu::cold]] std::optional<PairDifferences> unless_parallel(PairDifferences d,
                                                                           double min_determinant) {
    constexpr double kTinyPair = 0x1p-400;
    const double reach = std::max({std::fabs(d.dax), std::fabs(d.day), std::fabs(d.dbx), std::fabs(d.dby),
                                   std::fabs(d.wx), std::fabs(d.wy)});
    if (reach < kTinyPair) {
        const int exponent = -binary_exponent(reach);
        for (double* difference : {&d.dax, &d.day, &d.dbx, &d.dby, &d.wx, &d.wy}) {
            *difference = std::ldexp(*difference, exponent);
        }
        d.den = d.dax * d.dby - d.day * d.dbx;
    }
    const double a_unit = binade_of(std::max(std::fabs(d.dax), std::fabs(d.day)));
    const double b_unit = binade_of(std::max(std::fabs(d.dbx), std::fabs(d.dby)));
    if (std::fabs(d.den) < min_determinant * std::min(1.0, a_unit * b_unit) || d.den == 0.0) return std::nullopt;
    return d;
}

// Where the strands of segments i and k (i < k) of the projection cross, or
// nothing under the thresholds; `dropped` is set when the segments do cross
// but the crossing is not read: strands too near parallel, a crossing too near
// a segment end (though not at it), or strands meeting at too small an angle
// or too close in depth.
std::optional<CrossingGeom> projected_crossing(const std::vector<std::array<double, 2>>& p,
                                               const std::vector<double>& z, std::size_t i, std::size_t k,
                                               double min_angle_deg, double depth_tol, bool& dropped) {
    // Parallel strands, and crossings this near a segment end (a vertex of the
    // curve), have no reliable over/under reading.
    constexpr double kMinDeterminant = 1e-12;
    constexpr double kLowParameter = 1e-12;
    constexpr double kHighParameter = 0.999999999999;
    constexpr double kLengthGuard = 1e-18;
    const std::size_t n = p.size();
    const std::size_t k1 = (k + 1) % n;
    const auto& a0 = p[i];
    const auto& a1 = p[i + 1];
    const auto& b0 = p[k];
    const auto& b1 = p[k1];
    PairDifferences d{a0[0] - a1[0], a0[1] - a1[1], b0[0] - b1[0], b0[1] - b1[1], a0[0] - b0[0], a0[1] - b0[1], 0.0};
    d.den = d.dax * d.dby - d.day * d.dbx;
    if (__builtin_expect(!(std::fabs(d.den) >= kMinDeterminant), 0)) {
        const std::optional<PairDifferences> kept = unless_parallel(d, kMinDeterminant);
        if (!kept) {
            dropped = segments_cross(a0, a1, b0, b1);
            return std::nullopt;
        }
        d = *kept;
    }
    const auto [dax, day, dbx, dby, wx, wy, den] = d;
    const double ta = (wx * dby - wy * dbx) / den;
    const double tb = (wx * day - wy * dax) / den;
    const auto inside = [](double t) { return t > kLowParameter && t < kHighParameter; };
    if (!inside(ta) || !inside(tb)) {
        // At a segment end exactly, as where a repeated point joins two
        // segments, the strands meet without crossing.
        const auto within = [](double t) { return t > 0.0 && t < 1.0; };
        dropped = within(ta) && within(tb);
        return std::nullopt;
    }
    const double za = z[i] + ta * (z[i + 1] - z[i]);
    const double zb = z[k] + tb * (z[k1] - z[k]);
    if (std::fabs(za - zb) < depth_tol) {
        dropped = true;
        return std::nullopt;
    }
    const double cosine = (dax * dbx + day * dby) / ((std::sqrt(dbx * dbx + dby * dby) + kLengthGuard) *
                                                     (std::sqrt(dax * dax + day * day) + kLengthGuard));
    const double angle = (cosine > -1.0 && cosine < 1.0) ? std::acos(std::fabs(cosine)) : 0.0;
    if (angle * 180.0 / kPi < min_angle_deg) {
        dropped = true;
        return std::nullopt;
    }
    // den is the cross product of segment i's direction with segment k's.
    const bool i_over = za > zb;
    return CrossingGeom{i, k, ta, tb, i_over, (i_over ? -den : den) > 0.0};
}

// build_pd_from_projection with the caller's gate, so the work of many
// projections is counted together. With `whole_diagram` the projection also
// fails when it drops a crossing its strands make or its rows are not planar:
// the rows are then no diagram of the curve.
KnotDynamics::PDCode pd_of_projection(const std::vector<std::array<double, 2>>& projected,
                                      const std::vector<double>& depth, double min_angle_deg, double depth_tol,
                                      bool whole_diagram, InterruptGate& gate) {
    if (depth.size() != projected.size()) {
        throw std::invalid_argument("build_pd_from_projection: depth must have one value per projected point.");
    }
    const std::size_t n = projected.size();
    std::vector<CrossingGeom> crossings;
    for (std::size_t i = 0; i + 2 < n; ++i) {
        for (std::size_t k = i + 2; k < n; ++k) {
            if (i == 0 && k == n - 1) continue;  // the closing segment shares P_0
            bool dropped = false;
            if (const auto crossing = projected_crossing(projected, depth, i, k, min_angle_deg, depth_tol, dropped)) {
                crossings.push_back(*crossing);
            }
            if (dropped && whole_diagram) throw std::runtime_error("Projection drops a crossing.");
        }
        gate.spend(n - i);
    }
    if (crossings.empty()) throw std::runtime_error("No crossings detected (projection not generic).");
    // Labels run to 2M and must stay int32.
    if (crossings.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 2)) {
        throw std::runtime_error("Too many crossings for int32 arc labels.");
    }
    const auto count = static_cast<double>(n);
    std::vector<Event> events;
    events.reserve(2 * crossings.size());
    for (std::size_t c = 0; c < crossings.size(); ++c) {
        const CrossingGeom& x = crossings[c];
        events.push_back({(static_cast<double>(x.i) + x.ta) / count, c, x.i_over});
        events.push_back({(static_cast<double>(x.k) + x.tb) / count, c, !x.i_over});
    }
    // Stable, so passages at equal positions keep their recording order on
    // every platform.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.t < b.t; });
    // Passage e enters on arc e (arc E for the first, which closes the curve)
    // and leaves on arc e + 1. Each crossing's passages are indexed as they are
    // met, instead of searching all passages per row.
    const auto total = static_cast<std::int32_t>(events.size());
    std::vector<std::array<std::int32_t, 2>> under_labels(crossings.size()), over_labels(crossings.size());
    for (std::int32_t e = 0; e < total; ++e) {
        const Event& event = events[static_cast<std::size_t>(e)];
        const std::array<std::int32_t, 2> labels{e == 0 ? total : e, e + 1};
        (event.over ? over_labels : under_labels)[event.crossing] = labels;
    }
    KnotDynamics::PDCode rows;
    rows.reserve(crossings.size());
    std::vector<std::int32_t> occurrences(static_cast<std::size_t>(total) + 1, 0);
    for (std::size_t c = 0; c < crossings.size(); ++c) {
        const std::array<std::int32_t, 4> row{under_labels[c][0], over_labels[c][0], under_labels[c][1],
                                              over_labels[c][1]};
        if (std::any_of(row.begin(), row.end(), [](std::int32_t label) { return label <= 0; })) continue;
        for (const std::int32_t label : row) ++occurrences[static_cast<std::size_t>(label)];
        rows.push_back(row);
    }
    if (std::any_of(occurrences.begin() + 1, occurrences.end(), [](std::int32_t seen) { return seen != 2; })) {
        throw std::runtime_error("PD validation failed (labels must appear exactly twice).");
    }
    if (whole_diagram) {
        std::vector<bool> counterclockwise(crossings.size());
        for (std::size_t c = 0; c < crossings.size(); ++c) counterclockwise[c] = crossings[c].row_counterclockwise;
        if (!detail::pd_rows_are_planar(rows, counterclockwise)) throw std::runtime_error("PD rows are not planar.");
    }
    return rows;
}

}  // namespace

KnotDynamics::PDCode build_pd_from_projection(const std::vector<std::array<double, 2>>& projected,
                                              const std::vector<double>& depth, double min_angle_deg,
                                              double depth_tol, const InterruptPoll& poll) {
    InterruptGate gate(poll);
    return pd_of_projection(projected, depth, min_angle_deg, depth_tol, false, gate);
}

KnotDynamics::PDCode KnotDynamics::pd_from_curve(const Polyline& points, std::int32_t tries, std::uint32_t seed,
                                                 double min_angle_deg, double depth_tol, const InterruptPoll& poll) {
    constexpr double kNormGuard = 1e-18;
    if (points.size() < 4) throw std::invalid_argument("pd_from_curve: need at least 4 points");
    require_finite_points(points, "pd_from_curve: P3 must have finite coordinates.");
    // A NaN tolerance or angle passes every test it is compared in, so no
    // crossing would be dropped for it.
    if (!std::isfinite(min_angle_deg)) throw std::invalid_argument("pd_from_curve: min_angle_deg must be finite.");
    if (!std::isfinite(depth_tol)) throw std::invalid_argument("pd_from_curve: depth_tol must be finite.");
    // depth_tol is a length of the caller, the 1e-12 below which strands are
    // taken as parallel one of the frame: the same diagram at every scale while
    // depth_tol stays small beside the polygon's depths.
    ExactFrame polygon_frame;
    const Polyline polygon = polygon_in_frame(points, polygon_frame);
    const double frame_depth_tol = polygon_frame.to_frame(depth_tol, 1);
    // A failing projection is dropped whatever it throws, but an interruption
    // from the poll must still end the call.
    bool interrupted = false;
    InterruptPoll watched;
    if (poll) {
        watched = [&poll, &interrupted] {
            try {
                poll();
            } catch (...) {
                interrupted = true;
                throw;
            }
        };
    }
    InterruptGate gate(watched);
    std::mt19937 generator(seed);
    std::vector<std::array<double, 2>> projected(points.size());
    std::vector<double> depth(points.size());
    PDCode best;
    std::int64_t best_rows = -1;
    for (std::int32_t attempt = 0; attempt < tries; ++attempt) {
        // A fresh distribution per try: no variate is carried over.
        std::normal_distribution<double> normal(0.0, 1.0);
        const ProjectionFrame frame = projection_frame(draw_direction(normal, generator), kNormGuard,
                                                       [](double abs_dx) { return !(abs_dx < 0.9); });
        for (std::size_t i = 0; i < polygon.size(); ++i) {
            projected[i] = {v_dot(polygon[i], frame.u), v_dot(polygon[i], frame.v)};
            depth[i] = v_dot(polygon[i], frame.d);
        }
        try {
            PDCode rows = pd_of_projection(projected, depth, min_angle_deg, frame_depth_tol, true, gate);
            if (static_cast<std::int64_t>(rows.size()) > best_rows) {
                best_rows = static_cast<std::int64_t>(rows.size());
                best = std::move(rows);
            }
        } catch (...) {
            if (interrupted) throw;
        }
    }
    if (best_rows < 0) throw std::runtime_error("Failed to extract PD from any projection.");
    return best;
}

// ---- helicity from velocity grids -----------------------------------------------

namespace {

// Velocities of the grid points taken a block at a time, so the poll runs
// between blocks; every point's sum is the kernel's own, so the result is the
// one call's bits.
std::vector<Vec3> velocity_in_blocks(const Polyline& curve, const Polyline& grid_points, InterruptGate& gate) {
    // About 1e6 segment-point terms per block.
    const std::size_t block = std::max<std::size_t>(1, 1'000'000 / std::max<std::size_t>(1, curve.size()));
    std::vector<Vec3> velocity;
    velocity.reserve(grid_points.size());
    for (std::size_t first = 0; first < grid_points.size(); first += block) {
        const std::size_t last = std::min(grid_points.size(), first + block);
        const Polyline part(grid_points.begin() + static_cast<std::ptrdiff_t>(first),
                            grid_points.begin() + static_cast<std::ptrdiff_t>(last));
        const std::vector<Vec3> part_velocity = BiotSavart::computeVelocity(curve, part);
        velocity.insert(velocity.end(), part_velocity.begin(), part_velocity.end());
        gate.spend((last - first) * curve.size());
    }
    return velocity;
}

}  // namespace

std::vector<Vec3> KnotDynamics::compute_biot_savart_velocity_grid(const Polyline& curve, const Polyline& grid_points,
                                                                  const InterruptPoll& poll) {
    InterruptGate gate(poll);
    return velocity_in_blocks(curve, grid_points, gate);
}

std::vector<Vec3> KnotDynamics::compute_vorticity_grid(const std::vector<Vec3>& velocity,
                                                       const std::array<std::int32_t, 3>& shape, double spacing) {
    return BiotSavart::computeVorticity(velocity, shape, spacing);
}

std::vector<Vec3> KnotDynamics::extract_interior_field(const std::vector<Vec3>& field,
                                                       const std::array<std::int32_t, 3>& shape,
                                                       std::int32_t margin) {
    return BiotSavart::extractInterior(field, shape, margin);
}

std::tuple<double, double, double> KnotDynamics::compute_helicity_invariants(const std::vector<Vec3>& v_sub,
                                                                             const std::vector<Vec3>& w_sub,
                                                                             const std::vector<double>& r_sq) {
    return BiotSavart::computeInvariants(v_sub, w_sub, r_sq);
}

std::tuple<double, double, double> KnotDynamics::compute_helicity_from_fourier_block(
    const FourierBlock& block, std::int32_t grid_size, double spacing, std::int32_t interior_margin,
    std::int32_t nsamples, const InterruptPoll& poll) {
    // 256³ = 2^24 grid points (the fields then take about 2 GB); the sample
    // count has the library's usual bound.
    constexpr std::int32_t kMaxGridSize = 256;
    constexpr std::int32_t kMaxSamples = 16777216;
    if (grid_size < 0 || grid_size > kMaxGridSize) throw std::invalid_argument("grid_size must be between 0 and 256.");
    if (nsamples < 0 || nsamples > kMaxSamples) {
        throw std::invalid_argument("nsamples must be between 0 and 16777216.");
    }
    if (interior_margin < 0) throw std::invalid_argument("interior_margin must be non-negative.");
    InterruptGate gate(poll);
    // The last parameter is 2π: the curve repeats its first point, and one
    // sample divides 0 by 0 (NaN throughout).
    std::vector<double> parameters(static_cast<std::size_t>(nsamples));
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        parameters[i] = static_cast<double>(i) * kTwoPi / static_cast<double>(nsamples - 1);
    }
    const Polyline curve = FourierKnot::center_points(FourierKnot::evaluate(block, parameters));
    const std::int32_t n = grid_size;
    const std::int32_t center = n / 2;
    const auto coordinate = [&](std::int32_t index) { return static_cast<double>(index - center) * spacing; };
    Polyline grid;
    grid.reserve(static_cast<std::size_t>(n) * static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    for (std::int32_t ix = 0; ix < n; ++ix) {
        for (std::int32_t iy = 0; iy < n; ++iy) {
            for (std::int32_t iz = 0; iz < n; ++iz) grid.push_back({coordinate(ix), coordinate(iy), coordinate(iz)});
        }
    }
    const std::array<std::int32_t, 3> shape{n, n, n};
    const std::vector<Vec3> velocity = velocity_in_blocks(curve, grid, gate);
    const std::vector<Vec3> vorticity = BiotSavart::computeVorticity(velocity, shape, spacing);
    const std::vector<Vec3> v_sub = BiotSavart::extractInterior(velocity, shape, interior_margin);
    const std::vector<Vec3> w_sub = BiotSavart::extractInterior(vorticity, shape, interior_margin);
    // Squared distances of the interior points from the origin, in the
    // interior's order.
    std::vector<double> r_sq;
    r_sq.reserve(v_sub.size());
    // In 64 bits: twice a large margin overflows int32. The loops run only
    // when the margin is below n/2 ≤ 128.
    const std::int64_t inner = std::int64_t{n} - 2 * std::int64_t{interior_margin};
    for (std::int32_t a = 0; a < inner; ++a) {
        const double x = coordinate(a + interior_margin);
        for (std::int32_t b = 0; b < inner; ++b) {
            const double y = coordinate(b + interior_margin);
            for (std::int32_t e = 0; e < inner; ++e) {
                const double z = coordinate(e + interior_margin);
                r_sq.push_back(x * x + y * y + z * z);
            }
        }
    }
    return BiotSavart::computeInvariants(v_sub, w_sub, r_sq);
}

}  // namespace zuv
