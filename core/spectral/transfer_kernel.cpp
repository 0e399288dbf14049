#include "core/spectral/transfer_kernel.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/common/scaled_double.hpp"

namespace zuv::spectral {

namespace {

// Diffusion scales below this (or NaN) are raised to it.
constexpr double kMinDiffusionScale = 1e-15;

// The eigenpair utilities multiply matrix entries by vector entries and
// square sums of the products, so a vector of size 1e200 overflowed its own
// x·x (Rayleigh quotient NaN, normalised vector 0) and one of size 1e-200
// underflowed it (NaN, vector left as it was). Each row of A·x is summed
// plainly first. A product that overflows makes the sum infinite (or NaN);
// products that underflow move it by at most 2^-1075 each, under 2^-1062 for
// any row the Python interface accepts, which is below 2^-100 of a sum of at
// least 2^-960. Only a row whose sum is not finite or below that size is
// summed again with the exponents kept apart: the plain bits wherever nothing
// leaves the range, full precision where it would. The O(n) sums that follow
// are formed that way throughout.
constexpr double kSmallestPlainRowSum = 0x1p-960;

// Row i of A·x summed again with the exponents kept apart (finite entries;
// NaN or inf among them keeps the plain sum).
ScaledDouble scaled_row_sum(const double* row, const double* x, std::size_t order, double plain_sum) {
    for (std::size_t j = 0; j < order; ++j) {
        if (!std::isfinite(row[j]) || !std::isfinite(x[j])) {
            return plain_sum;
        }
    }
    ScaledDouble sum = 0.0;
    for (std::size_t j = 0; j < order; ++j) {
        sum = sum + ScaledDouble(row[j]) * x[j];
    }
    return sum;
}

// A·x, each row summed from j = 0 upward: plainly, then again where needed.
std::vector<ScaledDouble> matrix_times_vector(const double* matrix, std::size_t order, const double* x) {
    std::vector<double> plain(order);
    for (std::size_t i = 0; i < order; ++i) {
        const double* row = matrix + i * order;
        double sum = 0.0;
        for (std::size_t j = 0; j < order; ++j) {
            sum += row[j] * x[j];
        }
        plain[i] = sum;
    }
    std::vector<ScaledDouble> y;
    y.reserve(order);
    for (std::size_t i = 0; i < order; ++i) {
        const bool ordinary = std::isfinite(plain[i]) && std::fabs(plain[i]) >= kSmallestPlainRowSum;
        y.push_back(ordinary ? ScaledDouble(plain[i]) : scaled_row_sum(matrix + i * order, x, order, plain[i]));
    }
    return y;
}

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
    std::vector<double> y;
    y.reserve(order);
    for (const ScaledDouble& value : matrix_times_vector(matrix, order, x)) {
        y.push_back(value.value());
    }
    return y;
}

double rayleigh_quotient(const double* matrix, std::uint64_t n, const double* x) {
    const std::size_t order = static_cast<std::size_t>(n);
    const std::vector<ScaledDouble> y = matrix_times_vector(matrix, order, x);
    ScaledDouble numerator = 0.0;
    ScaledDouble denominator = 0.0;
    for (std::size_t i = 0; i < order; ++i) {
        numerator = numerator + ScaledDouble(x[i]) * y[i];
        denominator = denominator + ScaledDouble(x[i]) * x[i];
    }
    // Zero only for the zero vector: the squares cannot underflow.
    return denominator.mantissa() != 0.0 ? (numerator / denominator).value()
                                         : std::numeric_limits<double>::quiet_NaN();
}

void normalize_vector(double* x, std::uint64_t n) {
    const std::size_t order = static_cast<std::size_t>(n);
    ScaledDouble sum = 0.0;
    for (std::size_t i = 0; i < order; ++i) {
        sum = sum + ScaledDouble(x[i]) * x[i];
    }
    if (sum.mantissa() == 0.0) {
        return;
    }
    const ScaledDouble norm = sqrt(sum);
    for (std::size_t i = 0; i < order; ++i) {
        x[i] = (ScaledDouble(x[i]) / norm).value();
    }
}

double residual_norm(const double* matrix, std::uint64_t n, const double* x, double lambda) {
    const std::size_t order = static_cast<std::size_t>(n);
    const std::vector<ScaledDouble> y = matrix_times_vector(matrix, order, x);
    const double minus_lambda = -lambda;
    ScaledDouble sum = 0.0;
    for (std::size_t i = 0; i < order; ++i) {
        const ScaledDouble r = ScaledDouble(x[i]) * minus_lambda + y[i];
        sum = sum + r * r;
    }
    return sqrt(sum).value();
}

}  // namespace zuv::spectral
