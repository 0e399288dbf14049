#include "core/spectral/spectral_operators.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace zuv {

double Grid1D::spacing() const {
    return n >= 2 ? (u_max - u_min) / static_cast<double>(n - 1) : 0.0;
}

namespace spectral {

namespace {

// Gaussian widths below this (or NaN) are raised to it.
constexpr double kMinWellSigma = 1e-15;

std::size_t order_of(const Grid1D& grid) { return static_cast<std::size_t>(grid.n); }

}  // namespace

std::vector<double> build_uniform_grid(const Grid1D& grid) {
    if (grid.n < 2) {
        throw std::runtime_error("spectral::build_uniform_grid: grid.n must be >= 2");
    }
    const double h = grid.spacing();
    std::vector<double> u(order_of(grid));
    for (std::size_t i = 0; i < u.size(); ++i) {
        u[i] = static_cast<double>(i) * h + grid.u_min;
    }
    return u;
}

std::vector<double> build_identity(std::uint64_t n) {
    const std::size_t order = static_cast<std::size_t>(n);
    std::vector<double> identity(order * order, 0.0);
    for (std::size_t i = 0; i < order; ++i) {
        identity[i * order + i] = 1.0;
    }
    return identity;
}

std::vector<double> build_second_difference(const Grid1D& grid, const BoundaryOptions& boundary) {
    if (grid.n < 3) {
        throw std::runtime_error("spectral::build_second_difference: grid.n must be >= 3");
    }
    const std::size_t n = order_of(grid);
    const double h = grid.spacing();
    const double e = 1.0 / (h * h);
    const double f = -2.0 * e;
    std::vector<double> d(n * n, 0.0);
    auto at = [&](std::size_t i, std::size_t j) -> double& { return d[i * n + j]; };
    for (std::size_t i = 1; i + 1 < n; ++i) {
        at(i, i - 1) = e;
        at(i, i) = f;
        at(i, i + 1) = e;
    }
    // The mode is read as unsigned, so a negative mode is an unsupported one.
    switch (static_cast<std::uint32_t>(boundary.mode)) {
    case 0:
    case 1:
        at(0, 0) = 1.0;
        at(n - 1, n - 1) = 1.0;
        break;
    case 2:
        at(0, 0) = f;
        at(0, 1) = 2.0 * e;
        at(n - 1, n - 2) = 2.0 * e;
        at(n - 1, n - 1) = f;
        break;
    default:
        throw std::runtime_error("spectral::build_second_difference: unsupported boundary mode");
    }
    if (boundary.mode == 1 && boundary.force_center_dirichlet) {
        const std::vector<double> u = build_uniform_grid(grid);
        std::size_t centre = 0;
        for (std::size_t i = 1; i < n; ++i) {
            if (std::fabs(u[i]) < std::fabs(u[centre])) {
                centre = i;
            }
        }
        if (std::fabs(u[centre]) < h / 2.0) {
            std::fill_n(d.begin() + static_cast<std::ptrdiff_t>(centre * n), n, 0.0);
            at(centre, centre) = 1.0;
        }
    }
    return d;
}

std::vector<double> build_laplacian_schrodinger_kinetic(const Grid1D& grid, const BoundaryOptions& boundary,
                                                        double kinetic_prefactor) {
    std::vector<double> kinetic = build_second_difference(grid, boundary);
    const double factor = -kinetic_prefactor;
    for (double& entry : kinetic) {
        entry *= factor;
    }
    return kinetic;
}

std::vector<double> build_potential_from_options(const Grid1D& grid, const PotentialOptions& options,
                                                 const InterruptPoll& poll) {
    const std::vector<double> u = build_uniform_grid(grid);
    std::vector<double> v(u.size());
    InterruptGate gate(poll);
    for (std::size_t i = 0; i < u.size(); ++i) {
        const double x = u[i];
        double value = (x * options.harmonic_coeff * x + options.constant_shift) + x * options.quartic_coeff * x * x * x;
        for (const PotentialGaussianWell& well : options.gaussians) {
            const double s = well.sigma > kMinWellSigma ? well.sigma : kMinWellSigma;
            const double offset = x - well.center;
            value += well.amplitude * std::exp((offset * offset * -0.5) / (s * s));
        }
        v[i] = value;
        gate.spend(options.gaussians.size() + 1);
    }
    return v;
}

std::vector<double> build_potential_from_nodes(const Grid1D& grid, const double* nodes, std::size_t node_count,
                                               double well_amplitude, double well_sigma, double harmonic_coeff,
                                               double quartic_coeff, double constant_shift, const InterruptPoll& poll) {
    PotentialOptions options;
    options.harmonic_coeff = harmonic_coeff;
    options.quartic_coeff = quartic_coeff;
    options.constant_shift = constant_shift;
    options.gaussians.reserve(node_count);
    for (std::size_t i = 0; i < node_count; ++i) {
        options.gaussians.push_back({nodes[i], well_amplitude, well_sigma});
    }
    return build_potential_from_options(grid, options, poll);
}

std::vector<double> build_potential_from_trace_density(const double* trace_density, std::size_t count, double scale,
                                                       double constant_shift) {
    std::vector<double> v(count);
    for (std::size_t i = 0; i < count; ++i) {
        v[i] = trace_density[i] * scale + constant_shift;
    }
    return v;
}

std::vector<double> smooth_potential_box(const double* values, std::size_t count, std::int64_t halfwidth,
                                         const InterruptPoll& poll) {
    if (halfwidth <= 0) {
        return std::vector<double>(values, values + count);
    }
    // Bounds in 64 bits: i + w cannot overflow for any count and half-width.
    const auto last = static_cast<std::int64_t>(count) - 1;
    std::vector<double> smoothed(count);
    InterruptGate gate(poll);
    for (std::int64_t i = 0; i <= last; ++i) {
        const std::int64_t lo = std::max<std::int64_t>(0, i - halfwidth);
        const std::int64_t hi = halfwidth > last - i ? last : i + halfwidth;
        double sum = 0.0;
        for (std::int64_t k = lo; k <= hi; ++k) {
            sum += values[k];
        }
        smoothed[static_cast<std::size_t>(i)] = sum / static_cast<double>(hi - lo + 1);
        gate.spend(static_cast<std::uint64_t>(hi - lo + 1));
    }
    return smoothed;
}

std::int64_t smoothing_halfwidth(double smooth_strength, std::size_t count) {
    if (!(smooth_strength > 0.0)) {
        return 0;
    }
    const double rounded = std::max(1.0, std::round(smooth_strength));
    return rounded >= static_cast<double>(count) ? static_cast<std::int64_t>(count)
                                                 : static_cast<std::int64_t>(rounded);
}

std::vector<double> build_potential_from_phi_abs(const double* phi_abs, std::size_t count, double scale,
                                                 double smooth_strength, double constant_shift,
                                                 const InterruptPoll& poll) {
    std::vector<double> v = build_potential_from_trace_density(phi_abs, count, scale, constant_shift);
    const std::int64_t halfwidth = smoothing_halfwidth(smooth_strength, count);
    return halfwidth > 0 ? smooth_potential_box(v.data(), count, halfwidth, poll) : v;
}

std::vector<double> assemble_schrodinger_matrix(const Grid1D& grid, const BoundaryOptions& boundary,
                                                const double* potential, double kinetic_prefactor) {
    std::vector<double> h = build_laplacian_schrodinger_kinetic(grid, boundary, kinetic_prefactor);
    const std::size_t n = order_of(grid);
    for (std::size_t i = 0; i < n; ++i) {
        h[i * n + i] += potential[i];
    }
    return h;
}

std::vector<double> apply_diagonal_shift(const double* matrix, std::uint64_t n, double shift) {
    const std::size_t order = static_cast<std::size_t>(n);
    std::vector<double> shifted(matrix, matrix + order * order);
    for (std::size_t i = 0; i < order; ++i) {
        shifted[i * order + i] += shift;
    }
    return shifted;
}

}  // namespace spectral

}  // namespace zuv
