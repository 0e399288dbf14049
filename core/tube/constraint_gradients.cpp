#include "core/tube/constraint_gradients.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>

#include "core/common/exact_frame.hpp"
#include "core/common/scaled_vec3.hpp"
#include "core/tube/tube_detail.hpp"

namespace zuv::tube::detail {
namespace {

// x / |x| written component by component, as the gradient formulas divide.
Vec3 divided(const Vec3& x, double denominator) { return {x[0] / denominator, x[1] / denominator, x[2] / denominator}; }

Vec3 negated(const Vec3& x) { return {-x[0], -x[1], -x[2]}; }

// prev, cur, next of a vertex index; N >= 1. Reduced modulo N first, so the
// largest size_t does not overflow the signed step back.
struct Neighbours {
    std::size_t prev = 0;
    std::size_t cur = 0;
    std::size_t next = 0;
};

Neighbours neighbours_of(std::size_t vertex, std::size_t n) {
    const std::size_t cur = vertex % n;
    return {wrap_index(static_cast<std::int64_t>(cur) - 1, n), cur, (cur + 1) % n};
}

// The blocks of prev, cur and next of the plus-side radius |next - cur| /
// (2 tan(theta / 2)), or nothing where the formula degenerates.
struct CornerGradient {
    Vec3 prev{};
    Vec3 cur{};
    Vec3 next{};
};

// x / scale for a power of two `scale` > 0, exact where the quotient is a
// normal double. A product by 1 / scale (exact itself) wherever that is a
// double, which it is but for scales below 2^-1023: the product and ldexp
// both round the exact quotient once, to nearest, so they agree on every
// quotient, subnormal ones too, and the product spares three calls a corner.
Vec3 divided_by_scale(const Vec3& x, double scale) {
    const double inverse = 1.0 / scale;
    if (std::isfinite(inverse)) {
        return v_mul(x, inverse);
    }
    const int exponent = std::ilogb(scale);
    return {std::ldexp(x[0], -exponent), std::ldexp(x[1], -exponent), std::ldexp(x[2], -exponent)};
}

std::optional<CornerGradient> plus_side_gradient(const Vec3& p_prev, const Vec3& p_cur, const Vec3& p_next,
                                                 double theta) {
    const Vec3 edge_prev = v_sub(p_prev, p_cur);
    const Vec3 edge_next = v_sub(p_next, p_cur);
    // The blocks have no scale (a radius over coordinates), and neither may
    // the tests for a degenerate corner: the edges are brought to the corner's
    // own scale first, by a power of two (exact), so that an edge is short
    // against 1e-14 of that scale, the area |b x a| against 1e-14 of its
    // square, and no square leaves the double range. Every step below is
    // homogeneous in the edges, so a corner whose plain squares were ordinary
    // numbers keeps the bits it had unscaled, and a corner scaled by a power
    // of two gives the same bits. A corner of two zero edges has no scale.
    const double scale = local_scale(edge_prev, edge_next);
    if (!(scale > 0.0)) {
        return std::nullopt;
    }
    const Vec3 a = divided_by_scale(edge_prev, scale);
    const Vec3 b = divided_by_scale(edge_next, scale);
    const double a_norm = v_norm(a);
    const double b_norm = v_norm(b);
    if (!(a_norm > eps_d && b_norm > eps_d && theta > eps_d && std::isfinite(theta))) {
        return std::nullopt;
    }
    // b x a is the binormal of the turn from (cur - prev) to (next - cur).
    const Vec3 n = v_cross(b, a);
    const double n_norm = v_norm(n);
    if (n_norm <= eps_d) {
        return std::nullopt;
    }
    const Vec3 n_hat = divided(n, n_norm);
    const double c = 2.0 * std::cos(theta) - 2.0;
    const double tau = std::tan(theta / 2.0);
    if (std::abs(c) <= eps_d || std::abs(tau) <= eps_d) {
        return std::nullopt;
    }
    // d radius / d theta = -|b| / (4 sin^2(theta / 2)) = |b| / (2 cos theta - 2).
    const double k = b_norm / c;
    const Vec3 g_len = divided(b, 2.0 * tau * b_norm);
    const Vec3 g_prev = divided(v_mul(v_cross(a, n_hat), k), norm2(a));
    const Vec3 g_next = divided(v_mul(v_cross(n_hat, b), k), norm2(b));
    return CornerGradient{g_prev, v_sub(negated(v_add(g_prev, g_next)), g_len), v_add(g_next, g_len)};
}

// The plus-side radius of the corner, or with `minus_side` that of the
// corner walked backwards, (next, cur, prev): the minus-side radius, whose
// blocks map back to next, cur and prev.
VertexBlocks side_blocks(const Polyline& points, const KinkRecord& kink, bool minus_side) {
    VertexBlocks blocks;
    if (points.size() < 3) {
        return blocks;
    }
    const Neighbours at = neighbours_of(kink.vertex, points.size());
    const std::size_t before = minus_side ? at.next : at.prev;
    const std::size_t after = minus_side ? at.prev : at.next;
    if (const auto g = plus_side_gradient(points[before], points[at.cur], points[after], kink.turning_angle)) {
        blocks.add(before, g->prev);
        blocks.add(at.cur, g->cur);
        blocks.add(after, g->next);
    }
    return blocks;
}

// Central differences of the kink's minrad, one-sided where only one side is
// finite. `kink_at_vertex` reads only the corner's three points, so the
// differences perturb a three-point copy of that corner instead of the whole
// polygon: the same points, the same radii.
VertexBlocks finite_difference_blocks(const Polyline& points, const KinkRecord& kink, double finite_difference_step) {
    VertexBlocks blocks;
    const double h0 = finite_difference_step > 0.0 ? finite_difference_step : 1e-6;
    const Neighbours at = neighbours_of(kink.vertex, points.size());
    const std::array<std::size_t, 3> corner_vertices{at.prev, at.cur, at.next};
    Polyline corner{points[at.prev], points[at.cur], points[at.next]};
    for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t axis = 0; axis < 3; ++axis) {
            const double x = corner[c][axis];
            const double h = h0 * std::max(std::abs(x), 1.0);
            corner[c][axis] = x + h;
            const double f_plus = ResolvedTubeGeometry::kink_at_vertex(corner, 1).minrad;
            corner[c][axis] = x - h;
            const double f_minus = ResolvedTubeGeometry::kink_at_vertex(corner, 1).minrad;
            corner[c][axis] = x;
            const bool plus_finite = std::isfinite(f_plus);
            const bool minus_finite = std::isfinite(f_minus);
            double entry = 0.0;
            if (plus_finite && minus_finite) {
                entry = (f_plus - f_minus) / (2.0 * h);
            } else if (plus_finite) {
                entry = (f_plus - kink.minrad) / h;
            } else if (minus_finite) {
                entry = (kink.minrad - f_minus) / h;
            }
            blocks.set(corner_vertices[c], axis, entry);
        }
    }
    return blocks;
}

}  // namespace

std::optional<std::vector<double>> non_finite_corner_gradient(const Polyline& points, const KinkRecord& kink) {
    if (points.size() < 3) {
        return std::nullopt;
    }
    const Neighbours at = neighbours_of(kink.vertex, points.size());
    const Polyline corner{points[at.prev], points[at.cur], points[at.next]};
    if (all_finite(corner)) {
        return std::nullopt;
    }
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> gradient(3 * points.size(), 0.0);
    for (const std::size_t vertex : {at.prev, at.cur, at.next}) {
        add_to_flat(gradient, vertex, {nan, nan, nan});
    }
    return gradient;
}

std::size_t VertexBlocks::open(std::size_t vertex) {
    for (std::size_t k = 0; k < count_; ++k) {
        if (vertices_[k] == vertex) {
            return k;
        }
    }
    vertices_[count_] = vertex;
    values_[count_] = {0.0, 0.0, 0.0};
    return count_++;
}

void VertexBlocks::add(std::size_t vertex, const Vec3& v) {
    const std::size_t k = open(vertex);
    values_[k] = v_add(values_[k], v);
}

void VertexBlocks::set(std::size_t vertex, std::size_t axis, double value) { values_[open(vertex)][axis] = value; }

std::array<std::size_t, VertexBlocks::capacity> VertexBlocks::vertex_order() const {
    std::array<std::size_t, capacity> order{0, 1, 2, 3};
    std::sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(count_),
              [this](std::size_t x, std::size_t y) { return vertices_[x] < vertices_[y]; });
    return order;
}

double VertexBlocks::norm() const {
    const auto order = vertex_order();
    double sum = 0.0;
    for (std::size_t k = 0; k < count_; ++k) {
        for (const double value : values_[order[k]]) {
            sum += value * value;
        }
    }
    return std::sqrt(sum);
}

std::vector<double> VertexBlocks::to_flat(std::size_t n) const {
    std::vector<double> flat(3 * n, 0.0);
    for (std::size_t k = 0; k < count_; ++k) {
        add_to_flat(flat, vertices_[k], values_[k]);
    }
    return flat;
}

VertexBlocks strut_gradient_blocks(const Polyline& points, const SegmentPair& pair) {
    VertexBlocks blocks;
    const std::size_t n = points.size();
    if (n <= 1) {
        return blocks;
    }
    const std::size_t a = index_mod(pair.i, n);
    const std::size_t a1 = index_mod(pair.i + 1, n);
    const std::size_t b = index_mod(pair.j, n);
    const std::size_t b1 = index_mod(pair.j + 1, n);
    const double s = clamp01(pair.s);
    const double t = clamp01(pair.t);
    const Vec3 edge_a = v_sub(points[a1], points[a]);
    const Vec3 edge_b = v_sub(points[b1], points[b]);
    const Vec3 x = v_add(points[a], v_mul(edge_a, s));
    const Vec3 y = v_add(points[b], v_mul(edge_b, t));
    const Vec3 d = v_sub(x, y);
    // Segments that meet have no direction between them: at 1e-14 of the
    // pair's scale, so that a polygon scaled by a power of two keeps (and
    // loses) the same struts.
    const double d_norm = norm_past_range(d);
    if (d_norm <= eps_d * local_scale(edge_a, edge_b)) {
        return blocks;
    }
    // Half the distance: the tube radius the strut allows.
    const Vec3 u = divided(d, 2.0 * d_norm);
    blocks.add(a, v_mul(u, 1.0 - s));
    blocks.add(a1, v_mul(u, s));
    blocks.add(b, v_mul(u, -(1.0 - t)));
    blocks.add(b1, v_mul(u, -t));
    return blocks;
}

VertexBlocks kink_minrad_gradient_blocks(const Polyline& points, const KinkRecord& kink, bool use_analytic,
                                         double finite_difference_step) {
    // A kink without a finite radius (a straight or repeated vertex)
    // constrains nothing, and differences against its infinite radius would
    // be infinite: no gradient, so no rigidity column.
    if (points.size() < 3 || !std::isfinite(kink.minrad)) {
        return {};
    }
    if (use_analytic) {
        // Ties and near-ties go to the minus side.
        const bool minus_side = kink.minrad_plus + 1e-12 * std::max(std::abs(kink.minrad), 1.0) >= kink.minrad_minus;
        VertexBlocks analytic = side_blocks(points, kink, minus_side);
        if (analytic.norm() > eps_d) {
            return analytic;
        }
    }
    return finite_difference_blocks(points, kink, finite_difference_step);
}

}  // namespace zuv::tube::detail

namespace zuv {

std::vector<double> ResolvedTubeGeometry::length_gradient_flat(const Polyline& points) {
    using tube::detail::eps_d;
    const std::size_t n = points.size();
    std::vector<double> gradient(3 * n, 0.0);
    if (n <= 1) {
        return gradient;
    }
    // The edge to the next vertex is the edge from the previous one there,
    // P_i - P_(i+1) here and P_(i+1) - P_i there: the same square, so each
    // edge's norm is taken once.
    Vec3 from_prev = v_sub(points[0], points[n - 1]);
    double prev_norm = norm_past_range(from_prev);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t next = i + 1 < n ? i + 1 : 0;
        const Vec3 from_next = v_sub(points[i], points[next]);
        // The unit vectors have no scale, so neither may the test for a
        // zero-length edge: an edge is short against 1e-14 of the corner's
        // scale, as the analysis counts it, and the norms are taken past the
        // range of the squares. A polygon scaled by a power of two gives the
        // same bits; one within the range of plain squares, v_norm's bits.
        const double shortest = eps_d * tube::detail::local_scale(from_prev, from_next);
        const double next_norm = norm_past_range(from_next);
        Vec3 g{0.0, 0.0, 0.0};
        // Tested as "not short" rather than "long", so that an edge through a
        // NaN or infinite point carries its NaN into the gradient instead of
        // being left out as a zero-length edge is.
        if (!(prev_norm <= shortest)) {
            g = v_add(g, tube::detail::divided(from_prev, prev_norm));
        }
        if (!(next_norm <= shortest)) {
            g = v_add(g, tube::detail::divided(from_next, next_norm));
        }
        tube::detail::add_to_flat(gradient, i, g);
        from_prev = v_sub(points[next], points[i]);
        prev_norm = next_norm;
    }
    return gradient;
}

std::vector<double> ResolvedTubeGeometry::strut_gradient_flat(const Polyline& points, const SegmentPair& pair) {
    return tube::detail::strut_gradient_blocks(points, pair).to_flat(points.size());
}

std::vector<double> ResolvedTubeGeometry::kink_minrad_plus_gradient_flat(const Polyline& points,
                                                                        const KinkRecord& kink) {
    if (const auto nan = tube::detail::non_finite_corner_gradient(points, kink)) {
        return *nan;
    }
    return tube::detail::side_blocks(points, kink, false).to_flat(points.size());
}

std::vector<double> ResolvedTubeGeometry::kink_minrad_minus_gradient_flat(const Polyline& points,
                                                                         const KinkRecord& kink) {
    if (const auto nan = tube::detail::non_finite_corner_gradient(points, kink)) {
        return *nan;
    }
    return tube::detail::side_blocks(points, kink, true).to_flat(points.size());
}

std::vector<double> ResolvedTubeGeometry::kink_minrad_gradient_flat(const Polyline& points, const KinkRecord& kink,
                                                                   bool use_analytic,
                                                                   double finite_difference_step) {
    // A NaN step fails "> 0" and was read as the default step; an infinite
    // one moves the corner to infinity.
    if (std::isnan(finite_difference_step) || finite_difference_step == std::numeric_limits<double>::infinity()) {
        throw std::invalid_argument("finite_difference_step must not be NaN or +inf.");
    }
    if (points.size() >= 3 && !std::isfinite(kink.minrad)) {
        throw std::invalid_argument("kink_minrad_gradient_flat requires a kink with a finite minrad.");
    }
    // The side choice compares the two radii, and a NaN one made it choose
    // the plus side whatever the other held.
    if (points.size() >= 3 && use_analytic && (std::isnan(kink.minrad_minus) || std::isnan(kink.minrad_plus))) {
        throw std::invalid_argument(
            "kink_minrad_gradient_flat requires a kink whose minrad_minus and minrad_plus are not NaN.");
    }
    if (const auto nan = tube::detail::non_finite_corner_gradient(points, kink)) {
        return *nan;
    }
    return tube::detail::kink_minrad_gradient_blocks(points, kink, use_analytic, finite_difference_step)
        .to_flat(points.size());
}

}  // namespace zuv
