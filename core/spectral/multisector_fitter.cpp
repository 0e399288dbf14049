/*
 * Evaluates the multisector product on the critical line s = 1/2 + i·t and scores how well the
 * minima of its modulus match target nodes. Each point's running sum starts at Log C(s), the
 * completion factor; subtract_cycle_terms then subtracts the weighted Log P_j of every sector and
 * harmonic, and exp turns the sum into the value. The moduli feed node_mismatch and the
 * NodeAnalyzer penalties, which the objectives combine. The batch path tiles points and
 * truncations so that one pass over the cycle terms serves many truncations at once.
 * evaluateSector instead goes through TraceFormula for a single sector, with no completion factor.
 */
#include "core/spectral/multisector_fitter.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <stdexcept>

#include "core/common/constants.hpp"
#include "core/spectral/cycle_product.hpp"
#include "core/spectral/node_analyzer.hpp"
#include "core/spectral/trace_formula.hpp"

namespace zuv {

namespace {

// A batch is evaluated in tiles of at most this many rows by this many points,
// so its working sums stay small whatever K and n are.
constexpr std::size_t kBatchRowGroup = 64;
constexpr std::size_t kBatchPointChunk = 512;

// hypot forms |w| without squaring Re w and Im w, so a modulus near the largest double does not
// overflow through its parts.
double modulus(std::complex<double> w) { return std::hypot(w.real(), w.imag()); }

// Log C(1/2 + i·t_k) for every point, the start of each running sum.
void fill_completion_logs(const double* t_values, std::size_t n, std::int32_t mode, double alpha, double beta,
                          std::complex<double>* logs) {
    for (std::size_t k = 0; k < n; ++k) {
        // In mode 0 the factor is 1, whose principal log is (0, +0), so every sum starts from a
        // positive zero.
        logs[k] = detail::principal_log(MultisectorFitterV2::completionFactor({0.5, t_values[k]}, mode, alpha, beta));
    }
}

std::vector<std::complex<double>> completed_log_sums(const double* t_values, std::size_t n,
                                                     const std::int32_t* sectors, std::size_t m, const double* thetas,
                                                     const double* sector_weights,
                                                     const MultisectorEvalOptions& options, bool zero_sign_matters,
                                                     const InterruptPoll& poll) {
    std::vector<std::complex<double>> sums(n);
    fill_completion_logs(t_values, n, options.completion_mode, options.alpha, options.beta, sums.data());
    InterruptGate gate(poll);
    // A single row, so sums[r·n + k] is just sums[k].
    const std::array<std::uint64_t, 1> truncation{options.truncation_M};
    // A null sector_weights subtracts each term unmultiplied, as for weight 1; zero_sign_matters
    // is passed through unchanged from the caller.
    detail::subtract_cycle_terms(detail::CycleTerm::log_factor, t_values, n, {sectors, thetas, sector_weights, m},
                                 options.ell_trefoil, truncation, sums.data(), zero_sign_matters, gate);
    return sums;
}

// Reported by the objectives when |Φ_pc| has fewer minima than there are targets.
constexpr double kTooFewMinima = 1e300;

// Σ_j (w_j·d_j)·d_j with d_j = (j-th deepest minimum, ascending in t) − target_j,
// or nothing when there are fewer minima than targets.
std::optional<double> node_mismatch(const double* t_values, const std::vector<double>& moduli,
                                    const double* target_nodes, std::size_t n_targets, const double* node_weights) {
    const std::vector<double> minima =
        NodeAnalyzer::strongestMinimaT(t_values, moduli.data(), moduli.size(), n_targets);
    if (minima.size() < n_targets) {
        return std::nullopt;
    }
    double mismatch = 0.0;
    for (std::size_t j = 0; j < n_targets; ++j) {
        const double d = minima[j] - target_nodes[j];
        // A null node_weights gives every target weight 1.
        const double w = node_weights != nullptr ? node_weights[j] : 1.0;
        // The weight multiplies first, then d again: w = 2, d = 0.5 gives (2·0.5)·0.5 = 0.5.
        mismatch += (w * d) * d;
    }
    return mismatch;
}

}  // namespace

std::complex<double> MultisectorFitterV2::completionFactor(std::complex<double> s, std::int32_t completion_mode,
                                                           double alpha, double beta) {
    // Mode 0 is the constant 1; mode 1 is exp(β + α·s), any other mode throws.
    switch (completion_mode) {
    case 0:
        return {1.0, 0.0};
    case 1:
        // alpha = -inf gave the factor 0, every finite alpha beyond the range of
        // alpha t NaN: no exponent of a number.
        if (!std::isfinite(alpha) || !std::isfinite(beta)) {
            throw std::invalid_argument("completion factor: alpha and beta must be finite.");
        }
        // Re s scales α inside the exponent: at s = 1/2 + i·t with α = 2 and β = 0, the factor is
        // e^1·e^{2it}, of modulus e.
        return std::exp(std::complex<double>(beta + s.real() * alpha, alpha * s.imag()));
    default:
        throw std::runtime_error("Unknown completion_mode in multisector completion factor");
    }
}

std::vector<std::complex<double>> MultisectorFitterV2::evaluateSector(const double* t_values, std::size_t n,
                                                                      std::int32_t nu, double theta_nu,
                                                                      const MultisectorEvalOptions& options,
                                                                      const InterruptPoll& poll) {
    // The sector's log Z comes from TraceFormula and is exponentiated point by point, with no
    // completion factor applied.
    std::vector<std::complex<double>> values = TraceFormula::evaluateSectorLogZ(
        t_values, n, nu, theta_nu, options.ell_trefoil, options.truncation_M, poll);
    for (std::complex<double>& value : values) {
        value = std::complex<double>(1.0, 0.0) * std::exp(value);
    }
    return values;
}

std::vector<double> MultisectorFitterV2::evaluateSectorAbs(const double* t_values, std::size_t n, std::int32_t nu,
                                                           double theta_nu, const MultisectorEvalOptions& options,
                                                           const InterruptPoll& poll) {
    const std::vector<std::complex<double>> values = evaluateSector(t_values, n, nu, theta_nu, options, poll);
    std::vector<double> moduli(values.size());
    std::transform(values.begin(), values.end(), moduli.begin(), modulus);
    return moduli;
}

std::vector<std::complex<double>> MultisectorFitterV2::evaluateMultisector(
    const double* t_values, std::size_t n, const std::int32_t* sectors, std::size_t m, const double* thetas,
    const double* sector_weights, const MultisectorEvalOptions& options, const InterruptPoll& poll) {
    // Signed zeros are kept because exp of x − 0i yields an imaginary part of −0, which the caller
    // can observe.
    std::vector<std::complex<double>> values =
        completed_log_sums(t_values, n, sectors, m, thetas, sector_weights, options, true, poll);
    for (std::complex<double>& value : values) {
        value = std::exp(value);
    }
    return values;
}

std::vector<double> MultisectorFitterV2::evaluateMultisectorAbs(const double* t_values, std::size_t n,
                                                                const std::int32_t* sectors, std::size_t m,
                                                                const double* thetas, const double* sector_weights,
                                                                const MultisectorEvalOptions& options,
                                                                const InterruptPoll& poll) {
    // The modulus ignores the sign of a zero imaginary part.
    const std::vector<std::complex<double>> sums =
        completed_log_sums(t_values, n, sectors, m, thetas, sector_weights, options, false, poll);
    std::vector<double> moduli(n);
    for (std::size_t k = 0; k < n; ++k) {
        moduli[k] = modulus(std::exp(sums[k]));
    }
    return moduli;
}

std::vector<double> MultisectorFitterV2::evaluateMultisectorAbsBatchM(
    const double* t_values, std::size_t n, const std::int32_t* sectors, std::size_t m, const double* thetas,
    const double* sector_weights, double ell_trefoil, const std::uint64_t* truncation_values,
    std::size_t truncation_count, std::int32_t completion_mode, double alpha, double beta, const InterruptPoll& poll) {
    // Row-major, with truncation_count rows of n points; row r belongs to truncation_values[r]
    // whatever order the rows are computed in. Zero rows or points return this all-zero (possibly
    // empty) vector.
    std::vector<double> moduli(truncation_count * n, 0.0);
    if (truncation_count == 0 || n == 0) {
        return moduli;
    }
    // Groups of rows with neighbouring truncations share the most factors.
    std::vector<std::size_t> order(truncation_count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Descending and stable, so equal truncations keep their input order: truncations {5, 20, 5}
    // give order {1, 0, 2}.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return truncation_values[a] > truncation_values[b]; });

    InterruptGate gate(poll);
    const detail::CycleSectors all{sectors, thetas, sector_weights, m};
    // The completion logs depend only on the points, so they are computed once per chunk and
    // copied into every row of every group.
    std::vector<std::complex<double>> starts(std::min(n, kBatchPointChunk));
    std::vector<std::uint64_t> group_truncations;
    std::vector<std::complex<double>> sums;
    // Points go in chunks of at most 512 and, within each chunk, rows in groups of at most 64: n =
    // 1000 gives chunks of 512 and 488 points.
    for (std::size_t k0 = 0; k0 < n; k0 += kBatchPointChunk) {
        const std::size_t points = std::min(kBatchPointChunk, n - k0);
        fill_completion_logs(t_values + k0, points, completion_mode, alpha, beta, starts.data());
        for (std::size_t g0 = 0; g0 < truncation_count; g0 += kBatchRowGroup) {
            const std::size_t rows = std::min(kBatchRowGroup, truncation_count - g0);
            group_truncations.resize(rows);
            sums.resize(rows * points);
            for (std::size_t r = 0; r < rows; ++r) {
                group_truncations[r] = truncation_values[order[g0 + r]];
                std::copy_n(starts.begin(), points, sums.begin() + static_cast<std::ptrdiff_t>(r * points));
            }
            // Zero signs are not needed here because only moduli leave this function. One call
            // covers every row of the group, at the cost of the group's largest truncation.
            detail::subtract_cycle_terms(detail::CycleTerm::log_factor, t_values + k0, points, all, ell_trefoil,
                                         group_truncations, sums.data(), false, gate);
            for (std::size_t r = 0; r < rows; ++r) {
                // order maps the sorted row back to its input position, and k0 offsets the chunk
                // within that row.
                double* row = moduli.data() + order[g0 + r] * n + k0;
                for (std::size_t k = 0; k < points; ++k) {
                    row[k] = modulus(std::exp(sums[r * points + k]));
                }
            }
        }
    }
    return moduli;
}

double MultisectorFitterV2::objectiveNearNodes(const double* t_values, std::size_t n, const std::int32_t* sectors,
                                               std::size_t m, const double* thetas, const double* sector_weights,
                                               const MultisectorEvalOptions& options, const double* target_nodes,
                                               std::size_t n_targets, const double* node_weights,
                                               const InterruptPoll& poll) {
    const std::vector<double> moduli =
        evaluateMultisectorAbs(t_values, n, sectors, m, thetas, sector_weights, options, poll);
    // With fewer minima than targets, the objective is the large constant kTooFewMinima rather
    // than a mismatch.
    return node_mismatch(t_values, moduli, target_nodes, n_targets, node_weights).value_or(kTooFewMinima);
}

SuppressedObjectiveBreakdown MultisectorFitterV2::objectiveSuppressedBreakdown(
    const double* t_values, std::size_t n, const std::int32_t* sectors, std::size_t m, const double* thetas,
    const double* sector_weights, const MultisectorEvalOptions& options, const double* target_nodes,
    std::size_t n_targets, const double* node_weights, const SuppressionOptions& suppression,
    const InterruptPoll& poll) {
    SuppressedObjectiveBreakdown breakdown;
    const std::vector<double> moduli =
        evaluateMultisectorAbs(t_values, n, sectors, m, thetas, sector_weights, options, poll);
    const std::optional<double> mismatch =
        node_mismatch(t_values, moduli, target_nodes, n_targets, node_weights);
    // Too few minima skips the penalties; the breakdown carries only the total, its other fields
    // keep their default values.
    if (!mismatch) {
        breakdown.total = kTooFewMinima;
        return breakdown;
    }
    breakdown.mismatch = *mismatch;
    breakdown.extra_penalty =
        NodeAnalyzer::extraMinimaPenalty(t_values, moduli.data(), n, target_nodes, n_targets,
                                         suppression.target_halfwidth, suppression.sigma_extra,
                                         suppression.penalize_all_extra_minima);
    // The regulariser sums (w_i − 1)² and applies only when weights are given; null weights mean
    // every weight is 1, and the penalty stays at its default.
    if (sector_weights != nullptr) {
        for (std::size_t i = 0; i < m; ++i) {
            const double d = sector_weights[i] - 1.0;
            breakdown.reg_penalty += d * d;
        }
    }
    // The additions run in this order: the scaled extra-minima penalty plus the mismatch, then the
    // scaled regulariser.
    breakdown.total = (breakdown.extra_penalty * suppression.lambda_extra + breakdown.mismatch) +
                      breakdown.reg_penalty * suppression.lambda_reg;
    return breakdown;
}

double MultisectorFitterV2::objectiveSuppressed(const double* t_values, std::size_t n, const std::int32_t* sectors,
                                                std::size_t m, const double* thetas, const double* sector_weights,
                                                const MultisectorEvalOptions& options, const double* target_nodes,
                                                std::size_t n_targets, const double* node_weights,
                                                const SuppressionOptions& suppression, const InterruptPoll& poll) {
    return objectiveSuppressedBreakdown(t_values, n, sectors, m, thetas, sector_weights, options, target_nodes,
                                        n_targets, node_weights, suppression, poll)
        .total;
}

std::array<double, 3> MultisectorFitterV2::phaseInvariants(const double* thetas, std::size_t n) {
    // Fewer than three phases give three NaNs.
    if (n < 3) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan, nan};
    }
    // fmod keeps the sign of its dividend, so a negative sum is lifted into [0, 2π): a sum of −1
    // becomes 2π − 1.
    double sum_mod = std::fmod((thetas[0] + thetas[1]) + thetas[2], kTwoPi);
    if (sum_mod < 0.0) {
        sum_mod += kTwoPi;
    }
    // Only the first three phases are used, and the two differences are left unreduced.
    return {thetas[0] - thetas[1], thetas[1] - thetas[2], sum_mod};
}

}  // namespace zuv
