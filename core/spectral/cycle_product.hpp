// The primitive-cycle factors of the multisector product on the critical line
// s = 1/2 + i·t, and the accumulation of their logarithms (or of their
// s-derivatives) that the trace formula and the fitter share.
//
// For a sector (ν, θ) and harmonic j ≥ 1:
//   a_j = (ν·j)·ℓ,  z_j = exp(−s·a_j),  c_j = cos(j·θ),  P_j = 1 − 2·c_j·z_j + z_j².
// Every evaluation forms these with the expressions below and nothing else, so
// the fast accumulation and a plain loop over the same expressions give the
// same bits.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/common/interrupt.hpp"

namespace zuv::detail {

inline double cycle_length(std::int32_t nu, std::uint64_t j, double ell) {
    return (static_cast<double>(nu) * static_cast<double>(j)) * ell;
}

inline double cycle_cosine(std::uint64_t j, double theta) { return std::cos(static_cast<double>(j) * theta); }

// The principal logarithm ln|w| + i·atan2(Im w, Re w).
inline std::complex<double> principal_log(std::complex<double> w) {
    return {std::log(std::hypot(w.real(), w.imag())), std::atan2(w.imag(), w.real())};
}

struct CycleFactor {
    std::complex<double> z;
    std::complex<double> z2;
    std::complex<double> p;
};

inline CycleFactor cycle_factor(double a, double c, double t) {
    const std::complex<double> z = std::exp(std::complex<double>(-0.5 * a, -t * a));
    const std::complex<double> z2 = z * z;
    const double two_c = 2.0 * c;
    return {z, z2, {(1.0 - two_c * z.real()) + z2.real(), z2.imag() - two_c * z.imag()}};
}

// Log P_j.
inline std::complex<double> cycle_log_term(double a, double c, double t) {
    return principal_log(cycle_factor(a, c, t).p);
}

// (2·a_j·c_j·z_j − 2·a_j·z_j²)/P_j, the term of d log Z/ds.
inline std::complex<double> cycle_dlog_term(double a, double c, double t) {
    const CycleFactor f = cycle_factor(a, c, t);
    const double a_two_c = a * (2.0 * c);
    const double two_a = 2.0 * a;
    const std::complex<double> two_a_z2 = std::complex<double>(two_a * f.z.real(), two_a * f.z.imag()) * f.z;
    const std::complex<double> numerator(a_two_c * f.z.real() - two_a_z2.real(),
                                         a_two_c * f.z.imag() - two_a_z2.imag());
    return numerator / f.p;
}

enum class CycleTerm { log_factor, dlog_ds };

// m sectors as parallel arrays; `weight` is null for "every weight 1", in which
// case the terms are subtracted without a multiplication (x·1 = x, so the
// bits are those of a weight of 1).
struct CycleSectors {
    const std::int32_t* nu = nullptr;
    const double* theta = nullptr;
    const double* weight = nullptr;
    std::size_t count = 0;
};

// For every t_k and every row r: sums[r·n + k] −= w_i·term(i, j, t_k) over the
// sectors i in array order and the harmonics j = 1..truncations[r] in
// increasing order, exactly as a plain loop would subtract them. Rows share
// every term, so a batch of truncations costs the largest one.
//
// `zero_sign_matters`: the caller turns a sum into a complex value whose zero
// imaginary part keeps its sign; otherwise (moduli, sums that start at +0) the
// sign of a zero sum cannot reach the result.
void subtract_cycle_terms(CycleTerm kind, const double* t, std::size_t n, const CycleSectors& sectors, double ell,
                          std::span<const std::uint64_t> truncations, std::complex<double>* sums,
                          bool zero_sign_matters, InterruptGate& gate);

}  // namespace zuv::detail
