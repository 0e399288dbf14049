// Magnetostatic-style field kernels with mu0 = 1 (prefactor 1/(4π)): the point
// dipole, many dipoles on a grid, and the Biot–Savart field and vector
// potential of an open current-carrying polyline.
//
// A wire is open: N points give N − 1 segments, none from the last point back
// to the first. Each segment acts from its midpoint Q_i with vector
// dl_i = P_(i+1) − P_i (midpoint rule).
//
// Every output accumulates its sources in source order, so results are fixed
// to the bit; the fast paths evaluate several grid points at once and never
// reorder a sum. A source within 1e-12 of a field point contributes nothing
// there (a NaN distance is not below the limit and propagates).
#pragma once

#include <span>

#include "core/common/interrupt.hpp"
#include "core/common/vec3.hpp"

namespace zuv {

class FieldKernels {
public:
    FieldKernels() = delete;

    // B = (1/(4π)) · (3 (m·r̂) r̂ − m) / |r|³, or zero when |r| < 1e-12.
    // `r` is the field point minus the dipole position.
    static Vec3 dipole_field_at_point(const Vec3& r, const Vec3& m);

    // Adds to (Bx, By, Bz)[j] the field of every dipole (positions[i],
    // moments[i]) at grid point (X[j], Y[j], Z[j]). The dipole count is the
    // shorter of the two lists and the grid size the shortest of the six
    // arrays, so mismatched sizes never read or write out of range.
    static void dipole_ring_field_grid(std::span<const double> X, std::span<const double> Y,
                                       std::span<const double> Z, const Polyline& positions, const Polyline& moments,
                                       std::span<double> Bx, std::span<double> By, std::span<double> Bz,
                                       const InterruptPoll& poll = {});

    // Adds to (Bx, By, Bz)[j] the wire's field
    //   Σ_i (I/(4π)) · (dl_i × R) / |R|³,  R = grid point − Q_i.
    // Fewer than 2 wire points add nothing. Grid size as above.
    static void biot_savart_wire_grid(std::span<const double> X, std::span<const double> Y,
                                      std::span<const double> Z, const Polyline& wire, double current,
                                      std::span<double> Bx, std::span<double> By, std::span<double> Bz,
                                      const InterruptPoll& poll = {});

    // Adds to (Ax, Ay, Az)[g] the wire's vector potential
    //   (I/(4π)) · Σ_i dl_i / |points[g] − Q_i|,
    // the sum formed first and scaled once. Its curl is the field of
    // biot_savart_wire_grid term by term. The output size is the shortest of
    // the three arrays and `points`.
    static void biot_savart_vector_potential(const Polyline& points, const Polyline& wire, double current,
                                             std::span<double> Ax, std::span<double> Ay, std::span<double> Az,
                                             const InterruptPoll& poll = {});
};

}  // namespace zuv
