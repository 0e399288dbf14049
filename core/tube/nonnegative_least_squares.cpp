#include "core/tube/nonnegative_least_squares.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/tube/dense_solve.hpp"
#include "core/tube/passive_elimination.hpp"
#include "core/tube/tube_detail.hpp"

namespace zuv {

using tube::detail::eps_d;
// The norms of the solves are taken past the double range where their plain
// sums of squares leave it: the multipliers and residuals of a target of size
// 1e180 are numbers, whose squares are not (the residual was inf, |t| too,
// and every multiplier fell within a step bound of inf), and those of a target
// of size 1e-180 lost their squares (a residual of 0).
constexpr auto& norm = tube::detail::flat_norm_past_range;

namespace {

using Matrix = std::vector<std::vector<double>>;

double effective_tolerance(double tolerance) { return tolerance > 0.0 ? tolerance : 1e-10; }

std::size_t iteration_limit(std::size_t max_iterations) { return std::max<std::size_t>(1, max_iterations); }

// A residual that is not a number, or too large for one, balances nothing:
// whatever the stopping test said, the solve has not converged.
void require_finite_residual(NNLSResult& result) {
    result.converged = result.converged && std::isfinite(result.residual_norm);
}

// Nothing to solve: the residual is the target itself.
NNLSResult trivial_result(NNLSResult result, const std::vector<double>& target, double tolerance) {
    const double t_norm = norm(target);
    result.residual_norm = t_norm;
    result.relative_residual = t_norm > 0.0 ? 1.0 : 0.0;
    result.objective = 0.5 * t_norm * t_norm;
    result.converged = t_norm <= tolerance;
    result.iterations = 0;
    require_finite_residual(result);
    return result;
}

// The number of matrix entries a residual A x - t reads, for the interrupt
// gate: a few long columns can cost more per sweep than the Gram products.
std::size_t entry_count(const RigidityMatrix& matrix) {
    std::size_t count = matrix.row_count;
    for (const RigidityColumn& column : matrix.columns) {
        count += column.values.size();
    }
    return count;
}

std::size_t entry_count(const SparseRigidityMatrix& matrix) {
    std::size_t count = matrix.row_count;
    for (const SparseRigidityColumn& column : matrix.columns) {
        count += column.entries.size();
    }
    return count;
}

// Residual fields and the active-set count from the final multipliers.
void report(NNLSResult& result, const std::vector<double>& residual, const std::vector<double>& target, double tol) {
    result.residual_norm = norm(residual);
    result.relative_residual = result.residual_norm / std::max(eps_d, norm(target));
    result.objective = 0.5 * result.residual_norm * result.residual_norm;
    result.active_set_size = static_cast<std::size_t>(
        std::count_if(result.multipliers.begin(), result.multipliers.end(), [tol](double x) { return x > tol; }));
}

// G x with the terms of each output added in column order; a column whose
// multiplier is zero adds nothing (it is skipped, not added as zeros). Column
// j is read as row j, contiguous: G is symmetric, every Gram builder writing
// G[j][i] as a copy of G[i][j], so both hold the same bits.
std::vector<double> gram_times(const Matrix& gram, const std::vector<double>& x) {
    const std::size_t m = x.size();
    std::vector<double> product(m, 0.0);
    for (std::size_t j = 0; j < m; ++j) {
        if (x[j] != 0.0) {
            tube::detail::add_scaled(product.data(), gram[j].data(), x[j], m);
        }
    }
    return product;
}

// Whether x meets the KKT conditions of min |A x - t|^2 / 2 + ridge |x|^2 / 2
// over x >= 0 within the tolerance, at every column: the gradient
// g_k = (G x)_k - b_k + ridge x_k lies within eps_k of 0 where x_k > 0 and is
// at least -eps_k where x_k = 0. Measured with every column scaled to unit
// norm (by d_k = sqrt(G_kk + ridge), the norm of the column the ridge
// augments; its multiplier becomes d_k x_k and its gradient g_k / d_k), the
// bound is coordinate descent's step bound (|x| + 1) tol with |t| in place of
// the 1: eps_k = tol d_k (|(d_j x_j)_j| + |t|). So the test does not depend on
// the columns' scales, as a test in the multipliers' own units does: a column
// of norm 1e-7 (never moved, its diagonal <= 1e-14) stood still while it could
// take the whole residual, and one of norm 5e11 took a step of 2e-12, within
// the bound, that changed the residual by about |t|, so the sweep was the last
// and the solve stopped 0.3 |t| above the minimum. Every gradient must be a
// number (a comparison proves nothing about NaN, and an infinite one comes
// from products whose true sum may have either sign); a diagonal that is not
// finite admits only a multiplier held at zero by a gradient pushing it below
// zero, a negative one (no Gram matrix of columns) nothing.
bool kkt_holds(const Matrix& gram, const std::vector<double>& gx, const std::vector<double>& b,
               const std::vector<double>& x, double ridge, double tol, double t_norm) {
    for (std::size_t k = 0; k < x.size(); ++k) {
        if (!(gram[k][k] + ridge >= 0.0)) {
            return false;
        }
    }
    const double scaled_norm = tube::detail::root_sum_of_squares_past_range([&](const auto& add) {
        for (std::size_t k = 0; k < x.size(); ++k) {
            const double diagonal = gram[k][k] + ridge;
            if (x[k] != 0.0 && std::isfinite(diagonal)) {
                add(std::sqrt(diagonal) * x[k]);
            }
        }
    });
    const double scale = tol * (scaled_norm + t_norm);
    if (!std::isfinite(scale)) {
        return false;
    }
    for (std::size_t k = 0; k < x.size(); ++k) {
        const double gradient = gx[k] - b[k] + ridge * x[k];
        const double diagonal = gram[k][k] + ridge;
        if (!std::isfinite(gradient)) {
            return false;
        }
        if (!std::isfinite(diagonal)) {
            if (!(x[k] == 0.0 && gradient >= 0.0)) {
                return false;
            }
            continue;
        }
        const double bound = scale * std::sqrt(diagonal);
        if (x[k] > 0.0 ? std::abs(gradient) > bound : gradient < -bound) {
            return false;
        }
    }
    return true;
}

// Projected coordinate descent on the normal equations, for either matrix
// form (`form_gram` is dense_gram or sparse_gram).
template <typename MatrixForm, typename FormGram>
NNLSResult coordinate_descent(const MatrixForm& matrix, const std::vector<double>& target,
                              std::size_t max_iterations, double tolerance, const char* algorithm,
                              FormGram form_gram, const InterruptPoll& poll) {
    tube::detail::check_solver_tolerance(tolerance);
    NNLSResult result;
    result.algorithm = algorithm;
    const std::size_t m = matrix.columns.size();
    result.multipliers.assign(m, 0.0);
    if (m == 0 || matrix.row_count == 0 || target.empty()) {
        return trivial_result(std::move(result), target, tolerance);
    }
    const double tol = effective_tolerance(tolerance);
    const double t_norm = std::max(eps_d, norm(target));
    InterruptGate gate(poll);
    std::vector<double> b;
    const Matrix gram = form_gram(matrix, b, target, &gate);
    std::vector<double>& x = result.multipliers;
    std::vector<double> residual;
    const std::size_t limit = iteration_limit(max_iterations);
    const std::size_t sweep_work = m * m + entry_count(matrix);
    for (std::size_t sweep = 1; sweep <= limit; ++sweep) {
        gate.spend(sweep_work);
        // Rebuilt each sweep so the rounding of the in-sweep updates does not accumulate.
        std::vector<double> gx = gram_times(gram, x);
        double max_step = 0.0;
        for (std::size_t k = 0; k < m; ++k) {
            const double diagonal = gram[k][k];
            if (!(diagonal > eps_d)) {
                continue;
            }
            const double x_new = std::max(0.0, x[k] - (gx[k] - b[k]) / diagonal);
            if (x_new != x[k]) {
                const double delta = x_new - x[k];
                tube::detail::add_scaled(gx.data(), gram[k].data(), delta, m);  // column k, as row k
                max_step = std::max(max_step, std::abs(delta));
                x[k] = x_new;
            }
        }
        result.iterations = sweep;
        residual = tube::detail::residual_vector(matrix, x, target);
        // A stall is no minimum by itself: columns of Gram diagonal <= 1e-14
        // never move, and the step bound is in the multipliers' units.
        if (max_step <= (norm(x) + 1.0) * tol) {
            gate.spend(m * m);
            result.converged = norm(residual) / t_norm <= tol ||
                               kkt_holds(gram, gram_times(gram, x), b, x, 0.0, tol, t_norm);
            break;
        }
        if (norm(residual) / t_norm <= tol) {
            result.converged = true;
            break;
        }
    }
    report(result, residual, target, tol);  // the last sweep's residual: x has not moved since
    require_finite_residual(result);
    return result;
}

// Solves G_PP z_P = b_P on the passive set with the ridge ladder r, 10 r, ...
// (starting at 1e-14 after a ridge of 0): at most six attempts. The first
// reuses the steps it shares with the previous passive set's first attempt
// (passive_elimination.hpp); the others gather G_PP straight into the work
// space, again for each attempt since the elimination overwrites it.
bool solve_passive(const Matrix& gram, const std::vector<double>& b, const std::vector<std::size_t>& passive,
                   double ridge0, tube::detail::PassiveElimination& first_attempt, tube::detail::DenseSystem& system,
                   std::vector<double>& z_passive, InterruptGate& gate) {
    if (first_attempt.solve(passive, z_passive, &gate)) {
        return true;
    }
    const std::size_t p = passive.size();
    double ridge = ridge0;
    for (int attempt = 1; attempt < 6; ++attempt) {
        ridge = ridge <= 0.0 ? 1e-14 : 10.0 * ridge;
        system.reset(p, &gate);
        for (std::size_t r = 0; r < p; ++r) {
            system.rhs(r) = b[passive[r]];
            const std::vector<double>& gram_row = gram[passive[r]];
            double* const row = system.row(r);
            for (std::size_t c = 0; c < p; ++c) {
                row[c] = gram_row[passive[c]];
            }
        }
        if (system.solve(z_passive, ridge, &gate)) {
            return true;
        }
    }
    return false;
}

// Lawson and Hanson's inner loop takes at least one index out of the passive
// set in each pass that does not end it, so it ends within as many passes as
// the set holds. Rounding can leave the multiplier that ought to reach zero a
// hair above the bound that zeroes it (only for a tolerance far below the
// rounding of the multipliers); it then shrinks by about 2^-52 a pass, and
// crosses the whole exponent range in about 42. A run of more passes that
// take nothing out goes nowhere and ends the method as a failed solve does.
constexpr std::size_t max_idle_passes = 128;

// Whether every passive multiplier can step from x to z within the finite
// range (outside the passive set both are zero). A solution that left it (a
// Gram matrix whose products overflowed, a NaN entry) is no solution, and a
// ridge does not bring it back; stepping to it would make x NaN, and NaN
// multipliers never reach zero, so the inner loop would never end.
bool finite_step(const std::vector<std::size_t>& passive, const std::vector<double>& x, const std::vector<double>& z) {
    return std::all_of(passive.begin(), passive.end(), [&](std::size_t j) { return std::isfinite(z[j] - x[j]); });
}

}  // namespace

NNLSResult solve_nonnegative_least_squares(const RigidityMatrix& matrix, const std::vector<double>& target,
                                           std::size_t max_iterations, double tolerance, const InterruptPoll& poll) {
    return coordinate_descent(matrix, target, max_iterations, tolerance, "coordinate_descent",
                              tube::detail::dense_gram, poll);
}

NNLSResult solve_nonnegative_least_squares_sparse(const SparseRigidityMatrix& matrix,
                                                  const std::vector<double>& target, std::size_t max_iterations,
                                                  double tolerance, const InterruptPoll& poll) {
    return coordinate_descent(matrix, target, max_iterations, tolerance, "coordinate_descent_sparse",
                              tube::detail::sparse_gram, poll);
}

NNLSResult solve_nonnegative_least_squares_active_set(const RigidityMatrix& matrix, const std::vector<double>& target,
                                                      std::size_t max_iterations, double tolerance, double ridge,
                                                      const InterruptPoll& poll) {
    tube::detail::check_solver_tolerance(tolerance);
    std::vector<double> b;
    InterruptGate gate(poll);
    const Matrix gram = tube::detail::dense_gram(matrix, b, target, &gate);
    return active_set_nnls_from_gram(gram, b, target, max_iterations, tolerance, ridge, &matrix, nullptr, poll);
}

NNLSResult solve_nonnegative_least_squares_sparse_active_set(const SparseRigidityMatrix& matrix,
                                                             const std::vector<double>& target,
                                                             std::size_t max_iterations, double tolerance,
                                                             double ridge, const InterruptPoll& poll) {
    tube::detail::check_solver_tolerance(tolerance);
    std::vector<double> b;
    InterruptGate gate(poll);
    const Matrix gram = tube::detail::sparse_gram(matrix, b, target, &gate);
    return active_set_nnls_from_gram(gram, b, target, max_iterations, tolerance, ridge, nullptr, &matrix, poll);
}

NNLSResult active_set_nnls_from_gram(const Matrix& gram, const std::vector<double>& rhs,
                                     const std::vector<double>& target, std::size_t max_iterations,
                                     double tolerance, double ridge, const RigidityMatrix* dense,
                                     const SparseRigidityMatrix* sparse, const InterruptPoll& poll) {
    tube::detail::check_solver_tolerance(tolerance);
    NNLSResult result;
    result.algorithm = "active_set";
    const std::size_t m = rhs.size();
    result.multipliers.assign(m, 0.0);
    if (m == 0) {
        return trivial_result(std::move(result), target, tolerance);
    }
    const double tol = effective_tolerance(tolerance);
    const double ridge0 = std::max(ridge, 0.0);
    const std::size_t limit = iteration_limit(max_iterations);
    std::vector<double>& x = result.multipliers;
    std::vector<bool> in_passive(m, false);
    std::vector<double> z(m);
    std::vector<double> z_passive;
    std::vector<std::size_t> passive;
    tube::detail::PassiveElimination first_attempt(gram, rhs, ridge0);
    tube::detail::DenseSystem system;
    bool solve_failed = false;
    std::vector<double> final_gx;  // G x when nothing entered

    InterruptGate gate(poll);
    for (std::size_t it = 1; !solve_failed; ++it) {
        gate.spend(m * m);
        result.iterations = it;
        std::vector<double> gx = gram_times(gram, x);
        // Entering index: the largest w_k = b_k - (G x)_k above tol outside P;
        // the lowest index wins ties.
        std::size_t entering = m;
        double best = 0.0;
        for (std::size_t k = 0; k < m; ++k) {
            const double w = rhs[k] - gx[k];
            if (!in_passive[k] && w > tol && (entering == m || w > best)) {
                entering = k;
                best = w;
            }
        }
        if (entering == m) {
            final_gx = std::move(gx);
            break;
        }
        in_passive[entering] = true;

        std::size_t idle_passes = 0;
        while (true) {
            gate.spend(m);
            passive.clear();
            for (std::size_t k = 0; k < m; ++k) {
                if (in_passive[k]) {
                    passive.push_back(k);
                }
            }
            std::fill(z.begin(), z.end(), 0.0);
            if (!passive.empty()) {
                gate.spend(passive.size() * passive.size());
                if (!solve_passive(gram, rhs, passive, ridge0, first_attempt, system, z_passive, gate)) {
                    in_passive[entering] = false;
                    solve_failed = true;
                    break;
                }
                for (std::size_t r = 0; r < passive.size(); ++r) {
                    z[passive[r]] = z_passive[r];
                }
            }
            // Ended as a failed solve ends it: x stays the last feasible point.
            if (!finite_step(passive, x, z) || idle_passes == max_idle_passes) {
                in_passive[entering] = false;
                solve_failed = true;
                break;
            }
            const bool infeasible =
                std::any_of(passive.begin(), passive.end(), [&](std::size_t j) { return z[j] <= tol; });
            if (!infeasible) {
                x = z;
                break;
            }
            // Step from x towards z until the first passive multiplier reaches 0.
            double alpha = 1.0;
            bool bounded = false;
            for (const std::size_t j : passive) {
                if (z[j] <= tol && x[j] - z[j] > eps_d) {
                    const double ratio = x[j] / (x[j] - z[j]);
                    alpha = bounded ? std::min(alpha, ratio) : ratio;
                    bounded = true;
                }
            }
            alpha = tube::detail::clamp(alpha, 0.0, 1.0);
            for (std::size_t k = 0; k < m; ++k) {
                x[k] = x[k] + alpha * (z[k] - x[k]);
            }
            // |x| changes only where an entry is zeroed: recomputed then.
            double x_norm = norm(x);
            bool left = false;
            for (const std::size_t j : passive) {
                if (x[j] <= (x_norm + 1.0) * tol) {
                    x[j] = 0.0;
                    in_passive[j] = false;
                    x_norm = norm(x);
                    left = true;
                }
            }
            idle_passes = left ? 0 : idle_passes + 1;
        }
        if (it == limit) {
            break;
        }
    }

    const std::vector<double> residual = dense != nullptr    ? tube::detail::residual_vector(*dense, x, target)
                                         : sparse != nullptr ? tube::detail::residual_vector(*sparse, x, target)
                                                             : tube::detail::residual_vector(SparseRigidityMatrix{
                                                                   target.size(), 0, 0, {}}, x, target);
    report(result, residual, target, tol);
    // Whichever test ended the method (nothing to enter, the iteration
    // limit, a failed solve), the point is a minimum only where the KKT
    // conditions hold at every column, the passive ones included (their
    // solve can be inexact, or made with a rung above the ridge asked for),
    // or where the residual is within the tolerance of any minimum's.
    if (final_gx.empty()) {
        gate.spend(m * m);
        final_gx = gram_times(gram, x);
    }
    result.converged = result.relative_residual <= tol ||
                       kkt_holds(gram, final_gx, rhs, x, ridge0, tol, std::max(eps_d, norm(target)));
    require_finite_residual(result);
    return result;
}

namespace tube::detail {

namespace {
constexpr double contact_ridge = 1e-12;
}  // namespace

void check_solver_tolerance(double tolerance) {
    if (std::isnan(tolerance) || tolerance == std::numeric_limits<double>::infinity()) {
        throw std::invalid_argument("tolerance must not be NaN or +inf.");
    }
}

NNLSResult solve_contact_multipliers(const RigidityMatrix& matrix, const std::vector<double>& g,
                                     std::size_t max_iterations, double tolerance, bool use_active_set_solver,
                                     const InterruptPoll& poll) {
    return use_active_set_solver
               ? solve_nonnegative_least_squares_active_set(matrix, g, max_iterations, tolerance, contact_ridge, poll)
               : solve_nonnegative_least_squares(matrix, g, max_iterations, tolerance, poll);
}

NNLSResult solve_contact_multipliers(const SparseRigidityMatrix& matrix, const std::vector<double>& g,
                                     std::size_t max_iterations, double tolerance, bool use_active_set_solver,
                                     const InterruptPoll& poll) {
    return use_active_set_solver ? solve_nonnegative_least_squares_sparse_active_set(matrix, g, max_iterations,
                                                                                     tolerance, contact_ridge, poll)
                                 : solve_nonnegative_least_squares_sparse(matrix, g, max_iterations, tolerance, poll);
}

}  // namespace tube::detail

}  // namespace zuv
