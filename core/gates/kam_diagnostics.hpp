// First stage of the KAM conditions for an integrable system given by its
// frequency vector and the Hessian of its Hamiltonian: Kolmogorov's
// non-degeneracy (|det H| > tau) and a Diophantine margin against the integer
// vectors with components in {-2, ..., 2} (min |k . omega| > tau). The check
// reports through CertificateStatus and never throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/common/certificate_status.hpp"
#include "core/common/interrupt.hpp"

namespace zuv {

// Carried through to the result; it does not change the check.
enum class KAMSector : std::int32_t {
    S = 0,
    T = 1,
};

enum class KAMStage : std::int32_t {
    KAM0 = 0,
    KAM1 = 1,
    KAM2 = 2,
    KAM3 = 3,
    KAM4 = 4,
    KAM5 = 5,
};

struct KAMStage1Result {
    KAMSector sector = KAMSector::S;
    KAMStage achieved_stage = KAMStage::KAM0;
    std::vector<double> frequencies;
    std::vector<double> hessian;  // n x n, row-major
    double hessian_determinant = 0.0;
    double minimum_detuning = 0.0;    // min |k . omega| over k in {-2..2}^n without 0
    double diophantine_margin = 0.0;  // minimum_detuning - tau
    CertificateStatus status = CertificateStatus::NotEvaluated;
};

class KAMDiagnosticsAPI {
public:
    KAMDiagnosticsAPI() = delete;

    // The detuning search visits 5^n - 1 vectors; beyond this many frequencies
    // (1.2e9 vectors at 13) the check reports Indeterminate instead of running.
    static constexpr std::size_t kMaxFrequencies = 12;

    // "S" for 0, "T" for every other value.
    static const char* sector_name(KAMSector sector);
    // "KAM-1" ... "KAM-5"; "KAM-0" for 0 and every value outside 1..5.
    static const char* stage_name(KAMStage stage);

    // Pass (stage KAM1) when min |k . omega| > tau and |det H| > tau, Fail when
    // degenerate or resonant, Indeterminate for empty, mismatched, oversized or
    // non-finite input or tau not > 0.
    static KAMStage1Result stage1(KAMSector sector, const std::vector<double>& frequencies,
                                  const std::vector<double>& hessian_row_major, double diophantine_tau,
                                  const InterruptPoll& poll = {});

    // |value - 1.618033988749895| <= tol for a finite value.
    static bool golden_ratio_null_test(double value, double tol);
};

namespace detail {

// Determinant of the n x n row-major matrix: the product formula for n <= 2,
// partially pivoted elimination for n >= 3 (0.0 at a zero or non-finite pivot
// and for a non-finite result).
double kam_hessian_determinant(std::span<const double> hessian, std::size_t n);

// Smallest |k . omega| over every k in {-2, ..., 2}^n except the zero vector,
// each dot product accumulated in index order (+infinity for n = 0).
double kam_minimum_detuning(std::span<const double> frequencies, const InterruptPoll& poll = {});

}  // namespace detail

}  // namespace zuv
