// A core's inertial mass from its torsional energy scale E0, torsional moment
// I and torsional wave speed c_T (mass = E0·I/c_T², with a legacy variant that
// doubles it), each with a dimensional self-check, and how anisotropic a 3×3
// response matrix is. Results are reported, never thrown: rejected input shows
// in `ok` and in NaN fields.
#pragma once

#include <array>
#include <string>

namespace zuv {

struct TorsionMassResult {
    double mass = 0.0;                  // kg; NaN when the inputs are rejected
    double dimensional_residual = 0.0;  // relative mismatch of mass·c_T² against the energy product
    std::string convention = "E0*I/c_T^2";
    bool ok = false;  // the inputs were accepted
};

struct AnisotropyResiduals {
    double chi_hat = 0.0;        // c_T²·trace/(3·E0)
    double delta_aniso = 0.0;    // deviatoric over isotropic part; NaN for a matrix found not symmetric
    double normalization = 0.0;  // 3·E0 when computed
    bool ok = false;             // chi_hat and delta_aniso both finite
    std::string epistemic_status;
};

class CoreTorsionAPI {
public:
    CoreTorsionAPI() = delete;

    // Accepts E0 and I finite and >= 0 and c_T finite and > 0 (NaN is rejected).
    static TorsionMassResult torsion_inertial_mass(double E0, double I, double c_T);
    // 2·E0·I/c_T² under the convention "legacy_2*E0*I/c_T^2"; a rejected
    // record keeps the plain convention.
    static TorsionMassResult torsion_inertial_mass_legacy_factor2(double E0, double I, double c_T);
    // M_row_major holds row 0, row 1, row 2. Needs E0 > 0, c_T > 0 and nine
    // finite elements; asymmetry above (‖M‖_F + 1)·1e-12 gives delta_aniso NaN.
    static AnisotropyResiduals anisotropy_residuals(const std::array<double, 9>& M_row_major, double E0, double c_T);
};

}  // namespace zuv
