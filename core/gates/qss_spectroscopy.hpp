// Two small diagnostics of a two-level system: the eigenvalues of a real 2x2
// matrix with how well they solve its characteristic polynomial, and the
// pseudospectrum of a diagonal 2x2 matrix on a rectangular grid of the complex
// plane. Results are labelled synthetic diagnostics when they ran and open
// research gates when the input was unusable.
#pragma once

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "core/common/interrupt.hpp"
#include "core/gates/check_kind.hpp"

namespace zuv {

struct QSSSpectrumResult {
    std::vector<std::complex<double>> eigenvalues;
    double eigen_residual = 0.0;              // largest |p(lambda)| of the characteristic polynomial p
    double eigenvalue_magnitude_ratio = 0.0;  // larger modulus / smaller; +inf when one is zero
    double conditioning = 0.0;                // the same ratio
    std::string epistemic_status = kSyntheticDiagnosticLabel;
};

struct QSSPseudospectrumSample {
    double real_z = 0.0;
    double imag_z = 0.0;
    double resolvent_norm = 0.0;  // ||(z - A)^-1||_2, capped at 1e30 on an eigenvalue
};

struct QSSPseudospectrumResult {
    std::vector<QSSPseudospectrumSample> samples;
    double max_resolvent_norm = 0.0;
    std::string epistemic_status = kSyntheticDiagnosticLabel;
};

class QSSSpectroscopyAPI {
public:
    QSSSpectroscopyAPI() = delete;

    // The library's bound on a sampled grid.
    static constexpr std::int64_t kMaxPseudospectrumSamples = std::int64_t{1} << 24;

    // [a, b, c, d] read as the matrix with rows (a, b) and (c, d); eigenvalues
    // (tr ± sqrt(disc)) / 2 in this order. Any other length gives no
    // eigenvalues, NaN fields and the open-research-gate label.
    static QSSSpectrumResult eigen_2x2(const std::vector<double>& matrix_row_major);

    // Resolvent norms of diag(a00, a11) on an n_real x n_imag grid spanning
    // the closed rectangle, samples in real-major order. Reversed or NaN
    // bounds and non-positive counts give no samples, a NaN maximum and the
    // open-research-gate label. Throws std::invalid_argument when the grid
    // would hold more than kMaxPseudospectrumSamples samples.
    static QSSPseudospectrumResult pseudospectrum_diag_2x2(double a00, double a11, double real_min, double real_max,
                                                           std::int32_t n_real, double imag_min, double imag_max,
                                                           std::int32_t n_imag, const InterruptPoll& poll = {});
};

}  // namespace zuv
