#include "core/invariants/knot_dynamics.hpp"

#include <cstddef>

#include "core/common/constants.hpp"

namespace zuv {

double KnotDynamics::compute_writhe(const Polyline& points, const InterruptPoll& poll) {
    // Pairs whose start points nearly coincide carry no usable direction and
    // would divide by ~0.
    constexpr double kMinDistance = 1e-6;
    const std::size_t n = points.size();
    if (n < 3) return 0.0;
    InterruptGate gate(poll);
    double sum = 0.0;
    // Summed i-major, j-minor, each term as written, so results are
    // reproducible to the bit.
    for (std::size_t i = 0; i + 2 < n; ++i) {
        const Vec3 segment_i = points[i + 1] - points[i];
        for (std::size_t j = i + 1; j + 1 < n; ++j) {
            const Vec3 r = points[i] - points[j];
            const double distance = v_norm(r);
            if (distance < kMinDistance) continue;
            const Vec3 segment_j = points[j + 1] - points[j];
            sum += v_dot(r, v_cross(segment_i, segment_j)) / (distance * distance * distance);
        }
        gate.spend(n - i);
    }
    return sum / kTwoPi;
}

}  // namespace zuv
