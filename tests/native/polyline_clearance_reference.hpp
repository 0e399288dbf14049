// Plain forms of the polyline clearance, written from the definition: every
// qualifying pair in index order. `*_all_pairs` computes every pair's
// distance; `*_sphere_rejection` is the plain loop with the bounding-sphere
// rejection (a pair whose midpoint bound already reaches the best so far is
// skipped), whose result can depend on the visiting order by rounding when a
// bound ties a distance. The library's search must equal the all-pairs form to
// the bit.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "core/common/exact_frame.hpp"
#include "core/common/vec3.hpp"
#include "core/dynamics/polyline_clearance.hpp"

namespace zuv::reference {

inline bool sphere_rejects(const Vec3& p1, const Vec3& q1, const Vec3& p2, const Vec3& q2, double best2) {
    const Vec3 m1 = v_mul(v_add(p1, q1), 0.5);
    const Vec3 m2 = v_mul(v_add(p2, q2), 0.5);
    const double lb = v_norm(v_sub(m2, m1)) - (v_norm(v_sub(q1, p1)) + v_norm(v_sub(q2, p2))) / 2.0;
    return lb > 0.0 && lb * lb >= best2;
}

inline double self_clearance(const Polyline& p, int skip, bool sphere_rejection) {
    const std::size_t n = p.size();
    double best = std::numeric_limits<double>::infinity();
    if (n < 4) {
        return best;
    }
    const std::size_t gap = static_cast<std::size_t>(skip >= 3 ? skip : 2);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            if (std::min(j - i, n - (j - i)) < gap) {
                continue;
            }
            const Vec3 &p1 = p[i], &q1 = p[i + 1], &p2 = p[j], &q2 = p[(j + 1) % n];
            if (sphere_rejection && sphere_rejects(p1, q1, p2, q2, best)) {
                continue;
            }
            const double d2 = geometry::segment_segment_distance2(p1, q1, p2, q2);
            best = d2 < best ? d2 : best;
        }
    }
    return std::sqrt(best);
}

inline double inter_clearance(const Polyline& a, const Polyline& b, bool sphere_rejection) {
    double best = std::numeric_limits<double>::infinity();
    if (a.size() < 2 || b.size() < 2) {
        return best;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (std::size_t j = 0; j < b.size(); ++j) {
            const Vec3 &p1 = a[i], &q1 = a[(i + 1) % a.size()], &p2 = b[j], &q2 = b[(j + 1) % b.size()];
            if (sphere_rejection && sphere_rejects(p1, q1, p2, q2, best)) {
                continue;
            }
            const double d2 = geometry::segment_segment_distance2(p1, q1, p2, q2);
            best = d2 < best ? d2 : best;
        }
    }
    return std::sqrt(best);
}

// In the curves' common exact frame, with the core radius, as the library
// measures them; the distances taken back to the curves' unit. NaN throughout
// for a non-finite coordinate.
inline geometry::ClearanceResult multi_component_clearance(const PolylineSet& given, double given_core_radius,
                                                           bool sphere_rejection) {
    for (const Polyline& c : given) {
        if (!all_finite(c)) {
            const double nan = std::numeric_limits<double>::quiet_NaN();
            return {nan, nan, nan};
        }
    }
    const std::vector<std::reference_wrapper<const Polyline>> refs(given.begin(), given.end());
    const ExactFrame frame = edge_frame_of(refs, true);
    PolylineSet curves;
    for (const Polyline& c : given) {
        curves.push_back(frame.to_frame(c));
    }
    const double core_radius = frame.to_frame(given_core_radius, 1);
    geometry::ClearanceResult r;
    for (const Polyline& c : curves) {
        r.self_min =
            std::min(r.self_min, self_clearance(c, geometry::self_clearance_skip(c, core_radius, 2), sphere_rejection));
    }
    for (std::size_t i = 0; i < curves.size(); ++i) {
        for (std::size_t j = i + 1; j < curves.size(); ++j) {
            r.inter_min = std::min(r.inter_min, inter_clearance(curves[i], curves[j], sphere_rejection));
        }
    }
    r.self_min = frame.from_frame(r.self_min, 1);
    r.inter_min = frame.from_frame(r.inter_min, 1);
    r.clearance = std::min(r.inter_min, r.self_min);
    return r;
}

}  // namespace zuv::reference
