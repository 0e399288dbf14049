// The time field: two gravitational potentials of a set of positions carrying
// vorticity vectors (Gaussian-smoothed and softened direct), and two
// time-dilation maps of velocities (square root with a clamp, and linear).
//
// Potentials: N = positions.size(), d_ij = p_i − p_j, sums over j ≠ i in
// increasing j. Entry j of `vorticity` belongs to position j; `vorticity` must
// be at least as long as `positions` (std::invalid_argument otherwise) and
// further entries are ignored. Both potentials are O(N²) and poll `poll`
// between rows so a caller can interrupt them; polling never changes a result.
#pragma once

#include <vector>

#include "core/common/interrupt.hpp"
#include "core/common/vec3.hpp"

namespace zuv {

class TimeField {
public:
    TimeField() = delete;

    // Φ_i = −0.5 |S_i|², S_i = Σ_j exp(−|d_ij|² / (2 epsilon²)) vorticity_j.
    static std::vector<double> compute_gravitational_potential_gradient(const std::vector<Vec3>& positions,
                                                                        const std::vector<Vec3>& vorticity,
                                                                        double epsilon,
                                                                        const InterruptPoll& poll = {});
    // Φ_i = −(1/4π) Σ_j (d_ij · vorticity_j) / (|d_ij|² + epsilon²)^1.5, the
    // factor applied after the sum.
    static std::vector<double> compute_gravitational_potential_direct(const std::vector<Vec3>& positions,
                                                                      const std::vector<Vec3>& vorticity,
                                                                      double epsilon,
                                                                      const InterruptPoll& poll = {});
    // sqrt(1 − b), b = |v|² / C_e², with b ≥ 1 taken as 0.999999.
    static std::vector<double> compute_time_dilation_map_sqrt(const std::vector<Vec3>& tangents, double C_e);
    // 1 − |v|² / C_e², unclamped.
    static std::vector<double> compute_time_dilation_map_linear(const std::vector<Vec3>& tangents, double C_e);
};

// Older names of the Gaussian potential and the square-root map.
std::vector<double> compute_gravitational_potential(const std::vector<Vec3>& positions,
                                                    const std::vector<Vec3>& vorticity, double epsilon,
                                                    const InterruptPoll& poll = {});
std::vector<double> compute_time_dilation_map(const std::vector<Vec3>& tangents, double C_e);

}  // namespace zuv
