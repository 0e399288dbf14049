#include "core/gates/swirl_tonic.hpp"

#include <cmath>

#include "core/gates/gate_predicates.hpp"

namespace zuv {

double SwirlTonicAPI::stokes_circulation(std::span<const double> vx, std::span<const double> vy,
                                         std::span<const double> vz, std::span<const double> dlx,
                                         std::span<const double> dly, std::span<const double> dlz) noexcept {
    const std::size_t n = vx.size();
    if (n == 0 || vy.size() != n || vz.size() != n || dlx.size() != n || dly.size() != n || dlz.size() != n) {
        return gates::kUndefined;
    }
    // Grouped as z + (x + y) per term and summed in index order: the bits
    // are fixed by this order.
    double circulation = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        circulation += vz[i] * dlz[i] + (vx[i] * dlx[i] + vy[i] * dly[i]);
    }
    return circulation;
}

double SwirlTonicAPI::material_holonomy(double circulation, double scale) noexcept {
    return std::isfinite(circulation) && scale > 0.0 ? circulation / scale : gates::kUndefined;
}

bool SwirlTonicAPI::material_tonic_not_a_eff(bool claimed) noexcept {
    return !claimed;
}

SwirlTonicResult SwirlTonicAPI::evaluate(std::span<const double> vx, std::span<const double> vy,
                                         std::span<const double> vz, std::span<const double> dlx,
                                         std::span<const double> dly, std::span<const double> dlz, double scale,
                                         bool claimed) {
    SwirlTonicResult result;
    result.circulation = stokes_circulation(vx, vy, vz, dlx, dly, dlz);
    result.holonomy = material_holonomy(result.circulation, scale);
    result.material_not_a_eff = material_tonic_not_a_eff(claimed);
    // An infinite scale gives the holonomy its limit 0, which grades nothing:
    // the guard passes only on a finite scale.
    result.passed = std::isfinite(result.holonomy) && std::isfinite(scale) && result.material_not_a_eff;
    result.message = result.passed ? "swirl-tonic ok" : "swirl-tonic guard failure";
    return result;
}

}  // namespace zuv
