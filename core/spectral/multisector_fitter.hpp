// Values that phase fitting works with, built on the cycle product of
// trace_formula.hpp: the sector zeta Z_ν(1/2 + i·t), the multisector product
// Φ_pc(t) = C(s)·Π_i Z_{ν_i,θ_i}(s)^{w_i} with an optional completion factor
// C(s), their moduli, the moduli for a batch of truncations, and the
// objectives that compare the deepest minima ("nodes") of |Φ_pc| on a t grid
// with target nodes. A caller in Python minimises the objectives.
//
// Lengths are the caller's to check: `thetas` (and `sector_weights` when not
// null) hold m entries.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/common/interrupt.hpp"

namespace zuv {

struct MultisectorEvalOptions {
    double ell_trefoil = 0.0;
    std::uint64_t truncation_M = 0;
    // 0: C = 1; 1: C(s) = exp(α·s + β); any other value fails where C is needed.
    std::int32_t completion_mode = 0;
    double alpha = 0.0;
    double beta = 0.0;
};

// Weights of the suppressed objective; the defaults are those of the Python
// interface.
struct SuppressionOptions {
    double lambda_extra = 0.5;        // weight of the extra-minima penalty
    double sigma_extra = 0.05;        // depth scale σ of exp(−y/σ)
    double lambda_reg = 0.01;         // weight of Σ (w_i − 1)² over the sector weights
    double target_halfwidth = 0.35;   // windows [target − h, target + h]
    bool penalize_all_extra_minima = true;  // false: only the first minimum outside the windows
};

struct SuppressedObjectiveBreakdown {
    double total = 0.0;
    double mismatch = 0.0;
    double extra_penalty = 0.0;
    double reg_penalty = 0.0;
};

// The Python class of the four methods older callers use calls the
// operations of MultisectorFitterV2; the class itself holds nothing.
class MultisectorFitter {
public:
    MultisectorFitter() = delete;
};

class MultisectorFitterV2 {
public:
    MultisectorFitterV2() = delete;

    // Throws std::runtime_error for a mode other than 0 or 1.
    static std::complex<double> completionFactor(std::complex<double> s, std::int32_t completion_mode, double alpha,
                                                 double beta);

    // Z_ν at 1/2 + i·t_k; reads only ell_trefoil and truncation_M of the
    // options (a sector carries no completion, so no mode is ever rejected).
    static std::vector<std::complex<double>> evaluateSector(const double* t_values, std::size_t n, std::int32_t nu,
                                                            double theta_nu, const MultisectorEvalOptions& options,
                                                            const InterruptPoll& poll = {});
    static std::vector<double> evaluateSectorAbs(const double* t_values, std::size_t n, std::int32_t nu,
                                                 double theta_nu, const MultisectorEvalOptions& options,
                                                 const InterruptPoll& poll = {});

    // Φ_pc(t_k); throws the completion-mode error when n > 0 and the mode is unknown.
    static std::vector<std::complex<double>> evaluateMultisector(const double* t_values, std::size_t n,
                                                                 const std::int32_t* sectors, std::size_t m,
                                                                 const double* thetas, const double* sector_weights,
                                                                 const MultisectorEvalOptions& options,
                                                                 const InterruptPoll& poll = {});
    static std::vector<double> evaluateMultisectorAbs(const double* t_values, std::size_t n,
                                                      const std::int32_t* sectors, std::size_t m,
                                                      const double* thetas, const double* sector_weights,
                                                      const MultisectorEvalOptions& options,
                                                      const InterruptPoll& poll = {});

    // K·n moduli, row r (at r·n) with truncation_M = truncation_values[r]; the
    // rows share every factor, so the batch costs its largest truncation.
    static std::vector<double> evaluateMultisectorAbsBatchM(const double* t_values, std::size_t n,
                                                            const std::int32_t* sectors, std::size_t m,
                                                            const double* thetas, const double* sector_weights,
                                                            double ell_trefoil,
                                                            const std::uint64_t* truncation_values,
                                                            std::size_t truncation_count,
                                                            std::int32_t completion_mode, double alpha, double beta,
                                                            const InterruptPoll& poll = {});

    // Objectives over the n_T deepest minima of |Φ_pc| on t_values, paired in
    // the given target order with the minima ascending in t; 1e300 when fewer
    // than n_T minima exist. `node_weights` null means every weight is 1.
    static double objectiveNearNodes(const double* t_values, std::size_t n, const std::int32_t* sectors,
                                     std::size_t m, const double* thetas, const double* sector_weights,
                                     const MultisectorEvalOptions& options, const double* target_nodes,
                                     std::size_t n_targets, const double* node_weights,
                                     const InterruptPoll& poll = {});
    static SuppressedObjectiveBreakdown objectiveSuppressedBreakdown(
        const double* t_values, std::size_t n, const std::int32_t* sectors, std::size_t m, const double* thetas,
        const double* sector_weights, const MultisectorEvalOptions& options, const double* target_nodes,
        std::size_t n_targets, const double* node_weights, const SuppressionOptions& suppression,
        const InterruptPoll& poll = {});
    static double objectiveSuppressed(const double* t_values, std::size_t n, const std::int32_t* sectors,
                                      std::size_t m, const double* thetas, const double* sector_weights,
                                      const MultisectorEvalOptions& options, const double* target_nodes,
                                      std::size_t n_targets, const double* node_weights,
                                      const SuppressionOptions& suppression, const InterruptPoll& poll = {});

    // (delta23, delta35, theta_sum_mod) = (θ0 − θ1, θ1 − θ2, (θ0 + θ1 + θ2) mod 2π in
    // [0, 2π]); three NaN for fewer than three phases.
    static std::array<double, 3> phaseInvariants(const double* thetas, std::size_t n);
};

}  // namespace zuv
