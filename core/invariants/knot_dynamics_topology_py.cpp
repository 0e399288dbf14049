// Curve topology of polylines, field grids and helicity, and the vortex knot
// system.
#include "core/invariants/knot_dynamics_py.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/common/py_boundary.hpp"
#include "core/dynamics/evolution.hpp"
#include "core/invariants/knot_dynamics.hpp"
#include "core/knot_data/fourier_knot.hpp"

namespace py = pybind11;

namespace zuv::knot_py {

namespace {

// Doc strings of the first five curve-topology functions, laid out as the
// module has always shown them.
std::string indented_doc(const char* sentence) { return std::string("\n        ") + sentence + "\n    "; }

}  // namespace

// FourierResult, writhe, linking, twist, PD codes, field grids and helicity.
// The first seven functions take no argument names: they are positional only.
void register_curve_topology(py::module_& m) {
    using zuv::KnotDynamics;
    using zuv::Polyline;
    using Result = KnotDynamics::FourierResult;
    // Both fields are read-only and no constructor is bound, so Python can read a result but
    // cannot build or alter one.
    py::class_<Result>(m, "FourierResult")
        .def_readonly("positions", &Result::positions)
        .def_readonly("tangents", &Result::tangents);
    // The points arrive through the Polyline conversion. The poll is the last argument here, as in
    // every other wrapped call of this unit that takes one.
    m.def(
        "compute_writhe",
        [](const Polyline& points) { return KnotDynamics::compute_writhe(points, zuv::python_interrupt_poll()); },
        indented_doc("Compute the writhe of a closed filament (topological self-linking).").c_str());
    m.def(
        "compute_linking_number",
        [](const Polyline& curve1, const Polyline& curve2) {
            return KnotDynamics::compute_linking_number(curve1, curve2, zuv::python_interrupt_poll());
        },
        indented_doc("Compute the Gauss linking number between two closed loops.").c_str());
    // Bound directly, so unlike its neighbours this computation receives no interrupt poll.
    m.def("compute_twist", &KnotDynamics::compute_twist,
          indented_doc("Compute twist from Frenet frames along a filament.").c_str());
    // `second` is forwarded as given. Both arguments go through the same Polyline conversion.
    m.def(
        "compute_centerline_helicity",
        [](const Polyline& points, const Polyline& second) {
            return KnotDynamics::compute_centerline_helicity(points, second, zuv::python_interrupt_poll());
        },
        indented_doc("Compute the centerline helicity as the sum of writhe and twist.").c_str());
    m.def(
        "detect_reconnection_candidates",
        [](const Polyline& points, double threshold) {
            // `threshold` is forwarded unchanged with the points.
            return KnotDynamics::detect_reconnection_candidates(points, threshold, zuv::python_interrupt_poll());
        },
        indented_doc("Detect pairs of points on the filament that approach closely enough to be candidates for "
                     "reconnection.")
            .c_str());
    // Rows and parameter values convert from Python lists. This function keeps a plain doc string,
    // unlike the five indented ones above.
    m.def(
        "evaluate_fourier_series",
        [](const std::vector<KnotDynamics::FourierRow>& rows, const std::vector<double>& t) {
            return KnotDynamics::evaluate_fourier_series(rows, t, zuv::python_interrupt_poll());
        },
        "Evaluate a Fourier series for positions and tangents");
    // Points and tangents are separate polylines, passed in that order.
    m.def(
        "writhe_gauss_curve",
        [](const Polyline& points, const Polyline& tangents) {
            return KnotDynamics::writhe_gauss_curve(points, tangents, zuv::python_interrupt_poll());
        },
        "Compute writhe via Gauss integral");
    // The defaults of 24 directions and seed 12345 are fixed at registration; an explicit seed
    // replaces the default for that call only.
    m.def(
        "estimate_crossing_number",
        [](const Polyline& r, std::int32_t directions, std::int32_t seed) {
            return KnotDynamics::estimate_crossing_number(r, directions, seed, zuv::python_interrupt_poll());
        },
        py::arg("r"), py::arg("directions") = 24, py::arg("seed") = 12345,
        "Estimate crossing number from projections");
    // `seed` is unsigned here, while estimate_crossing_number takes a signed one, so only this
    // function refuses a negative seed at argument conversion.
    m.def(
        "pd_from_curve",
        [](const zuv::PointArgument& P3, std::int32_t tries, std::uint32_t seed, double min_angle_deg,
           double depth_tol) {
            // An array and a list of another shape alike: this unit's shape text.
            const Polyline& points = P3.points("pd_from_curve(P3)", kShapeMessage);
            // The defaults are 40 tries, a minimum angle of 1 degree and a depth tolerance of
            // 1e-6, all forwarded unchanged together with the poll.
            return KnotDynamics::pd_from_curve(points, tries, seed, min_angle_deg, depth_tol,
                                               zuv::python_interrupt_poll());
        },
        py::arg("P3"), py::arg("tries") = 40, py::arg("seed") = 12345, py::arg("min_angle_deg") = 1.0,
        py::arg("depth_tol") = 1e-6, "\nCompute a PD code from a closed 3D polygonal curve.\n");
    m.def(
        "compute_biot_savart_velocity_grid",
        [](const zuv::PointArgument& curve, const zuv::PointArgument& grid_points) {
            // No shape text is passed here, so an error uses PointArgument's own message, with the
            // label telling which of the two arguments failed.
            const Polyline& polyline = curve.points("compute_biot_savart_velocity_grid(curve)");
            const Polyline& points = grid_points.points("compute_biot_savart_velocity_grid(grid_points)");
            // The velocities come back as a NumPy array through to_numpy.
            return zuv::to_numpy(
                KnotDynamics::compute_biot_savart_velocity_grid(polyline, points, zuv::python_interrupt_poll()));
        },
        py::arg("curve"), py::arg("grid_points"), "Compute Biot-Savart velocity field from a closed curve at grid points.");
    m.def(
        "compute_vorticity_grid",
        [](const DoubleArray& velocity, const std::array<std::int32_t, 3>& shape, double spacing) {
            // The velocity array must have shape (N, 3). The grid layout is given separately by
            // `shape`, three int32 values.
            const Polyline points = to_vec3(velocity, "compute_vorticity_grid(velocity)");
            return zuv::to_numpy(KnotDynamics::compute_vorticity_grid(points, shape, spacing));
        },
        py::arg("velocity"), py::arg("shape"), py::arg("spacing"),
        "Compute vorticity from velocity field on a regular grid.");
    m.def(
        "extract_interior_field",
        [](const DoubleArray& field, const std::array<std::int32_t, 3>& shape, std::int32_t margin) {
            const Polyline points = to_vec3(field, "extract_interior_field(field)");
            // `margin` is forwarded with the field and the shape, and the result is turned back
            // into a NumPy array.
            return zuv::to_numpy(KnotDynamics::extract_interior_field(points, shape, margin));
        },
        py::arg("field"), py::arg("shape"), py::arg("margin"), "Extract cubic interior field subset.");
    m.def(
        "compute_helicity_invariants",
        [](const DoubleArray& v_sub, const DoubleArray& w_sub, const DoubleArray& r_sq) {
            const Polyline velocity = to_vec3(v_sub, "compute_helicity_invariants(v_sub)");
            const Polyline vorticity = to_vec3(w_sub, "compute_helicity_invariants(w_sub)");
            // Rank and lengths are checked only after both vector arrays have passed their (N, 3)
            // test. For v_sub and w_sub of shape (100, 3), r_sq must have shape (100,); a (99,) or
            // (100, 1) array raises ValueError.
            if (r_sq.ndim() != 1 || static_cast<std::size_t>(r_sq.shape(0)) != velocity.size() ||
                vorticity.size() != velocity.size()) {
                throw std::invalid_argument("r_sq must be 1D with same length as v_sub/w_sub");
            }
            // to_vector copies r_sq into a plain vector for the native call.
            return KnotDynamics::compute_helicity_invariants(velocity, vorticity, to_vector(r_sq));
        },
        py::arg("v_sub"), py::arg("w_sub"), py::arg("r_sq"), "Compute helicity invariants (H_charge, H_mass, a_mu).");
    m.def(
        "compute_helicity_from_fourier_block",
        [](const FourierBlock& block, std::int32_t grid_size, double spacing, std::int32_t interior_margin,
           std::int32_t nsamples) {
            // The defaults are a grid size of 32, a spacing of 0.1, an interior margin of 8 and
            // 1000 samples, all forwarded with the poll.
            return KnotDynamics::compute_helicity_from_fourier_block(block, grid_size, spacing, interior_margin,
                                                                     nsamples, zuv::python_interrupt_poll());
        },
        py::arg("block"), py::arg("grid_size") = 32, py::arg("spacing") = 0.1, py::arg("interior_margin") = 8,
        py::arg("nsamples") = 1000, "Compute helicity invariants from a Fourier block.");
}

// VortexKnotSystem, the one class held by a shared owner.
void register_vortex_knot_system(py::module_& m) {
    using zuv::VortexKnotSystem;
    // Because the holder is std::shared_ptr, any other binding that passes this class by holder
    // must use the same holder type.
    py::class_<VortexKnotSystem, std::shared_ptr<VortexKnotSystem>>(m, "VortexKnotSystem")
        .def(py::init<double>(), py::arg("circulation") = 1.0,
             "Initialize a VortexKnotSystem with optional circulation parameter.")
        .def("initialize_trefoil_knot", &VortexKnotSystem::initialize_trefoil_knot, py::arg("resolution") = 400,
             "Initialize a trefoil knot with given resolution.", zuv::changes_object)
        .def("initialize_figure8_knot", &VortexKnotSystem::initialize_figure8_knot, py::arg("resolution") = 400,
             "Initialize a figure-eight knot with given resolution.", zuv::changes_object)
        // May read the knot's file from disk; the new filament is built apart
        // and only then assigned, so other threads may run during the read.
        .def(
            "initialize_knot_from_name",
            [](VortexKnotSystem& self, const std::string& knot_id, std::size_t resolution) {
                // The lambda returns nothing, so Python gets None and the system is changed in
                // place.
                call_with_file_io([&] { self.initialize_knot_from_name(knot_id, resolution); });
            },
            py::arg("knot_id"), py::arg("resolution") = 1000,
            "Initialize any knot from bundled .fseries file by identifier.", zuv::changes_object)
        // An unsigned count: the binding layer refuses a negative one (TypeError).
        .def(
            "evolve",
            [](VortexKnotSystem& self, double dt, std::size_t steps) {
                // All `steps` steps run in one native call, and the poll is passed as its third
                // argument.
                self.evolve(dt, steps, zuv::python_interrupt_poll());
            },
            py::arg("dt"), py::arg("steps"), "Evolve vortex knot using Biot–Savart dynamics.", zuv::changes_object)
        .def("get_positions", &VortexKnotSystem::get_positions, "Get current 3D positions of the knot.")
        .def("get_tangents", &VortexKnotSystem::get_tangents, "Get current tangent vectors of the knot.");
}

}  // namespace zuv::knot_py
