// Python face of the Biot–Savart kernels and the trefoil closure energies.
// The quadratic kernels poll for Ctrl-C.
#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <pybind11/numpy.h>

#include "core/common/py_boundary.hpp"
#include "core/dynamics/biot_savart.hpp"
#include "core/dynamics/trefoil_closure.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

namespace {

constexpr const char* kShapeMessage = "Expected array with shape (N,3)";

// Checks the column count before the row count, so an array that is wrong in both is reported by
// its shape. For example, rows 5 and columns 4 in "calculate_length" give "calculate_length:
// points must have shape (N, 3), got shape (5, 4)".
void require_points_n3(std::int64_t rows, std::int64_t columns, const std::string& function_name) {
    if (columns != 3) {
        throw std::runtime_error(function_name + ": points must have shape (N, 3), got shape (" +
                                 std::to_string(rows) + ", " + std::to_string(columns) + ")");
    }
    if (rows < 0) {
        throw std::runtime_error(function_name + ": invalid point count");
    }
}

// A closure energy of an (N, 3) array: the dimensionality check of the array
// layer first ("array has incorrect number of dimensions"), then the shape.
template <class Kernel>
double closure_energy(const zuv::DoubleArray& points, const char* function_name, Kernel&& kernel) {
    const auto view = points.unchecked<2>();
    require_points_n3(view.shape(0), view.shape(1), function_name);
    // N is cast to size_t only after require_points_n3 has ruled out a negative count. The kernel
    // then gets the array's raw data pointer together with that count.
    return kernel(points.data(), static_cast<std::size_t>(view.shape(0)));
}

// Checks shared by both cutoff-energy functions; returns N. The array layer's
// dimensionality checks come first, in argument order (`a_values` only for the
// scan), then the sizes.
std::size_t cutoff_energy_count(const zuv::DoubleArray& points, const zuv::DoubleArray& tangents,
                                const zuv::DoubleArray& ds_arr, const zuv::DoubleArray* a_values,
                                const std::string& function_name) {
    const auto p = points.unchecked<2>();
    const auto t = tangents.unchecked<2>();
    const auto ds = ds_arr.unchecked<1>();
    // a_values is checked here only for being one-dimensional. Its length is not compared with N,
    // because the scan passes it on as a separate count.
    if (a_values != nullptr) {
        a_values->unchecked<1>();  // its dimensionality only
    }
    // The N mismatch is tested before the column counts. So points of shape (4, 2) with tangents
    // of shape (5, 3) report "inconsistent N dimensions", not the shape error.
    if (p.shape(0) != t.shape(0) || p.shape(0) != ds.shape(0)) {
        throw std::runtime_error(function_name + ": inconsistent N dimensions");
    }
    if (p.shape(1) != 3 || t.shape(1) != 3) {
        throw std::runtime_error(function_name + ": points/tangents must have shape (N, 3)");
    }
    // The cast is safe from sign trouble only because shape(0) comes from a real array; no
    // negative check is made here, unlike require_points_n3.
    return static_cast<std::size_t>(p.shape(0));
}

// Only compute_velocity gets a wrapping lambda, which supplies the interrupt poll and the default
// circulation. The other three static methods are bound as they are.
void register_biot_savart_class(py::module_& m) {
    using zuv::BiotSavart;
    py::class_<BiotSavart>(m, "BiotSavart")
        .def_static(
            "compute_velocity",
            [](const zuv::Polyline& curve, const std::vector<zuv::Vec3>& grid_points, double circulation) {
                // A fresh poll object is made on every call and handed to the grid kernel, so a
                // long evaluation can be stopped from Python.
                return BiotSavart::computeVelocity(curve, grid_points, circulation, zuv::python_interrupt_poll());
            },
            py::arg("curve"), py::arg("grid_points"), py::arg("circulation") = 1.0,
            "Compute the Biot–Savart velocity field from a closed curve at given grid points.\n"
            "Backward compatible with the historical 2-argument call; circulation defaults to 1.0.")
        .def_static("compute_vorticity", &BiotSavart::computeVorticity)
        .def_static("extract_interior", &BiotSavart::extractInterior)
        .def_static("compute_invariants", &BiotSavart::computeInvariants);
}

void register_velocity_functions(py::module_& m) {
    m.def(
        "biot_savart_velocity",
        [](const zuv::Vec3& r, const zuv::PolylineArg& filament_points, const zuv::PolylineArg& tangent_vectors,
           double circulation) {
            // A single target is a linear sum over the samples, so no interrupt poll is passed
            // here, unlike the grid and closure functions.
            return zuv::detail::point_velocity(r, filament_points.points(), tangent_vectors.points(), circulation);
        },
        py::arg("r"), py::arg("filament_points"), py::arg("tangent_vectors"), py::arg("circulation") = 1.0,
        "Velocity at a single point r due to a filament.");
    m.def(
        "biot_savart_velocity_grid",
        [](const zuv::DoubleArray& polyline, const zuv::DoubleArray& grid, double circulation) {
            // Both arrays go through the same conversion and the same shape message. Only the
            // argument name in any error differs, "polyline" or "grid".
            const zuv::Polyline curve = zuv::to_vec3_list(polyline, kShapeMessage, "polyline");
            const zuv::Polyline points = zuv::to_vec3_list(grid, kShapeMessage, "grid");
            return zuv::to_numpy(
                zuv::BiotSavart::computeVelocity(curve, points, circulation, zuv::python_interrupt_poll()));
        },
        py::arg("polyline"), py::arg("grid"), py::arg("circulation") = 1.0,
        "Biot–Savart velocity at arbitrary grid points for a polyline.\n"
        "Backward compatible with the historical 2-argument call; circulation defaults to 1.0.");
}

void register_closure_kernels(py::module_& m) {
    m.def(
        "calculate_neumann_self_energy",
        [](const zuv::DoubleArray& points, double rc) {
            // rc is captured by value, and the poll is created inside the kernel lambda. Each call
            // therefore polls with its own object after closure_energy's checks have passed.
            return closure_energy(points, "calculate_neumann_self_energy", [rc](const double* p, std::size_t n) {
                return zuv::trefoil_neumann_self_energy(p, n, rc, zuv::python_interrupt_poll());
            });
        },
        py::arg("points"), py::arg("rc"), "Calculate Neumann integral C_N(K) (trefoil_closure/zuv_core compatibility).");
    m.def(
        "calculate_core_repulsion",
        [](const zuv::DoubleArray& points, double rc) {
            return closure_energy(points, "calculate_core_repulsion", [rc](const double* p, std::size_t n) {
                return zuv::trefoil_core_repulsion(p, n, rc, zuv::python_interrupt_poll());
            });
        },
        py::arg("points"), py::arg("rc"), "Hard-core volume repulsion (trefoil_closure/zuv_core compatibility).");
    m.def(
        "calculate_length",
        [](const zuv::DoubleArray& points) {
            // Length and curvature take no rc and no poll, so the library functions are passed
            // directly as the kernel. They must accept (const double*, std::size_t).
            return closure_energy(points, "calculate_length", zuv::trefoil_polyline_length);
        },
        py::arg("points"), "Closed polyline length L(K) (trefoil_closure/zuv_core compatibility).");
    m.def(
        "calculate_writhe",
        [](const zuv::DoubleArray& points, double rc) {
            return closure_energy(points, "calculate_writhe", [rc](const double* p, std::size_t n) {
                return zuv::trefoil_writhe_reg(p, n, rc, zuv::python_interrupt_poll());
            });
        },
        py::arg("points"), py::arg("rc"),
        "Topological writhe H(K) with distance regularization rc (trefoil_closure/zuv_core compatibility).");
    m.def(
        "calculate_curvature_penalty",
        [](const zuv::DoubleArray& points) {
            return closure_energy(points, "calculate_curvature_penalty", zuv::trefoil_curvature_penalty_menger);
        },
        py::arg("points"), "Menger curvature penalty integral (trefoil_closure/zuv_core compatibility).");
}

void register_cutoff_energy(py::module_& m) {
    m.def(
        "calculate_bs_cutoff_energy_scan",
        [](const zuv::DoubleArray& points, const zuv::DoubleArray& tangents, const zuv::DoubleArray& ds_arr,
           const zuv::DoubleArray& a_values) {
            const std::size_t n =
                cutoff_energy_count(points, tangents, ds_arr, &a_values, "calculate_bs_cutoff_energy_scan");
            // The number of cutoffs is read straight from a_values. The result array has one
            // energy per entry, in the order given; nothing here sorts or screens the cutoffs.
            const auto m = static_cast<std::size_t>(a_values.shape(0));
            return zuv::to_numpy(zuv::bs_cutoff_energy_scan(points.data(), tangents.data(), ds_arr.data(), n,
                                                            a_values.data(), m, zuv::python_interrupt_poll()));
        },
        py::arg("points"), py::arg("tangents"), py::arg("ds_arr"), py::arg("a_values"),
        "Biot–Savart cutoff energies for a whole ascending list of cutoffs, accumulated in one native pass "
        "(same kernel as trefoil_closure/zuv_core).");
    m.def(
        "calculate_bs_cutoff_energy",
        [](const zuv::DoubleArray& points, const zuv::DoubleArray& tangents, const zuv::DoubleArray& ds_arr,
           double a_cutoff) {
            const std::size_t n = cutoff_energy_count(points, tangents, ds_arr, nullptr, "calculate_bs_cutoff_energy");
            // The NaN test comes after the array checks, so a bad shape is reported first.
            // pybind11 turns std::invalid_argument into a Python ValueError, while the shape
            // errors surface as RuntimeError.
            if (std::isnan(a_cutoff)) {
                throw std::invalid_argument("a_cutoff must not be NaN.");
            }
            // A single cutoff runs through the scan with a count of one, pointing at the local
            // a_cutoff, and takes element [0]. Both Python entry points therefore share one kernel
            // and give the same value for the same cutoff.
            return zuv::bs_cutoff_energy_scan(points.data(), tangents.data(), ds_arr.data(), n, &a_cutoff, 1,
                                              zuv::python_interrupt_poll())[0];
        },
        py::arg("points"), py::arg("tangents"), py::arg("ds_arr"), py::arg("a_cutoff"),
        "Single-cutoff Biot–Savart energy for closure scans.");
}

}  // namespace

// All four groups register into the same module, so every Python name across the helpers must be
// unique. A later def with a clashing name would collide with an earlier one.
void bind_biot_savart(py::module_& m) {
    register_biot_savart_class(m);
    register_velocity_functions(m);
    register_closure_kernels(m);
    register_cutoff_energy(m);
}
