#include "core/spectral/trace_formula.hpp"

#include <array>
#include <cmath>

#include "core/common/constants.hpp"
#include "core/spectral/cycle_product.hpp"

namespace zuv {

namespace {

std::vector<std::complex<double>> cycle_sums(detail::CycleTerm kind, const double* t_values, std::size_t n,
                                             const detail::CycleSectors& sectors, double ell,
                                             std::uint64_t truncation_M, const InterruptPoll& poll) {
    std::vector<std::complex<double>> sums(n);
    InterruptGate gate(poll);
    const std::array<std::uint64_t, 1> truncation{truncation_M};
    // Sums start at +0 and never become −0, so the sign of a zero is no concern.
    detail::subtract_cycle_terms(kind, t_values, n, sectors, ell, truncation, sums.data(), false, gate);
    return sums;
}

// x after `while (keep_going(x)) x += step;` for |step| = 2π, to the bit.
//
// An unwrapped phase starts within π of zero, so once |x| ≥ 8 every step moves
// it away from zero. While x and every exact x + step stay inside one binade
// [2^(e−1), 2^e) of magnitudes, each rounded step adds the same multiple of
// the binade's unit (2π rounded to that unit, unless 2π lies exactly half-way,
// where ties to even alternate), so x_q = x + q·stride exactly; and keep_going
// turns false once along the steps (x − previous is monotone in x). Inside a
// binade a bisection over q finds the first step that stops the loop; below
// magnitude 8, next to a binade's upper edge and at half-way strides the plain
// step is taken.
template <class KeepGoing>
double add_while(double x, double step, KeepGoing keep_going) {
    constexpr double kEdgeMargin = 8.0;  // more than |step|
    while (keep_going(x)) {
        const double magnitude = std::fabs(x);
        const bool outward = (x > 0.0) == (step > 0.0);
        if (outward && magnitude >= kEdgeMargin && std::isfinite(magnitude)) {
            int exponent = 0;
            std::frexp(magnitude, &exponent);
            const double high = std::ldexp(1.0, exponent);
            const double unit = std::ldexp(1.0, exponent - 53);
            const double step_in_units = std::fabs(step) / unit;  // exact: a power-of-two scaling
            const double whole = std::floor(step_in_units);
            const double fraction = step_in_units - whole;
            const double stride = (fraction < 0.5 ? whole : whole + 1.0) * unit;
            const double room = (high - kEdgeMargin) - magnitude;
            // The floor of a rounded quotient may exceed the true floor by one:
            // without the +1 that the exact count would take, `steps` stays safe.
            const double steps = (fraction != 0.5 && stride > 0.0 && room >= 0.0) ? std::floor(room / stride) : 0.0;
            if (steps >= 1.0) {
                auto at = [&](double q) { return x + std::copysign(q * stride, step); };
                if (keep_going(at(steps))) {
                    x = at(steps);
                    continue;
                }
                double lo = 1.0;  // keep_going fails somewhere in [lo, hi]
                double hi = steps;
                while (lo < hi) {
                    const double mid = std::floor((lo + hi) * 0.5);
                    if (keep_going(at(mid))) {
                        lo = mid + 1.0;
                    } else {
                        hi = mid;
                    }
                }
                return at(lo);
            }
        }
        const double next = x + step;
        if (next == x) {
            return x;  // |x| beyond 2^54: the step no longer moves x, the loop would not end
        }
        x = next;
    }
    return x;
}

}  // namespace

namespace detail {

double unwrap_against(double phi, double previous) {
    phi = add_while(phi, -kTwoPi, [previous](double x) { return x - previous > kPi; });
    return add_while(phi, kTwoPi, [previous](double x) { return x - previous < -kPi; });
}

}  // namespace detail

std::vector<std::complex<double>> TraceFormula::evaluateSectorLogZ(const double* t_values, std::size_t n,
                                                                   std::int32_t nu, double theta_nu,
                                                                   double ell_trefoil, std::uint64_t truncation_M,
                                                                   const InterruptPoll& poll) {
    const detail::CycleSectors sector{&nu, &theta_nu, nullptr, 1};
    return cycle_sums(detail::CycleTerm::log_factor, t_values, n, sector, ell_trefoil, truncation_M, poll);
}

std::vector<std::complex<double>> TraceFormula::evaluateSectorDLogZDs(const double* t_values, std::size_t n,
                                                                      std::int32_t nu, double theta_nu,
                                                                      double ell_trefoil, std::uint64_t truncation_M,
                                                                      const InterruptPoll& poll) {
    const detail::CycleSectors sector{&nu, &theta_nu, nullptr, 1};
    return cycle_sums(detail::CycleTerm::dlog_ds, t_values, n, sector, ell_trefoil, truncation_M, poll);
}

std::vector<std::complex<double>> TraceFormula::evaluateMultisectorLogZ(
    const double* t_values, std::size_t n, const std::int32_t* sectors, std::size_t m, const double* thetas,
    const double* sector_weights, double ell_trefoil, std::uint64_t truncation_M, const InterruptPoll& poll) {
    const detail::CycleSectors all{sectors, thetas, sector_weights, m};
    return cycle_sums(detail::CycleTerm::log_factor, t_values, n, all, ell_trefoil, truncation_M, poll);
}

std::vector<std::complex<double>> TraceFormula::evaluateMultisectorDLogZDs(
    const double* t_values, std::size_t n, const std::int32_t* sectors, std::size_t m, const double* thetas,
    const double* sector_weights, double ell_trefoil, std::uint64_t truncation_M, const InterruptPoll& poll) {
    const detail::CycleSectors all{sectors, thetas, sector_weights, m};
    return cycle_sums(detail::CycleTerm::dlog_ds, t_values, n, all, ell_trefoil, truncation_M, poll);
}

std::vector<double> TraceFormula::phaseDerivativeFromXi(const double* t_values, std::size_t n,
                                                        const std::complex<double>* xi_values) {
    std::vector<double> result(n, 0.0);
    if (n <= 2) {
        return result;
    }
    std::vector<double> phase(n);
    for (std::size_t k = 0; k < n; ++k) {
        phase[k] = std::atan2(xi_values[k].imag(), xi_values[k].real());
    }
    for (std::size_t k = 1; k < n; ++k) {
        phase[k] = detail::unwrap_against(phase[k], phase[k - 1]);
    }
    for (std::size_t k = 1; k + 1 < n; ++k) {
        const double dt = t_values[k + 1] - t_values[k - 1];
        if (dt != 0.0) {
            result[k] = -(phase[k + 1] - phase[k - 1]) / dt;
        }
    }
    result[0] = result[1];
    result[n - 1] = result[n - 2];
    return result;
}

}  // namespace zuv
