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

// An n x n system and its right-hand side, kept by a caller that solves many:
// the rows are padded to whole blocks of eight doubles and start on 64-byte
// boundaries, so the row updates need neither a scalar tail nor unaligned
// memory, and the storage is reused from one system to the next.
class DenseSystem {
public:
    // Makes room for an n x n system. Every entry of rows 0..n-1 and of the
    // right-hand side must be written before solve().
    void reset(std::size_t n);

    // The n entries of row i (valid between reset() and solve()).
    double* row(std::size_t i) { return rows_[i]; }
    double* rhs() { return rhs_.data(); }

    // Adds max(ridge, 0) to the diagonal and eliminates, overwriting the
    // system: x = the solution, or n zeros and false when a pivot has
    // magnitude <= 1e-18 (a NaN pivot passes: NaN <= 1e-18 is false). The
    // elimination's work is counted on `gate`, when given, which may stop it
    // by throwing (the system is then left partly eliminated).
    bool solve(std::vector<double>& x, double ridge, InterruptGate* gate = nullptr);

private:
    std::size_t size_ = 0;
    std::vector<double> storage_;
    std::vector<double*> rows_;
    std::vector<double> rhs_;
    std::vector<std::size_t> rhs_of_;
    std::vector<double> columns_;  // the elimination's work space
};

// out[i] += in[i] * scale for i < count, at the process's instruction-set
// level (each output rounds as the plain loop rounds it).
void add_scaled(double* out, const double* in, double scale, std::size_t count);

}  // namespace zuv::tube::detail
