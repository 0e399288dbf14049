// Curve topology of polylines: writhe (more measures join this unit later).
#pragma once

#include "core/common/interrupt.hpp"
#include "core/common/vec3.hpp"

namespace zuv {

class KnotDynamics {
public:
    // Writhe of the open polyline P_0 .. P_(n-1) by the discrete double Gauss
    // sum over segment pairs; no segment joins the last point to the first, so
    // a caller wanting a closed curve repeats the first point at the end.
    static double compute_writhe(const Polyline& points, const InterruptPoll& poll = {});
};

}  // namespace zuv
