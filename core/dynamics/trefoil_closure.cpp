#include "core/dynamics/trefoil_closure.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/common/constants.hpp"
#include "core/common/exact_frame.hpp"
#include "core/common/scaled_vec3.hpp"
#include "core/common/vec3.hpp"

namespace zuv {

namespace {

// The floor of a vertex distance in the core repulsion, per unit of rc's binade.
constexpr double kMinDistance = 1e-30;

Vec3 point_at(const double* points, std::size_t i) {
    return {points[3 * i], points[3 * i + 1], points[3 * i + 2]};
}

// t_i = X_{(i+1) mod N} − X_i; the last one closes the polygon.
std::vector<Vec3> segment_vectors(const double* points, std::size_t n) {
    std::vector<Vec3> t(n);
    for (std::size_t i = 0; i < n; ++i) {
        t[i] = v_sub(point_at(points, (i + 1) % n), point_at(points, i));
    }
    return t;
}

// Polygons whose longest edge lies within 2^-kPlainExponent ...
// 2^kPlainExponent keep the cubes of their distances normal doubles and are
// read as given.
constexpr int kPlainExponent = 200;

// The polygon as 3N doubles, in a frame (exact_frame.hpp) that brings its
// longest edge to 2^kPlainExponent when that edge lies beyond the plain range;
// `data` points at the caller's array otherwise. A Neumann or writhe term is a
// ratio of products of up to three coordinate differences (`rc` one of them),
// which the frame scales exactly and moves without changing a difference (all
// coordinates on a moved axis lie within a factor of two of the origin it
// moves to): the same bits in the frame and out of it wherever those products
// are normal doubles. The longest edge goes to the top of the plain range, not
// to 1, so that the polygon's shorter distances keep the most room above the
// subnormals: in units of the longest edge, a trefoil of size 1 with one
// vertex at 2^345 met them (a writhe off in its eleventh digit, NaN from
// 2^360) where as given it had been exact.
struct FramedPoints {
    ExactFrame frame;
    std::vector<double> moved;
    const double* data = nullptr;
};

FramedPoints in_edge_frame(const double* points, std::size_t n) {
    Polyline polyline(n);
    for (std::size_t i = 0; i < n; ++i) {
        polyline[i] = point_at(points, i);
    }
    FramedPoints framed;
    framed.data = points;
    const ExactFrame edge = edge_frame({polyline}, true);
    if (edge.exponent() >= -kPlainExponent && edge.exponent() <= kPlainExponent) {
        return framed;
    }
    framed.frame = ExactFrame(edge.origin(), edge.exponent() - kPlainExponent);
    framed.moved.resize(3 * n);
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3 p = framed.frame.to_frame(polyline[i]);
        std::copy(p.begin(), p.end(), framed.moved.begin() + static_cast<std::ptrdiff_t>(3 * i));
    }
    framed.data = framed.moved.data();
    return framed;
}

// Σ over pairs i < k, i ascending then k ascending, of term(i, k, X_k − X_i).
template <class Term>
double sum_over_later_pairs(const double* points, std::size_t n, const InterruptPoll& poll, Term&& term) {
    InterruptGate gate(poll);
    double sum = 0.0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        gate.spend(n - i);
        const Vec3 xi = point_at(points, i);
        for (std::size_t k = i + 1; k < n; ++k) {
            sum += term(i, k, v_sub(point_at(points, k), xi));
        }
    }
    return sum;
}

}  // namespace

double trefoil_neumann_self_energy(const double* points, std::size_t n, double rc, const InterruptPoll& poll) {
    if (n < 2) {
        return 0.0;
    }
    // Each term is a product of two lengths over one, the core radius among
    // them: the squared distances and the products of edges overflowed from
    // about size 2^510 on (NaN at 2^600) and underflowed below 2^-512.
    const FramedPoints framed = in_edge_frame(points, n);
    const double local_rc = framed.frame.to_frame(rc, 1);
    const std::vector<Vec3> t = segment_vectors(framed.data, n);
    const double rc2 = local_rc * local_rc;
    // Each unordered pair stands for both ordered ones.
    const double sum = sum_over_later_pairs(framed.data, n, poll, [&](std::size_t i, std::size_t k, const Vec3& d) {
        return 2.0 * v_dot(t[k], t[i]) / std::sqrt(v_dot(d, d) + rc2);
    });
    return framed.frame.from_frame(sum, 1);
}

namespace {

// Σ q^12 over the non-neighbouring pairs with q = 2 rc / max(floor, d), d
// the `distance` of the pair's difference.
template <class Distance>
double repulsion_sum(const double* points, std::size_t n, double rc, double floor, const InterruptPoll& poll,
                     Distance&& distance) {
    InterruptGate gate(poll);
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        gate.spend(n - i);
        const Vec3 xi = point_at(points, i);
        // Vertex N−1 neighbours vertex 0.
        const std::size_t k_end = (i == 0) ? n - 1 : n;
        for (std::size_t k = i + 2; k < k_end; ++k) {
            const double q = 2.0 * rc / std::max(floor, distance(v_sub(point_at(points, k), xi)));
            if (q > 0.1) {
                sum += std::pow(q, 12);
            }
        }
    }
    return sum;
}

}  // namespace

double trefoil_core_repulsion(const double* points, std::size_t n, double rc, const InterruptPoll& poll) {
    if (n < 3) {
        return 0.0;
    }
    // A NaN core radius makes every q NaN, which fails q > 0.1: a repulsion of
    // 0 that no core measured.
    if (std::isnan(rc)) {
        return rc;
    }
    // q is a ratio of lengths, and so is the floor of d here: 1e-30 of the
    // binade of rc (1e-30 itself for rc in [1, 2)), so that the sum is the
    // same at every power-of-two size of the polygon and rc together. With
    // the floor fixed at 1e-30 every distance of a polygon of size 2^-100 met
    // it, and the squared distances of size 2^600 overflowed and of 2^-600
    // underflowed: every q came out 0. Only coincident vertices meet the
    // floor now, whose q (2e30 and more) gives an infinite repulsion for
    // every positive rc. A far point is measured where it lies, not in a
    // frame its edges would set, so the rest of the polygon keeps its bits.
    const double floor = std::isfinite(rc) ? kMinDistance * binade_of(rc) : kMinDistance;
    // For rc within 2^-300 ... 2^300 a pair whose squared distance leaves the
    // double range has q above 2^212 (q^12 overflows either way) or below
    // 2^-210 (not counted): the plain distances give the same sum, faster.
    const double size = std::fabs(rc);
    if (size >= 0x1p-300 && size <= 0x1p300) {
        return repulsion_sum(points, n, rc, floor, poll, [](const Vec3& d) { return v_norm(d); });
    }
    return repulsion_sum(points, n, rc, floor, poll, [](const Vec3& d) { return norm_past_range(d); });
}

namespace {

// Closed length by `norm` of each edge, the closing edge added last.
template <class Norm>
double closed_length(const double* points, std::size_t n, const Norm& norm) {
    double length = 0.0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        length += norm(v_sub(point_at(points, i + 1), point_at(points, i)));
    }
    return length + norm(v_sub(point_at(points, 0), point_at(points, n - 1)));
}

}  // namespace

double trefoil_polyline_length(const double* points, std::size_t n) {
    if (n < 2) {
        return 0.0;
    }
    return norm_sum_past_range([&](const auto& norm) { return closed_length(points, n, norm); });
}

double trefoil_writhe_reg(const double* points, std::size_t n, double rc, const InterruptPoll& poll) {
    if (n < 2) {
        return 0.0;
    }
    // Each term is a ratio of products of three lengths, the core radius one
    // of them: |r|^3 overflowed from size 2^340 on and underflowed (0 / 0)
    // below 2^-340.
    const FramedPoints framed = in_edge_frame(points, n);
    const double local_rc = framed.frame.to_frame(rc, 1);
    const std::vector<Vec3> t = segment_vectors(framed.data, n);
    const double rc2 = local_rc * local_rc;
    // r is the later start point minus the earlier one: this fixes the sign.
    const double sum = sum_over_later_pairs(framed.data, n, poll, [&](std::size_t i, std::size_t k, const Vec3& r) {
        const double o = std::sqrt(v_dot(r, r) + rc2);
        return 2.0 * v_dot(v_cross(t[i], t[k]), r) / (o * o * o);
    });
    return sum / kFourPi;
}

namespace {

// A corner whose edges or chord are not longer than this part of the binade
// of its longer edge counts as straight: a degeneracy judged against the
// corner's own size, so that it is the same test at every power-of-two size
// of the polygon (an absolute 1e-20 found every corner of a polygon of size
// 2^-100 straight, and the penalty 0).
constexpr double kStraightCorner = 1e-20;

// Polygons whose longest edge lies within 2^-kPenaltyExponent ...
// 2^kPenaltyExponent keep every product of the penalty (up to the fourth
// power of a length in |(C − P) × (Q − C)|², and the inverse square of a
// chord) a normal double, for edges down to 2^-55 of the longest.
constexpr int kPenaltyExponent = 190;

struct MengerSum {
    double sum = 0.0;
    // The longest edge met (NaN lengths passed over): whether the sum was
    // formed in range.
    double longest_edge = 0.0;
};

MengerSum menger_sum(const double* points, std::size_t n) {
    MengerSum out;
    // Vertex j between j - 1 and j + 1 modulo n, the indices carried along
    // rather than divided out at every vertex.
    for (std::size_t before = n - 1, j = 0; j < n; before = j++) {
        const std::size_t after = j + 1 < n ? j + 1 : 0;
        const Vec3 p = point_at(points, before);
        const Vec3 c = point_at(points, j);
        const Vec3 q = point_at(points, after);
        const Vec3 cp = v_sub(c, p);
        const Vec3 qc = v_sub(q, c);
        const double l = v_norm(cp);
        const double r = v_norm(qc);
        const double chord = v_norm(v_sub(q, p));
        const double longer = std::max(l, r);
        out.longest_edge = std::max(out.longest_edge, longer);
        // Inverse radius of the circle through P, C and Q; 0 when two coincide.
        double kappa = 0.0;
        if (std::min(std::min(l, r), chord) > kStraightCorner * binade_of(longer)) {
            kappa = 2.0 * v_norm(v_cross(cp, qc)) / (chord * (l * r));
        }
        out.sum += kappa * kappa * (l + r) * 0.5;
    }
    return out;
}

}  // namespace

double trefoil_curvature_penalty_menger(const double* points, std::size_t n) {
    if (n < 2) {
        return 0.0;
    }
    // The plain pass first, on the points as given. Only a polygon whose
    // longest edge lies beyond the plain range (where the square of
    // |(C − P) × (Q − C)| overflowed from about size 2^256 on: inf, and NaN
    // from 2^512) is measured again, in its edge frame: each term is an
    // inverse length, the in-range term's bits scaled by a power of two.
    const MengerSum plain = menger_sum(points, n);
    if (plain.longest_edge >= std::ldexp(1.0, -kPenaltyExponent) &&
        plain.longest_edge <= std::ldexp(1.0, kPenaltyExponent)) {
        return plain.sum;
    }
    const FramedPoints framed = in_edge_frame(points, n);
    return framed.frame.from_frame(menger_sum(framed.data, n).sum, -1);
}

}  // namespace zuv
