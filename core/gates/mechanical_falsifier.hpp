// A blind mechanical falsifier: a pressure-like difference and the
// dimensionless coefficient C_blind = difference / (s1·s2²), with the exponent
// pattern (1, 2, 0) of that scaling.
#pragma once

#include <cstdint>
#include <string>

namespace zuv {

struct MechanicalFalsifierResult {
    double delta_p_omega = 0.0;
    double C_blind = 0.0;
    bool scaling_ok = false;  // C_blind finite
    std::string message;
};

class MechanicalFalsifierAPI {
public:
    MechanicalFalsifierAPI() = delete;

    // p1 − p2 when both are finite, else NaN.
    static double delta_p_omega(double p1, double p2) noexcept;
    // delta / (s1·s2·s2, formed left to right) when delta is finite and both
    // scales are positive, else NaN.
    static double C_blind(double delta, double s1, double s2) noexcept;
    // True exactly for the exponents (1, 2, 0).
    static bool blind_scaling_gate(std::int32_t first, std::int32_t second, std::int32_t third) noexcept;
    static MechanicalFalsifierResult evaluate(double p1, double p2, double s1, double s2);
};

}  // namespace zuv
