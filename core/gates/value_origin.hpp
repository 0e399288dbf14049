// Where the model's canonical numbers come from (a frozen snapshot, a value
// recomputed from primitive constants, or a calibrated input) and audits of
// the places where those origins meet. SI units throughout. Nothing throws:
// unusable arguments give NaN or false.
#pragma once

#include <cstdint>
#include <string>

namespace zuv {

enum class ValueOrigin : std::int32_t {
    CanonicalSnapshot = 0,
    Recomputed = 1,
    CalibratedInput = 2,
};

struct CanonicalValue {
    std::string name;
    double value = 0.0;
    ValueOrigin origin = ValueOrigin::CanonicalSnapshot;
    std::int32_t significant_figures = -1;  // -1: not stated
};

struct SnapshotCompareResult {
    double snapshot = 0.0;
    double recomputed = 0.0;
    double residual = 0.0;  // |recomputed - snapshot|, for the caller to judge
    bool snapshot_unchanged = false;
};

class ValueOriginAPI {
public:
    ValueOriginAPI() = delete;

    // "CanonicalSnapshot" for values outside the enumeration.
    static const char* origin_name(ValueOrigin origin);

    // The frozen maximal swirl force, in N.
    static double fmax_snapshot();
    // F_swirl_max of the canonical values at rho_f = 7e-7, v_swirl = 1093845.63.
    static double fmax_recompute_from_primitives();
    // ((((16 pi^2) hbar) R_infty^2) c) / alpha^5; NaN unless all four are > 0.
    static double fmax_rydberg_16pi2(double hbar, double R_infty, double c, double alpha);
    // Exactly twice fmax_rydberg_16pi2.
    static double fmax_rydberg_32pi2(double hbar, double R_infty, double c, double alpha);
    // The snapshot is reported beside the recomputed force, never replaced.
    static SnapshotCompareResult compare_fmax_snapshot_to_recomputed();

    // L_tot / 4; NaN for a non-finite L_tot (zero and negative pass).
    static double bare_mass_ratio_from_dimensionless_length(double L_tot);
    // (L_tot / 4) m_e; NaN for a non-finite L_tot or m_e not > 0.
    static double bare_mass_from_dimensionless_length(double L_tot, double m_e);

    // The double nearest to rho_f rounded to two significant decimal figures,
    // halves away from zero as rho_f prints (its shortest decimal: 12.5 gives
    // 13 and 0.995 gives 1, though 0.995 is stored just below the half). NaN unless
    // rho_f is finite and > 0, and for rho_f from 1.75e308 up, whose rounding
    // 1.8e308 no double holds.
    static double rho_f_two_sigfig(double rho_f);
    // Whether the two-figure rounding reproduces rho_f exactly: true for every
    // double that prints with at most two significant figures, at any scale.
    static bool rho_f_is_two_sigfig_calibration(double rho_f);

    // Each pair (v_swirl, omega_c, r_c, gamma_0) satisfies
    // |before - after| <= rel_tol max(|before|, |after|, 1); a NaN or infinite
    // value fails.
    static bool rho_eff_rescale_preserves_calibrated_primitives(double v_swirl_before, double omega_c_before,
                                                                double r_c_before, double gamma_0_before,
                                                                double v_swirl_after, double omega_c_after,
                                                                double r_c_after, double gamma_0_after,
                                                                double rel_tol);

    // A line inertia (kg/m) never determines a volume density (kg/m^3): the
    // proposal is refused whatever its numbers.
    static bool reject_qel_line_inertia_as_rho_f_derivation(double proposed_kg_per_m,
                                                            double proposed_rho_f_kg_per_m3);

    // The four arguments unchanged, without checks.
    static CanonicalValue make_canonical_value(const std::string& name, double value, ValueOrigin origin,
                                               std::int32_t significant_figures);
};

}  // namespace zuv
