// The filament velocity solver written as a plain loop, one node and one
// segment at a time, straight from the formula. The vectorised solver must
// agree with it to the bit.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/common/vec3.hpp"
#include "core/dynamics/filament_velocity.hpp"

namespace zuv::reference {

// Builds each node's velocity from a local-induction term over its two adjacent segments plus,
// unless options.lia_only is set, a Biot–Savart midpoint sum over the segments of every non-ghost
// source filament that has points; ghost filaments keep zero velocity and add nothing to
// maximum_speed.
inline VelocityFieldResult filament_velocity(const FilamentSystemState& state, const VelocityOptions& options) {
    const double four_pi = 12.566370614359172;
    const auto& fs = state.filaments;
    VelocityFieldResult out;
    for (const FilamentComponent& f : fs) {
        out.velocity.emplace_back(f.points.size(), Vec3{0.0, 0.0, 0.0});
    }
    // Filaments are closed: segment e runs from point e to point (e + 1) % size, so the last
    // segment joins the last point back to the first.
    auto segment = [&](std::size_t c, std::size_t e) {
        const Polyline& q = fs[c].points;
        return v_sub(q[(e + 1) % q.size()], q[e]);
    };
    auto midpoint = [&](std::size_t c, std::size_t e) {
        const Polyline& q = fs[c].points;
        return v_mul(v_add(q[e], q[(e + 1) % q.size()]), 0.5);
    };
    // The clamp keeps rho positive, so the logarithm below stays finite for a zero or negative
    // core radius.
    const double rho = std::max(1e-30, options.core_radius) * std::exp(options.core_delta);
    double best = 0.0;
    for (std::size_t j = 0; j < fs.size(); ++j) {
        const std::size_t n = fs[j].points.size();
        if (fs[j].ghost) {
            continue;
        }
        const double gj = fs[j].circulation / four_pi;
        for (std::size_t k = 0; k < n; ++k) {
            // This is the index of the segment that ends at node k, wrapped around: with n = 5 and
            // k = 0, p = 4.
            const std::size_t p = (k + n - 1) % n;
            const Vec3 tm = segment(j, p), tp = segment(j, k);
            const double lm = std::max(1e-30, v_norm(tm)), lp = std::max(1e-30, v_norm(tp));
            const double coef = gj * 2.0 * (std::log(2.0 * std::sqrt(lm * lp) / rho) + options.lia_constant) /
                                (lm * lp * (lm + lp));
            const Vec3 b = v_cross(tm, tp);
            Vec3 v{coef * b[0], coef * b[1], coef * b[2]};
            for (std::size_t c = 0; !options.lia_only && c < fs.size(); ++c) {
                if (fs[c].ghost || !fs[c].source || fs[c].points.empty()) {
                    continue;
                }
                const double gc = fs[c].circulation / four_pi;
                // Segments of other filaments are softened by a_sim²; the node's own filament gets
                // no softening, and its two segments meeting at k are skipped because the local
                // term already stands for them.
                const double d = c == j ? 0.0 : options.a_sim * options.a_sim;
                for (std::size_t e = 0; e < fs[c].points.size(); ++e) {
                    if (c == j && (e == p || e == k)) {
                        continue;
                    }
                    const Vec3 r = v_sub(fs[j].points[k], midpoint(c, e));
                    const double q = v_dot(r, r) + d;
                    const Vec3 s = v_cross(segment(c, e), r);
                    const double denom = q * std::sqrt(q);
                    // Each source segment is added into v one at a time, in filament order and
                    // then segment order, so the rounding follows a fixed sequence.
                    v = {v[0] + gc * s[0] / denom, v[1] + gc * s[1] / denom, v[2] + gc * s[2] / denom};
                }
            }
            out.velocity[j][k] = v;
            const double s2 = v_dot(v, v);
            // A NaN speed fails the comparison and never becomes best; with no nodes, best stays 0
            // and so does maximum_speed.
            best = s2 > best ? s2 : best;
        }
    }
    out.maximum_speed = std::sqrt(best);
    return out;
}

}  // namespace zuv::reference
