// Python face of the gravity formulas: the namespace class "ZUVGravity" with
// static methods. Array arguments arrive as float64 arrays and are read in
// argument order, so a malformed first array is reported before a second.
#include <string>
#include <vector>

#include "core/common/py_boundary.hpp"
#include "core/dynamics/zuv_gravity.hpp"
#include "core/knot_data/canonical_constants.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

namespace {

// Turns an (N, 3) array into Vec3 samples; the message given here is what a wrong shape reports.
std::vector<zuv::Vec3> zuv_to_vec3_list(const zuv::DoubleArray& field) {
    return zuv::to_vec3_list(field, "Expected array with shape (N, 3)");
}

// The one-dimensional counterpart, used for the radii.
std::vector<double> zuv_to_scalar_list(const zuv::DoubleArray& values) {
    return zuv::to_double_list(values, "Expected 1D array with shape (N,)");
}

// The doc strings sit between a line break with sixteen spaces and a line
// break with twelve.
std::string framed(const std::string& text) {
    return "\n                " + text + "\n            ";
}

}  // namespace

void bind_zuv_gravity(py::module_& m) {
    using zuv::DoubleArray;
    using zuv::ZUVGravity;
    // Both defaults of `c`, read once at registration.
    const double speed_of_light = zuv::ZUVCanonicalConstants::speed_of_light();

    // No constructor is bound, so Python gets only the static methods and cannot instantiate the
    // class.
    py::class_<ZUVGravity>(m, "ZUVGravity")
        .def_static(
            "compute_beltrami_shear",
            [](const DoubleArray& B_field, const DoubleArray& Curl_B) {
                // Both arrays convert before the length check in compute_beltrami_shear runs, so a
                // shape error is reported ahead of a length mismatch.
                const auto b = zuv_to_vec3_list(B_field);
                const auto curl = zuv_to_vec3_list(Curl_B);
                return ZUVGravity::compute_beltrami_shear(b, curl);
            },
            py::arg("B_field"), py::arg("Curl_B"),
            framed("Compute the Beltrami shear metric S = || B x (curl B) ||.").c_str())
        .def_static(
            "compute_gravity_dilation",
            [](const DoubleArray& B_field, double omega_drive, double v_swirl, double B_saturation) {
                // The v_swirl default is passed on and never read. With |B| = 50, omega_drive =
                // 100 and the default saturation, s = (50/100)·2 = 1 and the factor is 0.
                return ZUVGravity::compute_gravity_dilation(zuv_to_vec3_list(B_field), omega_drive, v_swirl,
                                                            B_saturation);
            },
            py::arg("B_field"), py::arg("omega_drive"), py::arg("v_swirl") = 1093845.63,
            py::arg("B_saturation") = 100.0,
            framed("Compute a phenomenological gravity reduction factor G_local\n"
                   "                driven by EM excitation.")
                .c_str())
        .def_static(
            "compute_helicity_density",
            [](const DoubleArray& A_field, const DoubleArray& B_field) {
                const auto a = zuv_to_vec3_list(A_field);
                const auto b = zuv_to_vec3_list(B_field);
                // A length mismatch throws only after both arrays have converted.
                return ZUVGravity::compute_helicity_density(a, b);
            },
            py::arg("A_field"), py::arg("B_field"), framed("Compute magnetic helicity density h = A · B.").c_str())
        .def_static(
            "compute_swirl_clock",
            [](const DoubleArray& v_swirl_field, double c) {
                // This calls a free function, not a ZUVGravity member. c defaults to the canonical
                // speed of light and is not checked; a speed of 0.6 c gives 0.8.
                return zuv::swirl_clock_field(zuv_to_vec3_list(v_swirl_field), c);
            },
            py::arg("v_swirl_field"), py::arg("c") = speed_of_light,
            framed("Compute the Swirl Clock factor S_t at each sample.").c_str())
        .def_static(
            "compute_swirl_coulomb_potential",
            [](const DoubleArray& radii, double Lambda, double r_c) {
                // r_c ≤ 0 throws only after the radii have converted. Lambda = 2, r_c = 1, r = 0
                // gives −2.
                return ZUVGravity::compute_swirl_coulomb_potential(zuv_to_scalar_list(radii), Lambda, r_c);
            },
            py::arg("radii"), py::arg("Lambda"), py::arg("r_c"),
            framed("Compute the Swirl Coulomb potential V(r) = -Lambda / sqrt(r^2 + r_c^2).").c_str())
        .def_static(
            "compute_swirl_coulomb_force",
            [](const DoubleArray& radii, double Lambda, double r_c) {
                // With Lambda = 2, r_c = 1 and r = 1, the denominator is 2^1.5 ≈ 2.83 and the
                // force is ≈ −0.707, negative for positive Lambda and r.
                return ZUVGravity::compute_swirl_coulomb_force(zuv_to_scalar_list(radii), Lambda, r_c);
            },
            py::arg("radii"), py::arg("Lambda"), py::arg("r_c"),
            framed("Compute the radial Swirl Coulomb force F_r(r).").c_str())
        .def_static(
            "compute_swirl_energy_density",
            [](const DoubleArray& v_field, double rho_f) {
                // rho_f is not checked; v = (3, 4, 0) with rho_f = 2 gives 25·1 = 25.
                return zuv::swirl_energy_density_field(zuv_to_vec3_list(v_field), rho_f);
            },
            py::arg("v_field"), py::arg("rho_f"),
            framed("Compute swirl kinetic energy density rho_E = 0.5 * rho_f * ||v||^2.").c_str())
        .def_static("compute_G_swirl", &ZUVGravity::compute_G_swirl, py::arg("v_swirl"), py::arg("t_p"),
                    py::arg("F_max"), py::arg("r_c"), py::arg("c") = speed_of_light,
                    framed("Compute the effective Swirl gravitational coupling G_swirl.").c_str());
}
