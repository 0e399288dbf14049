#include "core/particle/xi_model.hpp"

#include <cmath>
#include <limits>

#include "core/common/constants.hpp"

namespace zuv {
namespace {

double volume_of(const KnotInvariants& K) { return K.hyperbolic_volume_opt.value_or(K.hyperbolic_volume); }

double ropelength_of(const KnotInvariants& K) { return K.ropelength.value_or(K.ropelength_like); }

bool above_four_crossings(const KnotInvariants& K) { return K.crossing_number > 4; }

template <class... Doubles>
bool all_finite(Doubles... x) {
    return (std::isfinite(x) && ...);
}

}  // namespace

double SimpleInvariantXiModel::compute_xi(const KnotInvariants& K) const {
    const Params& p = params_;
    // A weight or an invariant of -inf would make the exponent -inf and Xi a
    // finite 0.
    if (!std::isfinite(p.a_k) || !std::isfinite(p.a_b) || !std::isfinite(p.a_g) || !std::isfinite(p.a_vol) ||
        !std::isfinite(p.a_L) || !std::isfinite(p.a_chi) || !std::isfinite(volume_of(K)) ||
        !std::isfinite(ropelength_of(K))) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const double exponent = p.a_k * static_cast<double>(K.crossing_number) +
                            p.a_b * static_cast<double>(K.braid_index) +
                            p.a_g * static_cast<double>(K.seifert_genus) + p.a_vol * volume_of(K) +
                            p.a_L * ropelength_of(K) + p.a_chi * static_cast<double>(K.chirality);
    return std::exp(exponent);
}

SectorGate SimpleInvariantXiModel::assign_gate(const KnotInvariants& K) const {
    return above_four_crossings(K) ? SectorGate::Exposed : SectorGate::Shielded;
}

bool SimpleInvariantXiModel::reads_finite(const KnotInvariants& K) const {
    const Params& p = params_;
    return all_finite(p.a_k, p.a_b, p.a_g, p.a_vol, p.a_L, p.a_chi, volume_of(K), ropelength_of(K));
}

double ZUVCanonicalXiModel::compute_xi(const KnotInvariants& K) const {
    const Params& p = params_;
    const double C = p.use_crossing_number_as_C ? static_cast<double>(K.crossing_number) : 0.0;
    const double H = p.use_writhe_as_H ? K.writhe : 0.0;
    // The exponent in double: -2 * layer in int overflows for the most
    // negative layers, and the double product is exact for every int32.
    const double layer_factor =
        std::pow(static_cast<double>(ZUV::Constants::PHI), -2.0 * static_cast<double>(p.golden_layer));
    return layer_factor * (((p.alpha_C * C + p.beta_L * ropelength_of(K)) + p.gamma_H * H) + p.delta_V * volume_of(K));
}

SectorGate ZUVCanonicalXiModel::assign_gate(const KnotInvariants& K) const {
    return above_four_crossings(K) && K.hyperbolic ? SectorGate::Exposed : SectorGate::Shielded;
}

bool ZUVCanonicalXiModel::reads_finite(const KnotInvariants& K) const {
    const Params& p = params_;
    // The weights always enter (a weight times a switched-off term is still
    // a product); the writhe only when it stands for the helicity.
    return all_finite(p.alpha_C, p.beta_L, p.gamma_H, p.delta_V, ropelength_of(K), volume_of(K)) &&
           (!p.use_writhe_as_H || std::isfinite(K.writhe));
}

}  // namespace zuv
