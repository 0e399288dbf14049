#include "core/spectral/spectral_operators.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/common/scaled_double.hpp"

namespace zuv {

double Grid1D::spacing() const {
    return n >= 2 ? (u_max - u_min) / static_cast<double>(n - 1) : 0.0;
}

namespace spectral {

namespace {

// Gaussian widths below this (or NaN) are raised to it.
constexpr double kMinWellSigma = 1e-15;

std::size_t order_of(const Grid1D& grid) { return static_cast<std::size_t>(grid.n); }

// −offset²/(2σ²) as (offset·offset·−0.5)/(σ·σ), each square carried as a
// mantissa and an exponent where one leaves the normal range: a grid and
// wells scaled by 2^600 overflowed both and gave NaN for an ordinary exponent.
double gaussian_exponent(double offset, double sigma) {
    const double offset_squared = offset * offset;
    const double sigma_squared = sigma * sigma;
    if (std::isnormal(offset_squared) && std::isnormal(sigma_squared)) {
        return (offset_squared * -0.5) / sigma_squared;
    }
    return ((ScaledDouble(offset) * offset * -0.5) / (ScaledDouble(sigma) * sigma)).value();
}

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

namespace {

// The entries of a second-difference matrix: the off-diagonal e = 1/h² of an
// interior row, its diagonal −2e, the doubled 2e that a mirrored ghost point
// gives a Neumann end, the 1 of a Dirichlet row, and the zero elsewhere; a
// multiple of D₂ gives each of them times its factor.
struct DifferenceEntries {
    double neighbour;
    double centre;
    double mirrored;
    double dirichlet;
    double zero;
};

std::vector<double> second_difference_of(const Grid1D& grid, const BoundaryOptions& boundary, double h,
                                         const DifferenceEntries& w) {
    const std::size_t n = order_of(grid);
    std::vector<double> d(n * n, w.zero);
    auto at = [&](std::size_t i, std::size_t j) -> double& { return d[i * n + j]; };
    for (std::size_t i = 1; i + 1 < n; ++i) {
        at(i, i - 1) = w.neighbour;
        at(i, i) = w.centre;
        at(i, i + 1) = w.neighbour;
    }
    // The mode is read as unsigned, so a negative mode is an unsupported one.
    switch (static_cast<std::uint32_t>(boundary.mode)) {
    case 0:
    case 1:
        at(0, 0) = w.dirichlet;
        at(n - 1, n - 1) = w.dirichlet;
        break;
    case 2:
        at(0, 0) = w.centre;
        at(0, 1) = w.mirrored;
        at(n - 1, n - 2) = w.mirrored;
        at(n - 1, n - 1) = w.centre;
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
            std::fill_n(d.begin() + static_cast<std::ptrdiff_t>(centre * n), n, w.zero);
            at(centre, centre) = w.dirichlet;
        }
    }
    return d;
}

void require_second_difference_order(const Grid1D& grid) {
    if (grid.n < 3) {
        throw std::runtime_error("spectral::build_second_difference: grid.n must be >= 3");
    }
}

}  // namespace

std::vector<double> build_second_difference(const Grid1D& grid, const BoundaryOptions& boundary) {
    require_second_difference_order(grid);
    const double h = grid.spacing();
    const double e = 1.0 / (h * h);
    const double f = -2.0 * e;
    return second_difference_of(grid, boundary, h, {e, f, 2.0 * e, 1.0, 0.0});
}

std::vector<double> build_laplacian_schrodinger_kinetic(const Grid1D& grid, const BoundaryOptions& boundary,
                                                        double kinetic_prefactor) {
    require_second_difference_order(grid);
    const double h = grid.spacing();
    const double factor = -kinetic_prefactor;
    // Each entry of D₂ times −k, with 1/h² carried as a mantissa and an exponent: a
    // grid and a prefactor scaled by 2^600 squared the spacing to inf and gave
    // entries 0 for 2.4e-179 (inf for 4.1e182 at 2^-600). Wherever h², 1/h² and
    // 2/h² are normal doubles the entries keep the bits of D₂'s rounded entries
    // times −k.
    const ScaledDouble e = ScaledDouble(1.0) / (ScaledDouble(h) * h);
    return second_difference_of(grid, boundary, h,
                                {(e * factor).value(), (e * -2.0 * factor).value(), (e * 2.0 * factor).value(),
                                 1.0 * factor, 0.0 * factor});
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
            value += well.amplitude * std::exp(gaussian_exponent(offset, s));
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
