// Closed formulas of two classic vortices: the Lamb–Oseen vortex (a line
// vortex of circulation Gamma diffusing with viscosity nu) and a Hill-type
// spherical vortex. No argument is checked: r = 0, nu t = 0 or a zero radius
// give the IEEE infinities or NaN of the formulas.
#pragma once

namespace zuv {

class VortexRing {
public:
    VortexRing() = delete;

    // Gamma / (2 pi r) (1 - exp(r^2 / (-4 nu t))).
    static double lamb_oseen_velocity(double gamma, double r, double nu, double t);
    // Gamma / (4 pi nu t) exp(r^2 / (-4 nu t)).
    static double lamb_oseen_vorticity(double gamma, double r, double nu, double t);
    // (x1 x2) (x4^2 - (x2^2 + x3^2)) inside the sphere x2^2 + x3^2 < x4^2, else 0.
    static double hill_streamfunction(double x1, double x2, double x3, double x4);
    // x1 (4 x3^2 + x2^2 - x4^2) inside the sphere, else 0.
    static double hill_vorticity(double x1, double x2, double x3, double x4);
    // x2^3 (2 pi x1) / 3.
    static double hill_circulation(double x1, double x2);
    // x1 / (5 x2).
    static double hill_velocity(double x1, double x2);
};

}  // namespace zuv
