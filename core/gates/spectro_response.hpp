// A configuration energy difference as a transition frequency and a linear
// frequency shift, refused when the caller flags it as double-counting a
// contribution the knot factor xi_k already carries.
#pragma once

#include <span>
#include <string>

namespace zuv {

struct SpectroResponseResult {
    double delta_E = 0.0;
    double nu = 0.0;
    double delta_nu = 0.0;
    bool double_count_with_xi_k = false;
    bool passed = false;  // no double count and delta_nu finite; nu does not enter
    std::string message;
};

class SpectroResponseAPI {
public:
    SpectroResponseAPI() = delete;

    // E1 − E2 when both are finite, else NaN.
    static double configuration_transition_energy(double E1, double E2) noexcept;
    // delta_E / h when delta_E is finite and h > 0, else NaN.
    static double transition_frequency(double delta_E, double h) noexcept;
    // (Σ s_i·p_i in index order) / h when h > 0 and the lengths agree, else
    // NaN; two empty sequences give 0.
    static double linear_response_delta_nu(double h, std::span<const double> s, std::span<const double> p) noexcept;
    static bool rejects_double_count_with_xi_k(bool flag) noexcept;
    static SpectroResponseResult evaluate(double E1, double E2, double h, std::span<const double> s,
                                          std::span<const double> p, bool double_count_with_xi_k);
};

}  // namespace zuv
