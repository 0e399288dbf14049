// The search evaluates each spline once per grid line (w points per spline,
// not w^2), since a grid pair needs only the two samples it joins; every
// pair's arithmetic is then the same as with evaluation inside the loop, so
// the seeds are the same bits.
#include "core/dynamics/double_critical_pairs.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace zuv::geometry {

namespace {

// Floor for the chord length of coincident points and for the denominators below, so that no
// division here is by zero.
constexpr double kTiny = 1e-30;
constexpr std::size_t kMinGrid = 64;
constexpr std::size_t kMaxGrid = 192;
// Seeds whose chord makes a cosine above this with either tangent are far
// from double-critical.
constexpr double kSeedCosineLimit = 0.92;
// Seeds taken from each ranking in continuous_pair_distance. A seed picked by more than one
// ranking is refined once, so at most 64 + 48 + 32 = 144 refinements run.
constexpr std::size_t kSeedsByScore = 64;
constexpr std::size_t kSeedsByCosine = 48;
constexpr std::size_t kSeedsByDistance = 32;
constexpr double kAcceptResidual = 5e-9;
constexpr double kStopResidual = 1e-13;
// Cap on refinement iterations. The loop also ends early on a tiny residual, when no candidate
// step exists, or when no trial makes progress.
constexpr int kMaxSteps = 64;
// Each candidate step is tried at the lengths alpha = 1, 1/2, ..., 2^-13 of its capped length.
constexpr int kStepHalvings = 14;
// Relative damping factors, each scaled by the squared size of the Hessian. Five damped steps plus
// at most one Newton step fill the six slots of candidate_steps.
constexpr double kDampings[] = {1e-16, 1e-14, 1e-12, 1e-10, 1e-8};
// A trial must lower the residual by more than rounding to count as progress.
constexpr double kProgressFactor = 0.9999999999;

// Shortest way round a circle of the given period, for parameters already wrapped into it. For
// example, u = 0.1, v = 0.9 and period 1 give d = 0.8 and a result of 0.2.
double cyclic_distance(double u, double v, double period) {
    const double d = std::fabs(u - v);
    return std::min(d, period - d);
}

// The two curves' points, derivatives and the chord at (f, e).
struct PairState {
    // First spline's position and first and second derivatives at parameter f; pb holds the same
    // for the second spline at e.
    SplinePoint pa;
    SplinePoint pb;
    Vec3 d{0.0, 0.0, 0.0};  // pa - pb
    double delta = 0.0;     // |d|, or 1e-30 for coincident points
    double g_a = 0.0;       // d . A'
    double g_b = 0.0;       // d . B'
    double speed_a = 0.0;   // |A'|
    double speed_b = 0.0;   // |B'|
};

// g_a and g_b give the gradient of F = |d|^2/2: dF/df = d·A' and dF/de = -d·B'. A pair is
// double-critical exactly when both vanish.
PairState pair_state(const PeriodicCubicSpline3D& a, const PeriodicCubicSpline3D& b, double f, double e) {
    PairState s;
    s.pa = a.eval(f);
    s.pb = b.eval(e);
    s.d = v_sub(s.pa.position, s.pb.position);
    const double dd = v_dot(s.d, s.d);
    s.delta = dd > 0.0 ? std::sqrt(dd) : kTiny;
    s.g_a = v_dot(s.d, s.pa.first_derivative);
    s.g_b = v_dot(s.d, s.pb.first_derivative);
    s.speed_a = v_norm(s.pa.first_derivative);
    s.speed_b = v_norm(s.pb.first_derivative);
    return s;
}

// The step residual: the larger numerator over the larger denominator.
double step_residual(const PairState& s) {
    // Both numerators share one denominator built from the faster tangent, so this can be smaller
    // than orth_residual. For example, g_a = 0.01, g_b = 0.002, delta = 2 and speeds 1 and 5 give
    // 0.01/10 = 0.001 here but 0.005 as orth_residual.
    return std::max(std::fabs(s.g_a), std::fabs(s.g_b)) /
           std::max(kTiny, s.delta * std::max(s.speed_a, s.speed_b));
}

struct Hessian {
    double aa;
    double bb;
    double ab;
};

// Second partials of F: F_ff = A'·A' + d·A'', F_ee = B'·B' - d·B'' and F_fe = -A'·B'. The sign of
// the e terms comes from d depending on e through -B.
Hessian hessian(const PairState& s) {
    const Vec3& A1 = s.pa.first_derivative;
    const Vec3& B1 = s.pb.first_derivative;
    return {v_dot(A1, A1) + v_dot(s.d, s.pa.second_derivative),
            v_dot(B1, B1) - v_dot(s.d, s.pb.second_derivative), -v_dot(A1, B1)};
}

// damped is true for the damped least-squares candidates; refine_pair uses it to set used_dls.
struct Step {
    double df;
    double de;
    bool damped;
};

// Newton's step solving H x = -g, then the damped least-squares steps
// solving (H^T H + lambda I) x = -H^T g for growing lambda; H is symmetric.
int candidate_steps(const Hessian& H, double g0, double g1, Step (&out)[6]) {
    // The caller passes the gradient (F_f, F_e) as (g0, g1). scale is the squared Frobenius norm
    // of H, and Newton's step is kept only when |det| exceeds 1e-12 of it. For example, aa = 2, bb
    // = 1, ab = 0 and g = (4, 1) give scale = 5 and the step (-2, -1).
    int count = 0;
    const double scale = std::max(kTiny, H.aa * H.aa + 2.0 * H.ab * H.ab + H.bb * H.bb);
    const double det = H.aa * H.bb - H.ab * H.ab;
    if (std::fabs(det) > 1e-12 * scale) {
        out[count++] = {-(H.bb * g0 - H.ab * g1) / det, -(H.aa * g1 - H.ab * g0) / det, false};
    }
    // H^T H, which equals H squared for a symmetric H, and the right side -H g, solved by Cramer's
    // rule for each lambda.
    const double n00 = H.aa * H.aa + H.ab * H.ab;
    const double n01 = H.aa * H.ab + H.ab * H.bb;
    const double n11 = H.ab * H.ab + H.bb * H.bb;
    const double r0 = -(H.aa * g0 + H.ab * g1);
    const double r1 = -(H.ab * g0 + H.bb * g1);
    for (const double tau : kDampings) {
        const double lambda = std::max(kTiny, tau * scale);
        const double m00 = n00 + lambda;
        const double m11 = n11 + lambda;
        const double ndet = m00 * m11 - n01 * n01;
        if (std::fabs(ndet) > 1e-40) {
            out[count++] = {(m11 * r0 - n01 * r1) / ndet, (m00 * r1 - n01 * r0) / ndet, true};
        }
    }
    return count;
}

// Strict weak order with NaN keys last, ties broken by position so the
// selection does not depend on the sort's internals.
template <double detail::PairSeed::*Key>
std::vector<std::size_t> first_by(const std::vector<detail::PairSeed>& seeds, std::size_t take) {
    std::vector<std::size_t> order(seeds.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        order[k] = k;
    }
    const auto less = [&](std::size_t x, std::size_t y) {
        const double kx = seeds[x].*Key;
        const double ky = seeds[y].*Key;
        if (kx < ky) {
            return true;
        }
        if (ky < kx) {
            return false;
        }
        const bool nan_x = std::isnan(kx);
        const bool nan_y = std::isnan(ky);
        if (nan_x != nan_y) {
            return nan_y;
        }
        return x < y;
    };
    take = std::min(take, order.size());
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(take), order.end(), less);
    order.resize(take);
    return order;
}

// One sample on a spline: the parameter, the position, the first derivative and that derivative's
// length.
struct GridSample {
    double s;
    Vec3 position;
    Vec3 tangent;
    double speed;
};

// The w parameters are i·period/w, so the period's end is not repeated. For example, w = 64 and
// period 1 give 0, 1/64, ..., 63/64.
std::vector<GridSample> grid_samples(const PeriodicCubicSpline3D& spline, std::size_t w) {
    std::vector<GridSample> out(w);
    for (std::size_t i = 0; i < w; ++i) {
        const double s = static_cast<double>(i) * spline.period / static_cast<double>(w);
        const SplinePoint p = spline.eval(s);
        out[i] = {s, p.position, p.first_derivative, v_norm(p.first_derivative)};
    }
    return out;
}

}  // namespace

namespace detail {

// For example, 100 points give 10·10 = 100; 16 points give 40, raised to 64; 1000 points give 316,
// lowered to 192.
std::size_t pair_grid_size(std::size_t n_a, std::size_t n_b) {
    const double largest = static_cast<double>(std::max(n_a, n_b));
    return std::clamp(static_cast<std::size_t>(std::lround(10.0 * std::sqrt(largest))), kMinGrid, kMaxGrid);
}

// For example, period 1 and 100 points give max(0.015, 0.04) = 0.04, while 400 points give
// max(0.015, 0.01) = 0.015.
double exclusion_window(const PeriodicCubicSpline3D& a, bool same_curve) {
    if (!same_curve) {
        return 0.0;
    }
    return std::max(0.015 * a.period, 4.0 * a.period / static_cast<double>(a.count));
}

std::vector<PairSeed> grid_seeds(const PeriodicCubicSpline3D& a, const PeriodicCubicSpline3D& b, bool same_curve,
                                 std::size_t w, double window) {
    const double La = a.period;
    const std::vector<GridSample> rows = grid_samples(a, w);
    // When a and b are the same object, the columns reuse the rows' samples instead of evaluating
    // the spline again. This depends on identity, while same_curve separately decides which pairs
    // are visited.
    const std::vector<GridSample> other = &a == &b ? std::vector<GridSample>{} : grid_samples(b, w);
    const std::vector<GridSample>& columns = &a == &b ? rows : other;
    std::vector<PairSeed> seeds;
    for (std::size_t i = 0; i < w; ++i) {
        const GridSample& sa = rows[i];
        // In a self search each unordered pair is visited once, and the diagonal is skipped.
        for (std::size_t j = same_curve ? i + 1 : 0; j < w; ++j) {
            const GridSample& sb = columns[j];
            if (same_curve && cyclic_distance(sa.s, sb.s, La) < window) {
                continue;
            }
            const Vec3 r = v_sub(sa.position, sb.position);
            const double G = v_norm(r);
            // Coincident samples have no chord direction, so they cannot be scored.
            if (G <= 1e-12) {
                continue;
            }
            // Cosine between the chord and each tangent; kTiny keeps a zero-speed sample finite.
            const double c_a = v_dot(r, sa.tangent) / (G * sa.speed + kTiny);
            const double c_b = v_dot(r, sb.tangent) / (G * sb.speed + kTiny);
            if (std::fabs(c_a) > kSeedCosineLimit || std::fabs(c_b) > kSeedCosineLimit) {
                continue;
            }
            // The 0.02 keeps chord length in the score when both cosines are near zero. For
            // example, c_a = 0.1, c_b = 0.2 and G = 3 give a score of 0.07·3 = 0.21 and a
            // cosine_sum of 0.3.
            seeds.push_back({sa.s, sb.s, (c_a * c_a + c_b * c_b + 0.02) * G, std::fabs(c_a) + std::fabs(c_b), G});
        }
    }
    return seeds;
}

}  // namespace detail

RefineResult refine_pair(const PeriodicCubicSpline3D& a, const PeriodicCubicSpline3D& b, bool same_curve,
                         double s_a, double s_b, double exclusion_window) {
    const double La = a.period;
    const double Lb = b.period;
    double f = PeriodicCubicSpline3D::wrap01(s_a, La);
    double e = PeriodicCubicSpline3D::wrap01(s_b, Lb);
    RefineResult out;
    // Largest parameter-space length of one trial step. For example, periods 1 and 2 give 0.08, so
    // a candidate of length 0.4 is scaled by 0.2 before halving.
    const double max_step = 0.08 * std::min(La, Lb);

    for (int step = 0; step < kMaxSteps; ++step) {
        const PairState here = pair_state(a, b, f, e);
        const double rho = step_residual(here);
        if (rho < kStopResidual) {
            break;
        }
        Step candidates[6];
        // The gradient is passed as (F_f, F_e); -g_b is F_e.
        const int count = candidate_steps(hessian(here), here.g_a, -here.g_b, candidates);
        if (count == 0) {
            break;
        }
        bool have_trial = false;
        double best_rho = 0.0;
        double best_f = f;
        double best_e = e;
        bool best_damped = false;
        // Every candidate at every halving is evaluated, up to 6·14 trials, and the trial with the
        // lowest step residual wins rather than the first that improves.
        for (int c = 0; c < count; ++c) {
            const Step& cand = candidates[c];
            if (!std::isfinite(cand.df) || !std::isfinite(cand.de)) {
                continue;
            }
            const double length = std::hypot(cand.df, cand.de);
            const double scale = length > max_step ? max_step / length : 1.0;
            for (int k = 0; k < kStepHalvings; ++k) {
                const double alpha = std::ldexp(1.0, -k);
                const double ft = PeriodicCubicSpline3D::wrap01(f + cand.df * scale * alpha, La);
                const double et = PeriodicCubicSpline3D::wrap01(e + cand.de * scale * alpha, Lb);
                // In a self search a trial near the diagonal is skipped, so the iterate never
                // enters the excluded band.
                if (same_curve && cyclic_distance(ft, et, La) < exclusion_window) {
                    continue;
                }
                const double trial_rho = step_residual(pair_state(a, b, ft, et));
                if (!have_trial || trial_rho < best_rho) {
                    have_trial = true;
                    best_rho = trial_rho;
                    best_f = ft;
                    best_e = et;
                    best_damped = cand.damped;
                }
            }
        }
        // Written as "not clearly smaller" so a NaN residual also stops.
        if (!have_trial || !(best_rho < kProgressFactor * rho)) {
            break;
        }
        f = best_f;
        e = best_e;
        // Stays true once any accepted step came from a damped candidate.
        out.used_dls = out.used_dls || best_damped;
    }

    // If no step was accepted, these are the wrapped seed parameters.
    const PairState fin = pair_state(a, b, f, e);
    const Hessian H = hessian(fin);
    out.s_a = f;
    out.s_b = e;
    out.distance = v_norm(fin.d);
    // Each cosine is divided by its own tangent length; continuous_pair_distance judges
    // convergence by this value, not by the step residual.
    out.orth_residual = std::max(std::fabs(fin.g_a) / (fin.delta * fin.speed_a + kTiny),
                                 std::fabs(fin.g_b) / (fin.delta * fin.speed_b + kTiny));
    out.hess_aa = H.aa;
    out.hess_bb = H.bb;
    out.hess_ab = H.ab;
    out.hess_det = H.aa * H.bb - H.ab * H.ab;
    // Semidefiniteness test with slack for rounding. For example, aa = 2, bb = 3 and det = -1e-9
    // still count as a minimum, since the bound is -1e-8·6.
    out.local_min = H.aa > -1e-10 && H.bb > -1e-10 && out.hess_det > -1e-8 * std::max(1.0, std::fabs(H.aa * H.bb));
    out.point_a = fin.pa.position;
    out.point_b = fin.pb.position;
    return out;
}

bool continuous_pair_distance(const PeriodicCubicSpline3D& a, const PeriodicCubicSpline3D& b, bool same_curve,
                              RefineResult& best, PairSearchStats& stats) {
    // Reset first so that an early false return still leaves fresh statistics.
    stats = PairSearchStats{};
    const double La = a.period;
    const double Lb = b.period;
    const std::size_t w = detail::pair_grid_size(a.count, b.count);
    const double window = detail::exclusion_window(a, same_curve);
    // Grid spacing measured on the first spline only.
    stats.search_resolution = La / static_cast<double>(w);
    const std::vector<detail::PairSeed> seeds = detail::grid_seeds(a, b, same_curve, w, window);

    // Holds pointers into seeds, which is not modified afterwards. The three rankings are merged
    // in order score, cosine sum, distance, each keeping its internal order.
    std::vector<const detail::PairSeed*> selected;
    const auto select = [&](const std::vector<std::size_t>& order) {
        for (const std::size_t k : order) {
            const detail::PairSeed& s = seeds[k];
            const bool repeated = std::any_of(selected.begin(), selected.end(), [&](const detail::PairSeed* t) {
                // Grid seeds have distinct parameter pairs, so exact equality marks a seed already
                // chosen by an earlier ranking.
                return t->s_a == s.s_a && t->s_b == s.s_b;
            });
            if (!repeated) {
                selected.push_back(&s);
            }
        }
    };
    select(first_by<&detail::PairSeed::score>(seeds, kSeedsByScore));
    select(first_by<&detail::PairSeed::cosine_sum>(seeds, kSeedsByCosine));
    select(first_by<&detail::PairSeed::distance>(seeds, kSeedsByDistance));
    stats.seed_count = selected.size();

    std::vector<RefineResult> kept;
    for (const detail::PairSeed* seed : selected) {
        const RefineResult r = refine_pair(a, b, same_curve, seed->s_a, seed->s_b, window);
        // Written as a negated comparison so that a NaN residual counts as unconverged.
        const bool unconverged = !std::isfinite(r.distance) || !(r.orth_residual < kAcceptResidual) ||
                                 (same_curve && cyclic_distance(r.s_a, r.s_b, La) < window);
        const bool duplicate = !unconverged && std::any_of(kept.begin(), kept.end(), [&](const RefineResult& k) {
            // Compared only with pairs already kept, so the first of a cluster survives. For
            // example, La = 2 gives a parameter tolerance of 2e-5, and distances must agree within
            // 1e-8 of max(distance, 1).
            return std::fabs(k.distance - r.distance) < std::max(r.distance, 1.0) * 1e-8 &&
                   cyclic_distance(k.s_a, r.s_a, La) < 1e-5 * La && cyclic_distance(k.s_b, r.s_b, Lb) < 1e-5 * Lb;
        });
        if (unconverged || duplicate) {
            ++stats.rejected_count;
        } else {
            kept.push_back(r);
        }
    }
    stats.refined_count = kept.size();
    stats.found = !kept.empty();
    if (!stats.found) {
        return false;
    }
    // A strict comparison keeps the earliest kept pair on ties.
    const RefineResult* smallest = &kept.front();
    for (const RefineResult& r : kept) {
        if (r.distance < smallest->distance) {
            smallest = &r;
        }
    }
    best = *smallest;
    return true;
}

}  // namespace zuv::geometry
