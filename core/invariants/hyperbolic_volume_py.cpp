// Python face of the hyperbolic volume: delegated on every call to the
// optional module "zuv_hypvol_no_deps" of the host environment. Its import,
// lookup and call failures reach the caller as the Python errors they are.
#include <array>
#include <cstdint>
#include <vector>

#include "core/common/py_boundary.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

void bind_hyperbolic_volume(py::module_& m) {
    m.def(
        "hyperbolic_volume_from_pd",
        [](const std::vector<std::array<std::int32_t, 4>>& pd) {
            py::gil_scoped_acquire gil;
            // Imported per call (the interpreter's module cache makes repeats
            // cheap), so installing the module later takes effect at once.
            const py::object solver = py::module_::import("zuv_hypvol_no_deps").attr("hyperbolic_volume_from_pd");
            py::list rows;
            for (const auto& row : pd) {
                rows.append(py::cast(row));
            }
            return solver(rows, py::arg("verbose") = false).cast<double>();
        },
        py::arg("pd"), "Hyperbolic volume from PD (delegates to Python if no native solver).");
}
