// Python face of the vorticity formulas. Its "compute_vorticity" joins the
// overload set the fluid registration opened: a call is tried against the
// 3×3-tensor form first and reaches the grid form with six arguments.

#include "core/common/py_boundary.hpp"
#include "core/dynamics/vorticity_dynamics.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

// Each entry binds a static member directly, so pybind11 does the argument conversion. A failed
// conversion makes the call fall through to the next overload or raise TypeError.
void bind_vorticity_dynamics(py::module_& m) {
    using zuv::VorticityDynamics;
    m.def("vorticity_z_2D", &VorticityDynamics::vorticity_z_2D, py::arg("dv_dx"), py::arg("du_dy"),
          "Compute 2D vorticity: dv/dx - du/dy");
    m.def("local_circulation_density", &VorticityDynamics::local_circulation_density, py::arg("dv_dx"),
          py::arg("du_dy"), "Local circulation density (vorticity) via Stokes' theorem");
    m.def("solid_body_rotation_vorticity", &VorticityDynamics::solid_body_rotation_vorticity, py::arg("omega"),
          "Vorticity of solid body rotation: 2 * omega");
    m.def("couette_vorticity", &VorticityDynamics::couette_vorticity, py::arg("alpha"),
          "Vorticity of Couette flow: -alpha");
    // The result is pressure_gradient / rho per component. `vorticity` must still convert to a
    // Vec3 but does not change the result, and rho = 0 gives infinities.
    m.def("crocco_relation", &VorticityDynamics::crocco_relation, py::arg("vorticity"), py::arg("rho"),
          py::arg("pressure_gradient"), "Velocity-curl product equals pressure gradient divided by density");
    // This is registered after the tensor form of compute_vorticity, so pybind11 tries that form
    // first. Here the std::invalid_argument thrown for a negative size, an oversized nx*ny, or a
    // short u or v surfaces as ValueError. nx = ny = 2 returns four zeros.
    m.def("compute_vorticity", &VorticityDynamics::compute_vorticity2D, py::arg("u"), py::arg("v"), py::arg("nx"),
          py::arg("ny"), py::arg("dx"), py::arg("dy"), "Vorticity tools for 2D flows");
    m.def("rotating_frame_rhs", &VorticityDynamics::rotating_frame_rhs, py::arg("velocity"), py::arg("vorticity"),
          py::arg("grad_phi"), py::arg("grad_p"), py::arg("omega"), py::arg("rho"), "Compute rotating frame momentum RHS");
    m.def("crocco_gradient", &VorticityDynamics::crocco_gradient, py::arg("velocity"), py::arg("vorticity"),
          py::arg("grad_phi"), py::arg("grad_p"), py::arg("rho"), "Compute ∇H from Crocco's theorem");
    m.def("baroclinic_term", &VorticityDynamics::baroclinic_term, py::arg("grad_rho"), py::arg("grad_p"),
          py::arg("rho"), "Baroclinic torque term");
    // Nothing is checked at this layer: rho = 0 leaves the baroclinic part infinite or NaN.
    m.def("compute_vorticity_rhs", &VorticityDynamics::compute_vorticity_rhs, py::arg("omega"), py::arg("grad_u"),
          py::arg("div_u"), py::arg("grad_rho"), py::arg("grad_p"), py::arg("rho"), "Vorticity transport RHS");
}
