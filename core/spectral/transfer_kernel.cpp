#include "core/spectral/transfer_kernel.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace zuv::spectral {

namespace {

// Diffusion scales below this (or NaN) are raised to it.
constexpr double kMinDiffusionScale = 1e-15;

}  // namespace

std::vector<double> assemble_transfer_kernel(const Grid1D& grid, const double* potential, double diffusion_scale,
                                             double potential_scale, bool normalize_rows) {
    const std::vector<double> u = build_uniform_grid(grid);
    const std::size_t n = u.size();
    const double d = diffusion_scale > kMinDiffusionScale ? diffusion_scale : kMinDiffusionScale;
    const double d2 = d * d;
    const double weight_factor = -potential_scale;
    std::vector<double> kernel(n * n);
    for (std::size_t i = 0; i < n; ++i) {
        double* row = kernel.data() + i * n;
        for (std::size_t j = 0; j < n; ++j) {
            const double gap = u[i] - u[j];
            row[j] = std::exp(potential[j] * weight_factor + (gap * gap * -0.5) / d2);
        }
        if (normalize_rows) {
            double sum = row[0];
            for (std::size_t j = 1; j < n; ++j) {
                sum += row[j];
            }
            // A row that underflowed to zero (or holds NaN) stays as it is.
            if (sum > 0.0) {
                for (std::size_t j = 0; j < n; ++j) {
                    row[j] /= sum;
                }
            }
        }
    }
    return kernel;
}

std::vector<double> generator_from_transfer_kernel(const double* kernel, std::uint64_t n, double dt,
                                                   bool subtract_identity_first) {
    if (dt == 0.0) {
        throw std::runtime_error("spectral::generator_from_transfer_kernel: dt must be nonzero");
    }
    const std::size_t order = static_cast<std::size_t>(n);
    std::vector<double> generator(order * order);
    for (std::size_t i = 0; i < order; ++i) {
        for (std::size_t j = 0; j < order; ++j) {
            const double entry = kernel[i * order + j];
            generator[i * order + j] = (subtract_identity_first && i == j ? entry - 1.0 : entry) / dt;
        }
    }
    return generator;
}

std::vector<double> matrix_vector_multiply(const double* matrix, std::uint64_t n, const double* x) {
    const std::size_t order = static_cast<std::size_t>(n);
    std::vector<double> y(order);
    for (std::size_t i = 0; i < order; ++i) {
        const double* row = matrix + i * order;
        double sum = 0.0;
        for (std::size_t j = 0; j < order; ++j) {
            sum += row[j] * x[j];
        }
        y[i] = sum;
    }
    return y;
}

double rayleigh_quotient(const double* matrix, std::uint64_t n, const double* x) {
    const std::vector<double> y = matrix_vector_multiply(matrix, n, x);
    double numerator = 0.0;
    double denominator = 0.0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        numerator += x[i] * y[i];
        denominator += x[i] * x[i];
    }
    return denominator != 0.0 ? numerator / denominator : std::numeric_limits<double>::quiet_NaN();
}

void normalize_vector(double* x, std::uint64_t n) {
    const std::size_t order = static_cast<std::size_t>(n);
    double sum = 0.0;
    for (std::size_t i = 0; i < order; ++i) {
        sum += x[i] * x[i];
    }
    if (sum == 0.0) {
        return;
    }
    const double norm = std::sqrt(sum);
    for (std::size_t i = 0; i < order; ++i) {
        x[i] /= norm;
    }
}

double residual_norm(const double* matrix, std::uint64_t n, const double* x, double lambda) {
    const std::vector<double> y = matrix_vector_multiply(matrix, n, x);
    const double minus_lambda = -lambda;
    double sum = 0.0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        const double r = x[i] * minus_lambda + y[i];
        sum += r * r;
    }
    return std::sqrt(sum);
}

}  // namespace zuv::spectral
