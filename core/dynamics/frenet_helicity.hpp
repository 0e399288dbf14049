// Discrete Frenet frames of a sampled filament, curvature and torsion from
// those frames, the sampled helicity mean of v·w, and a one-step position
// update.
//
// A filament here is an open sequence of points: the differences use
// neighbours i−1 and i+1 for 1 ≤ i ≤ n−2 only, and the end rows copy their
// neighbours. Output sequences are resized to the input length (existing
// elements kept, new ones zero, surplus dropped) before they are filled, so a
// caller may reuse its buffers.
#pragma once

#include <vector>

#include "core/common/vec3.hpp"

namespace zuv {

// v / |v| without the zero-vector fallback of v_unit: a zero vector gives NaN.
// |v| is taken past the range of the squares, so the unit vector does not
// depend on the size of v.
Vec3 normalize(const Vec3& v);

class FrenetHelicity {
public:
    FrenetHelicity() = delete;

    // T[i] = unit(X[i+1] − X[i−1]), N[i] = unit((X[i+1] − X[i]) − (X[i] − X[i−1])),
    // B[i] = T[i] × N[i] (not normalised; N is not made orthogonal to T). A zero
    // difference gives NaN rows. Fewer than two points give zero rows.
    static void compute_frenet_frames(const Polyline& points, std::vector<Vec3>& T, std::vector<Vec3>& N,
                                      std::vector<Vec3>& B);

    // Per sample step (not per unit length): curvature[i] = 0.5 |T[i+1] − T[i−1]|
    // (the norm past the range of its square),
    // torsion[i] = 0.5 (T[i] × N[i])·(N[i+1] − N[i−1]). Fewer than two tangents
    // give zeros. Throws std::invalid_argument when N is shorter than T, before
    // touching the outputs.
    static void compute_curvature_torsion(const std::vector<Vec3>& T, const std::vector<Vec3>& N,
                                          std::vector<double>& curvature, std::vector<double>& torsion);

    // Mean of v·w in single precision: each double dot product is rounded to
    // float and added to a float sum, which is divided by float(n). An empty v
    // gives NaN. Throws std::invalid_argument when w is shorter than v.
    static float compute_helicity(const std::vector<Vec3>& v, const std::vector<Vec3>& w);

    // One explicit step: positions[i] + velocities[i]·(a b), each component as
    // velocity·h + position. Both names compute the same thing. Throws
    // std::invalid_argument when velocities is shorter than positions.
    static std::vector<Vec3> rk4_integrate(const std::vector<Vec3>& positions, const std::vector<Vec3>& velocities,
                                           double a, double b);
    static std::vector<Vec3> evolve_vortex_knot(const std::vector<Vec3>& positions,
                                                const std::vector<Vec3>& velocities, double a, double b);
};

}  // namespace zuv
