// The circulation of a velocity field round a closed loop as a Stokes sum,
// scaled to a holonomy; the material velocity may not be read as the
// effective vector potential.
#pragma once

#include <span>
#include <string>

namespace zuv {

struct SwirlTonicResult {
    double circulation = 0.0;
    double holonomy = 0.0;
    bool material_not_a_eff = false;
    bool passed = false;  // holonomy finite and no claim made
    std::string message;
};

class SwirlTonicAPI {
public:
    SwirlTonicAPI() = delete;

    // Σ_i (vz_i·dlz_i + (vx_i·dlx_i + vy_i·dly_i)) in index order when all six
    // sequences have the same non-zero length, else NaN.
    static double stokes_circulation(std::span<const double> vx, std::span<const double> vy,
                                     std::span<const double> vz, std::span<const double> dlx,
                                     std::span<const double> dly, std::span<const double> dlz) noexcept;
    // circulation / scale when the circulation is finite and scale > 0, else NaN.
    static double material_holonomy(double circulation, double scale) noexcept;
    static bool material_tonic_not_a_eff(bool claimed) noexcept;
    static SwirlTonicResult evaluate(std::span<const double> vx, std::span<const double> vy,
                                     std::span<const double> vz, std::span<const double> dlx,
                                     std::span<const double> dly, std::span<const double> dlz, double scale,
                                     bool claimed);
};

}  // namespace zuv
