/*
 * Exposes the swirl-tonic gate to Python, passing each list of floats as a vector of doubles to
 * the span parameters of the C++ functions.
 */
#include <vector>

#include "core/common/py_boundary.hpp"
#include "core/gates/swirl_tonic.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

void bind_swirl_tonic(py::module_& m) {
    using zuv::SwirlTonicAPI;
    using zuv::SwirlTonicResult;
    using Values = std::vector<double>;

    // The fields are read-only and no constructor is bound, so these records come only from
    // evaluate.
    py::class_<SwirlTonicResult>(m, "SwirlTonicResult")
        .def_readonly("circulation", &SwirlTonicResult::circulation)
        .def_readonly("holonomy", &SwirlTonicResult::holonomy)
        .def_readonly("material_not_a_eff", &SwirlTonicResult::material_not_a_eff)
        .def_readonly("passed", &SwirlTonicResult::passed)
        .def_readonly("message", &SwirlTonicResult::message);

    // No argument names are given, so the arguments are positional, in the order vx, vy, vz, dlx,
    // dly, dlz.
    py::class_<SwirlTonicAPI>(m, "SwirlTonicAPI")
        .def_static("stokes_circulation",
                    [](const Values& vx, const Values& vy, const Values& vz, const Values& dlx, const Values& dly,
                       const Values& dlz) { return SwirlTonicAPI::stokes_circulation(vx, vy, vz, dlx, dly, dlz); })
        .def_static("material_holonomy", &SwirlTonicAPI::material_holonomy)
        .def_static("material_tonic_not_a_eff", &SwirlTonicAPI::material_tonic_not_a_eff)
        .def_static("evaluate", [](const Values& vx, const Values& vy, const Values& vz, const Values& dlx,
                                   const Values& dly, const Values& dlz, double scale, bool claimed) {
            // Empty lists or lists of unequal length give circulation and holonomy NaN and passed
            // False. A True claim fails the guard even when all the numbers are finite.
            return SwirlTonicAPI::evaluate(vx, vy, vz, dlx, dly, dlz, scale, claimed);
        });
}
