#include "core/gates/swirl_tonic.hpp"

#include <cmath>

#include "core/common/scaled_double.hpp"
#include "core/gates/gate_predicates.hpp"

namespace zuv {

namespace {

bool same_nonzero_length(std::span<const double> vx, std::span<const double> vy, std::span<const double> vz,
                         std::span<const double> dlx, std::span<const double> dly, std::span<const double> dlz) {
    const std::size_t n = vx.size();
    return n != 0 && vy.size() == n && vz.size() == n && dlx.size() == n && dly.size() == n && dlz.size() == n;
}

// Grouped as z + (x + y) per term and summed in index order: the bits are
// fixed by this order. Where that plain sum is no normal double (a velocity
// and a length of 1e180 overflowed their products, ones of 1e-180 underflowed
// them, while the holonomy is an ordinary number) the same sum is taken again
// with the exponents kept apart; the plain bits wherever it is.
ScaledDouble circulation_sum(std::span<const double> vx, std::span<const double> vy, std::span<const double> vz,
                             std::span<const double> dlx, std::span<const double> dly,
                             std::span<const double> dlz) {
    double circulation = 0.0;
    for (std::size_t i = 0; i < vx.size(); ++i) {
        circulation += vz[i] * dlz[i] + (vx[i] * dlx[i] + vy[i] * dly[i]);
    }
    if (std::isnormal(circulation)) {
        return circulation;
    }
    ScaledDouble scaled = 0.0;
    for (std::size_t i = 0; i < vx.size(); ++i) {
        const ScaledDouble in_plane = ScaledDouble(vx[i]) * dlx[i] + ScaledDouble(vy[i]) * dly[i];
        scaled = scaled + (ScaledDouble(vz[i]) * dlz[i] + in_plane);
    }
    return scaled;
}

// circulation / scale when the circulation is finite and scale > 0.
ScaledDouble holonomy_of(ScaledDouble circulation, double scale) {
    return std::isfinite(circulation.mantissa()) && scale > 0.0 ? circulation / scale
                                                                : ScaledDouble(gates::kUndefined);
}

}  // namespace

double SwirlTonicAPI::stokes_circulation(std::span<const double> vx, std::span<const double> vy,
                                         std::span<const double> vz, std::span<const double> dlx,
                                         std::span<const double> dly, std::span<const double> dlz) noexcept {
    return same_nonzero_length(vx, vy, vz, dlx, dly, dlz) ? circulation_sum(vx, vy, vz, dlx, dly, dlz).value()
                                                          : gates::kUndefined;
}

double SwirlTonicAPI::material_holonomy(double circulation, double scale) noexcept {
    return holonomy_of(circulation, scale).value();
}

bool SwirlTonicAPI::material_tonic_not_a_eff(bool claimed) noexcept {
    return !claimed;
}

SwirlTonicResult SwirlTonicAPI::evaluate(std::span<const double> vx, std::span<const double> vy,
                                         std::span<const double> vz, std::span<const double> dlx,
                                         std::span<const double> dly, std::span<const double> dlz, double scale,
                                         bool claimed) {
    SwirlTonicResult result;
    // The holonomy is taken from the circulation with its exponent, not from
    // the rounded field: a circulation beyond the double range (inf) can
    // still give an ordinary holonomy.
    const ScaledDouble circulation = same_nonzero_length(vx, vy, vz, dlx, dly, dlz)
                                         ? circulation_sum(vx, vy, vz, dlx, dly, dlz)
                                         : ScaledDouble(gates::kUndefined);
    result.circulation = circulation.value();
    result.holonomy = holonomy_of(circulation, scale).value();
    result.material_not_a_eff = material_tonic_not_a_eff(claimed);
    // An infinite scale gives the holonomy its limit 0, which grades nothing:
    // the guard passes only on a finite scale.
    result.passed = std::isfinite(result.holonomy) && std::isfinite(scale) && result.material_not_a_eff;
    result.message = result.passed ? "swirl-tonic ok" : "swirl-tonic guard failure";
    return result;
}

}  // namespace zuv
