#include "core/particle/spectroscopic_gap.hpp"

#include <cmath>

#include "core/common/scaled_double.hpp"
#include "core/particle/formula_guards.hpp"

namespace zuv::particle::atomic {

namespace {

// The gap with its exponent apart: hbar v_swirl of 1e-117 by 1e257 and a
// multiplier of 1e240 overflowed before the core radius brought it back, and
// a gap in joules below the normal range is an ordinary number of eV.
ScaledDouble scaled_kelvin_gap(double hbar, double v_swirl, double r_c, double multiplier) {
    reject_if(any_not_positive(hbar, v_swirl, r_c, multiplier), "invalid positive scale.");
    return ScaledDouble(v_swirl) * (ScaledDouble(hbar) * multiplier) / r_c;
}

}  // namespace

double kelvin_gap_joule(double hbar, double v_swirl, double r_c, double multiplier) {
    return scaled_kelvin_gap(hbar, v_swirl, r_c, multiplier).value();
}

double joule_to_ev(double E_joule) { return E_joule / kJoulePerEv; }

double ev_to_joule(double E_ev) { return E_ev * kJoulePerEv; }

double kelvin_gap_ev(double hbar, double v_swirl, double r_c, double multiplier) {
    return (scaled_kelvin_gap(hbar, v_swirl, r_c, multiplier) / kJoulePerEv).value();
}

double boltzmann_suppression(double gap_joule, double temperature_K, double k_B) {
    reject_if(any_not_positive(temperature_K, k_B), "temperature_K and k_B must be positive.");
    return std::exp(-gap_joule / (temperature_K * k_B));
}

bool is_decoupled_from_atomic_transition(double transition_ev, double gap_ev, double safety_factor) {
    // An infinite energy or factor would decide the verdict alone (an infinite
    // gap is "decoupled" from every transition): refused like a negative one.
    reject_if(any_negative(transition_ev, gap_ev) || safety_factor <= 0.0 || std::isinf(transition_ev) ||
                  std::isinf(gap_ev) || std::isinf(safety_factor),
              "invalid arguments.");
    return gap_ev >= transition_ev * safety_factor;
}

double gap_ratio(double transition_ev, double gap_ev) {
    // Only the exact zero is rejected (== also holds for -0.0): a negative
    // transition energy still has a well-defined ratio.
    reject_if(transition_ev == 0.0, "transition_ev must be nonzero.");
    return gap_ev / transition_ev;
}

}  // namespace zuv::particle::atomic
