/*
 * Answers fixed questions about four density symbols. Names and units come from switches, and the
 * difference tests are delegated to the shared gate predicate. It also gives a dimensional verdict
 * for each energy-density form and two rulings that ignore their inputs.
 */
#include "core/gates/density_ontology.hpp"

#include "core/gates/gate_predicates.hpp"

namespace zuv {

const char* DensityOntologyAPI::symbol_name(DensitySymbol symbol) noexcept {
    // There is no default case, so a new enumerator draws a compiler warning here. Values outside
    // the enumeration, which integer conversion can produce, fall through to "unknown".
    switch (symbol) {
        case DensitySymbol::RhoSub:
            return "rho_sub";
        case DensitySymbol::RhoEff:
            return "rho_eff";
        case DensitySymbol::JOmega:
            return "J_omega";
        case DensitySymbol::MuL:
            return "mu_l";
    }
    return "unknown";
}

const char* DensityOntologyAPI::symbol_unit(DensitySymbol symbol) noexcept {
    switch (symbol) {
        case DensitySymbol::RhoSub:
        case DensitySymbol::RhoEff:
            return "kg/m^3";
        case DensitySymbol::JOmega:
        case DensitySymbol::MuL:
            return "kg/m";
    }
    return "";
}

bool DensityOntologyAPI::rho_sub_differs_from_rho_f(double rho_sub, double rho_f, double abs_tol) {
    // Both pair tests call the same gates::differ_beyond, so substrate against fluid density and
    // line inertia against line mass are judged by one rule.
    return gates::differ_beyond(rho_sub, rho_f, abs_tol);
}

bool DensityOntologyAPI::j_omega_differs_from_mu_l(double j_omega, double mu_l, double abs_tol) {
    return gates::differ_beyond(j_omega, mu_l, abs_tol);
}

bool DensityOntologyAPI::rho_f_aliases_rho_eff() noexcept {
    return true;
}

DimensionalCheckResult DensityOntologyAPI::validate_energy_density_form(EnergyDensityForm form) {
    switch (form) {
        case EnergyDensityForm::HalfRhoEffDtASquared:
            return {true, "u_disp = 1/2 rho_eff |d_t A|^2 with [A]=m is dimensionally valid"};
        case EnergyDensityForm::HalfJOmegaOmegaSquared:
            return {true, "u_rot = 1/2 J_omega |omega|^2 is dimensionally valid"};
        case EnergyDensityForm::HalfRhoFOmegaSquaredNoLength:
            // kg/m^3 times 1/s^2 lacks the m^2 that makes an energy density.
            return {false, "forbidden: 1/2 rho_f |omega|^2 without derived length^2"};
        case EnergyDensityForm::Unknown:
            // Unknown breaks out instead of returning, so it shares the rejection with any
            // out-of-range value after the switch.
            break;
    }
    return {false, "unknown energy-density form"};
}

// The parameters are unnamed and unused: the answer is true for any values, NaN included.
bool DensityOntologyAPI::reject_j_omega_equals_rho_f_ell2_without_bridge(double /*j_omega*/, double /*rho_f*/,
                                                                           double /*ell2*/) noexcept {
    return true;
}

}  // namespace zuv
