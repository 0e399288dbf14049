// Shared by the registration units of the spectral toolkit: the method groups
// that bind_trefoil_operator registers in its fixed order, and the argument
// forms they share (a grid as u_min, u_max, n; boundary options as mode and
// flag; bounds on the sizes a caller may ask for).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include <pybind11/pybind11.h>

#include "core/spectral/spectral_operators.hpp"
#include "core/spectral/trefoil_operator.hpp"

namespace zuv::trefoil_py {

using TrefoilOperatorClass = pybind11::class_<TrefoilOperator>;

void register_operator_methods(TrefoilOperatorClass& cls);
void register_kernel_methods(TrefoilOperatorClass& cls);
void register_solver_methods(TrefoilOperatorClass& cls);

// Largest grid for an n × n matrix (512 MiB) and for a vector of n values
// (1 GiB); n·n can then never wrap.
inline constexpr std::uint64_t kMaxMatrixOrder = 8192;
inline constexpr std::uint64_t kMaxVectorLength = std::uint64_t{1} << 27;

// std::invalid_argument (ValueError) "method: n must be at most limit".
inline void require_n_at_most(const char* method, std::uint64_t n, std::uint64_t limit) {
    if (n > limit) {
        throw std::invalid_argument(std::string(method) + ": n must be at most " + std::to_string(limit));
    }
}

inline Grid1D grid_of(double u_min, double u_max, std::uint64_t n) {
    Grid1D grid;
    grid.u_min = u_min;
    grid.u_max = u_max;
    grid.n = n;
    return grid;
}

inline BoundaryOptions boundary_of(std::int32_t boundary_mode, bool force_center_dirichlet) {
    BoundaryOptions boundary;
    boundary.mode = boundary_mode;
    boundary.force_center_dirichlet = force_center_dirichlet;
    return boundary;
}

}  // namespace zuv::trefoil_py
