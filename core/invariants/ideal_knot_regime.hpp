// Whether a tight knot is slender (core radius small against both its
// curvature radius and the separation of its strands, so thin-filament
// approximations such as local induction and KAM-type arguments apply) or
// compact (they do not), with the Moffatt–Ricca helicity Γ²(Wr + Tw). Works on
// numbers the caller supplies; invalid input gives NaN or Indeterminate.
#pragma once

#include <cstdint>
#include <string>

namespace zuv {

enum class KnotRegime : std::int32_t {
    Compact = 0,
    Slender = 1,
    Indeterminate = 2,
};

struct IdealKnotRegimeResult {
    double epsilon_kappa = 0.0;  // a_core · kappa_max
    double epsilon_sep = 0.0;    // a_core / d_sep
    KnotRegime regime = KnotRegime::Indeterminate;
    double helicity_moffatt_ricca = 0.0;
    double kkt_residual = 0.0;      // the caller's, passed through
    bool lia_kam_excluded = false;  // exactly when Compact
    std::string message;
};

class IdealKnotRegimeAPI {
public:
    IdealKnotRegimeAPI() = delete;

    // The threshold `evaluate` classifies with.
    static constexpr double kOrderOne = 0.3;

    // NaN unless a_core > 0 and kappa_max >= 0.
    static double epsilon_kappa(double a_core, double kappa_max);
    // NaN unless a_core > 0 and d_sep > 0.
    static double epsilon_sep(double a_core, double d_sep);
    // Compact when either ratio reaches the threshold, Slender when both stay
    // below it, Indeterminate for a non-finite ratio (or a NaN threshold).
    static KnotRegime classify_regime(double eps_kappa, double eps_sep, double order_one);
    // NaN unless all three are finite.
    static double moffatt_ricca_helicity(double gamma, double writhe, double twist);
    static IdealKnotRegimeResult evaluate(double a_core, double kappa_max, double d_sep, double gamma, double writhe,
                                          double twist, double kkt_residual);
    // "compact", "slender", and "indeterminate" for every other value.
    static std::string regime_name(KnotRegime regime);
};

}  // namespace zuv
