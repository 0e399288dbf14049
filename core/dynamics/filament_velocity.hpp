// Systems of closed vortex filaments and the velocity every node receives.
//
// A node's velocity is its local-induction (LIA) term from the two edges that
// meet there, plus, unless switched off, a Biot–Savart sum over the straight
// segments of every source filament. A filament's own segments act without
// regularisation (the node's two segments left out); segments of other
// filaments are regularised by a_sim². Units are the caller's.
#pragma once

#include <string>
#include <vector>

#include "core/common/interrupt.hpp"
#include "core/common/vec3.hpp"

namespace zuv {

// One closed filament (node n-1 joins node 0) carrying circulation Γ.
struct FilamentComponent {
    std::string id;           // label only
    std::string carrier = "A";  // label only
    Polyline points;
    double circulation = 1.0;
    bool dynamic = true;  // moved by the integrator, measured by the step estimate
    bool source = true;   // its segments induce velocity in the Biot–Savart sum
    bool ghost = false;   // receives nothing, never moves, induces nothing
};

// Filaments in a fixed order: every per-filament result follows it.
struct FilamentSystemState {
    std::vector<FilamentComponent> filaments;
};

struct VelocityOptions {
    bool lia_only = false;
    double a_sim = 0.0;          // regularisation length between different filaments
    double core_delta = 0.0;     // core-structure exponent δ in the LIA logarithm
    double lia_constant = 0.25;  // constant C added to the LIA logarithm
    double core_radius = 0.01;   // core radius a in the LIA logarithm
};

struct VelocityFieldResult {
    // One entry per filament in state order, one velocity per node; ghosts
    // hold zero vectors.
    std::vector<std::vector<Vec3>> velocity;
    // Largest node speed over the non-ghost filaments; 0 when there is none.
    double maximum_speed = 0.0;
};

namespace filament {

class FilamentVelocitySolver {
public:
    FilamentVelocitySolver() = delete;

    // For node k of a non-ghost filament j with n nodes, edges T- = P_k - P_p
    // (p = k-1 mod n) and T+ = P_k+1 - P_k, lengths l± floored at 1e-30 and
    // ρ = max(1e-30, core_radius)·exp(core_delta) (NaN for a NaN core radius):
    //   v = Γ_j/4π · 2(ln(2√(l- l+)/ρ) + C)/(l- l+ (l- + l+)) · (T- × T+)
    //     + Σ over source filaments c, segments e:  Γ_c/4π · (S_e × r)/(q√q),
    //       r = P_k - midpoint_e, q = |r|² + (c == j ? 0 : a_sim²),
    //       without e = p, k when c == j.
    // Sources in state order, segments in index order: results are fixed to
    // the bit. A system whose non-ghost points span more than 2^200 or less
    // than 2^-200 is summed term by term, each term that leaves the double
    // range formed in power-of-two frames of its own (the in-range term's
    // bits, scaled), and maximum_speed is taken past the range of |v|².
    // Throws only what `poll` throws (allocation failure aside).
    static VelocityFieldResult evaluate(const FilamentSystemState& state, const VelocityOptions& options,
                                        const InterruptPoll& poll = {});
};

}  // namespace filament

}  // namespace zuv
