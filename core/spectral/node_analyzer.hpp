// Local extrema of a sampled curve y(t), its deepest minima, and the penalty
// for minima away from target nodes. Extrema use non-strict three-point tests
// on interior samples, so a comparison with NaN fails and a NaN sample or
// neighbour is never an extremum. Index results ascend; `t` and `y` hold n
// values each (the caller checks).
//
// A minimum at t is near the targets when some target c has
// t ≤ h + c and t ≥ c − h (h the half-width).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zuv {

class NodeAnalyzer {
public:
    NodeAnalyzer() = delete;

    static std::vector<std::uint64_t> localMinimaIndices(const double* y, std::size_t n);
    static std::vector<std::uint64_t> localMaximaIndices(const double* y, std::size_t n);

    // t of the keep_count deepest minima (by y; the order among equal depths at
    // the cut is unspecified), returned in ascending t with NaN last.
    static std::vector<double> strongestMinimaT(const double* t, const double* y, std::size_t n,
                                                std::uint64_t keep_count);

    // y of all minima ascending, cut to keep_count.
    static std::vector<double> strongestMinimaValues(const double* y, std::size_t n, std::uint64_t keep_count);

    // strongestMinimaT over the minima outside every target window
    // (keep_only_outside) or inside some window (otherwise).
    static std::vector<double> strongestMinimaTWithNeighborhoodExclusion(
        const double* t, const double* y, std::size_t n, const double* target_nodes, std::size_t n_targets,
        double target_halfwidth, bool keep_only_outside, std::uint64_t keep_count);

    // Σ exp(−y/σ) over the minima outside every window, or only the first such
    // minimum in index order when not penalize_all_extra_minima; 0 without one.
    static double extraMinimaPenalty(const double* t, const double* y, std::size_t n, const double* target_nodes,
                                     std::size_t n_targets, double target_halfwidth, double sigma_extra,
                                     bool penalize_all_extra_minima);
};

}  // namespace zuv
