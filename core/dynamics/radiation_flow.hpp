// A radiation force and the van der Pol oscillator's right-hand sides, each
// evaluated in the operation order of its comment. Nothing is checked.
#pragma once

namespace zuv {

namespace continuum::radiation {

// With β = x3/x5:  (2·x1/3e8 · x2) · ((x4/x5) · β) / (1 − β²).
// x5 scales both x3 and x4; the constant is the round 3e8, not the exact
// speed of light used elsewhere in the library.
double radiation_force(double x1, double x2, double x3, double x4, double x5);
// dx/dt = y (x is not read).
double dxdt(double x, double y);
// dy/dt = ((1 − x·x)·mu)·y − x.
double dydt(double x, double y, double mu);

}  // namespace continuum::radiation

class RadiationFlow {
public:
    RadiationFlow() = delete;

    static double radiation_force(double x1, double x2, double x3, double x4, double x5) {
        return continuum::radiation::radiation_force(x1, x2, x3, x4, x5);
    }
    static double van_der_pol_dx(double x, double y) { return continuum::radiation::dxdt(x, y); }
    static double van_der_pol_dy(double x, double y, double mu) { return continuum::radiation::dydt(x, y, mu); }
};

}  // namespace zuv
