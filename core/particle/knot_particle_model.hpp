// The knot particle model: from a knot's invariant record, the sector gate,
// an exponential weight Xi and the particle mass in electron masses and in kg,
// with fixed constants and weights of its own (no Xi model, no constants
// record). The two predictors build the record first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/common/interrupt.hpp"
#include "core/invariants/invariants.hpp"
#include "core/knot_data/fourier_knot.hpp"
#include "core/particle/sector_gate.hpp"

namespace zuv {

struct KnotPrediction {
    SectorGate gate = SectorGate::Unknown;
    double gate_factor = 1.0;
    double xi = 1.0;
    double mass_ratio = 1.0;  // mass / electron mass
    double mass_kg = 0.0;
    std::string note;
};

class KnotParticleModel {
public:
    // Weights of the exponent; the volume and ropelength terms read the plain
    // fields, never the optional ones.
    struct Params {
        double a_k = 0.0;    // crossing_number
        double a_b = 0.0;    // braid_index
        double a_g = 0.0;    // seifert_genus
        double a_vol = 0.0;  // hyperbolic_volume
        double a_L = 0.0;    // ropelength_like
        double a_wr = 0.0;   // writhe
        double a_sep = 0.0;  // 1 / max(1e-9, min_self_distance)
    };

    explicit KnotParticleModel(const Params& params) : params_(params) {}

    // Unknown without a positive separation; Exposed above seven crossings,
    // above bending energy 20 or below separation 0.2; else Shielded. A NaN
    // separation is decided by the other two tests; a NaN bending energy
    // gives Unknown where neither of the others exposes the knot.
    SectorGate assign_gate(const KnotInvariants& K) const;
    // exp of the weighted sum, clamped to [1e-12, 1e12]; NaN when the sum is
    // (a NaN field or weight, a NaN separation included).
    double compute_xi(const KnotInvariants& K) const;
    // mass_ratio = xi·(lambda_c/(π·r_c))^[Exposed], mass_kg = mass_ratio·m_e.
    KnotPrediction predict(const KnotInvariants& K) const;

private:
    Params params_;
};

// build_invariants_from_fourier_block with the metadata and sampling
// arguments as given, then the prediction of a model with `params`.
KnotPrediction predict_particle_from_fourier_block(const FourierBlock& block, const KnotParticleModel::Params& params,
                                                   const std::string& knot_name, std::int32_t crossing_number,
                                                   std::int32_t braid_index, std::int32_t seifert_genus,
                                                   std::int32_t chirality, bool hyperbolic, double hyperbolic_volume,
                                                   std::int32_t nsamples, std::optional<std::int32_t> exclude_window,
                                                   const InterruptPoll& poll = {});

// The same through build_invariants_from_fseries.
KnotPrediction predict_particle_from_fseries(const std::string& path, const KnotParticleModel::Params& params,
                                             const std::string& knot_name, std::int32_t crossing_number,
                                             std::int32_t braid_index, std::int32_t seifert_genus,
                                             std::int32_t chirality, bool hyperbolic, double hyperbolic_volume,
                                             std::int32_t nsamples, std::optional<std::int32_t> exclude_window,
                                             const InterruptPoll& poll = {});

}  // namespace zuv
