#include "core/dynamics/topology_guard.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

namespace zuv::topology {

namespace {

constexpr int kGuardSkip = 2;
constexpr int kProbes = 8;
constexpr double kProbeStep = 0.125;
constexpr double kBracketWidth = 1e-6;
// The bracket starts 0.125 wide, so the width test ends bisection after 17
// halvings; the cap only bounds the loop.
constexpr int kMaxHalvings = 18;

bool below(double clearance, double threshold) { return std::isfinite(clearance) && clearance < threshold; }

// Each of these makes the guard look away: a NaN threshold or displacement
// fails the may-tunnel test (two rings passing through each other mid-step
// came back clear, the whole step safe), a negative displacement shrinks it,
// and an infinite threshold or core radius leaves no clearance to compare.
void check_guard_arguments(double contact_threshold, double max_displacement, double core_radius) {
    if (!std::isfinite(contact_threshold)) {
        throw std::invalid_argument("contact_threshold must be finite.");
    }
    if (!std::isfinite(max_displacement)) {
        throw std::invalid_argument("max_displacement must be finite.");
    }
    if (max_displacement < 0.0) {
        throw std::invalid_argument("max_displacement must be non-negative.");
    }
    if (!std::isfinite(core_radius)) {
        throw std::invalid_argument("core_radius must be finite.");
    }
}

// The first point with a coordinate that is NaN or infinite, as the guard's
// message names it; empty when every position is finite.
std::string first_non_finite_position(const PolylineSet& curves, const char* when) {
    for (std::size_t i = 0; i < curves.size(); ++i) {
        for (std::size_t k = 0; k < curves[i].size(); ++k) {
            const Vec3& p = curves[i][k];
            if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
                return std::string("non-finite position ") + when + " step: curve " + std::to_string(i) +
                       ", point " + std::to_string(k);
            }
        }
    }
    return {};
}

}  // namespace

PolylineSet lerp_states(const PolylineSet& before, const PolylineSet& after, double s) {
    const std::size_t count = std::min(before.size(), after.size());
    PolylineSet out(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t points = std::min(before[i].size(), after[i].size());
        out[i].resize(points);
        for (std::size_t k = 0; k < points; ++k) {
            const Vec3& b = before[i][k];
            const Vec3& a = after[i][k];
            out[i][k] = {b[0] + (a[0] - b[0]) * s, b[1] + (a[1] - b[1]) * s, b[2] + (a[2] - b[2]) * s};
        }
    }
    return out;
}

PolylineSet curve_set_points(const CurveSet& curves) {
    PolylineSet out;
    out.reserve(curves.components.size());
    for (const CurveComponent& component : curves.components) {
        out.push_back(component.points);
    }
    return out;
}

geometry::ClearanceResult TopologyGuard::compute_clearance(const PolylineSet& curves, double core_radius,
                                                           const InterruptPoll& poll) {
    return geometry::multi_component_clearance(curves, core_radius, kGuardSkip, poll);
}

geometry::ClearanceResult TopologyGuard::compute_clearance(const CurveSet& curves, double core_radius,
                                                           const InterruptPoll& poll) {
    return compute_clearance(curve_set_points(curves), core_radius, poll);
}

bool TopologyGuard::may_tunnel(double clearance_before, double clearance_after, double max_displacement,
                               double contact_threshold) {
    if (!std::isfinite(clearance_before) || !std::isfinite(clearance_after)) {
        return false;
    }
    return 2.25 * max_displacement + contact_threshold >= std::min(clearance_before, clearance_after);
}

TopologyGuardResult TopologyGuard::guard_step(const PolylineSet& before, const PolylineSet& after,
                                              double contact_threshold, double max_displacement, double core_radius,
                                              const InterruptPoll& poll) {
    check_guard_arguments(contact_threshold, max_displacement, core_radius);
    auto clearance_at = [&](double s) {
        return compute_clearance(lerp_states(before, after, s), core_radius, poll).clearance;
    };
    TopologyGuardResult result;
    result.clearance_before = compute_clearance(before, core_radius, poll).clearance;
    result.clearance_after = compute_clearance(after, core_radius, poll).clearance;
    const double cb = result.clearance_before;
    const double ca = result.clearance_after;

    // A clearance measured over a NaN point skips it (comparisons with NaN
    // are false), so such a step would look clear and a caller would carry
    // on with NaN positions: refuse it whole.
    std::string non_finite = first_non_finite_position(before, "before");
    if (non_finite.empty()) {
        non_finite = first_non_finite_position(after, "after");
    }
    if (!non_finite.empty()) {
        result.contact = true;
        result.safe_dt_fraction = 0.0;
        result.message = std::move(non_finite);
        return result;
    }

    if (may_tunnel(cb, ca, max_displacement, contact_threshold)) {
        if (cb < contact_threshold) {
            result.contact = true;
            result.safe_dt_fraction = 0.0;
            result.message = "contact at start of step";
            return result;
        }
        for (int i = 1; i <= kProbes; ++i) {
            if (!below(clearance_at(i * kProbeStep), contact_threshold)) {
                continue;
            }
            double lo = (i - 1) * kProbeStep;
            double hi = i * kProbeStep;
            for (int halving = 0; halving < kMaxHalvings && hi - lo > kBracketWidth; ++halving) {
                const double mid = (lo + hi) * 0.5;
                if (below(clearance_at(mid), contact_threshold)) {
                    hi = mid;
                } else {
                    lo = mid;
                }
            }
            result.contact = true;
            result.safe_dt_fraction = lo;
            result.message = "topology guard: transient contact within step; stopped on safe side";
            return result;
        }
    }
    if (!std::isfinite(ca)) {
        return result;
    }
    if (ca < contact_threshold) {
        result.contact = true;
        result.safe_dt_fraction = 0.0;
        result.message = "contact at end of step";
    }
    return result;
}

TopologyGuardResult TopologyGuard::guard_step(const CurveSet& before, const CurveSet& after,
                                              double contact_threshold, double max_displacement, double core_radius,
                                              const InterruptPoll& poll) {
    return guard_step(curve_set_points(before), curve_set_points(after), contact_threshold, max_displacement,
                      core_radius, poll);
}

}  // namespace zuv::topology
