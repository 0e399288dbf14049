// Guards a time step of closed curves against contact between tube surfaces,
// through which strands could pass each other and change the knot or link
// type. It compares the clearance before and after the step and, when the
// displacement allowed in the step could have closed the gap, probes the
// straight-line interpolation between the two and locates the first contact
// by bisection. It never changes the configurations; the caller decides.
#pragma once

#include <string>

#include "core/common/interrupt.hpp"
#include "core/common/vec3.hpp"
#include "core/dynamics/polyline_clearance.hpp"
#include "core/knot_data/knot_catalog.hpp"

namespace zuv::topology {

struct TopologyGuardResult {
    bool contact = false;           // a clearance below the threshold was found
    bool warn_only = false;         // always false
    double safe_dt_fraction = 1.0;  // fraction of the step that may be taken
    double clearance_before = 0.0;
    double clearance_after = 0.0;
    std::string message;
};

// Polylines i < min(counts), each with its first min(point counts) points at
// before + (after - before)·s.
PolylineSet lerp_states(const PolylineSet& before, const PolylineSet& after, double s);

// The `points` of every component, in order.
PolylineSet curve_set_points(const CurveSet& curves);

class TopologyGuard {
public:
    TopologyGuard() = delete;

    // multi_component_clearance with the given core radius and skip 2.
    static geometry::ClearanceResult compute_clearance(const PolylineSet& curves, double core_radius,
                                                       const InterruptPoll& poll = {});
    static geometry::ClearanceResult compute_clearance(const CurveSet& curves, double core_radius,
                                                       const InterruptPoll& poll = {});

    // Both clearances finite and 2.25·max_displacement + contact_threshold >=
    // min(clearance_before, clearance_after).
    static bool may_tunnel(double clearance_before, double clearance_after, double max_displacement,
                           double contact_threshold);

    // A clearance counts as contact when it is finite and below
    // `contact_threshold`. When the step may tunnel: contact at the start
    // gives fraction 0; otherwise the interpolation is probed at s = i/8 and
    // the first contact bracketed by bisection to a width of at most 1e-6,
    // the fraction being the last probe point that was clear. Without a
    // contact found that way, contact at the end gives fraction 0. A NaN or
    // infinite coordinate anywhere before or after the step is a contact with
    // fraction 0 whose message names the first such point
    // ("non-finite position after step: curve 0, point 3"). Throws
    // std::invalid_argument, before measuring anything, for a NaN or infinite
    // contact_threshold, max_displacement or core_radius and a negative
    // max_displacement.
    static TopologyGuardResult guard_step(const PolylineSet& before, const PolylineSet& after,
                                          double contact_threshold, double max_displacement, double core_radius,
                                          const InterruptPoll& poll = {});
    static TopologyGuardResult guard_step(const CurveSet& before, const CurveSet& after, double contact_threshold,
                                          double max_displacement, double core_radius,
                                          const InterruptPoll& poll = {});
};

}  // namespace zuv::topology
