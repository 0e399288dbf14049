// Bindings of the trefoil operator: its option records first, so that the
// static methods registered after them can take and return them.
#include <pybind11/pybind11.h>

#include "core/common/py_boundary.hpp"
#include "core/spectral/trefoil_operator_py.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

namespace {

void register_operator_records(py::module_& m) {
    py::class_<zuv::Grid1D>(m, "Grid1D")
        .def(py::init<>())
        .def_readwrite("u_min", &zuv::Grid1D::u_min)
        .def_readwrite("u_max", &zuv::Grid1D::u_max)
        .def_readwrite("n", &zuv::Grid1D::n)
        .def("spacing", &zuv::Grid1D::spacing);
    py::class_<zuv::BoundaryOptions>(m, "BoundaryOptions")
        .def(py::init<>())
        .def_readwrite("mode", &zuv::BoundaryOptions::mode)
        .def_readwrite("force_center_dirichlet", &zuv::BoundaryOptions::force_center_dirichlet);
    py::class_<zuv::PotentialGaussianWell>(m, "PotentialGaussianWell")
        .def(py::init<>())
        .def_readwrite("center", &zuv::PotentialGaussianWell::center)
        .def_readwrite("amplitude", &zuv::PotentialGaussianWell::amplitude)
        .def_readwrite("sigma", &zuv::PotentialGaussianWell::sigma);
    // `gaussians` reads as a new list of copies and is written by assigning a
    // sequence.
    py::class_<zuv::PotentialOptions> options(m, "PotentialOptions");
    options.def(py::init<>())
        .def_readwrite("harmonic_coeff", &zuv::PotentialOptions::harmonic_coeff)
        .def_readwrite("quartic_coeff", &zuv::PotentialOptions::quartic_coeff)
        .def_readwrite("constant_shift", &zuv::PotentialOptions::constant_shift);
    zuv::def_readwrite_copy(options, "gaussians", &zuv::PotentialOptions::gaussians);
}

}  // namespace

void bind_trefoil_operator(py::module_& m) {
    register_operator_records(m);
    zuv::trefoil_py::TrefoilOperatorClass cls(m, "TrefoilOperator");
    zuv::trefoil_py::register_operator_methods(cls);
    zuv::trefoil_py::register_kernel_methods(cls);
    zuv::trefoil_py::register_solver_methods(cls);
}
