// Four density-like quantities the model keeps apart: the substrate and the
// effective density (kg/m^3), the rotational line inertia and the line mass
// (kg/m). Names, units, numerical difference tests, the dimensional verdict on
// three energy-density forms, and two fixed rulings.
#pragma once

#include <cstdint>
#include <string>

namespace zuv {

enum class DensitySymbol : std::int32_t {
    RhoSub = 0,
    RhoEff = 1,
    JOmega = 2,
    MuL = 3,
};

enum class EnergyDensityForm : std::int32_t {
    HalfRhoEffDtASquared = 0,
    HalfJOmegaOmegaSquared = 1,
    HalfRhoFOmegaSquaredNoLength = 2,
    Unknown = 3,
};

struct DimensionalCheckResult {
    bool allowed = false;
    std::string reason;
};

class DensityOntologyAPI {
public:
    DensityOntologyAPI() = delete;

    // "rho_sub", "rho_eff", "J_omega", "mu_l"; "unknown" out of range.
    static const char* symbol_name(DensitySymbol symbol) noexcept;
    // "kg/m^3" for the volume densities, "kg/m" for the line quantities; the
    // empty text out of range.
    static const char* symbol_unit(DensitySymbol symbol) noexcept;

    // True when either value is NaN or infinite (no number to compare), or
    // |rho_sub - rho_f| > abs_tol; a NaN abs_tol makes two finite values equal.
    static bool rho_sub_differs_from_rho_f(double rho_sub, double rho_f, double abs_tol);
    // The same test on the line inertia and the line mass.
    static bool j_omega_differs_from_mu_l(double j_omega, double mu_l, double abs_tol);

    // Fixed ruling: the fluid density is the effective density.
    static bool rho_f_aliases_rho_eff() noexcept;
    static DimensionalCheckResult validate_energy_density_form(EnergyDensityForm form);
    // Fixed ruling, whatever the values: J_omega = rho_f * ell^2 needs a bridge.
    static bool reject_j_omega_equals_rho_f_ell2_without_bridge(double j_omega, double rho_f, double ell2) noexcept;
};

}  // namespace zuv
