// Python face of the Frenet frames, curvature/torsion, sampled helicity and
// the position update. All arguments are positional. "compute_helicity" joins
// the overload set the fluid registration opened with its three-argument
// form, so two-argument calls reach this one.
#include <tuple>
#include <utility>
#include <vector>

#include "core/common/py_boundary.hpp"
#include "core/dynamics/frenet_helicity.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

void bind_frenet_helicity(py::module_& m) {
    using zuv::FrenetHelicity;
    using zuv::Vec3;
    m.def(
        "compute_frenet_frames",
        [](const zuv::Polyline& points) {
            std::vector<Vec3> T, N, B;
            FrenetHelicity::compute_frenet_frames(points, T, N, B);
            return std::make_tuple(std::move(T), std::move(N), std::move(B));
        },
        "\n        Compute Frenet frames (T, N, B) from 3D filament points.\n"
        "        Returns: (T, N, B) as tuple of lists.\n    ");
    m.def(
        "compute_curvature_torsion",
        [](const std::vector<Vec3>& T, const std::vector<Vec3>& N) {
            std::vector<double> curvature, torsion;
            FrenetHelicity::compute_curvature_torsion(T, N, curvature, torsion);
            return std::make_tuple(std::move(curvature), std::move(torsion));
        },
        "\n\t\tCompute curvature and torsion from tangent and normal vectors.\n"
        "\t\tReturns: (curvature, torsion) as tuple of lists.\n\t");
    // The single-precision mean widens to a Python float.
    m.def(
        "compute_helicity",
        [](const std::vector<Vec3>& v, const std::vector<Vec3>& w) {
            return static_cast<double>(FrenetHelicity::compute_helicity(v, w));
        },
        "\n        Compute helicity H = ∫ v · ω dV.\n    ");
    m.def("evolve_vortex_knot", &FrenetHelicity::evolve_vortex_knot,
          "\n        Evolve vortex knot filaments using Biot–Savart dynamics.\n    ");
    m.def("rk4_integrate", &FrenetHelicity::rk4_integrate,
          "\n        Runge-Kutta 4th order time integrator for vortex elements.\n    ");
}
