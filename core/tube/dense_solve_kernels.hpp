// The dense solve's elimination, written once over a vector type and compiled
// per instruction-set level: dense_solve.cpp builds the baseline table,
// dense_solve_avx2.cpp and dense_solve_avx512.cpp the wider ones, and the
// solve picks one table per process (simd_dispatch.hpp).
//
// The right-hand side rides in each row as column n, so the row update and
// the pivot row's division carry it as the scalar loop carries b: the same
// operation, b[m] -= factor * b[k] and b[k] /= pivot, in the same order.
//
// The row update t[c] -= f * s[c] and the pivot row's division are
// element-wise, so a vector of them rounds lane by lane as the scalar loop
// rounds each entry (the build contracts nothing into FMA). The scalar loop
// runs over the columns from the pivot column k to n; the vectors run from
// the lane boundary at or below k into the row's padding. The extra lanes hold
// columns nothing reads again: those below k are finished (a later step reads
// only its own pivot column and the columns after it) and those past n are
// padding. So every column that is read gets the scalar loop's operations in
// its order, and every level gives the bits of the row-by-row elimination.
// (The extra lanes do not grow denormals: a finished column of a pivot row is
// zero, so the updates leave the others' finished columns as they are, and the
// padding stays zero; non-finite values make NaN there, which costs nothing.)
//
// The steps go a block of kDenseSteps at a time, so each row is read and
// written once for the whole block: with the matrix in the second-level cache
// the row updates wait on that traffic, and each pass over the rows costs its
// per-row work once for several steps. The block's pivots are chosen first,
// from its columns alone: a row's entry in step s's column as step s finds it
// is its entry as the block found it less the updates of the block's earlier
// steps, worked out with the very operations the row update performs on that
// entry. Each pivot row takes the block's earlier steps and is divided when
// its step comes; then every other row takes the block's steps in their
// order, and the pivot rows the steps after their own. So every entry takes
// each step's update in the order of the one-step elimination, with the
// factors and pivot-row entries that elimination uses.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "core/common/simd.hpp"
#include "core/common/simd_dispatch.hpp"
#include "core/tube/dense_solve.hpp"

namespace zuv::tube::detail {

// Steps taken per pass over the rows.
inline constexpr std::size_t kDenseSteps = 4;

// Doubles of work space the elimination of an n x n system needs.
constexpr std::size_t dense_work_size(std::size_t n) { return (2 * kDenseSteps + 1) * n; }

// One level's kernels.
struct DenseSolveKernels {
    // Steps from..to-1 of the Gauss-Jordan elimination of the n rows
    // row[0..n) (padded to whole blocks, the padding zero), whose column n is
    // the right-hand side: partial pivoting, the first row of largest
    // magnitude winning, row[] and tag[] swapped as rows are. The rows hold
    // the system as step `from` finds it (their columns below it are never
    // read), and from <= to <= n. `work` is work space of
    // dense_work_size(n) doubles; `record`, if any, takes the steps below its
    // limit. False, with the system partly eliminated, at a pivot of
    // magnitude <= 1e-18.
    bool (*eliminate)(double** row, std::size_t* tag, std::size_t n, std::size_t from, std::size_t to, double* work,
                      const EliminationRecord* record);
    // out[i] += in[i] * scale for i < count.
    void (*add_scaled)(double* out, const double* in, double scale, std::size_t count);
    // out[i] -= factor * in[i] for i < count: a row update.
    void (*subtract_scaled)(double* out, const double* in, double factor, std::size_t count);
    // out[i] -= factors[i] * entry for i < count where factors[i] is not
    // zero: a column's entries taking one step of the elimination.
    void (*subtract_where_factor)(double* out, const double* factors, double entry, std::size_t count);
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

// Step k's pivot and every row's factor, `factors` being column k with the
// rows in their places after the step's swap.
inline void record_factors(const EliminationRecord& record, std::size_t k, std::size_t position,
                           const std::size_t* tag, const double* factors, std::size_t n) {
    double* const out = record.factors[k];
    for (std::size_t m = 0; m < n; ++m) {
        out[tag[m]] = factors[m];
    }
    record.pivot_value[k] = factors[k];
    record.pivot_tag[k] = tag[k];
    record.pivot_position[k] = position;
}

// Step k's pivot row after its division: the columns after k and the
// right-hand side.
inline void record_pivot_row(const EliminationRecord& record, std::size_t k, const double* pivot_row,
                             std::size_t n) {
    double* const out = record.pivot_rows[k];
    for (std::size_t c = k + 1; c < n; ++c) {
        out[record.column_tag[c]] = pivot_row[c];
    }
    record.pivot_rhs[k] = pivot_row[n];
}

// target[c] -= factor[i] * source[i][c] for i = 0..Count-1 in turn, the
// vectors from `first` on.
template <class V, std::size_t Count>
inline void subtract_each(double* __restrict target, const double* const* source, const double* factor,
                          std::size_t first, std::size_t width) {
    V scale[Count];
    for (std::size_t i = 0; i < Count; ++i) {
        scale[i] = simd::splat<V>(factor[i]);
    }
    for (std::size_t c = first; c < width; c += simd::lanes_of<V>) {
        V entry = simd::load_lanes<V>(target + c);
        for (std::size_t i = 0; i < Count; ++i) {
            entry = entry - scale[i] * simd::load_lanes<V>(source[i] + c);
        }
        simd::store_lanes(target + c, entry);
    }
}

// subtract_each for a count of 1..kDenseSteps known only when running (0
// leaves the row as it is).
template <class V, std::size_t... Count>
inline void subtract_counted(double* target, const double* const* source, const double* factor, std::size_t count,
                             std::size_t first, std::size_t width, std::index_sequence<Count...>) {
    ((count == Count + 1 ? subtract_each<V, Count + 1>(target, source, factor, first, width) : void()), ...);
}

// Steps from..until-1 of a block on one row: target takes, in step order,
// each step's update whose factor (factors[j * n + place]) is not zero. A
// zero factor leaves the row as it is: skipping it is the elimination's own
// rule, not a shortcut (x - 0 * p need not be x).
template <class V>
inline void take_steps(double* target, std::size_t place, const double* factors, std::size_t n,
                       const double* const* pivot_row, std::size_t from, std::size_t until, std::size_t first,
                       std::size_t width) {
    double factor[kDenseSteps];
    const double* source[kDenseSteps];
    std::size_t count = 0;
    for (std::size_t j = from; j < until; ++j) {
        factor[count] = factors[j * n + place];
        source[count] = pivot_row[j];
        count += factor[count] != 0.0 ? 1 : 0;
    }
    subtract_counted<V>(target, source, factor, count, first, width, std::make_index_sequence<kDenseSteps>());
}

// entries[c] /= divisor, the vectors from `first` on.
template <class V>
inline void divide_lanes(double* entries, double divisor, std::size_t first, std::size_t width) {
    const V denominator = simd::splat<V>(divisor);
    for (std::size_t c = first; c < width; c += simd::lanes_of<V>) {
        simd::store_lanes(entries + c, simd::load_lanes<V>(entries + c) / denominator);
    }
}

template <class V>
bool eliminate(double** row, std::size_t* tag, std::size_t n, std::size_t from, std::size_t to, double* work,
               const EliminationRecord* record) {
    constexpr std::size_t lanes = simd::lanes_of<V>;
    static_assert(kDenseBlock % lanes == 0, "a row is a whole number of vectors");
    const std::size_t width = n + 1;  // the columns and the right-hand side
    // By place, in rows read once instead of one cache line per row:
    // `column` is the column of the step being taken, as that step finds
    // it; panel[j * n + m] is column k + j of place m as the block found it
    // (for the block's pivot rows: as their own step left it); and
    // factors[j * n + m] is place m's factor in step k + j.
    double* const column = work;
    double* const panel = work + n;
    double* const factors = work + (kDenseSteps + 1) * n;
    const double* pivot_row[kDenseSteps];
    for (std::size_t k = from; k < to; k += kDenseSteps) {
        const std::size_t steps = std::min(kDenseSteps, to - k);
        const std::size_t first = k - k % lanes;
        for (std::size_t m = 0; m < n; ++m) {
            for (std::size_t j = 0; j < steps; ++j) {
                panel[j * n + m] = row[m][k + j];
            }
        }
        for (std::size_t j = 0; j < steps; ++j) {
            const std::size_t s = k + j;
            // Column s as step s finds it: the block's earlier steps' updates
            // of its entries, each row's own factors in step order.
            double pivot_entry[kDenseSteps];
            for (std::size_t i = 0; i < j; ++i) {
                pivot_entry[i] = pivot_row[i][s];
            }
            std::size_t m = 0;
            for (; m + lanes <= n; m += lanes) {
                V entry = simd::load_lanes<V>(panel + j * n + m);
                for (std::size_t i = 0; i < j; ++i) {
                    const V factor = simd::load_lanes<V>(factors + i * n + m);
                    const V updated = entry - factor * simd::splat<V>(pivot_entry[i]);
                    entry = factor != simd::splat<V>(0.0) ? updated : entry;
                }
                simd::store_lanes(column + m, entry);
            }
            for (; m < n; ++m) {
                double entry = panel[j * n + m];
                for (std::size_t i = 0; i < j; ++i) {
                    const double factor = factors[i * n + m];
                    if (factor != 0.0) {
                        entry = entry - factor * pivot_entry[i];
                    }
                }
                column[m] = entry;
            }
            // The block's own pivot rows take only the steps after their own.
            for (std::size_t own = 0; own < j; ++own) {
                double entry = panel[j * n + k + own];
                for (std::size_t i = own + 1; i < j; ++i) {
                    const double factor = factors[i * n + k + own];
                    if (factor != 0.0) {
                        entry = entry - factor * pivot_entry[i];
                    }
                }
                column[k + own] = entry;
            }

            double magnitude = 0.0;
            const std::size_t position = pivot_position<V>(column, s, n, magnitude);
            if (magnitude <= 1e-18) {
                return false;
            }
            std::swap(row[position], row[s]);
            std::swap(tag[position], tag[s]);
            std::swap(column[position], column[s]);
            for (std::size_t i = 0; i < steps; ++i) {
                std::swap(panel[i * n + position], panel[i * n + s]);
                std::swap(factors[i * n + position], factors[i * n + s]);
            }
            std::copy(column, column + n, factors + j * n);
            if (record != nullptr && s < record->limit) {
                record_factors(*record, s, position, tag, column, n);
            }

            // The pivot row takes the block's earlier steps and is divided.
            double* const pivot_entries = row[s];
            take_steps<V>(pivot_entries, s, factors, n, pivot_row, 0, j, first, width);
            divide_lanes<V>(pivot_entries, pivot_entries[s], first, width);
            if (record != nullptr && s < record->limit) {
                record_pivot_row(*record, s, pivot_entries, n);
            }
            pivot_row[j] = pivot_entries;
            for (std::size_t later = j + 1; later < steps; ++later) {
                panel[later * n + s] = pivot_entries[k + later];
            }
        }
        // Every other row takes the block's steps in order; then the pivot
        // rows take the steps after their own, last, since the others read
        // them as their own step left them.
        for (std::size_t m = 0; m < n; ++m) {
            if (m < k || m >= k + steps) {
                take_steps<V>(row[m], m, factors, n, pivot_row, 0, steps, first, width);
            }
        }
        for (std::size_t j = 0; j + 1 < steps; ++j) {
            take_steps<V>(row[k + j], k + j, factors, n, pivot_row, j + 1, steps, first, width);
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

template <class V>
void subtract_scaled(double* out, const double* in, double factor, std::size_t count) {
    constexpr std::size_t lanes = simd::lanes_of<V>;
    const V scale = simd::splat<V>(factor);
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        simd::store_lanes(out + i, simd::load_lanes<V>(out + i) - scale * simd::load_lanes<V>(in + i));
    }
    for (; i < count; ++i) {
        out[i] = out[i] - factor * in[i];
    }
}

template <class V>
void subtract_where_factor(double* out, const double* factors, double entry, std::size_t count) {
    constexpr std::size_t lanes = simd::lanes_of<V>;
    const V value = simd::splat<V>(entry);
    const V zero = simd::splat<V>(0.0);
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        const V factor = simd::load_lanes<V>(factors + i);
        const V before = simd::load_lanes<V>(out + i);
        const V after = before - factor * value;
        simd::store_lanes(out + i, factor != zero ? after : before);
    }
    for (; i < count; ++i) {
        if (factors[i] != 0.0) {
            out[i] = out[i] - factors[i] * entry;
        }
    }
}

// The table of one level, V its vector.
template <class V>
constexpr DenseSolveKernels dense_solve_kernels_of() {
    return {&eliminate<V>, &add_scaled<V>, &subtract_scaled<V>, &subtract_where_factor<V>};
}

}  // namespace ZUV_SIMD_TARGET

}  // namespace zuv::tube::detail
