// Accumulation of the cycle terms, fast and to the bit of the plain loop
//   for t: for sector i: for j = 1..M: sum −= w_i·term(i, j, t).
//
// Three things make it fast, none of which changes a result:
// - a_j and cos(j·θ) come from tables built per block of harmonics and shared
//   by every t (and by every row of a batch), so no cosine is taken per point;
// - once exp(−a_j/2) has underflowed to +0 (ν·ℓ > 0 and a_j/2 ≥ 760), z_j is a
//   signed zero for every finite t·a_j, P_j = 1 ± 0i, and the term is a signed
//   zero; subtracting a signed zero leaves a sum unchanged unless the sum is −0,
//   so the rest of the sector is skipped while no sum that takes the term is −0
//   (a sum that starts at +0 never becomes −0: x − y is −0 only for x = −0);
// - a sum whose two parts are NaN stays NaN whatever is subtracted (on SSE
//   even the same NaN: it returns the first operand's), so its point stops.
// The tail beyond the clean range (a_j or j·θ too large to stay finite, t·a_j
// overflowing) is evaluated plainly; it turns the sum into NaN at once for an
// overflowing t·a_j or j·θ, which then stops it.
#include "core/spectral/cycle_product.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <vector>

namespace zuv::detail {

namespace {

constexpr std::uint64_t kBlock = 128;

// exp(−760) ≈ 1e-330 lies far below half the smallest subnormal
// (2^-1075 ≈ 2.5e-324), so any exp rounds it to +0.
constexpr double kUnderflowHalfLength = 760.0;

// Smallest j in [lo, last] for which `pred` holds, if any; `pred` must be
// false and then true along j. Inclusive bounds, so a truncation of 2^64 − 1
// needs no end one past it.
template <class Pred>
std::optional<std::uint64_t> first_where(std::uint64_t lo, std::uint64_t last, Pred pred) {
    if (lo > last || !pred(last)) {
        return std::nullopt;
    }
    std::uint64_t hi = last;
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (pred(mid)) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return lo;
}

// From harmonic `cut` on, the terms of a sector are signed zeros at every t
// with finite t·a_j, up to (not including) `dirty`, or to the end when
// `dirty` is empty. a_j grows with j when ν·ℓ > 0 (each rounding is
// monotone), which makes every predicate below monotone in j.
struct SectorPlan {
    std::int32_t nu = 0;
    double theta = 0.0;
    const double* weight = nullptr;
    std::optional<std::uint64_t> cut;
    std::optional<std::uint64_t> dirty;
};

SectorPlan plan_sector(CycleTerm kind, const CycleSectors& sectors, std::size_t i, double ell,
                       std::uint64_t m_max) {
    SectorPlan plan;
    plan.nu = sectors.nu[i];
    plan.theta = sectors.theta[i];
    plan.weight = sectors.weight != nullptr ? sectors.weight + i : nullptr;
    const bool growing = (plan.nu > 0 && ell > 0.0) || (plan.nu < 0 && ell < 0.0);
    // w·(±0) is NaN for an infinite or NaN weight: such a sector has no zero terms.
    const bool finite_weight = plan.weight == nullptr || std::isfinite(*plan.weight);
    if (!growing || !finite_weight) {
        return plan;
    }
    const std::int32_t nu = plan.nu;
    const double theta = plan.theta;
    plan.cut = first_where(1, m_max,
                           [&](std::uint64_t j) { return 0.5 * cycle_length(nu, j, ell) >= kUnderflowHalfLength; });
    if (!plan.cut) {
        return plan;
    }
    // The derivative term multiplies by 2·a_j·2·c_j: keep those finite too, so
    // that a zero z gives a zero product and not inf·0.
    const double a_scale = kind == CycleTerm::dlog_ds ? 4.0 : 1.0;
    plan.dirty = first_where(*plan.cut, m_max, [&](std::uint64_t j) {
        return !std::isfinite(a_scale * cycle_length(nu, j, ell)) ||
               !std::isfinite(static_cast<double>(j) * theta);
    });
    return plan;
}

// First harmonic from the cut on whose term at t need not be a zero: t·a_j
// must stay finite as well.
std::optional<std::uint64_t> dirty_at(const SectorPlan& plan, double ell, double t, std::uint64_t m_max) {
    const std::uint64_t clean_last = plan.dirty ? *plan.dirty - 1 : m_max;
    if (plan.dirty && *plan.dirty == *plan.cut) {
        return plan.dirty;
    }
    const std::optional<std::uint64_t> overflow = first_where(
        *plan.cut, clean_last, [&](std::uint64_t j) { return !std::isfinite(t * cycle_length(plan.nu, j, ell)); });
    return overflow ? overflow : plan.dirty;
}

std::complex<double> term_of(CycleTerm kind, double a, double c, double t) {
    return kind == CycleTerm::log_factor ? cycle_log_term(a, c, t) : cycle_dlog_term(a, c, t);
}

void subtract_term(std::complex<double>& sum, std::complex<double> term, const double* weight) {
    if (weight != nullptr) {
        sum = {sum.real() - *weight * term.real(), sum.imag() - *weight * term.imag()};
    } else {
        sum = {sum.real() - term.real(), sum.imag() - term.imag()};
    }
}

bool is_negative_zero(double x) { return x == 0.0 && std::signbit(x); }

// The rows of a batch ordered by decreasing truncation, so the rows that take
// harmonic j are always a prefix of the order.
class RowSet {
public:
    RowSet(std::span<const std::uint64_t> truncations, std::complex<double>* sums, std::size_t n)
        : truncations_(truncations), sums_(sums), n_(n), order_(truncations.size()) {
        std::iota(order_.begin(), order_.end(), std::size_t{0});
        std::stable_sort(order_.begin(), order_.end(),
                         [&](std::size_t a, std::size_t b) { return truncations_[a] > truncations_[b]; });
    }

    std::uint64_t largest() const { return order_.empty() ? 0 : truncations_[order_.front()]; }

    // Number of rows whose truncation reaches j.
    std::size_t taking(std::uint64_t j) const {
        std::size_t count = order_.size();
        while (count > 0 && truncations_[order_[count - 1]] < j) {
            --count;
        }
        return count;
    }

    std::complex<double>& sum(std::size_t rank, std::size_t k) const { return sums_[order_[rank] * n_ + k]; }

    bool all_nan(std::size_t taking, std::size_t k) const {
        for (std::size_t r = 0; r < taking; ++r) {
            const std::complex<double>& s = sum(r, k);
            if (!std::isnan(s.real()) || !std::isnan(s.imag())) {
                return false;
            }
        }
        return true;
    }

    bool any_negative_zero(std::size_t taking, std::size_t k) const {
        for (std::size_t r = 0; r < taking; ++r) {
            const std::complex<double>& s = sum(r, k);
            if (is_negative_zero(s.real()) || is_negative_zero(s.imag())) {
                return true;
            }
        }
        return false;
    }

    void subtract(std::size_t taking, std::size_t k, std::complex<double> term, const double* weight) const {
        for (std::size_t r = 0; r < taking; ++r) {
            subtract_term(sum(r, k), term, weight);
        }
    }

private:
    std::span<const std::uint64_t> truncations_;
    std::complex<double>* sums_;
    std::size_t n_;
    std::vector<std::size_t> order_;
};

// Harmonics [1, last] for every point, from tables shared by the points.
void subtract_head(CycleTerm kind, const double* t, std::size_t n, const SectorPlan& plan, double ell,
                   std::uint64_t last, const RowSet& rows, InterruptGate& gate) {
    std::array<double, kBlock> a{};
    std::array<double, kBlock> c{};
    for (std::uint64_t j0 = 1; j0 <= last; j0 += kBlock) {
        const std::uint64_t count = std::min(kBlock, last - j0 + 1);
        const std::size_t taking_at_start = rows.taking(j0);
        if (taking_at_start == 0) {
            return;
        }
        for (std::uint64_t b = 0; b < count; ++b) {
            a[b] = cycle_length(plan.nu, j0 + b, ell);
            c[b] = cycle_cosine(j0 + b, plan.theta);
        }
        for (std::size_t k = 0; k < n; ++k) {
            if (rows.all_nan(taking_at_start, k)) {
                continue;
            }
            for (std::uint64_t b = 0; b < count; ++b) {
                const std::size_t taking = rows.taking(j0 + b);
                if (taking == 0) {
                    break;
                }
                rows.subtract(taking, k, term_of(kind, a[b], c[b], t[k]), plan.weight);
            }
            gate.spend(count);
        }
        if (last - j0 < kBlock) {
            return;
        }
    }
}

// Harmonics [cut, m_max] one point at a time: the zero terms skipped, the
// rest evaluated until the point's sums are all NaN.
void subtract_tail(CycleTerm kind, const double* t, std::size_t n, const SectorPlan& plan, double ell,
                   std::uint64_t m_max, bool zero_sign_matters, const RowSet& rows, InterruptGate& gate) {
    for (std::size_t k = 0; k < n; ++k) {
        const std::optional<std::uint64_t> dirty = dirty_at(plan, ell, t[k], m_max);
        std::uint64_t j = *plan.cut;
        for (;;) {
            const std::size_t taking = rows.taking(j);
            if (taking == 0 || rows.all_nan(taking, k)) {
                break;
            }
            const bool zero_term = !dirty || j < *dirty;
            if (zero_term && !(zero_sign_matters && rows.any_negative_zero(taking, k))) {
                if (!dirty) {
                    break;
                }
                j = *dirty;
                continue;
            }
            rows.subtract(taking, k, term_of(kind, cycle_length(plan.nu, j, ell), cycle_cosine(j, plan.theta), t[k]),
                          plan.weight);
            gate.spend(1);
            if (j == m_max) {
                break;
            }
            ++j;
        }
    }
}

}  // namespace

void subtract_cycle_terms(CycleTerm kind, const double* t, std::size_t n, const CycleSectors& sectors, double ell,
                          std::span<const std::uint64_t> truncations, std::complex<double>* sums,
                          bool zero_sign_matters, InterruptGate& gate) {
    // An infinite cycle length reads every z_j as exactly 0 (the complex
    // exponential of -inf), while every finite length beyond the range of t
    // a_j gives NaN: neither is the product of a length.
    if (!std::isfinite(ell)) {
        throw std::invalid_argument("ell_trefoil must be finite.");
    }
    if (n == 0 || sectors.count == 0) {
        return;
    }
    const RowSet rows(truncations, sums, n);
    const std::uint64_t m_max = rows.largest();
    if (m_max == 0) {
        return;
    }
    for (std::size_t i = 0; i < sectors.count; ++i) {
        const SectorPlan plan = plan_sector(kind, sectors, i, ell, m_max);
        subtract_head(kind, t, n, plan, ell, plan.cut ? *plan.cut - 1 : m_max, rows, gate);
        if (plan.cut) {
            subtract_tail(kind, t, n, plan, ell, m_max, zero_sign_matters, rows, gate);
        }
    }
}

}  // namespace zuv::detail
