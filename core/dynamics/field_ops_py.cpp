// Python face of the periodic central-difference curl.
#include <array>
#include <cstddef>
#include <span>
#include <stdexcept>

#include <pybind11/numpy.h>

#include "core/common/py_boundary.hpp"
#include "core/dynamics/field_ops.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

// Registers the Python function curl3d_central, which checks that `vel` has shape (Nx,Ny,Nz,3),
// allocates a new array of that shape for the result, and fills it by passing flat spans of both
// arrays to periodic_central_curl, which can be interrupted through the Python poll. Any exception
// is thrown out to the Python caller.
void bind_field_ops(py::module_& m) {
    m.def(
        "curl3d_central",
        [](const zuv::DoubleArray& vel, double spacing) {
            if (vel.ndim() != 4 || vel.shape(3) != 3) {
                throw std::invalid_argument("curl3d_central: vel must be (Nx,Ny,Nz,3)");
            }
            zuv::DoubleArray curl({vel.shape(0), vel.shape(1), vel.shape(2), py::ssize_t{3}});
            const std::array<std::size_t, 3> dims{static_cast<std::size_t>(vel.shape(0)),
                                                  static_cast<std::size_t>(vel.shape(1)),
                                                  static_cast<std::size_t>(vel.shape(2))};
            // Both arrays hold Nx·Ny·Nz·3 values, so one size serves both spans and meets the
            // length check of periodic_central_curl.
            const auto size = static_cast<std::size_t>(vel.size());
            zuv::periodic_central_curl({vel.data(), size}, dims, spacing, {curl.mutable_data(), size},
                                       zuv::python_interrupt_poll());
            return curl;
        },
        py::arg("vel"), py::arg("spacing"),
        "Central‑difference curl with periodic BCs. vel:(Nx,Ny,Nz,3) -> curl:(Nx,Ny,Nz,3)");
}
