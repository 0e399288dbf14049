#include "core/spectral/node_analyzer.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zuv {

namespace {

// Ascending with NaN last: a strict weak order for any doubles, where a plain
// `<` makes std::sort's behaviour undefined as soon as one NaN is present.
bool less_nan_last(double a, double b) { return !std::isnan(a) && (std::isnan(b) || a < b); }

// The target windows [c − h, h + c] as the nearness test forms their ends,
// sorted so that both ends ascend (each end is a monotone function of c).
// Among the windows whose upper end reaches t, the first has the lowest lower
// end, so one bisection decides nearness instead of a scan over every target.
class TargetWindows {
public:
    TargetWindows(const double* targets, std::size_t count, double halfwidth) {
        windows_.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const double lower = targets[i] - halfwidth;
            const double upper = halfwidth + targets[i];
            // A NaN end fails every comparison: such a window holds no t.
            if (!std::isnan(lower) && !std::isnan(upper)) {
                windows_.push_back({lower, upper});
            }
        }
        std::sort(windows_.begin(), windows_.end(), [](const Window& a, const Window& b) {
            return a.upper < b.upper || (a.upper == b.upper && a.lower < b.lower);
        });
    }

    bool near(double t) const {
        const auto first = std::partition_point(windows_.begin(), windows_.end(),
                                                [t](const Window& w) { return w.upper < t; });
        return first != windows_.end() && t <= first->upper && t >= first->lower;
    }

private:
    struct Window {
        double lower;
        double upper;
    };
    std::vector<Window> windows_;
};

bool is_local_minimum(const double* y, std::size_t i) { return y[i - 1] >= y[i] && y[i] <= y[i + 1]; }

template <class Keep>
std::vector<std::pair<double, double>> minima_depth_and_t(const double* t, const double* y, std::size_t n,
                                                          Keep keep) {
    std::vector<std::pair<double, double>> minima;
    for (std::size_t i = 1; i + 1 < n; ++i) {
        if (is_local_minimum(y, i) && keep(t[i])) {
            minima.emplace_back(y[i], t[i]);
        }
    }
    return minima;
}

// The t of the keep_count deepest of `minima` (depth, t), ascending in t.
std::vector<double> deepest_t(std::vector<std::pair<double, double>> minima, std::uint64_t keep_count) {
    const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(keep_count, minima.size()));
    // Depths of minima are never NaN (their comparisons held).
    std::partial_sort(minima.begin(), minima.begin() + static_cast<std::ptrdiff_t>(kept), minima.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<double> t(kept);
    for (std::size_t i = 0; i < kept; ++i) {
        t[i] = minima[i].second;
    }
    std::sort(t.begin(), t.end(), less_nan_last);
    return t;
}

}  // namespace

std::vector<std::uint64_t> NodeAnalyzer::localMinimaIndices(const double* y, std::size_t n) {
    std::vector<std::uint64_t> indices;
    for (std::size_t i = 1; i + 1 < n; ++i) {
        if (is_local_minimum(y, i)) {
            indices.push_back(i);
        }
    }
    return indices;
}

std::vector<std::uint64_t> NodeAnalyzer::localMaximaIndices(const double* y, std::size_t n) {
    std::vector<std::uint64_t> indices;
    for (std::size_t i = 1; i + 1 < n; ++i) {
        if (y[i] >= y[i - 1] && y[i] >= y[i + 1]) {
            indices.push_back(i);
        }
    }
    return indices;
}

std::vector<double> NodeAnalyzer::strongestMinimaT(const double* t, const double* y, std::size_t n,
                                                   std::uint64_t keep_count) {
    return deepest_t(minima_depth_and_t(t, y, n, [](double) { return true; }), keep_count);
}

std::vector<double> NodeAnalyzer::strongestMinimaValues(const double* y, std::size_t n, std::uint64_t keep_count) {
    std::vector<double> depths;
    for (std::size_t i = 1; i + 1 < n; ++i) {
        if (is_local_minimum(y, i)) {
            depths.push_back(y[i]);
        }
    }
    std::sort(depths.begin(), depths.end());
    depths.resize(static_cast<std::size_t>(std::min<std::uint64_t>(keep_count, depths.size())));
    return depths;
}

std::vector<double> NodeAnalyzer::strongestMinimaTWithNeighborhoodExclusion(
    const double* t, const double* y, std::size_t n, const double* target_nodes, std::size_t n_targets,
    double target_halfwidth, bool keep_only_outside, std::uint64_t keep_count) {
    const TargetWindows windows(target_nodes, n_targets, target_halfwidth);
    return deepest_t(
        minima_depth_and_t(t, y, n, [&](double at) { return keep_only_outside != windows.near(at); }),
        keep_count);
}

double NodeAnalyzer::extraMinimaPenalty(const double* t, const double* y, std::size_t n, const double* target_nodes,
                                        std::size_t n_targets, double target_halfwidth, double sigma_extra,
                                        bool penalize_all_extra_minima) {
    const TargetWindows windows(target_nodes, n_targets, target_halfwidth);
    double penalty = 0.0;
    for (std::size_t i = 1; i + 1 < n; ++i) {
        if (!is_local_minimum(y, i) || windows.near(t[i])) {
            continue;
        }
        const double term = std::exp(-y[i] / sigma_extra);
        if (!penalize_all_extra_minima) {
            return term;
        }
        penalty += term;
    }
    return penalty;
}

}  // namespace zuv
