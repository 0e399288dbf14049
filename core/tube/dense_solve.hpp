// The dense solves of the tube units: Gauss-Jordan elimination with partial
// pivoting on the passive-set systems of the active-set solver and on the
// Newton correction's Gram system, which between them take most of a
// tightening step once the tube is in contact.
//
// The row updates run a vector at a time at the instruction-set level of the
// process (simd_dispatch.hpp). Every entry of the system sees the IEEE
// operations of the row-by-row elimination in its order, so every level gives
// that elimination's bits.
#pragma once

#include <cstddef>
#include <vector>

#include "core/common/interrupt.hpp"

namespace zuv::tube::detail {

// Rows hold a whole number of these blocks (eight doubles, the widest vector
// of any level) and start on 64-byte boundaries.
inline constexpr std::size_t kDenseBlock = 8;

// What an elimination writes down of its steps below `limit`, for a later
// system that shares them (passive_elimination.hpp). Step k's entries sit at
// factors[k][tag] and pivot_rows[k][tag], a row's or a column's tag naming it
// wherever the steps move it.
struct EliminationRecord {
    std::size_t limit = 0;
    const std::size_t* column_tag = nullptr;  // the tag of each column
    double* const* factors = nullptr;         // [k]: each row's factor in step k (the pivot row's: its pivot)
    double* const* pivot_rows = nullptr;      // [k]: the pivot row after its division, in the columns after k
    double* pivot_rhs = nullptr;              // [k]: its right-hand side after the division
    double* pivot_value = nullptr;            // [k]: the pivot, before the division
    std::size_t* pivot_tag = nullptr;         // [k]: the pivot row's tag
    std::size_t* pivot_position = nullptr;    // [k]: where step k found its pivot, before the swap
};

// An n x n system and its right-hand side, kept by a caller that solves many:
// the rows are padded to whole blocks of eight doubles and start on 64-byte
// boundaries, so the row updates need neither a scalar tail nor unaligned
// memory, and the storage is reused from one system to the next. The
// right-hand side is each row's column n.
class DenseSystem {
public:
    // Makes room for an n x n system. Every entry of rows 0..n-1 and of the
    // right-hand side must be written before solve(). New storage is counted
    // on `gate`, when given, as it is zeroed.
    void reset(std::size_t n, InterruptGate* gate = nullptr);

    // The n entries of row i and its right-hand side at row(i)[n] (valid
    // between reset() and solve()).
    double* row(std::size_t i) { return rows_[i]; }
    double& rhs(std::size_t i) { return rows_[i][size_]; }

    // Adds max(ridge, 0) to the diagonal and eliminates, overwriting the
    // system: x = the solution, or n zeros and false when a pivot has
    // magnitude <= 1e-18 (a NaN pivot passes: NaN <= 1e-18 is false). The
    // elimination's work is counted on `gate`, when given, which may stop it
    // by throwing (the system is then left partly eliminated).
    bool solve(std::vector<double>& x, double ridge, InterruptGate* gate = nullptr);

    // Steps from..to-1 of the elimination (see DenseSolveKernels::eliminate),
    // the rows in their places now and `tag` one entry per place, both swapped
    // as the steps swap rows; `record` (may be null) takes the steps below its
    // limit. The work is counted on `gate`, when given, as solve() counts it.
    bool eliminate(std::size_t* tag, std::size_t from, std::size_t to, const EliminationRecord* record,
                   InterruptGate* gate = nullptr);

    // Row i's place in memory as the steps have left it; after all n steps
    // row(i)[n] is the solution's entry i.
    double* const* rows() const { return rows_.data(); }

private:
    std::size_t size_ = 0;
    std::vector<double> storage_;
    std::vector<double*> rows_;
    std::vector<std::size_t> tag_;
    std::vector<double> work_;  // the elimination's work space
};

// Doubles per row of an n x n system with its right-hand side: whole blocks.
std::size_t dense_row_stride(std::size_t n);

// At the process's instruction-set level, each output rounding as the plain
// loop rounds it: out[i] += in[i] * scale for i < count;
void add_scaled(double* out, const double* in, double scale, std::size_t count);
// out[i] -= factor * in[i] for i < count (a row update);
void subtract_scaled(double* out, const double* in, double factor, std::size_t count);
// out[i] -= factors[i] * entry for i < count where factors[i] is not zero (a
// column taking a step).
void subtract_where_factor(double* out, const double* factors, double entry, std::size_t count);

}  // namespace zuv::tube::detail
