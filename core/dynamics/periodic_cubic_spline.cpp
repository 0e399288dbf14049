/*
 * Builds a C2 periodic cubic spline through a closed polyline, with knots at cumulative floored
 * chord lengths, by solving one cyclic tridiagonal system per coordinate for the second
 * derivatives M at the knots. eval wraps a parameter into one period, finds its knot interval by
 * binary search and evaluates the cubic and its first two derivatives there. integrated_arclength
 * integrates the speed over one period by adaptive Gauss–Kronrod, splitting pieces until each
 * meets its share of the tolerance or a work cap stops it. cyclic_solve is the linear solver the
 * constructor relies on, and a spline is usable only once it has filled count, knots, h and M.
 */
#include "core/dynamics/periodic_cubic_spline.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/dynamics/gauss_kronrod15.hpp"

namespace zuv::geometry {

namespace {

// A pivot smaller than this in magnitude makes cyclic_solve report failure rather than divide by
// it.
constexpr double kMinPivot = 1e-30;
// A tolerance that is not > 0 would accept nothing or everything.
constexpr double kDefaultTolerance = 1e-10;
// Work caps of the length integration: live plus accepted pieces, and splits
// per knot interval.
constexpr std::size_t kMaxPieces = 200000;
// The split cap scales with the knot count: with 100 points, the integration stops unconverged
// once it has made more than 6400 splits.
constexpr std::size_t kMaxSplitsPerInterval = 64;
// Spline evaluations between two interrupt polls.
constexpr std::uint64_t kEvaluationsPerPoll = 200000;

// The speed is |dP/dt| in the chord parameter, so its integral over one period is the arc length.
double speed_at(const PeriodicCubicSpline3D& spline, double t) {
    return v_norm(spline.eval(t).first_derivative);
}

}  // namespace

PeriodicCubicSpline3D::PeriodicCubicSpline3D(const Polyline& input) : PeriodicCubicSpline3D(input, kMinChord) {}

PeriodicCubicSpline3D::PeriodicCubicSpline3D(const Polyline& input, double min_chord) {
    const std::size_t n = input.size();
    if (n < 4) {
        throw std::invalid_argument("PeriodicCubicSpline3D requires >= 4 points");
    }
    count = n;
    points = input;
    h.resize(n);
    knots.resize(n + 1);
    knots[0] = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        // For i = n-1 the chord closes back to point 0, so the period includes the closing
        // segment: a unit square gives h = 1, 1, 1, 1, knots 0 to 4 and period 4. The floor keeps
        // every knot strictly above the previous one.
        h[i] = std::max(min_chord, v_norm(v_sub(points[(i + 1) % n], points[i])));
        knots[i + 1] = knots[i] + h[i];
    }
    period = knots[n];

    // Row i: h[i-1] M[i-1] + 2 (h[i-1] + h[i]) M[i] + h[i] M[i+1] = rhs[i],
    // indices mod n; the wrap-around coefficient of rows 0 and n-1 is h[n-1].
    std::vector<double> sub(n), diag(n), super(n), rhs(n);
    // Row 0 couples to M[n-1] and row n-1 to M[0], each through h[n-1]; those two entries are
    // zeroed here and passed to cyclic_solve as the corner instead.
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t prev = (i + n - 1) % n;
        sub[i] = i == 0 ? 0.0 : h[prev];
        diag[i] = 2.0 * (h[prev] + h[i]);
        super[i] = i == n - 1 ? 0.0 : h[i];
    }
    for (std::size_t d = 0; d < 3; ++d) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t prev = (i + n - 1) % n;
            const std::size_t next = (i + 1) % n;
            // Six times the jump in chord slope at knot i, with neighbours wrapped mod n.
            rhs[i] = 6.0 * ((points[next][d] - points[i][d]) / h[i] - (points[i][d] - points[prev][d]) / h[prev]);
        }
        // All three coordinates share the same matrix and differ only in the right-hand side.
        if (!cyclic_solve(sub, diag, super, h[n - 1], rhs, M[d])) {
            throw std::runtime_error("PeriodicCubicSpline3D singular cyclic solve");
        }
    }
}

double PeriodicCubicSpline3D::wrap01(double t, double period) {
    if (!(period > 0.0)) {
        return 0.0;
    }
    double r = std::fmod(t, period);
    if (r < 0.0) {
        r += period;
    }
    return r;
}

SplinePoint PeriodicCubicSpline3D::eval(double t) const {
    const double tw = wrap01(t, period);
    std::size_t lo = 0;
    std::size_t hi = count;
    // Keeps knots[lo] <= tw < knots[hi]; hi starts at count, so lo ends between 0 and count-1. A
    // negative t whose wrap rounds up to exactly period lands in the last interval with B = 1,
    // which gives point 0 again.
    while (lo + 1 < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (tw >= knots[mid]) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    const std::size_t i = std::min(lo, count - 1);
    const std::size_t j = (i + 1) % count;
    const double hi_len = h[i];
    // A and B are the linear weights of the interval's two ends and sum to 1. At the midpoint A =
    // B = 0.5 and both cubic weights are -0.375.
    const double A = (knots[i + 1] - tw) / hi_len;
    const double B = (tw - knots[i]) / hi_len;
    const double cubic_a = A * A * A - A;
    const double cubic_b = B * B * B - B;
    const double slope_a = 3.0 * A * A - 1.0;
    const double slope_b = 3.0 * B * B - 1.0;

    SplinePoint out;
    for (std::size_t d = 0; d < 3; ++d) {
        const double pi = points[i][d];
        const double pj = points[j][d];
        const double mi = M[d][i];
        const double mj = M[d][j];
        out.position[d] = A * pi + B * pj + (cubic_a * mi + cubic_b * mj) * (hi_len * hi_len) / 6.0;
        out.first_derivative[d] = (pj - pi) / hi_len + (slope_b * mj - slope_a * mi) * hi_len / 6.0;
        out.second_derivative[d] = A * mi + B * mj;
    }
    out.parameter = tw;
    return out;
}

ArclengthResult PeriodicCubicSpline3D::integrated_arclength(double abs_tol, double rel_tol,
                                                            const InterruptPoll& poll) const {
    ArclengthResult result;
    // Returns the default result: zero length, zero pieces, not converged.
    if (count <= 3 || !(period > 0.0)) {
        return result;
    }
    if (!(abs_tol > 0.0)) {
        abs_tol = kDefaultTolerance;
    }
    if (!(rel_tol > 0.0)) {
        rel_tol = kDefaultTolerance;
    }

    struct Piece {
        double a;
        double b;
        quadrature::KronrodEstimate estimate;
    };
    InterruptGate gate(poll, kEvaluationsPerPoll);
    const auto speed = [this](double t) { return speed_at(*this, t); };
    // Each piece costs 15 speed evaluations, and the gate counts them against its budget of
    // kEvaluationsPerPoll.
    const auto make_piece = [&](double a, double b) {
        gate.spend(15);
        return Piece{a, b, quadrature::gauss_kronrod15(speed, a, b)};
    };

    // Interval 0 at the bottom, so the last interval is examined first.
    std::vector<Piece> stack;
    stack.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        stack.push_back(make_piece(knots[i], knots[i + 1]));
    }

    double length = 0.0;
    double error = 0.0;
    std::size_t accepted = 0;
    std::size_t splits = 0;
    const std::size_t max_splits = kMaxSplitsPerInterval * count;
    while (!stack.empty()) {
        // When a cap is hit, the pieces still on the stack are added unrefined, counted in
        // interval_count, and the result is marked unconverged.
        if (stack.size() + accepted > kMaxPieces || splits > max_splits) {
            for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
                length += it->estimate.value;
                error += it->estimate.error;
            }
            result.length = length;
            result.error = error;
            result.interval_count = accepted + stack.size();
            result.converged = false;
            return result;
        }
        const Piece top = stack.back();
        const double width = top.b - top.a;
        // The absolute tolerance is shared out in proportion to width. With period 4, width 1 and
        // abs_tol 1e-10, this piece may carry 2.5e-11 beyond its relative share. The 1e-30 floor
        // keeps that relative share above zero for a zero estimate.
        const double allowed =
            std::max(1e-30, std::fabs(top.estimate.value)) * rel_tol + abs_tol * width / period;
        // A piece narrower than 1e-15 of the period is accepted whatever its error, which also
        // ends the splitting of a piece that will not converge.
        if (top.estimate.error <= allowed || width < 1e-15 * period) {
            length += top.estimate.value;
            error += top.estimate.error;
            ++accepted;
            stack.pop_back();
            continue;
        }
        const double mid = (top.a + top.b) * 0.5;
        // The left half replaces the top in place and the right half goes above it, so the search
        // is depth-first and examines the right half next.
        stack.back() = make_piece(top.a, mid);
        stack.push_back(make_piece(mid, top.b));
        ++splits;
    }
    result.length = length;
    result.error = error;
    result.interval_count = accepted;
    // Checked once against the whole total. Pieces accepted only by the width floor can leave the
    // error above the bound, and then this is false.
    result.converged = rel_tol * std::max(1e-30, std::fabs(length)) + abs_tol >= error;
    return result;
}

bool PeriodicCubicSpline3D::cyclic_solve(std::span<const double> a, std::span<const double> b,
                                         std::span<const double> c, double corner, std::span<const double> rhs,
                                         std::vector<double>& out) {
    const std::size_t n = rhs.size();
    if (n < 2 || a.size() < n || b.size() < n || c.size() < n) {
        return false;
    }
    std::vector<double> diag(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
    std::vector<double> y(rhs.begin(), rhs.end());
    std::vector<double> z(n, 0.0);
    // The corners are folded into the diagonal and into u = (corner, 0, ..., 0, corner), so the
    // matrix is the tridiagonal T plus u vᵀ with v = (1, 0, ..., 0, 1); z will become T⁻¹u.
    diag[0] -= corner;
    diag[n - 1] -= corner;
    z[0] = corner;
    z[n - 1] = corner;

    // Forward elimination of the sub-diagonal, applied to y and z alike, so both right-hand sides
    // share one factorisation.
    for (std::size_t i = 1; i < n; ++i) {
        const double pivot = diag[i - 1];
        if (std::fabs(pivot) < kMinPivot) {
            return false;
        }
        const double m = -a[i] / pivot;
        diag[i] += m * c[i - 1];
        y[i] += m * y[i - 1];
        z[i] += m * z[i - 1];
    }
    if (std::fabs(diag[n - 1]) < kMinPivot) {
        return false;
    }
    // Back substitution in place: y and z become the solutions for rhs and u.
    y[n - 1] = y[n - 1] / diag[n - 1];
    z[n - 1] = z[n - 1] / diag[n - 1];
    // The loop runs j down to 1 and stops when it reaches 0, so the unsigned counter never wraps.
    for (std::size_t j = n - 1; j >= 1; --j) {
        y[j - 1] = (y[j - 1] - c[j - 1] * y[j]) / diag[j - 1];
        z[j - 1] = (z[j - 1] - c[j - 1] * z[j]) / diag[j - 1];
    }
    // The Sherman–Morrison step x = y − (v·y)/(1 + v·z) z, where v picks the first and last
    // entries.
    const double f = -(y[0] + y[n - 1]) / (1.0 + z[0] + z[n - 1]);
    out.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = y[i] + f * z[i];
    }
    return true;
}

}  // namespace zuv::geometry
