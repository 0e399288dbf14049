// The truncated primitive-cycle product of one sector on the critical line,
// its weighted multisector sum, their s-derivatives, and the phase derivative
// of sampled complex values.
//
//   log Z_ν(s) = − Σ_{j=1..M} Log(1 − 2·cos(jθ)·z_j + z_j²),  z_j = exp(−s·ν·j·ℓ),
//   log Φ(s)   = Σ_i w_i · log Z_{ν_i, θ_i}(s),                s = 1/2 + i·t.
//
// The logarithm is the sum of the factors' principal logarithms, so its
// imaginary part is not reduced to (−π, π]; its exponential is the product.
// Lengths are the caller's to check: `thetas` (and `sector_weights` when not
// null) hold m entries, `xi_values` n.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/common/interrupt.hpp"

namespace zuv {

class TraceFormula {
public:
    TraceFormula() = delete;

    static std::vector<std::complex<double>> evaluateSectorLogZ(const double* t_values, std::size_t n,
                                                                std::int32_t nu, double theta_nu, double ell_trefoil,
                                                                std::uint64_t truncation_M,
                                                                const InterruptPoll& poll = {});

    static std::vector<std::complex<double>> evaluateSectorDLogZDs(const double* t_values, std::size_t n,
                                                                   std::int32_t nu, double theta_nu,
                                                                   double ell_trefoil, std::uint64_t truncation_M,
                                                                   const InterruptPoll& poll = {});

    // `sector_weights` null means every weight is 1.
    static std::vector<std::complex<double>> evaluateMultisectorLogZ(
        const double* t_values, std::size_t n, const std::int32_t* sectors, std::size_t m, const double* thetas,
        const double* sector_weights, double ell_trefoil, std::uint64_t truncation_M, const InterruptPoll& poll = {});

    static std::vector<std::complex<double>> evaluateMultisectorDLogZDs(
        const double* t_values, std::size_t n, const std::int32_t* sectors, std::size_t m, const double* thetas,
        const double* sector_weights, double ell_trefoil, std::uint64_t truncation_M, const InterruptPoll& poll = {});

    // Minus the centred difference of the unwrapped phase atan2(Im ξ, Re ξ)
    // along t, the two ends copied from their neighbours; all zeros for n ≤ 2,
    // and 0 where t_{k+1} = t_{k−1}.
    static std::vector<double> phaseDerivativeFromXi(const double* t_values, std::size_t n,
                                                     const std::complex<double>* xi_values);
};

namespace detail {

// One unwrapping step of a phase against its already unwrapped predecessor:
//   while (phi − previous > π) phi −= 2π;  while (phi − previous < −π) phi += 2π;
// with the same result bits, in a number of operations logarithmic in the
// number of turns (the loops themselves take one step per turn).
double unwrap_against(double phi, double previous);

}  // namespace detail

}  // namespace zuv
