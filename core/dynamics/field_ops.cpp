/*
 * Computes the curl of a 3-vector field on a periodic Nx×Ny×Nz grid by central differences,
 * writing it into a caller-supplied array of the same layout. Values are stored point by point
 * with the three components interleaved, and k varies fastest. holds_grid checks the size before
 * any value is read. The interrupt poll is charged once per row of points.
 */
#include "core/dynamics/field_ops.hpp"

#include <cstdint>
#include <stdexcept>

#include "core/common/difference_quotient.hpp"

namespace zuv {

namespace {

// Nx·Ny·Nz·3 == size, without overflowing the product.
bool holds_grid(const std::array<std::size_t, 3>& dims, std::size_t size) {
    if (dims[0] == 0 || dims[1] == 0 || dims[2] == 0) {
        return size == 0;
    }
    std::size_t expected = 3;
    for (const std::size_t extent : dims) {
        // Comparing against size / extent catches overflow before the multiply; dims {2,3,4} with
        // size 72 gives 3, 6, 18, 72, which matches.
        if (expected > size / extent) {
            return false;
        }
        expected *= extent;
    }
    return expected == size;
}

}  // namespace

void periodic_central_curl(std::span<const double> field, const std::array<std::size_t, 3>& dims, double spacing,
                           std::span<double> curl, const InterruptPoll& poll) {
    if (!holds_grid(dims, field.size()) || curl.size() != field.size()) {
        throw std::invalid_argument("field and curl must hold Nx*Ny*Nz*3 values.");
    }
    if (field.empty()) {
        return;
    }
    const auto [nx, ny, nz] = dims;
    // Neighbours one cell away on each side lie two spacings apart.
    const double d = 2.0 * spacing;
    // Component c of point (i, j, k).
    auto at = [&](std::size_t i, std::size_t j, std::size_t k, std::size_t c) {
        return field[((i * ny + j) * nz + k) * 3 + c];
    };
    InterruptGate gate(poll);
    for (std::size_t i = 0; i < nx; ++i) {
        // Indices wrap, so for i = 0 the lower neighbour is nx − 1.
        const std::size_t ip = (i + 1) % nx, im = (i + nx - 1) % nx;
        for (std::size_t j = 0; j < ny; ++j) {
            const std::size_t jp = (j + 1) % ny, jm = (j + ny - 1) % ny;
            for (std::size_t k = 0; k < nz; ++k) {
                const std::size_t kp = (k + 1) % nz, km = (k + nz - 1) % nz;
                double* out = &curl[((i * ny + j) * nz + k) * 3];
                // central_difference: the plain (upper − lower) / d, formed
                // from halves where the difference or d overflowed.
                const auto along = [&](double lower, double upper) {
                    return central_difference(lower, upper, spacing, d);
                };
                // Components are ∂Fz/∂y − ∂Fy/∂z, ∂Fx/∂z − ∂Fz/∂x and ∂Fy/∂x − ∂Fx/∂y.
                out[0] = along(at(i, jm, k, 2), at(i, jp, k, 2)) - along(at(i, j, km, 1), at(i, j, kp, 1));
                out[1] = along(at(i, j, km, 0), at(i, j, kp, 0)) - along(at(im, j, k, 2), at(ip, j, k, 2));
                out[2] = along(at(im, j, k, 1), at(ip, j, k, 1)) - along(at(i, jm, k, 0), at(i, jp, k, 0));
            }
            // nz points were computed for this j.
            gate.spend(nz);
        }
    }
}

}  // namespace zuv
