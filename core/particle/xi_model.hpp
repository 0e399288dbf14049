// Xi models: from a knot's invariant record, the sector gate and the
// dimensionless weight Xi that the mass functional multiplies its bare mass
// scale by. The library's one family of virtual operations.
//
// Both models read the record alike: the volume is hyperbolic_volume_opt when
// present, else hyperbolic_volume; the ropelength is ropelength when present,
// else ropelength_like. Neither throws and neither clamps its Xi.
//
// reads_finite tells whether every number compute_xi reads (the weights and the
// record's fields that enter the sum) is finite: an infinite weight can give an
// ordinary Xi (exp(-inf) = 0), so the mass functional cannot judge its input by
// Xi alone. A model that does not answer is taken as reading finite numbers.
#pragma once

#include <cstdint>

#include "core/invariants/invariants.hpp"
#include "core/particle/sector_gate.hpp"

namespace zuv {

class XiModel {
public:
    virtual ~XiModel() = default;
    virtual double compute_xi(const KnotInvariants& K) const = 0;
    virtual SectorGate assign_gate(const KnotInvariants& K) const = 0;
    virtual bool reads_finite(const KnotInvariants&) const { return true; }
};

// Xi = exp(a_k·crossing + a_b·braid + a_g·genus + a_vol·V + a_L·L + a_chi·chirality),
// the exponent summed left to right; Exposed above four crossings.
class SimpleInvariantXiModel final : public XiModel {
public:
    struct Params {
        double a_k = 0.0;
        double a_b = 0.0;
        double a_g = 0.0;
        double a_vol = 0.0;
        double a_L = 0.0;
        double a_chi = 0.0;
    };

    explicit SimpleInvariantXiModel(const Params& params) : params_(params) {}

    double compute_xi(const KnotInvariants& K) const override;
    SectorGate assign_gate(const KnotInvariants& K) const override;
    bool reads_finite(const KnotInvariants& K) const override;

private:
    Params params_;
};

// Xi = PHI^(-2·golden_layer)·(((alpha_C·C + beta_L·L) + gamma_H·H) + delta_V·V)
// with C the crossing number and H the writhe unless switched off (then 0);
// Exposed above four crossings when hyperbolic. Xi may be zero or negative.
class ZUVCanonicalXiModel final : public XiModel {
public:
    struct Params {
        double alpha_C = 0.0;
        double beta_L = 0.0;
        double gamma_H = 0.0;
        double delta_V = 0.0;
        std::int32_t golden_layer = 0;
        bool use_crossing_number_as_C = true;
        bool use_writhe_as_H = true;
    };

    explicit ZUVCanonicalXiModel(const Params& params) : params_(params) {}

    double compute_xi(const KnotInvariants& K) const override;
    SectorGate assign_gate(const KnotInvariants& K) const override;
    bool reads_finite(const KnotInvariants& K) const override;

private:
    Params params_;
};

}  // namespace zuv
