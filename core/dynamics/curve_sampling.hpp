// Point samples of closed curves: equal-arclength resampling, Fourier curves,
// circles and reversal.
//
// Every sampler returns n points of a closed curve in traversal order, the
// first at parameter (or arclength) zero, and never repeats the first point at
// the end.
#pragma once

#include <cstddef>
#include <vector>

#include "core/common/vec3.hpp"

namespace zuv::curve {

// One term of a closed curve r(t) = sum over terms of A cos(k t) + B sin(k t).
// `k` is any real frequency; a term with k = 0 adds the constant A.
struct FourierTerm {
    double k = 0.0;
    Vec3 A{0.0, 0.0, 0.0};
    Vec3 B{0.0, 0.0, 0.0};
};

// Largest |k| that `sample_fourier` accepts with arclength resampling: it
// keeps the dense polygon (at most 16 * 2^20 points, 384 MiB) within memory.
inline constexpr double kMaxDenseFrequency = 1048576.0;

// State-free: static members only. No errors are reported for degenerate
// input; only the containers' std::length_error / std::bad_alloc propagate
// for a count beyond memory, and `sample_fourier` rejects a frequency whose
// dense sample count cannot be formed.
class CurveSampling {
public:
    CurveSampling() = delete;

    // n points equally spaced in arclength along the closed polygon `points`
    // (the closing edge included), starting at points[0]. Fewer than two
    // points, or a length of 0, give n points at the origin, a NaN or infinite
    // coordinate n NaN points; n = 0 gives none. The polygon scaled by a power
    // of two gives the samples scaled, to the bit.
    static Polyline resample_closed_arclength(const Polyline& points, std::size_t n);

    // The same points in reverse order.
    static Polyline reverse_traversal(const Polyline& points);

    // r(t_i) at t_i = (i 2pi) / n, i = 0 .. n-1; no terms give n origins.
    static Polyline sample_fourier_parametric(const std::vector<FourierTerm>& terms, std::size_t n);

    // Without `arclength_uniform`, the parametric samples. With it, the series
    // is sampled densely at D = max(4096, floor(16 max(1, max |k|))) parameters
    // and resampled to n points of equal arclength along that polygon. Throws
    // std::invalid_argument when a frequency is NaN, infinite or larger in
    // magnitude than kMaxDenseFrequency.
    static Polyline sample_fourier(const std::vector<FourierTerm>& terms, std::size_t n, bool arclength_uniform);

    // (R cos t_i, R sin t_i, z) at t_i = (i 2pi) / n.
    static Polyline sample_circle(std::size_t n, double R, double z);
};

}  // namespace zuv::curve
