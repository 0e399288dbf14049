#include "core/particle/mass_functional.hpp"

#include <cmath>

#include "core/common/constants.hpp"
#include "core/common/scaled_double.hpp"
#include "core/knot_data/canonical_constants.hpp"
#include "core/particle/formula_guards.hpp"
#include "core/particle/zuv_master_equation.hpp"

namespace zuv {

double CanonicalConstants::default_compton_wavelength() {
    return static_cast<double>(2.0L * ZUV::Constants::PI * 1.054571817e-34L / (9.1093837015e-31L * 299792458.0L));
}

double CanonicalConstants::default_horn_density() {
    return ZUVCanonicalConstants::horn_envelope_density(9.1093837015e-31, 299792458.0, 1093845.63, 1.40897017e-15);
}

void validate_canonical_constants(const CanonicalConstants& k) {
    particle::reject_if(particle::any_not_positive(k.r_c, k.lambda_c, k.m_e, k.c, k.rho_m),
                        "Canonical constants must be positive.");
}

MassFunctional::MassFunctional(const CanonicalConstants& constants) : constants_(constants) {
    validate_canonical_constants(constants_);
}

namespace {

template <class... Doubles>
bool all_finite(Doubles... x) {
    return (std::isfinite(x) && ...);
}

}  // namespace

// The services below carry checks of their own; the constructor's validation
// already passes every value they would refuse, so none of them fires here.

double MassFunctional::baseline_mass_from_ropelength(double L_tot) const {
    return ZUVMasterEquation::geometric_baseline_mass(constants_.rho_m, constants_.r_c, constants_.lambda_c, L_tot);
}

double MassFunctional::baseline_mass_from_horn_ropelength(double L_tot) const {
    return ZUVMasterEquation::geometric_horn_baseline_mass(constants_.rho_horn, constants_.r_c, constants_.lambda_c,
                                                           L_tot);
}

double MassFunctional::bare_master_mass_scale() const {
    return ZUVCanonicalConstants::bare_master_mass_scale(constants_.rho_m, constants_.r_c);
}

// rho_m·r_c³ as ZUVCanonicalConstants::bare_master_mass_scale forms it, its
// exponent kept for the mass: its value() is that function's result.
ScaledDouble MassFunctional::scaled_bare_mass_scale() const {
    return ScaledDouble(constants_.rho_m) * constants_.r_c * constants_.r_c * constants_.r_c;
}

double MassFunctional::gate_factor(SectorGate gate) const {
    return gate == SectorGate::Exposed ? ZUVCanonicalConstants::geometric_gate(constants_.lambda_c, constants_.r_c)
                                       : 1.0;
}

bool MassFunctional::gate_reads_finite(SectorGate gate) const {
    return gate != SectorGate::Exposed || all_finite(constants_.lambda_c, constants_.r_c);
}

KnotDerived MassFunctional::evaluate(const KnotInvariants& K, const XiModel& model) const {
    KnotDerived out;
    out.gate = model.assign_gate(K);
    out.xi = model.compute_xi(K);
    out.gate_factor = gate_factor(out.gate);
    const double clock = ZUVCanonicalConstants::swirl_clock(constants_.v_swirl, constants_.c);
    // The product keeps its exponents apart: rho_m·r_c³ of a core of 7e-106 m
    // underflowed while the ratio to m_e is 1.7e-297, and a zero Xi times a
    // scale that overflowed gave NaN for a mass of 0. The plain bits wherever
    // no factor leaves the range; a stopped clock still gives inf (NaN for 0).
    const ScaledDouble impedance = ScaledDouble(1.0) / (ScaledDouble(clock) * clock);
    const ScaledDouble mass = ScaledDouble(out.xi) * (scaled_bare_mass_scale() * out.gate_factor) * impedance;
    out.mass_kg = mass.value();
    out.mass_ratio = (mass / constants_.m_e).value();
    // A mass of finite numbers stays valid even where it is infinite (the
    // clock stopped at v_swirl >= c); one of a NaN or infinite input is not,
    // whatever it came to.
    out.valid = model.reads_finite(K) && gate_reads_finite(out.gate) &&
                all_finite(constants_.rho_m, constants_.r_c, constants_.v_swirl, constants_.c, constants_.m_e);
    out.note = "Canon v0.8.1 mass computed from rho_m*r_c^3 * gate * Xi * S_t^-2.";
    return out;
}

KnotDerived MassFunctional::evaluate_electron_normalized(const KnotInvariants& K, const XiModel& model) const {
    KnotDerived out;
    out.gate = model.assign_gate(K);
    out.xi = model.compute_xi(K);
    out.gate_factor = gate_factor(out.gate);
    out.mass_ratio = out.xi * out.gate_factor;
    out.mass_kg = out.mass_ratio * constants_.m_e;
    out.valid = model.reads_finite(K) && gate_reads_finite(out.gate) && std::isfinite(constants_.m_e);
    out.note = "Legacy electron-normalized shortcut: M/m_e = gate * Xi.";
    return out;
}

KnotReportRow make_knot_report_row(const KnotInvariants& K, const KnotDerived& D) {
    KnotReportRow row;
    row.name = K.name;
    row.k = K.crossing_number;
    row.b = K.braid_index;
    row.g = K.seifert_genus;
    row.vol_h = K.hyperbolic_volume_opt.value_or(K.hyperbolic_volume);
    row.L_tot = K.ropelength.value_or(K.ropelength_like);
    row.gate = static_cast<std::int32_t>(D.gate);
    row.xi = D.xi;
    row.mass_ratio = D.mass_ratio;
    row.mass_kg = D.mass_kg;
    return row;
}

KnotDerived evaluate_single_knot(const KnotInvariants& K, const XiModel& model, const CanonicalConstants& constants) {
    return MassFunctional(constants).evaluate(K, model);
}

KnotState evaluate_knot_state(const KnotState& state, const XiModel& model, const CanonicalConstants& constants) {
    KnotState out = state;
    out.derived = evaluate_single_knot(state.inv, model, constants);
    return out;
}

std::vector<KnotReportRow> evaluate_knot_dataset(const std::vector<KnotState>& dataset, const XiModel& model,
                                                 const CanonicalConstants& constants, const InterruptPoll& poll) {
    std::vector<KnotReportRow> rows;
    rows.reserve(dataset.size());
    const MassFunctional functional(constants);
    // About a hundred operations per state, counted so Ctrl-C reaches a
    // dataset of millions within milliseconds.
    InterruptGate gate(poll);
    for (const KnotState& state : dataset) {
        rows.push_back(make_knot_report_row(state.inv, functional.evaluate(state.inv, model)));
        gate.spend(100);
    }
    return rows;
}

}  // namespace zuv
