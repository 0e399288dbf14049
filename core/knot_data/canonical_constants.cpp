#include "core/knot_data/canonical_constants.hpp"

#include <cmath>
#include <stdexcept>

#include "core/common/constants.hpp"
#include "core/common/light_cone.hpp"
#include "core/common/scaled_double.hpp"

namespace zuv {

namespace {

constexpr double kSpeedOfLight = 299792458.0;
constexpr double kHbar = 1.054571817e-34;
constexpr double kAlpha = 0.0072973525693;
constexpr double kElectronMass = 9.1093837015e-31;
constexpr double kElementaryCharge = 1.602176634e-19;
constexpr double kEpsilon0 = 8.8541878128e-12;

// The three anchors that do not depend on the arguments of `values`, stored as
// the doubles their formulas give for the base constants. The compiler rounds
// each constant-evaluated operation as IEEE double arithmetic does at run time,
// so these checks prove the literals are the formulas' results to the bit.
constexpr double kOmegaC = 7.76344071105011e20;
constexpr double kLambdaC = 2.4263102371964454e-12;
constexpr double kLambdaBarC = 3.8615926772428334e-13;
static_assert((kElectronMass * kSpeedOfLight * kSpeedOfLight) / kHbar == kOmegaC);
static_assert((kHbar / (kElectronMass * kSpeedOfLight)) * kTwoPi == kLambdaC);
static_assert(kHbar / (kElectronMass * kSpeedOfLight) == kLambdaBarC);

// True when any argument compares <= 0; NaN compares false and passes, and
// -0.0 counts as zero.
template <class... Doubles>
bool any_not_positive(Doubles... x) {
    return ((x <= 0.0) || ...);
}

void require(bool ok, const char* message) {
    if (!ok) {
        throw std::invalid_argument(message);
    }
}

}  // namespace

double ZUVCanonicalConstants::speed_of_light() { return kSpeedOfLight; }
double ZUVCanonicalConstants::hbar() { return kHbar; }
double ZUVCanonicalConstants::alpha() { return kAlpha; }
double ZUVCanonicalConstants::electron_mass() { return kElectronMass; }
double ZUVCanonicalConstants::elementary_charge() { return kElementaryCharge; }
double ZUVCanonicalConstants::epsilon_0() { return kEpsilon0; }
double ZUVCanonicalConstants::phi() { return static_cast<double>(ZUV::Constants::PHI); }

// The formulas below keep the exponents of their products apart (ScaledDouble):
// their factors span the whole double range in SI units, and a product such
// as m_e c^2 or v^3 left it while the quotient is an ordinary number. Every
// result that the plain arithmetic gave without overflow or underflow keeps
// its bits.

double ZUVCanonicalConstants::compton_angular_frequency(double m_e, double c, double hbar) {
    require(!any_not_positive(m_e, c, hbar), "m_e, c, and hbar must be positive.");
    return ((ScaledDouble(m_e) * c * c) / hbar).value();
}

double ZUVCanonicalConstants::reduced_compton_wavelength(double hbar, double m_e, double c) {
    require(!any_not_positive(hbar, m_e, c), "hbar, m_e, and c must be positive.");
    return (ScaledDouble(hbar) / (ScaledDouble(m_e) * c)).value();
}

double ZUVCanonicalConstants::full_compton_wavelength(double hbar, double m_e, double c) {
    require(!any_not_positive(hbar, m_e, c), "hbar, m_e, and c must be positive.");
    return (ScaledDouble(hbar) / (ScaledDouble(m_e) * c) * kTwoPi).value();
}

double ZUVCanonicalConstants::core_radius_from_compton_anchor(double v_swirl, double omega_c) {
    require(!any_not_positive(v_swirl, omega_c), "v_swirl and omega_c must be positive.");
    return v_swirl / omega_c;
}

double ZUVCanonicalConstants::circulation_quantum(double r_c, double v_swirl) {
    require(!any_not_positive(r_c, v_swirl), "r_c and v_swirl must be positive.");
    return (ScaledDouble(r_c) * kTwoPi * v_swirl).value();
}

double ZUVCanonicalConstants::circulation_quantum_from_v_omega(double v_swirl, double omega_c) {
    return (ScaledDouble(v_swirl) * (ScaledDouble(kTwoPi) * v_swirl) / omega_c).value();
}

double ZUVCanonicalConstants::eta0(double v_swirl, double c) {
    require(!any_not_positive(c), "c must be positive.");
    return v_swirl / c;
}

double ZUVCanonicalConstants::swirl_clock(double v_norm, double c) {
    require(!any_not_positive(c), "c must be positive.");
    // Near c, or where a square leaves the range, from the exact c² − v².
    const double difference = refine_one_minus_squared_ratio(1.0 - (v_norm * v_norm) / (c * c), {&v_norm, 1}, c);
    // Written out rather than std::max so that a NaN difference (NaN speed or
    // c) visibly gives 0, as does any |v_norm| >= c.
    return difference > 0.0 ? std::sqrt(difference) : 0.0;
}

double ZUVCanonicalConstants::swirl_energy_density(double rho_f, double v_norm) {
    require(!(rho_f < 0.0), "rho_f must be non-negative.");
    return (ScaledDouble(rho_f) * 0.5 * v_norm * v_norm).value();
}

double ZUVCanonicalConstants::mass_equivalent_density(double rho_E, double c) {
    require(!any_not_positive(c), "c must be positive.");
    return (ScaledDouble(rho_E) / (ScaledDouble(c) * c)).value();
}

double ZUVCanonicalConstants::horn_envelope_density(double m_e, double c, double v_swirl, double r_c) {
    require(!any_not_positive(m_e, c, v_swirl, r_c), "m_e, c, v_swirl, and r_c must be positive.");
    return ((ScaledDouble(m_e) * c * c) / (ScaledDouble(kTwoPi) * v_swirl * v_swirl * r_c * r_c * r_c)).value();
}

double ZUVCanonicalConstants::core_density_closure(double m_e, double c, double v_swirl, double r_c) {
    return horn_envelope_density(m_e, c, v_swirl, r_c);
}

double ZUVCanonicalConstants::geometric_gate(double lambda_c, double r_c) {
    require(!any_not_positive(lambda_c, r_c), "lambda_c and r_c must be positive.");
    return (ScaledDouble(lambda_c) / (ScaledDouble(r_c) * kPi)).value();
}

double ZUVCanonicalConstants::f_swirl_max(double hbar, double omega_c, double r_c) {
    require(!any_not_positive(hbar, omega_c, r_c), "hbar, omega_c, and r_c must be positive.");
    return ((ScaledDouble(hbar) * omega_c) / (ScaledDouble(r_c) + r_c)).value();
}

double ZUVCanonicalConstants::rydberg_zuv(double v_swirl, double r_c, double c) {
    require(!any_not_positive(v_swirl, r_c, c), "v_swirl, r_c, and c must be positive.");
    return ((ScaledDouble(v_swirl) * v_swirl * v_swirl) / (ScaledDouble(r_c) * kPi * c * c * c)).value();
}

double ZUVCanonicalConstants::bare_master_mass_scale(double rho_m, double r_c) {
    require(!(rho_m < 0.0) && !any_not_positive(r_c), "rho_m must be non-negative and r_c positive.");
    return (ScaledDouble(rho_m) * r_c * r_c * r_c).value();
}

ZUVCanonicalValues ZUVCanonicalConstants::values(double rho_f, double v_swirl) {
    ZUVCanonicalValues out;
    out.c = kSpeedOfLight;
    out.hbar = kHbar;
    out.alpha = kAlpha;
    out.m_e = kElectronMass;
    out.e_charge = kElementaryCharge;
    out.rho_f = rho_f;
    out.v_swirl = v_swirl;
    out.omega_c = kOmegaC;
    // The member functions in this order make the checks in the documented
    // order (v_swirl, then r_c, then rho_f); every later check passes for the
    // arguments they receive here, so each field equals its function's result.
    out.r_c = core_radius_from_compton_anchor(v_swirl, out.omega_c);
    out.gamma_0 = circulation_quantum(out.r_c, v_swirl);
    out.lambda_c = kLambdaC;
    out.lambda_bar_c = kLambdaBarC;
    out.rho_E = swirl_energy_density(rho_f, v_swirl);
    out.rho_m = mass_equivalent_density(out.rho_E, out.c);
    out.rho_core = core_density_closure(out.m_e, out.c, v_swirl, out.r_c);
    out.rho_horn = out.rho_core;
    out.eta_0 = eta0(v_swirl, out.c);
    out.geometric_gate = geometric_gate(out.lambda_c, out.r_c);
    out.swirl_clock = swirl_clock(v_swirl, out.c);
    out.F_swirl_max = f_swirl_max(out.hbar, out.omega_c, out.r_c);
    out.R_infty_zuv = rydberg_zuv(v_swirl, out.r_c, out.c);
    return out;
}

}  // namespace zuv
