// Python face of the field kernels. The grid functions take NumPy arrays of
// any numeric type and any common shape; outputs have X's shape, elements in C
// order. Inputs not yet C-contiguous float64 are converted with the
// arguments; every shape check runs before the outputs are allocated.
#include <algorithm>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <pybind11/numpy.h>

#include "core/common/py_boundary.hpp"
#include "core/dynamics/field_kernels.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

namespace {

// The shape checks below come first, so this text is never raised here.
constexpr const char* kPointsMessage = "Expected shape [N,3]";

void require_same_shape(const py::array& X, const py::array& Y, const py::array& Z) {
    if (X.ndim() != Y.ndim() || X.ndim() != Z.ndim()) {
        throw std::invalid_argument("X, Y, Z must share the same number of dimensions");
    }
    for (py::ssize_t axis = 0; axis < X.ndim(); ++axis) {
        if (X.shape(axis) != Y.shape(axis) || X.shape(axis) != Z.shape(axis)) {
            throw std::invalid_argument("X, Y, Z must have identical shapes");
        }
    }
}

void require_Nx3(const py::array& array, const std::string& name) {
    if (array.ndim() == 2 && array.shape(1) == 3) {
        if (array.shape(0) < 1) {
            throw std::invalid_argument(name + " must have at least 1 row");
        }
        return;
    }
    throw std::invalid_argument(name + " must have shape [N,3]");
}

// A grid or point argument: any NumPy array, taken as float64 when the call's
// arguments are converted (in place when it is a C-contiguous float64 array
// already), so Python code run by a later argument (`current`'s __float__)
// cannot retype or replace it unseen. Refusal is reported after the shape
// checks, which read the array as it was taken.
struct GridInput {
    py::array given;
    zuv::ArrayArgument taken;
    // What the number rule refused in it, and where.
    zuv::Refusal refused;

    // The array as taken (checked), or as given when the number rule
    // refused it: the shape checks read this.
    const py::array& shaped() const { return taken ? taken.checked() : given; }

    // The values as float64; anything but real numbers is a TypeError naming
    // the argument, `name`, and what was found where.
    zuv::DoubleArray values(const char* name) const {
        if (!taken) {
            throw zuv::ArgumentRefused(name, "an array of real numbers", refused);
        }
        return py::reinterpret_borrow<zuv::DoubleArray>(taken.checked());
    }
};

std::span<const double> flat(const zuv::DoubleArray& array) {
    return {array.data(), static_cast<std::size_t>(array.size())};
}

std::span<double> flat_mutable(zuv::DoubleArray& array) {
    return {array.mutable_data(), static_cast<std::size_t>(array.size())};
}

// The coordinates in C order and three zeroed outputs of their shape.
struct GridArrays {
    const GridInput &X, &Y, &Z;
    zuv::DoubleArray Bx{}, By{}, Bz{};

    void allocate_outputs() {
        const py::array& grid = X.shaped();
        const std::vector<py::ssize_t> shape(grid.shape(), grid.shape() + grid.ndim());
        for (zuv::DoubleArray* out : {&Bx, &By, &Bz}) {
            *out = zuv::DoubleArray(shape);
            std::fill_n(out->mutable_data(), out->size(), 0.0);
        }
    }

    py::tuple outputs() const { return py::make_tuple(Bx, By, Bz); }
};

zuv::DoubleArray zeros(py::ssize_t length) {
    zuv::DoubleArray out(length);
    std::fill_n(out.mutable_data(), length, 0.0);
    return out;
}

}  // namespace

namespace pybind11::detail {

// Any NumPy array, as pybind11's own array parameter takes it ("numpy.ndarray"
// in the signature), taken when the arguments are converted.
template <>
struct type_caster<GridInput> {
    PYBIND11_TYPE_CASTER(GridInput, const_name("numpy.ndarray"));

    bool load(handle source, bool convert) {
        if (!isinstance<array>(source)) {
            if (convert) {
                zuv::note_refusal(source, "a NumPy array", zuv::Refusal{zuv::describe_found(source), {}});
            }
            return false;
        }
        value.given = reinterpret_borrow<array>(source);
        value.taken = zuv::ArrayArgument::take(source, dtype::of<double>(), &value.refused);
        return true;
    }
};

}  // namespace pybind11::detail

py::tuple dipole_ring_field_grid_np(const GridInput& X, const GridInput& Y, const GridInput& Z,
                                    const GridInput& positions, const GridInput& moments) {
    require_same_shape(X.shaped(), Y.shaped(), Z.shaped());
    require_Nx3(positions.shaped(), "positions");
    require_Nx3(moments.shaped(), "moments");
    if (positions.shaped().shape(0) != moments.shaped().shape(0)) {
        throw std::invalid_argument("positions and moments must have the same number of rows");
    }
    GridArrays grid{X, Y, Z};
    const zuv::Polyline position_rows = zuv::to_vec3_list(positions.values("positions"), kPointsMessage);
    const zuv::Polyline moment_rows = zuv::to_vec3_list(moments.values("moments"), kPointsMessage);
    grid.allocate_outputs();
    // Checked after the last allocation, which may run finalisers.
    const zuv::DoubleArray x = X.values("X"), y = Y.values("Y"), z = Z.values("Z");
    zuv::FieldKernels::dipole_ring_field_grid(flat(x), flat(y), flat(z), position_rows, moment_rows,
                                              flat_mutable(grid.Bx), flat_mutable(grid.By), flat_mutable(grid.Bz),
                                              zuv::python_interrupt_poll());
    return grid.outputs();
}

void bind_field_kernels(py::module_& m) {
    m.def("dipole_field_at_point", &zuv::FieldKernels::dipole_field_at_point, py::arg("r"), py::arg("m"),
          "Analytical point dipole field (mu0=1).");
    m.def(
        "biot_savart_wire_grid",
        [](const GridInput& X, const GridInput& Y, const GridInput& Z, const GridInput& wire_points,
           double current) {
            require_same_shape(X.shaped(), Y.shaped(), Z.shaped());
            require_Nx3(wire_points.shaped(), "wire_points");
            GridArrays grid{X, Y, Z};
            const zuv::Polyline wire = zuv::to_vec3_list(wire_points.values("wire_points"), kPointsMessage);
            grid.allocate_outputs();
            // Checked after the last allocation, which may run finalisers.
            const zuv::DoubleArray x = X.values("X"), y = Y.values("Y"), z = Z.values("Z");
            zuv::FieldKernels::biot_savart_wire_grid(flat(x), flat(y), flat(z), wire, current, flat_mutable(grid.Bx),
                                                     flat_mutable(grid.By), flat_mutable(grid.Bz),
                                                     zuv::python_interrupt_poll());
            return grid.outputs();
        },
        py::arg("X"), py::arg("Y"), py::arg("Z"), py::arg("wire_points"), py::arg("current") = 1.0,
        "Biot–Savart of polyline on a 3D grid (midpoint per segment).");
    m.def("dipole_ring_field_grid", &dipole_ring_field_grid_np, py::arg("X"), py::arg("Y"), py::arg("Z"),
          py::arg("positions"), py::arg("moments"), "Superposition of point dipoles on a 3D grid.");
    m.def(
        "biot_savart_vector_potential_grid",
        [](const zuv::DoubleArray& polyline, const zuv::DoubleArray& grid, double current) {
            if (polyline.ndim() != 2 || polyline.shape(1) != 3) {
                throw std::invalid_argument("polyline must have shape [N,3]");
            }
            if (grid.ndim() != 2 || grid.shape(1) != 3) {
                throw std::invalid_argument("grid must have shape [M,3]");
            }
            const zuv::Polyline wire = zuv::to_vec3_list(polyline, kPointsMessage);
            const zuv::Polyline points = zuv::to_vec3_list(grid, kPointsMessage);
            const auto rows = static_cast<py::ssize_t>(points.size());
            zuv::DoubleArray Ax = zeros(rows), Ay = zeros(rows), Az = zeros(rows);
            zuv::FieldKernels::biot_savart_vector_potential(points, wire, current, flat_mutable(Ax),
                                                            flat_mutable(Ay), flat_mutable(Az),
                                                            zuv::python_interrupt_poll());
            return py::make_tuple(Ax, Ay, Az);
        },
        py::arg("polyline"), py::arg("grid"), py::arg("current") = 1.0,
        "Computes Magnetic Vector Potential A on a grid.");
}
