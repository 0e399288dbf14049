#include "core/gates/kam_diagnostics.hpp"

#include <cmath>
#include <limits>
#include <utility>

namespace zuv {

namespace {

constexpr double kGoldenRatio = 1.618033988749895;
constexpr int kDigits = 5;  // components -2, -1, 0, 1, 2
constexpr int kZeroDigit = 2;

bool all_finite(const std::vector<double>& values) {
    for (const double v : values) {
        if (!std::isfinite(v)) {
            return false;
        }
    }
    return true;
}

// Depth-first over {-2..2}^n with component 0 varying slowest. Every vector
// below a node shares the node's partial sum of k_j omega_j over the leading
// components, and extending that sum by one term is exactly the next step of
// the index-order accumulation, so each vector costs one addition and the
// sums are bit-identical to summing every vector from scratch.
class DetuningSearch {
public:
    DetuningSearch(std::span<const double> frequencies, const InterruptPoll& poll)
        : n_(frequencies.size()), products_(kDigits * frequencies.size()), gate_(poll) {
        for (std::size_t j = 0; j < n_; ++j) {
            for (int digit = 0; digit < kDigits; ++digit) {
                products_[kDigits * j + digit] = static_cast<double>(digit - kZeroDigit) * frequencies[j];
            }
        }
    }

    double run() {
        if (n_ != 0) {
            visit(0, 0.0, true);
        }
        return best_;
    }

private:
    void visit(std::size_t depth, double prefix, bool prefix_is_zero) {
        const double* terms = products_.data() + kDigits * depth;
        if (depth + 1 == n_) {
            for (int digit = 0; digit < kDigits; ++digit) {
                if (digit == kZeroDigit && prefix_is_zero) {
                    continue;  // the zero vector is not a resonance
                }
                // Strictly smaller only: a NaN sum (overflowing terms of
                // opposite sign) never replaces the minimum.
                const double detuning = std::fabs(prefix + terms[digit]);
                if (detuning < best_) {
                    best_ = detuning;
                }
            }
            gate_.spend(kDigits);
            return;
        }
        for (int digit = 0; digit < kDigits; ++digit) {
            visit(depth + 1, prefix + terms[digit], prefix_is_zero && digit == kZeroDigit);
        }
    }

    std::size_t n_;
    std::vector<double> products_;  // products_[5 j + d] = (d - 2) omega_j
    InterruptGate gate_;
    double best_ = std::numeric_limits<double>::infinity();
};

}  // namespace

namespace detail {

double kam_hessian_determinant(std::span<const double> hessian, std::size_t n) {
    if (n == 1) {
        return hessian[0];
    }
    if (n == 2) {
        return hessian[0] * hessian[3] - hessian[1] * hessian[2];
    }
    std::vector<double> a(hessian.begin(), hessian.end());
    auto at = [&a, n](std::size_t row, std::size_t col) -> double& { return a[row * n + col]; };
    double product = 1.0;
    double sign = 1.0;
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t pivot_row = k;
        double pivot_magnitude = std::fabs(at(k, k));
        for (std::size_t r = k + 1; r < n; ++r) {
            const double magnitude = std::fabs(at(r, k));
            if (magnitude > pivot_magnitude) {  // ties keep the first row
                pivot_magnitude = magnitude;
                pivot_row = r;
            }
        }
        if (pivot_magnitude == 0.0 || !std::isfinite(pivot_magnitude)) {
            return 0.0;
        }
        if (pivot_row != k) {
            for (std::size_t j = k; j < n; ++j) {
                std::swap(at(k, j), at(pivot_row, j));
            }
            sign = -sign;
        }
        for (std::size_t i = k + 1; i < n; ++i) {
            const double factor = -at(i, k) / at(k, k);
            for (std::size_t j = k; j < n; ++j) {
                at(i, j) += factor * at(k, j);
            }
        }
        product *= at(k, k);
    }
    const double determinant = product * sign;
    return std::isfinite(determinant) ? determinant : 0.0;
}

double kam_minimum_detuning(std::span<const double> frequencies, const InterruptPoll& poll) {
    return DetuningSearch(frequencies, poll).run();
}

}  // namespace detail

const char* KAMDiagnosticsAPI::sector_name(KAMSector sector) {
    return sector == KAMSector::S ? "S" : "T";
}

const char* KAMDiagnosticsAPI::stage_name(KAMStage stage) {
    switch (stage) {
        case KAMStage::KAM1:
            return "KAM-1";
        case KAMStage::KAM2:
            return "KAM-2";
        case KAMStage::KAM3:
            return "KAM-3";
        case KAMStage::KAM4:
            return "KAM-4";
        case KAMStage::KAM5:
            return "KAM-5";
        case KAMStage::KAM0:
            break;
    }
    return "KAM-0";
}

KAMStage1Result KAMDiagnosticsAPI::stage1(KAMSector sector, const std::vector<double>& frequencies,
                                          const std::vector<double>& hessian_row_major, double diophantine_tau,
                                          const InterruptPoll& poll) {
    KAMStage1Result result;
    result.sector = sector;
    result.frequencies = frequencies;
    result.hessian = hessian_row_major;

    const std::size_t n = frequencies.size();
    const double tau = diophantine_tau;
    // n is bounded before n * n is formed, so the product cannot wrap.
    if (n == 0 || n > kMaxFrequencies || !(tau > 0.0) || hessian_row_major.size() != n * n) {
        result.status = CertificateStatus::Indeterminate;
        return result;
    }
    if (!all_finite(frequencies) || !all_finite(hessian_row_major)) {
        result.status = CertificateStatus::Indeterminate;
        return result;
    }

    result.hessian_determinant = detail::kam_hessian_determinant(hessian_row_major, n);
    result.minimum_detuning = detail::kam_minimum_detuning(frequencies, poll);
    result.diophantine_margin = result.minimum_detuning - tau;

    // A NaN determinant fails the comparison and so the check.
    if (result.minimum_detuning > tau && std::fabs(result.hessian_determinant) > tau) {
        result.status = CertificateStatus::Pass;
        result.achieved_stage = KAMStage::KAM1;
    } else {
        result.status = CertificateStatus::Fail;
    }
    return result;
}

bool KAMDiagnosticsAPI::golden_ratio_null_test(double value, double tol) {
    // An infinite tolerance admits every value and tests nothing.
    return std::isfinite(value) && std::isfinite(tol) && std::fabs(value - kGoldenRatio) <= tol;
}

}  // namespace zuv
