#include "core/spectral/jacobi_eigensolver.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace zuv::spectral {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool less_nan_last(double a, double b) { return !std::isnan(a) && (std::isnan(b) || a < b); }

struct Pivot {
    double magnitude = 0.0;
    std::size_t p = 0;
    std::size_t q = 1;
};

// The pivot of the classical method is the first largest |W[p][q]| of the
// strict upper triangle in row-major order (strictly larger entries replace,
// from magnitude 0; NaN never does). Instead of scanning n²/2 entries per
// rotation, each row keeps its largest entry and the first column holding it;
// a rotation of (p, q) rewrites rows p and q, and in any other row r only the
// entries at columns p (upper when r < p) and q (upper when r < q). Rows whose
// maximum sat in column p or q are rescanned, the others offered the two new
// entries: O(n) per rotation, and the first largest row maximum is the full
// scan's pivot, so the rotations and their results are the same.
class PivotSearch {
public:
    PivotSearch(const double* w, std::size_t n) : w_(w), n_(n), best_(n, 0.0), column_(n, 0) {
        for (std::size_t r = 0; r + 1 < n_; ++r) {
            rescan(r);
        }
    }

    Pivot find() const {
        Pivot pivot;
        for (std::size_t r = 0; r + 1 < n_; ++r) {
            if (best_[r] > pivot.magnitude) {
                pivot = {best_[r], r, column_[r]};
            }
        }
        return pivot;
    }

    void rotated(std::size_t p, std::size_t q) {
        for (std::size_t r = 0; r < q; ++r) {
            if (r == p) {
                continue;
            }
            if (column_[r] == p || column_[r] == q) {
                rescan(r);
                continue;
            }
            if (r < p) {
                offer(r, p);
            }
            offer(r, q);
        }
        rescan(p);
        if (q + 1 < n_) {
            rescan(q);
        }
    }

private:
    double magnitude(std::size_t r, std::size_t c) const { return std::fabs(w_[r * n_ + c]); }

    void rescan(std::size_t r) {
        double best = 0.0;
        std::size_t column = r + 1;
        for (std::size_t c = r + 1; c < n_; ++c) {
            const double a = magnitude(r, c);
            if (a > best) {
                best = a;
                column = c;
            }
        }
        best_[r] = best;
        column_[r] = column;
    }

    void offer(std::size_t r, std::size_t c) {
        const double a = magnitude(r, c);
        if (a > best_[r] || (a == best_[r] && a > 0.0 && c < column_[r])) {
            best_[r] = a;
            column_[r] = c;
        }
    }

    const double* w_;
    std::size_t n_;
    std::vector<double> best_;
    std::vector<std::size_t> column_;
};

// One rotation annihilating W[p][q], applied to W and to the columns p and q
// of V (when V is not null), in the operation order of the method.
void rotate(double* w, double* v, std::size_t n, std::size_t p, std::size_t q) {
    const double a_pp = w[p * n + p];
    const double a_qq = w[q * n + q];
    const double a_pq = w[p * n + q];
    const double theta = (a_qq - a_pp) / (a_pq + a_pq);
    const double root = std::sqrt(theta * theta + 1.0);
    const double t = theta >= 0.0 ? 1.0 / (theta + root) : -1.0 / (root - theta);
    const double c = 1.0 / std::sqrt(t * t + 1.0);
    const double s = t * c;
    for (std::size_t j = 0; j < n; ++j) {
        if (j == p || j == q) {
            continue;
        }
        const double g = w[j * n + p];
        const double h = w[j * n + q];
        const double new_p = c * g - s * h;
        const double new_q = s * g + c * h;
        w[j * n + p] = new_p;
        w[p * n + j] = new_p;
        w[j * n + q] = new_q;
        w[q * n + j] = new_q;
    }
    const double two_sc = (s + s) * c;
    w[p * n + p] = s * s * a_qq + (c * c * a_pp - two_sc * a_pq);
    w[q * n + q] = c * c * a_qq + (s * s * a_pp + two_sc * a_pq);
    w[p * n + q] = 0.0;
    w[q * n + p] = 0.0;
    if (v != nullptr) {
        for (std::size_t r = 0; r < n; ++r) {
            const double g = v[r * n + p];
            const double h = v[r * n + q];
            v[r * n + p] = c * g - s * h;
            v[r * n + q] = s * g + c * h;
        }
    }
}

// The exponent e that brings a matrix whose largest |entry| is `largest` to
// unit size by 2^-e, or 0 where it need not move. A rotation's arithmetic is
// homogeneous of degree one in the entries (θ, t, c and s are ratios), so
// scaling by a power of two changes no bit of it; it is needed only where
// entries lie so high that a_qq − a_pp or a_pq + a_pq overflows (θ = −inf/x
// skipped the rotation of [[1e308, 5e307], [5e307, −1e308]], and inf/inf made
// [[1e308, 1e308], [1e308, −1e308]] NaN), or so low that rotated entries
// become subnormal. Between 2^-900 and 2^900 nothing is moved, so every
// matrix there gives its former bits.
int balancing_exponent(double largest) {
    constexpr double kHigh = 0x1p900;
    constexpr double kLow = 0x1p-900;
    if (!(largest > kHigh || (largest < kLow && largest > 0.0)) || !std::isfinite(largest)) {
        return 0;
    }
    return std::ilogb(largest) + 1;
}

// max_sweeps·n(n−1)/2, saturating.
std::uint64_t rotation_budget(std::uint64_t max_sweeps, std::size_t n) {
    const std::uint64_t pairs = n < 2 ? 0 : static_cast<std::uint64_t>(n) * (n - 1) / 2;
    if (pairs == 0) {
        return 0;
    }
    return max_sweeps > std::numeric_limits<std::uint64_t>::max() / pairs ? std::numeric_limits<std::uint64_t>::max()
                                                                          : max_sweeps * pairs;
}

}  // namespace

SpectralResult jacobi_eigen_solve_symmetric(const double* matrix, std::uint64_t n, bool compute_eigenvectors,
                                            std::uint64_t max_sweeps, double tol, bool sort_ascending,
                                            const InterruptPoll& poll) {
    // A NaN tol fails every stop test, so the rotations ran to the sweep limit
    // and answered as for tol 0.
    if (std::isnan(tol)) {
        throw std::runtime_error("spectral::jacobi_eigen_solve_symmetric: tol must not be NaN");
    }
    const std::size_t order = static_cast<std::size_t>(n);
    std::vector<double> w(matrix, matrix + order * order);
    double largest = 0.0;
    for (const double entry : w) {
        largest = std::max(largest, std::fabs(entry));
    }
    // The rotations run on W·2^-e and stop against tol·2^-e, the same
    // comparison as tol against W's own entries; the eigenvalues come back
    // multiplied by 2^e.
    const int exponent = balancing_exponent(largest);
    if (exponent != 0) {
        for (double& entry : w) {
            entry = std::ldexp(entry, -exponent);
        }
    }
    const double scaled_tol = std::ldexp(tol, -exponent);
    std::vector<double> v;
    if (compute_eigenvectors) {
        v.assign(order * order, 0.0);
        for (std::size_t i = 0; i < order; ++i) {
            v[i * order + i] = 1.0;
        }
    }
    PivotSearch search(w.data(), order);
    InterruptGate gate(poll);
    const std::uint64_t budget = rotation_budget(max_sweeps, order);
    for (std::uint64_t rotation = 0; rotation < budget; ++rotation) {
        const Pivot pivot = search.find();
        // A zero pivot ends the iteration too: with tol ≤ 0 (or NaN) nothing is
        // left to annihilate, and θ would be 0/0.
        if (scaled_tol > pivot.magnitude || pivot.magnitude == 0.0) {
            break;
        }
        rotate(w.data(), compute_eigenvectors ? v.data() : nullptr, order, pivot.p, pivot.q);
        search.rotated(pivot.p, pivot.q);
        gate.spend(order);
    }

    SpectralResult result;
    result.n = n;
    result.eigenvalues.resize(order);
    for (std::size_t i = 0; i < order; ++i) {
        result.eigenvalues[i] = std::ldexp(w[i * order + i], exponent);
    }
    if (sort_ascending) {
        std::vector<std::size_t> index(order);
        std::iota(index.begin(), index.end(), std::size_t{0});
        std::sort(index.begin(), index.end(), [&](std::size_t a, std::size_t b) {
            return less_nan_last(result.eigenvalues[a], result.eigenvalues[b]);
        });
        std::vector<double> sorted(order);
        for (std::size_t k = 0; k < order; ++k) {
            sorted[k] = result.eigenvalues[index[k]];
        }
        result.eigenvalues = std::move(sorted);
        if (compute_eigenvectors) {
            std::vector<double> columns(order * order);
            for (std::size_t r = 0; r < order; ++r) {
                for (std::size_t k = 0; k < order; ++k) {
                    columns[r * order + k] = v[r * order + index[k]];
                }
            }
            v = std::move(columns);
        }
    }
    result.eigenvectors = std::move(v);
    return result;
}

std::vector<double> eigenvalues(const double* matrix, std::uint64_t n, std::uint64_t max_sweeps, double tol,
                                bool sort_ascending, const InterruptPoll& poll) {
    return jacobi_eigen_solve_symmetric(matrix, n, false, max_sweeps, tol, sort_ascending, poll).eigenvalues;
}

void require_finite_matrix(const double* matrix, std::uint64_t n, const std::string& message) {
    const std::size_t order = static_cast<std::size_t>(n);
    if (!std::all_of(matrix, matrix + order * order, [](double entry) { return std::isfinite(entry); })) {
        throw std::invalid_argument(message);
    }
}

double trace_from_diagonal(const double* matrix, std::uint64_t n) {
    const std::size_t order = static_cast<std::size_t>(n);
    double trace = 0.0;
    for (std::size_t i = 0; i < order; ++i) {
        trace += matrix[i * order + i];
    }
    return trace;
}

double log_det_from_eigenvalues(const double* eigenvalues, std::size_t count, double regularization) {
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        sum += std::log(std::fabs(eigenvalues[i]) + regularization);
    }
    return sum;
}

std::vector<double> spectral_density_histogram(const double* eigenvalues, std::size_t count, double x_min,
                                               double x_max, std::uint64_t n_bins) {
    if (!std::isfinite(x_min) || !std::isfinite(x_max) || x_min >= x_max || n_bins == 0) {
        throw std::runtime_error("spectral::spectral_density_histogram: invalid histogram range");
    }
    std::vector<double> counts(static_cast<std::size_t>(n_bins), 0.0);
    // A range wider than the largest double is measured in halves, exact at
    // that size: (x_max - x_min) overflowed, and every value fell in bin 0.
    const bool halved = !std::isfinite(x_max - x_min);
    const double scale = halved ? 0.5 : 1.0;
    const double low = x_min * scale;
    const double width = (x_max * scale - low) / static_cast<double>(n_bins);
    const double last_bin = static_cast<double>(n_bins - 1);
    for (std::size_t i = 0; i < count; ++i) {
        const double value = eigenvalues[i];
        if (!(x_min <= value && value < x_max)) {
            continue;
        }
        // Clamped as a double before the conversion: rounding can reach n_bins,
        // an underflowed width gives +inf and inf/inf gives NaN (bin 0).
        double bin = (value * scale - low) / width;
        if (!(bin >= 0.0)) {
            bin = 0.0;
        } else if (bin > last_bin) {
            bin = last_bin;
        }
        counts[static_cast<std::size_t>(bin)] += 1.0;
    }
    return counts;
}

std::vector<double> nearest_eigenvalues_to_targets(const double* eigenvalues, std::size_t count,
                                                   const double* targets, std::size_t target_count,
                                                   const InterruptPoll& poll) {
    std::vector<double> nearest(target_count, kNaN);
    if (count == 0) {
        return nearest;
    }
    InterruptGate gate(poll);
    // Distances of finite values can exceed the largest double, and two such
    // would tie at inf: where an eigenvalue or target lies beyond 2^1022,
    // all distances are measured in halves, which keeps every comparison of
    // values above the subnormal range.
    const auto beyond_half_range = [](double x) { return std::fabs(x) >= 0x1p1022; };
    const bool halved = std::any_of(eigenvalues, eigenvalues + count, beyond_half_range) ||
                        std::any_of(targets, targets + target_count, beyond_half_range);
    const double scale = halved ? 0.5 : 1.0;
    for (std::size_t t = 0; t < target_count; ++t) {
        const double target = targets[t] * scale;
        double best = eigenvalues[0];
        double best_distance = std::fabs(eigenvalues[0] * scale - target);
        for (std::size_t i = 1; i < count; ++i) {
            const double distance = std::fabs(eigenvalues[i] * scale - target);
            if (distance < best_distance) {
                best = eigenvalues[i];
                best_distance = distance;
            }
        }
        nearest[t] = best;
        gate.spend(count);
    }
    return nearest;
}

}  // namespace zuv::spectral
