#include "core/particle/core_torsion.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/common/scaled_double.hpp"
#include "core/gates/check_kind.hpp"

namespace zuv {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool finite_non_negative(double x) { return std::isfinite(x) && x >= 0.0; }

bool accepted(double E0, double I, double c_T) {
    return finite_non_negative(E0) && finite_non_negative(I) && std::isfinite(c_T) && c_T > 0.0;
}

TorsionMassResult rejected() {
    TorsionMassResult result;
    result.mass = kNaN;
    result.dimensional_residual = kNaN;
    return result;
}

// The larger of two values that are not NaN.
ScaledDouble larger(ScaledDouble a, ScaledDouble b) { return (a - b).mantissa() >= 0.0 ? a : b; }

// How far mass·c_T² lands from the energy product it came from, relative to
// the larger of the two; the floor of 1 keeps tiny products from inflating
// rounding into a large relative figure. The products keep their exponents
// apart, as the mass does: a mass of an energy product of 1e400 is no NaN.
double dimensional_residual(ScaledDouble energy_product, double mass, double c_T) {
    const ScaledDouble scale =
        larger(1.0, larger(abs(energy_product), (ScaledDouble(std::fabs(mass)) * c_T) * c_T));
    return (abs((ScaledDouble(c_T) * mass) * c_T - energy_product) / scale).value();
}

// E0·I / c_T² with the exponents kept apart: E0·I and c_T² overflowed or
// underflowed (E0 1.4e-271, I 3.9e-62, c_T 1.6e-274 gave NaN for a mass of
// 2.2e215); the plain bits wherever neither leaves the range.
ScaledDouble scaled_mass(ScaledDouble energy_product, double c_T) {
    return energy_product / (ScaledDouble(c_T) * c_T);
}

}  // namespace

TorsionMassResult CoreTorsionAPI::torsion_inertial_mass(double E0, double I, double c_T) {
    if (!accepted(E0, I, c_T)) {
        return rejected();
    }
    TorsionMassResult result;
    const ScaledDouble energy_product = ScaledDouble(E0) * I;
    result.mass = scaled_mass(energy_product, c_T).value();
    result.dimensional_residual = dimensional_residual(energy_product, result.mass, c_T);
    result.ok = true;
    return result;
}

TorsionMassResult CoreTorsionAPI::torsion_inertial_mass_legacy_factor2(double E0, double I, double c_T) {
    if (!accepted(E0, I, c_T)) {
        return rejected();
    }
    TorsionMassResult result;
    const ScaledDouble energy_product = ScaledDouble(E0) * I;
    result.mass = (ScaledDouble(2.0) * scaled_mass(energy_product, c_T)).value();
    result.dimensional_residual = dimensional_residual(ScaledDouble(2.0) * energy_product, result.mass, c_T);
    result.convention = "legacy_2*E0*I/c_T^2";
    result.ok = true;
    return result;
}

AnisotropyResiduals CoreTorsionAPI::anisotropy_residuals(const std::array<double, 9>& M_row_major, double E0,
                                                         double c_T) {
    AnisotropyResiduals result;
    result.epistemic_status = kOpenResearchGateLabel;
    const auto M = [&](int row, int column) { return M_row_major[static_cast<std::size_t>(3 * row + column)]; };

    // An infinite E0 or c_T is unusable like a NaN one: chi_hat would read 0.
    const bool usable = E0 > 0.0 && c_T > 0.0 && std::isfinite(E0) && std::isfinite(c_T) &&
                        std::all_of(M_row_major.begin(), M_row_major.end(), [](double x) { return std::isfinite(x); });
    if (!usable) {
        return result;
    }
    const double asymmetry =
        std::fabs(M(0, 1) - M(1, 0)) + std::fabs(M(0, 2) - M(2, 0)) + std::fabs(M(1, 2) - M(2, 1));
    // The squares and c_T^2 keep their exponents apart: c_T^2 of c_T 1e200
    // (E0 1e300) overflowed for a chi_hat of 1e100, and the squares of a
    // matrix of 1e200 made delta_aniso inf and the Frobenius norm inf, which
    // let any asymmetry pass. The plain bits wherever no square leaves the
    // range.
    ScaledDouble sum_of_squares = 0.0;
    for (const double x : M_row_major) {
        sum_of_squares = sum_of_squares + ScaledDouble(x) * x;
    }
    const double frobenius = sqrt(sum_of_squares).value();
    if (asymmetry > (frobenius + 1.0) * 1e-12) {
        result.delta_aniso = kNaN;
        return result;
    }
    const double trace = M(0, 0) + M(1, 1) + M(2, 2);
    result.normalization = 3.0 * E0;
    result.chi_hat = (ScaledDouble(c_T) * c_T * trace / (ScaledDouble(3.0) * E0)).value();
    const double isotropic = trace / 3.0;
    const auto square = [](double x) { return ScaledDouble(x) * x; };
    ScaledDouble deviatoric_sq =
        square(M(0, 0) - isotropic) + square(M(1, 1) - isotropic) + square(M(2, 2) - isotropic);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            if (row != column) {
                deviatoric_sq = deviatoric_sq + square(M(row, column));
            }
        }
    }
    // The 1e-30 keeps a traceless (or zero) matrix finite.
    result.delta_aniso = (sqrt(deviatoric_sq * 0.125) / (std::fabs(isotropic) + 1e-30)).value();
    result.ok = std::isfinite(result.chi_hat) && std::isfinite(result.delta_aniso);
    return result;
}

}  // namespace zuv
