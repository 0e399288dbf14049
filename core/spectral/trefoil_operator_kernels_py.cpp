// TrefoilOperator: the transfer kernel, its generator and the eigenpair
// vector utilities, in their registration order.
#include <string>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "core/common/py_boundary.hpp"
#include "core/spectral/transfer_kernel.hpp"
#include "core/spectral/trefoil_operator_py.hpp"

namespace py = pybind11;

namespace zuv::trefoil_py {

namespace {

// A square matrix, then a vector x of its order: the square check first, then
// x's dimensionality, then its length.
std::size_t matrix_and_vector(const std::string& method, const DoubleArray& matrix, const DoubleArray& x) {
    // The checks run in a fixed order, and that order decides which message a bad pair gets. For
    // example, a (3,4) matrix with a 2-D x reports the square-matrix message, not the one about x.
    const std::size_t n = require_square(matrix, method + ": matrix must be square (n,n)");
    require_1d(x, method + "(x)");
    // After require_1d, size() is the length of x. The core routines read n entries of x, so a
    // shorter x must be refused here.
    if (static_cast<std::size_t>(x.size()) != n) {
        throw std::runtime_error(method + ": x length must equal matrix dimension");
    }
    return n;
}

DoubleArray transfer_kernel(double u_min, double u_max, std::uint64_t n, const DoubleArray& potential,
                            double diffusion_scale, double potential_scale, bool normalize_rows) {
    // The cap is on the matrix order because the kernel allocates n·n doubles. The potential must
    // hold exactly n values, one per grid point.
    require_n_at_most("assemble_transfer_kernel", n, kMaxMatrixOrder);
    require_1d(potential, "assemble_transfer_kernel(potential)");
    if (static_cast<std::uint64_t>(potential.size()) != n) {
        throw std::runtime_error("assemble_transfer_kernel: potential length must equal n");
    }
    // The core returns a flat row-major vector, and matrix_to_numpy is given n so that it can
    // shape the result as (n,n).
    return matrix_to_numpy(spectral::assemble_transfer_kernel(grid_of(u_min, u_max, n), potential.data(),
                                                              diffusion_scale, potential_scale, normalize_rows),
                           n);
}

}  // namespace

void register_kernel_methods(TrefoilOperatorClass& cls) {
    cls.def_static("assemble_transfer_kernel", &transfer_kernel, py::arg("u_min"), py::arg("u_max"), py::arg("n"),
                   py::arg("potential"), py::arg("diffusion_scale"), py::arg("potential_scale"),
                   py::arg("normalize_rows") = true);
    cls.def_static(
        "generator_from_transfer_kernel",
        [](const DoubleArray& kernel, double dt, bool subtract_identity_first) {
            // The order comes from the array itself, so no separate cap is applied here. A dt of
            // zero is refused by the core routine, not by this binding.
            const std::size_t n =
                require_square(kernel, "generator_from_transfer_kernel: kernel must be square (n,n)");
            return matrix_to_numpy(
                spectral::generator_from_transfer_kernel(kernel.data(), n, dt, subtract_identity_first), n);
        },
        py::arg("kernel"), py::arg("dt"), py::arg("subtract_identity_first") = true);
    cls.def_static(
        "matrix_vector_multiply",
        [](const DoubleArray& matrix, const DoubleArray& x) {
            const std::size_t n = matrix_and_vector("matrix_vector_multiply", matrix, x);
            return to_numpy(spectral::matrix_vector_multiply(matrix.data(), n, x.data()));
        },
        py::arg("matrix"), py::arg("x"));
    cls.def_static(
        "rayleigh_quotient",
        [](const DoubleArray& matrix, const DoubleArray& x) {
            const std::size_t n = matrix_and_vector("rayleigh_quotient", matrix, x);
            // A zero x gives NaN, not an exception.
            return spectral::rayleigh_quotient(matrix.data(), n, x.data());
        },
        py::arg("matrix"), py::arg("x"));
    cls.def_static(
        "normalize_vector",
        [](const DoubleArray& x) {
            require_1d(x, "normalize_vector(x)");
            // The routine normalises in place, so it works on a copy and the caller's array is
            // left unchanged. A zero vector comes back as zeros.
            std::vector<double> copy(x.data(), x.data() + x.size());
            spectral::normalize_vector(copy.data(), copy.size());
            return to_numpy(copy);
        },
        py::arg("x"));
    cls.def_static(
        "residual_norm",
        [](const DoubleArray& matrix, const DoubleArray& x, double lambda) {
            const std::size_t n = matrix_and_vector("residual_norm", matrix, x);
            // lambda is a plain double and is not checked here. A non-finite lambda simply flows
            // into the norm.
            return spectral::residual_norm(matrix.data(), n, x.data(), lambda);
        },
        py::arg("matrix"), py::arg("x"), py::arg("lambda"));
}

}  // namespace zuv::trefoil_py
