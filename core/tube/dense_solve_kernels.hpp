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
// (The extra lanes do not grow denormals: a finished column of a pivot row is
// zero, so the updates leave the others' finished columns as they are, and the
// padding stays zero; non-finite values make NaN there, which costs nothing.)
//
// The steps go two at a time, so each row is read and written once for both:
// with the matrix in the second-level cache that halves the traffic the row
// updates wait for. Step k + 1's pivot is chosen from column k + 1 as step k
// leaves it, worked out beforehand with the very operation the row update
// performs on that entry; each entry then takes step k's update and step
// k + 1's in that order, as in the one-step elimination.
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

// What the elimination calls before each pair of steps, with the number of
// entries the pair updates, so that a long solve can poll for Ctrl-C (a
// system of the largest size the solves take runs for minutes); it stops the
// elimination by throwing. A plain function and its context rather than an
// InterruptPoll: the kernels are compiled once per instruction-set level, and
// code inlined from outside their own namespace could be shared between the
// levels by the linker.
struct EliminationPoll {
    void (*spend)(void* context, std::size_t work) = nullptr;  // none: no poll
    void* context = nullptr;
};

// One level's kernels.
struct DenseSolveKernels {
    // Gauss-Jordan elimination of the n rows row[0..n) (padded to whole
    // blocks, the padding zero) with right-hand side b, b[rhs_of[i]] going
    // with row[i]: partial pivoting, the first row of largest magnitude
    // winning, row[] and rhs_of[] swapped as rows are. `columns` is work space
    // of 3n doubles. False, with the system partly eliminated, at a pivot of
    // magnitude <= 1e-18; `poll` may stop it part way by throwing.
    bool (*eliminate)(double** row, std::size_t* rhs_of, double* b, std::size_t n, double* columns,
                      EliminationPoll poll);
    // out[i] += in[i] * scale for i < count.
    void (*add_scaled)(double* out, const double* in, double scale, std::size_t count);
};

extern const DenseSolveKernels kDenseSolveSse2;
extern const DenseSolveKernels kDenseSolveAvx2;
extern const DenseSolveKernels kDenseSolveAvx512;

const DenseSolveKernels& dense_solve_kernels(simd::Level level);

inline namespace ZUV_SIMD_TARGET {

// The position a scan of positions first..n-1 of a column in order finds when
// it starts from `first` and moves on only to a strictly larger magnitude:
// the first position holding the largest magnitude that is not NaN (ties keep
// the natural order, NaN never wins), or `first` itself when its own magnitude
// is NaN (no comparison with NaN succeeds). The largest magnitude is found a
// vector at a time, without the scan's chain of comparisons from one entry to
// the next, and then its first position.
template <class V>
inline std::size_t pivot_position(const double* column, std::size_t first, std::size_t n, double& magnitude) {
    constexpr std::size_t lanes = simd::lanes_of<V>;
    magnitude = std::abs(column[first]);
    if (std::isnan(magnitude)) {
        return first;
    }
    V largest = simd::splat<V>(magnitude);
    std::size_t p = first + 1;
    for (; p + lanes <= n; p += lanes) {
        const V entry = simd::lane_abs(simd::load_lanes<V>(column + p));
        largest = entry > largest ? entry : largest;  // a NaN lane compares false and is passed over
    }
    for (std::size_t lane = 0; lane < lanes; ++lane) {
        magnitude = largest[lane] > magnitude ? largest[lane] : magnitude;
    }
    for (; p < n; ++p) {
        magnitude = std::abs(column[p]) > magnitude ? std::abs(column[p]) : magnitude;
    }
    std::size_t position = first;
    while (!(std::abs(column[position]) == magnitude)) {
        ++position;
    }
    return position;
}

// Step k's pivot: the position pivot_position finds among candidates[k..n),
// brought to place k in every array kept per row (the candidates are read
// before any of them moves). False, with nothing moved, at a pivot of
// magnitude <= 1e-18.
template <class V, class... PerRow>
inline bool bring_pivot_row(const double* candidates, std::size_t k, std::size_t n, PerRow*... per_row) {
    double magnitude = 0.0;
    const std::size_t position = pivot_position<V>(candidates, k, n, magnitude);
    if (magnitude <= 1e-18) {
        return false;
    }
    (std::swap(per_row[position], per_row[k]), ...);
    return true;
}

// target[c] -= factor * source[c], the vectors from `first` on.
template <class V>
inline void subtract_scaled(double* __restrict target, const double* __restrict source, double factor,
                            std::size_t first, std::size_t n) {
    const V scale = simd::splat<V>(factor);
    for (std::size_t c = first; c < n; c += simd::lanes_of<V>) {
        const V product = scale * simd::load_lanes<V>(source + c);
        simd::store_lanes(target + c, simd::load_lanes<V>(target + c) - product);
    }
}

// entries[c] /= divisor, the vectors from `first` on.
template <class V>
inline void divide_lanes(double* entries, double divisor, std::size_t first, std::size_t n) {
    const V denominator = simd::splat<V>(divisor);
    for (std::size_t c = first; c < n; c += simd::lanes_of<V>) {
        simd::store_lanes(entries + c, simd::load_lanes<V>(entries + c) / denominator);
    }
}

template <class V>
bool eliminate(double** row, std::size_t* rhs_of, double* b, std::size_t n, double* columns, EliminationPoll poll) {
    constexpr std::size_t lanes = simd::lanes_of<V>;
    static_assert(kDenseBlock % lanes == 0, "a row is a whole number of vectors");
    // column[m] is row[m][k], position m's entry in the column step k
    // eliminates: its factors and its pivot candidates, read in a row instead
    // of one cache line per row; `after` is column k + 1 as step k leaves it.
    // A pair of steps writes column k + 2 into `next` as it finishes each row,
    // while that row is still in the first-level cache.
    double* column = columns;
    double* const after = columns + n;
    double* next = columns + 2 * n;
    for (std::size_t m = 0; m < n; ++m) {
        column[m] = row[m][0];
    }
    for (std::size_t k = 0; k < n; k += 2) {
        if (poll.spend != nullptr) {
            poll.spend(poll.context, 2 * n * (n - k));
        }
        if (!bring_pivot_row<V>(column, k, n, row, rhs_of, column)) {
            return false;
        }
        double* const pivot_entries = row[k];
        const double pivot = pivot_entries[k];
        const std::size_t first = k - k % lanes;
        divide_lanes<V>(pivot_entries, pivot, first, n);
        const double pivot_rhs = (b[rhs_of[k]] /= pivot);

        const std::size_t k1 = k + 1;
        if (k1 == n) {
            for (std::size_t m = 0; m < k; ++m) {
                // A zero factor leaves the row as it is: skipping it is the
                // elimination's own rule, not a shortcut (x - 0 * p need not be x).
                const double factor = column[m];
                if (factor != 0.0) {
                    subtract_scaled<V>(row[m], pivot_entries, factor, first, n);
                    b[rhs_of[m]] -= factor * pivot_rhs;
                }
            }
            return true;
        }

        // Step k + 1's pivot, from column k + 1 after step k.
        const double following_pivot_entry = pivot_entries[k1];
        for (std::size_t m = 0; m < n; ++m) {
            const double factor = column[m];
            const double entry = row[m][k1];
            after[m] = m != k && factor != 0.0 ? entry - factor * following_pivot_entry : entry;
        }
        if (!bring_pivot_row<V>(after, k1, n, row, rhs_of, column, after)) {
            return false;
        }
        double* const second_entries = row[k1];
        if (column[k1] != 0.0) {
            subtract_scaled<V>(second_entries, pivot_entries, column[k1], first, n);
            b[rhs_of[k1]] -= column[k1] * pivot_rhs;
        }
        const double second_pivot = second_entries[k1];
        divide_lanes<V>(second_entries, second_pivot, first, n);
        const double second_rhs = (b[rhs_of[k1]] /= second_pivot);

        const std::size_t k2 = k + 2 < n ? k + 2 : k1;  // the next pair's column, if any
        next[k1] = second_entries[k2];
        for (std::size_t m = 0; m < n; ++m) {
            if (m == k || m == k1) {
                continue;
            }
            double* __restrict target = row[m];
            const double factor = column[m];
            const double second_factor = after[m];
            if (factor != 0.0 && second_factor != 0.0) {
                const V scale = simd::splat<V>(factor);
                const V second_scale = simd::splat<V>(second_factor);
                for (std::size_t c = first; c < n; c += lanes) {
                    const V once = simd::load_lanes<V>(target + c) - scale * simd::load_lanes<V>(pivot_entries + c);
                    simd::store_lanes(target + c, once - second_scale * simd::load_lanes<V>(second_entries + c));
                }
                b[rhs_of[m]] -= factor * pivot_rhs;
                b[rhs_of[m]] -= second_factor * second_rhs;
            } else if (factor != 0.0) {
                subtract_scaled<V>(target, pivot_entries, factor, first, n);
                b[rhs_of[m]] -= factor * pivot_rhs;
            } else if (second_factor != 0.0) {
                subtract_scaled<V>(target, second_entries, second_factor, first, n);
                b[rhs_of[m]] -= second_factor * second_rhs;
            }
            next[m] = target[k2];
        }
        // Step k's pivot row takes step k + 1 last: the other rows' step k
        // reads it as step k left it.
        if (after[k] != 0.0) {
            subtract_scaled<V>(pivot_entries, second_entries, after[k], first, n);
            b[rhs_of[k]] -= after[k] * second_rhs;
        }
        next[k] = pivot_entries[k2];
        std::swap(column, next);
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
