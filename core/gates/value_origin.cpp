#include "core/gates/value_origin.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "core/common/scaled_double.hpp"
#include "core/knot_data/canonical_constants.hpp"

namespace zuv {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

constexpr double kFmaxSnapshot = 29.053507;
// The canonical primitives the snapshot was taken with.
constexpr double kCanonicalRhoF = 7e-7;
constexpr double kCanonicalVSwirl = 1093845.63;
constexpr double kSixteenPiSquared = 157.91367041742973;

// NaN fails, as every comparison with it is false; so does an infinite
// value, which the tolerance (scaled by that infinity) would otherwise admit.
bool within(double before, double after, double rel_tol) {
    // An infinite tolerance would admit every pair and test nothing.
    if (!std::isfinite(before) || !std::isfinite(after) || !std::isfinite(rel_tol)) {
        return false;
    }
    const double scale = std::max({std::fabs(before), std::fabs(after), 1.0});
    return std::fabs(before - after) <= rel_tol * scale;
}

// Whether `value` (finite, > 0) prints as a two-figure half: its shortest
// decimal, the digits that read back as it (as Python's repr gives them), has
// exactly three significant digits and the third is a 5 (12.5, 0.995,
// 1.85e-5). Such a value is rounded as that decimal, so halves go away from
// zero as they are written, whatever side of the half the double itself lies
// on (0.995 is stored as 0.99499999999999999555…). No other value can round
// differently as its shortest decimal than as its exact value: a two-figure
// half between the two would itself be a shorter decimal that reads back as
// the double.
bool prints_as_two_figure_half(double value) {
    std::array<char, 32> digits{};
    char* const first = digits.data();
    char* const end = std::to_chars(first, first + digits.size(), value, std::chars_format::scientific).ptr;
    // "d.dd5e±XX": the third significant digit at index 3, the exponent next.
    return end - first > 4 && first[3] == '5' && first[4] == 'e';
}

}  // namespace

const char* ValueOriginAPI::origin_name(ValueOrigin origin) {
    switch (origin) {
        case ValueOrigin::Recomputed:
            return "Recomputed";
        case ValueOrigin::CalibratedInput:
            return "CalibratedInput";
        case ValueOrigin::CanonicalSnapshot:
            break;
    }
    return "CanonicalSnapshot";
}

double ValueOriginAPI::fmax_snapshot() {
    return kFmaxSnapshot;
}

double ValueOriginAPI::fmax_recompute_from_primitives() {
    return ZUVCanonicalConstants::values(kCanonicalRhoF, kCanonicalVSwirl).F_swirl_max;
}

namespace {

// 16 pi^2 hbar R_infty^2 c / alpha^5 with its exponent apart: alpha^5 and
// R_infty^2 of constants over the double range overflowed or underflowed
// where the force is an ordinary double (alpha 0.12 with hbar 2.8e42 and
// R_infty 1.3e170 gave inf for 8.5e192).
ScaledDouble scaled_fmax_rydberg(double hbar, double R_infty, double c, double alpha) {
    if (!(hbar > 0.0 && R_infty > 0.0 && c > 0.0 && alpha > 0.0)) {
        return kNaN;
    }
    // Powers as repeated products, left to right, so the result does not
    // depend on the platform's pow.
    const ScaledDouble alpha5 = ScaledDouble(alpha) * alpha * alpha * alpha * alpha;
    return ScaledDouble(kSixteenPiSquared) * hbar * (ScaledDouble(R_infty) * R_infty) * c / alpha5;
}

}  // namespace

double ValueOriginAPI::fmax_rydberg_16pi2(double hbar, double R_infty, double c, double alpha) {
    return scaled_fmax_rydberg(hbar, R_infty, c, alpha).value();
}

double ValueOriginAPI::fmax_rydberg_32pi2(double hbar, double R_infty, double c, double alpha) {
    return (ScaledDouble(2.0) * scaled_fmax_rydberg(hbar, R_infty, c, alpha)).value();
}

SnapshotCompareResult ValueOriginAPI::compare_fmax_snapshot_to_recomputed() {
    SnapshotCompareResult result;
    result.snapshot = kFmaxSnapshot;
    result.recomputed = fmax_recompute_from_primitives();
    result.residual = std::fabs(result.recomputed - result.snapshot);
    result.snapshot_unchanged = true;
    return result;
}

double ValueOriginAPI::bare_mass_ratio_from_dimensionless_length(double L_tot) {
    if (!std::isfinite(L_tot)) {
        return kNaN;
    }
    return L_tot / 4.0;
}

double ValueOriginAPI::bare_mass_from_dimensionless_length(double L_tot, double m_e) {
    if (!std::isfinite(L_tot) || !(m_e > 0.0)) {
        return kNaN;
    }
    return (L_tot / 4.0) * m_e;
}

double ValueOriginAPI::rho_f_two_sigfig(double rho_f) {
    if (!(rho_f > 0.0) || !std::isfinite(rho_f)) {
        return kNaN;
    }
    // to_chars rounds the exact binary value correctly, and an exact half to
    // even. The double just above a printed half lies above the half and below
    // the next two-figure decimal, so it rounds the half away from zero.
    const double decided = prints_as_two_figure_half(rho_f) ? std::nextafter(rho_f, kInfinity) : rho_f;
    std::array<char, 32> text{};
    const auto printed =
        std::to_chars(text.data(), text.data() + text.size(), decided, std::chars_format::scientific, 1);
    // from_chars gives the nearest double to the two-figure decimal, and
    // refuses one beyond the largest double (1.8e308 from 1.75e308 upwards).
    double rounded = kNaN;
    const auto parsed = std::from_chars(text.data(), printed.ptr, rounded);
    return parsed.ec == std::errc{} ? rounded : kNaN;
}

bool ValueOriginAPI::rho_f_is_two_sigfig_calibration(double rho_f) {
    if (!(rho_f > 0.0) || !std::isfinite(rho_f)) {
        return false;
    }
    // Compared exactly: the rounding is the double nearest the two-figure
    // decimal, so a value that prints with two figures is reproduced to the
    // bit. An absolute tolerance (such as 1e-30) would exceed the spacing of
    // doubles below about 1e-14 and pass values with more figures.
    return rho_f_two_sigfig(rho_f) == rho_f;
}

bool ValueOriginAPI::rho_eff_rescale_preserves_calibrated_primitives(
    double v_swirl_before, double omega_c_before, double r_c_before, double gamma_0_before, double v_swirl_after,
    double omega_c_after, double r_c_after, double gamma_0_after, double rel_tol) {
    return within(v_swirl_before, v_swirl_after, rel_tol) && within(omega_c_before, omega_c_after, rel_tol) &&
           within(r_c_before, r_c_after, rel_tol) && within(gamma_0_before, gamma_0_after, rel_tol);
}

bool ValueOriginAPI::reject_qel_line_inertia_as_rho_f_derivation(double /*proposed_kg_per_m*/,
                                                                 double /*proposed_rho_f_kg_per_m3*/) {
    return true;
}

CanonicalValue ValueOriginAPI::make_canonical_value(const std::string& name, double value, ValueOrigin origin,
                                                    std::int32_t significant_figures) {
    return CanonicalValue{name, value, origin, significant_figures};
}

}  // namespace zuv
