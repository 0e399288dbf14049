// The mass functional: a knot's invariant record to a particle mass, through
// an Xi model's gate and weight, the bare mass scale rho_m·r_c³, the geometric
// gate factor and the swirl clock of one set of canonical constants.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/common/interrupt.hpp"
#include "core/common/scaled_double.hpp"

#include "core/invariants/invariants.hpp"
#include "core/particle/sector_gate.hpp"
#include "core/particle/xi_model.hpp"

namespace zuv {

// Canonical constants in SI units. The fields are independent: changing one
// after construction recomputes none of the others.
struct CanonicalConstants {
    // The Compton wavelength 2π·hbar/(m_e·c), evaluated in extended precision.
    static double default_compton_wavelength();
    // m_e·c²/(2π·v_swirl²·r_c³) of the default m_e, c, v_swirl and r_c.
    static double default_horn_density();

    double r_c = 1.40897017e-15;  // m
    double lambda_c = default_compton_wavelength();  // m
    double m_e = 9.1093837015e-31;  // kg
    double rho_f = 7e-07;           // kg/m³
    double v_swirl = 1093845.63;    // m/s
    double c = 299792458.0;         // m/s
    // A stored literal, ½·rho_f·v_swirl²/c² of the defaults within rounding.
    double rho_m = 4.659493505040081e-12;          // kg/m³
    double rho_horn = default_horn_density();      // kg/m³
};

// Throws std::invalid_argument "Canonical constants must be positive." when
// r_c, lambda_c, m_e, c or rho_m is <= 0; rho_f, v_swirl and rho_horn are not
// checked, and NaN passes.
void validate_canonical_constants(const CanonicalConstants& constants);

struct KnotDerived {
    SectorGate gate = SectorGate::Unknown;
    double gate_factor = 1.0;
    double xi = 1.0;
    double mass_ratio = 1.0;  // mass_kg / m_e
    double mass_kg = 0.0;
    // Set by every completed evaluation whose input numbers (the constants,
    // weights and invariants it read) are all finite, even where the mass
    // itself is not; false after one of a NaN or infinite input.
    bool valid = false;
    std::string note;
};

// Immutable after construction; may be shared between calls.
class MassFunctional {
public:
    // Copies and validates the constants (validate_canonical_constants).
    explicit MassFunctional(const CanonicalConstants& constants);

    // 2π³·rho_m·r_c⁵·L_tot/lambda_c².
    double baseline_mass_from_ropelength(double L_tot) const;
    // The same with rho_horn; a negative rho_horn is refused as the master
    // equation refuses it.
    double baseline_mass_from_horn_ropelength(double L_tot) const;
    // rho_m·r_c³.
    double bare_master_mass_scale() const;
    // lambda_c/(r_c·π) for Exposed, 1 otherwise.
    double gate_factor(SectorGate gate) const;

    // mass_kg = xi·(rho_m·r_c³·gate_factor)·(1/S_t²), S_t the swirl clock; with
    // v_swirl >= c the clock is 0 and the mass infinite (NaN for a zero
    // numerator), still valid. The model's gate is asked before its Xi.
    // Invalid when a number it read is NaN or infinite (see KnotDerived).
    KnotDerived evaluate(const KnotInvariants& K, const XiModel& model) const;
    // mass_ratio = xi·gate_factor, no density and no clock; valid as above.
    KnotDerived evaluate_electron_normalized(const KnotInvariants& K, const XiModel& model) const;

private:
    // Whether the constants gate_factor(gate) reads are finite.
    bool gate_reads_finite(SectorGate gate) const;
    // bare_master_mass_scale() with its exponent kept apart.
    ScaledDouble scaled_bare_mass_scale() const;

    CanonicalConstants constants_;
};

// A knot's invariants with research scores carried for the caller (nothing
// here reads them) and, once evaluated, its derived block.
struct KnotState {
    KnotInvariants inv;
    std::optional<double> contact_score;
    std::optional<double> hopf_like_score;
    std::optional<double> energy_score;
    std::optional<KnotDerived> derived;
};

// The flat summary of one evaluated knot.
struct KnotReportRow {
    std::string name;
    std::int32_t k = 0;  // crossing number
    std::int32_t b = 0;  // braid index
    std::int32_t g = 0;  // Seifert genus
    double vol_h = 0.0;  // hyperbolic_volume_opt when present, else hyperbolic_volume
    double L_tot = 0.0;  // ropelength when present, else ropelength_like
    std::int32_t gate = -1;  // the SectorGate's value
    double xi = 1.0;
    double mass_ratio = 1.0;
    double mass_kg = 0.0;
};

KnotReportRow make_knot_report_row(const KnotInvariants& K, const KnotDerived& D);

// MassFunctional(constants).evaluate(K, model), the constants checked first.
KnotDerived evaluate_single_knot(const KnotInvariants& K, const XiModel& model, const CanonicalConstants& constants);

// A copy of `state` whose derived block is evaluate_single_knot of its
// invariants, replacing any block it held.
KnotState evaluate_knot_state(const KnotState& state, const XiModel& model, const CanonicalConstants& constants);

// One row per state, in dataset order, each from a fresh evaluation of the
// state's invariants; the states' own derived blocks are neither read nor
// changed. The constants are checked once, even for an empty dataset; an
// exception from the model ends the run and discards the rows made.
std::vector<KnotReportRow> evaluate_knot_dataset(const std::vector<KnotState>& dataset, const XiModel& model,
                                                 const CanonicalConstants& constants,
                                                 const InterruptPoll& poll = {});

}  // namespace zuv
