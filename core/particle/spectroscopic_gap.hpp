// The Kelvin spectroscopic gap hbar v_swirl / r_c of a vortex core, its unit
// conversions, its Boltzmann suppression and the test that it lies far above
// an atomic transition.
//
// SI doubles (energies in J unless the name says eV). Each check throws
// std::invalid_argument; a NaN argument passes every check.
#pragma once

namespace zuv::particle::atomic {

// Joules per electronvolt (exact since the 2019 SI).
inline constexpr double kJoulePerEv = 1.602176634e-19;

// v_swirl (hbar multiplier) / r_c.
double kelvin_gap_joule(double hbar, double v_swirl, double r_c, double multiplier = 1.0);
double joule_to_ev(double E_joule);
double ev_to_joule(double E_ev);
double kelvin_gap_ev(double hbar, double v_swirl, double r_c, double multiplier = 1.0);
// exp(-gap / (k_B T)); a negative gap gives a factor above 1.
double boltzmann_suppression(double gap_joule, double temperature_K, double k_B = 1.380649e-23);
// gap_ev >= transition_ev safety_factor (the boundary counts as decoupled).
bool is_decoupled_from_atomic_transition(double transition_ev, double gap_ev, double safety_factor = 10.0);
// gap_ev / transition_ev; only an exact zero transition (either sign) is rejected.
double gap_ratio(double transition_ev, double gap_ev);

}  // namespace zuv::particle::atomic

namespace zuv {

// The spectroscopic-gap formulas as static members.
class SpectroscopicGap {
public:
    SpectroscopicGap() = delete;

    static double kelvin_gap_joule(double hbar, double v_swirl, double r_c, double multiplier = 1.0) {
        return particle::atomic::kelvin_gap_joule(hbar, v_swirl, r_c, multiplier);
    }
    static double joule_to_ev(double E_joule) { return particle::atomic::joule_to_ev(E_joule); }
    static double ev_to_joule(double E_ev) { return particle::atomic::ev_to_joule(E_ev); }
    static double kelvin_gap_ev(double hbar, double v_swirl, double r_c, double multiplier = 1.0) {
        return particle::atomic::kelvin_gap_ev(hbar, v_swirl, r_c, multiplier);
    }
    static double boltzmann_suppression(double gap_joule, double temperature_K, double k_B = 1.380649e-23) {
        return particle::atomic::boltzmann_suppression(gap_joule, temperature_K, k_B);
    }
    static bool is_decoupled_from_atomic_transition(double transition_ev, double gap_ev,
                                                    double safety_factor = 10.0) {
        return particle::atomic::is_decoupled_from_atomic_transition(transition_ev, gap_ev, safety_factor);
    }
    static double gap_ratio(double transition_ev, double gap_ev) {
        return particle::atomic::gap_ratio(transition_ev, gap_ev);
    }
};

}  // namespace zuv
