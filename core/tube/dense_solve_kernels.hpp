// The dense solve's elimination, written once over a vector type and compiled
// per instruction-set level: dense_solve.cpp builds the baseline table,
// dense_solve_avx2.cpp and dense_solve_avx512.cpp the wider ones, and the
// solve picks one table per process (simd_dispatch.hpp).
//
// The row update t[c] -= f * s[c] and the pivot row's division are
// element-wise, so a vector of them rounds lane by lane as the scalar loop
// rounds each entry (the build contracts nothing into FMA). The scalar loop
// runs over the columns from the pivot column k to n - 1; the vectors run from
// the lane boundary at or below k into the row's padding. The extra lanes hold
// columns nothing reads again: those below k are finished (a later step reads
// only its own pivot column and the columns after it) and those from n on are
// padding. So every column that is read gets the scalar loop's operations in
// its order, and every level gives the bits of the row-by-row elimination.
// (The extra lanes do not grow denormals: a finished column of the pivot row
// is zero, so the update leaves the others' finished columns as they are, and
// the padding stays zero; non-finite values make NaN there, which costs
// nothing.)
#pragma once

#include <cmath>
#include <cstddef>
#include <utility>

#include "core/common/simd.hpp"
#include "core/common/simd_dispatch.hpp"

namespace zuv::tube::detail {

// Rows hold a whole number of these blocks (eight doubles, the widest vector
// of any level) and start on 64-byte boundaries.
inline constexpr std::size_t kDenseBlock = 8;

// One level's kernels.
struct DenseSolveKernels {
    // Gauss-Jordan elimination of the n rows row[0..n) (padded to whole
    // blocks, the padding zero) with right-hand side b, b[rhs_of[i]] going
    // with row[i]: partial pivoting, the first row of largest magnitude
    // winning, row[] and rhs_of[] swapped as rows are. False, with the system
    // half eliminated, at a pivot of magnitude <= 1e-18.
    bool (*eliminate)(double** row, std::size_t* rhs_of, double* b, std::size_t n);
    // out[i] += in[i] * scale for i < count.
    void (*add_scaled)(double* out, const double* in, double scale, std::size_t count);
};

extern const DenseSolveKernels kDenseSolveSse2;
extern const DenseSolveKernels kDenseSolveAvx2;
extern const DenseSolveKernels kDenseSolveAvx512;

const DenseSolveKernels& dense_solve_kernels(simd::Level level);

inline namespace ZUV_SIMD_TARGET {

template <class V>
bool eliminate(double** row, std::size_t* rhs_of, double* b, std::size_t n) {
    constexpr std::size_t lanes = simd::lanes_of<V>;
    static_assert(kDenseBlock % lanes == 0, "a row is a whole number of vectors");
    for (std::size_t k = 0; k < n; ++k) {
        // The first row of largest magnitude wins, so ties keep the natural order.
        std::size_t pivot_row = k;
        double pivot_magnitude = std::abs(row[k][k]);
        for (std::size_t p = k + 1; p < n; ++p) {
            if (std::abs(row[p][k]) > pivot_magnitude) {
                pivot_magnitude = std::abs(row[p][k]);
                pivot_row = p;
            }
        }
        if (pivot_magnitude <= 1e-18) {
            return false;
        }
        std::swap(row[pivot_row], row[k]);
        std::swap(rhs_of[pivot_row], rhs_of[k]);
        double* const pivot_entries = row[k];
        const double pivot = pivot_entries[k];
        const std::size_t first = k - k % lanes;

        const V divisor = simd::splat<V>(pivot);
        for (std::size_t c = first; c < n; c += lanes) {
            simd::store_lanes(pivot_entries + c, simd::load_lanes<V>(pivot_entries + c) / divisor);
        }
        const double pivot_rhs = (b[rhs_of[k]] /= pivot);

        for (std::size_t m = 0; m < n; ++m) {
            const double factor = row[m][k];
            // A zero factor leaves the row as it is: skipping it is the
            // elimination's own rule, not a shortcut (x - 0 * p need not be x).
            if (m == k || factor == 0.0) {
                continue;
            }
            // Distinct rows of one block: independent outputs.
            double* __restrict target = row[m];
            const double* __restrict source = pivot_entries;
            const V scale = simd::splat<V>(factor);
            for (std::size_t c = first; c < n; c += lanes) {
                const V product = scale * simd::load_lanes<V>(source + c);
                simd::store_lanes(target + c, simd::load_lanes<V>(target + c) - product);
            }
            b[rhs_of[m]] -= factor * pivot_rhs;
        }
    }
    return true;
}

template <class V>
void add_scaled(double* out, const double* in, double scale, std::size_t count) {
    constexpr std::size_t lanes = simd::lanes_of<V>;
    const V factor = simd::splat<V>(scale);
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        simd::store_lanes(out + i, simd::load_lanes<V>(out + i) + simd::load_lanes<V>(in + i) * factor);
    }
    for (; i < count; ++i) {
        out[i] += in[i] * scale;
    }
}

// The table of one level, V its vector.
template <class V>
constexpr DenseSolveKernels dense_solve_kernels_of() {
    return {&eliminate<V>, &add_scaled<V>};
}

}  // namespace ZUV_SIMD_TARGET

}  // namespace zuv::tube::detail
