#include "core/particle/zuv_master_equation.hpp"

#include <cmath>

#include "core/common/scaled_double.hpp"
#include "core/knot_data/canonical_constants.hpp"
#include "core/particle/formula_guards.hpp"

namespace zuv {

namespace {

using particle::any_not_positive;
using particle::reject_if;

// 2 pi^3 as the literal the baseline masses are defined with.
constexpr double kTwoPiCubed = 62.01255336059963;

double baseline_mass(double density, double r_c, double lambda_c, double L_tot, const char* message) {
    reject_if(density < 0.0 || any_not_positive(r_c, lambda_c), message);
    // r_c^5 and its product with the density keep their exponents apart: they
    // left the double range while the mass did not (the plain bits elsewhere).
    return (pow_half_integer(r_c, 5.0) * (ScaledDouble(density) * kTwoPiCubed) / (ScaledDouble(lambda_c) * lambda_c) *
            L_tot)
        .value();
}

}  // namespace

double ZUVMasterEquation::topological_kernel(const ZUVTopologyKernelInput& input) {
    reject_if(input.phi <= 0.0, "phi must be positive.");
    // The exponent is formed in double: -2 * layer in int overflows for the
    // most negative layers, and the double product is exact for every int32.
    const double layer_factor = std::pow(input.phi, -2.0 * static_cast<double>(input.golden_layer));
    return layer_factor *
           ((input.alpha_C * input.crossing + input.beta_L * input.ropelength) + input.gamma_H * input.helicity);
}

double ZUVMasterEquation::geometric_gate_factor(double lambda_c, double r_c, int gate) {
    // The canonical gate checks lambda_c and r_c with this operation's own
    // message, so the positivity test comes first as documented.
    const double base = ZUVCanonicalConstants::geometric_gate(lambda_c, r_c);
    reject_if(gate < 0, "gate must be non-negative.");
    return std::pow(base, gate);
}

double ZUVMasterEquation::clock_impedance(double swirl_clock) {
    reject_if(swirl_clock <= 0.0, "swirl_clock must be positive.");
    return (ScaledDouble(1.0) / (ScaledDouble(swirl_clock) * swirl_clock)).value();
}

double ZUVMasterEquation::weak_swirl_clock_impedance(double v_norm, double c) {
    reject_if(c <= 0.0, "c must be positive.");
    // The squares keep their exponents apart: v and c of 1e200 gave NaN.
    return (ScaledDouble(1.0) + (ScaledDouble(v_norm) * v_norm) / (ScaledDouble(c) * c)).value();
}

double ZUVMasterEquation::geometric_baseline_mass(double rho_m, double r_c, double lambda_c, double L_tot) {
    return baseline_mass(rho_m, r_c, lambda_c, L_tot,
                         "rho_m must be non-negative; r_c and lambda_c must be positive.");
}

double ZUVMasterEquation::geometric_baseline_mass_from_rho_m(double rho_m, double r_c, double lambda_c,
                                                             double L_tot) {
    return geometric_baseline_mass(rho_m, r_c, lambda_c, L_tot);
}

double ZUVMasterEquation::geometric_horn_baseline_mass(double rho_horn, double r_c, double lambda_c, double L_tot) {
    return baseline_mass(rho_horn, r_c, lambda_c, L_tot,
                         "rho_horn must be non-negative; r_c and lambda_c must be positive.");
}

ZUVMasterEquationOutput ZUVMasterEquation::evaluate(const ZUVMasterEquationInput& input) {
    reject_if(input.rho_f < 0.0 || any_not_positive(input.r_c, input.c),
              "rho_f must be non-negative; r_c and c must be positive.");

    // Built up in a local record: an exception on any later step discards it.
    ZUVMasterEquationOutput out;
    const double lambda = input.lambda_c > 0.0
                              ? input.lambda_c
                              : ZUVCanonicalConstants::full_compton_wavelength(ZUVCanonicalConstants::hbar(),
                                                                               ZUVCanonicalConstants::electron_mass(),
                                                                               ZUVCanonicalConstants::speed_of_light());
    // rho_E, rho_m and rho_m r_c^3 as swirl_energy_density,
    // mass_equivalent_density and bare_master_mass_scale form them (their
    // checks pass whatever passed the one above), the exponents carried from
    // one to the next: every argument scaled by 2^600 overflowed rho_E and so
    // gave rho_m inf for 1.9e169, and a zero kernel times the overflowed scale
    // a NaN mass for 0. Each field keeps its bits wherever those of the chain
    // before it are normal doubles.
    const ScaledDouble rho_E = ScaledDouble(input.rho_f) * 0.5 * input.v_norm * input.v_norm;
    const ScaledDouble rho_m = rho_E / (ScaledDouble(input.c) * input.c);
    const ScaledDouble bare_mass_scale = rho_m * input.r_c * input.r_c * input.r_c;
    out.rho_E = rho_E.value();
    out.rho_m = rho_m.value();
    out.swirl_clock = input.explicit_swirl_clock > 0.0
                          ? input.explicit_swirl_clock
                          : ZUVCanonicalConstants::swirl_clock(input.v_norm, input.c);
    out.clock_impedance = clock_impedance(out.swirl_clock);
    out.geometric_gate = geometric_gate_factor(lambda, input.r_c, input.gate);
    out.topological_kernel = topological_kernel(input.topology);
    out.bare_mass_scale_kg = bare_mass_scale.value();
    const ScaledDouble gated = ScaledDouble(out.geometric_gate) * bare_mass_scale;
    out.mass_kg = (ScaledDouble(out.clock_impedance) * (gated * out.topological_kernel)).value();
    return out;
}

}  // namespace zuv
