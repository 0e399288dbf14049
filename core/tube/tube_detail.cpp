/*
 * Defines the shared numeric helpers the header declares: clamps, cyclic index arithmetic, polygon
 * arclengths, sums over flat 3N-vectors, polygon steps and the dense solve. Flat vectors hold one
 * (x, y, z) block per vertex, and every routine here that reads them by vertex skips a trailing
 * partial block, so a short vector touches only the vertices it fully covers. Norms come in a
 * plain form and a form routed through root_sum_of_squares_past_range; the step helpers use the
 * latter so that polygons of extreme size still get a finite step norm.
 */
#include "core/tube/tube_detail.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/common/exact_frame.hpp"
#include "core/common/scaled_vec3.hpp"
#include "core/tube/dense_solve.hpp"

namespace zuv::tube::detail {

double clamp(double x, double lo, double hi) { return std::max(std::min(x, hi), lo); }

double clamp01(double x) { return clamp(x, 0.0, 1.0); }

std::size_t wrap_index(std::int64_t i, std::size_t n) {
    if (n == 0) {
        return 0;
    }
    const auto count = static_cast<std::int64_t>(n);
    // C++ % keeps the sign of i, so wrap_index(-1, 5) gives r = -1, which is raised to 4, while
    // wrap_index(12, 5) gives 2 directly.
    std::int64_t r = i % count;
    if (r < 0) {
        r += count;
    }
    return static_cast<std::size_t>(r);
}

std::size_t cyclic_edge_distance(std::size_t i, std::size_t j, std::size_t n) {
    // Needs i and j below n so that d < n; for example i = 1, j = 9, n = 10 gives d = 8 and min(8,
    // 2) = 2, the shorter way through the closing edge.
    const std::size_t d = i > j ? i - j : j - i;
    return std::min(d, n - d);
}

std::vector<double> cumulative_lengths(const Polyline& points) {
    const std::size_t n = points.size();
    std::vector<double> cum(n + 1, 0.0);
    if (n <= 1) {
        return cum;
    }
    for (std::size_t k = 1; k < n; ++k) {
        cum[k] = cum[k - 1] + dist(points[k - 1], points[k]);
    }
    // The closing edge runs from the last vertex back to the first, so a unit square gives {0, 1,
    // 2, 3, 4}.
    cum[n] = cum[n - 1] + dist(points[n - 1], points[0]);
    return cum;
}

void add_to_flat(std::vector<double>& flat, std::size_t i, const Vec3& v) {
    // i < size / 3 is 3i + 2 < size without the overflow of 3i.
    if (i >= flat.size() / 3) {
        return;
    }
    flat[3 * i] += v[0];
    flat[3 * i + 1] += v[1];
    flat[3 * i + 2] += v[2];
}

double flat_norm(const std::vector<double>& flat) {
    double sum = 0.0;
    for (const double value : flat) {
        sum += value * value;
    }
    // A plain sum of squares, which overflows to inf or drops tiny entries where
    // flat_norm_past_range does not.
    return std::sqrt(sum);
}

double flat_norm_past_range(const std::vector<double>& flat) {
    return root_sum_of_squares_past_range([&flat](const auto& add) {
        for (const double value : flat) {
            add(value);
        }
    });
}

double flat_dot(const std::vector<double>& x, const std::vector<double>& y) {
    const std::size_t n = std::min(x.size(), y.size());
    double sum = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        sum += x[k] * y[k];
    }
    return sum;
}

bool solve_dense_linear_system(std::vector<std::vector<double>> M, std::vector<double> b,
                               std::vector<double>& x, double ridge, const InterruptPoll& poll) {
    const std::size_t n = b.size();
    // A non-square system returns at once, with x zero-filled to the length of b.
    if (M.size() != n || std::any_of(M.begin(), M.end(), [n](const auto& row) { return row.size() != n; })) {
        x.assign(n, 0.0);
        return n == 0;
    }
    InterruptGate gate(poll);
    DenseSystem system;
    system.reset(n, &gate);
    for (std::size_t i = 0; i < n; ++i) {
        gate.spend(n);  // 8192 rows copy half a gigabyte
        std::copy(M[i].begin(), M[i].end(), system.row(i));
        system.rhs(i) = b[i];
    }
    // The elimination polls through the gate only when a poll function was given.
    return system.solve(x, ridge, poll ? &gate : nullptr);
}

void require_finite_points(const Polyline& points) {
    if (!all_finite(points)) {
        throw std::invalid_argument("points must have finite coordinates.");
    }
}

Vec3 centroid_of(const Polyline& points) {
    Vec3 sum{0.0, 0.0, 0.0};
    if (points.empty()) {
        return sum;
    }
    for (const Vec3& p : points) {
        sum = add(sum, p);
    }
    const auto count = static_cast<double>(points.size());
    return {sum[0] / count, sum[1] / count, sum[2] / count};
}

Polyline apply_flat_step(const Polyline& points, const std::vector<double>& d, double alpha) {
    Polyline out = points;
    // A d shorter than 3N leaves the remaining vertices unmoved, and a partial final block is
    // ignored.
    const std::size_t count = std::min(points.size(), d.size() / 3);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = add(points[i], mul(Vec3{d[3 * i], d[3 * i + 1], d[3 * i + 2]}, alpha));
    }
    return out;
}

double max_vertex_step_norm(const std::vector<double>& flat) {
    double largest = 0.0;
    for (std::size_t i = 0; i < flat.size() / 3; ++i) {
        largest = std::max(largest, norm_past_range(Vec3{flat[3 * i], flat[3 * i + 1], flat[3 * i + 2]}));
    }
    return largest;
}

std::vector<double> normalized_direction_by_vertex_step(std::vector<double> flat) {
    if (flat.size() < 3) {
        return flat;
    }
    const double largest = max_vertex_step_norm(flat);
    // The negated test also returns a NaN norm unchanged, since NaN > eps_d is false.
    if (!(largest > eps_d)) {
        return flat;
    }
    for (double& value : flat) {
        value /= largest;
    }
    return flat;
}

}  // namespace zuv::tube::detail
