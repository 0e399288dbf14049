#include "core/tube/dense_solve.hpp"

#include <algorithm>
#include <cstdint>

#include "core/tube/dense_solve_kernels.hpp"

namespace zuv::tube::detail {

constinit const DenseSolveKernels kDenseSolveSse2 = dense_solve_kernels_of<simd::f64x2>();

const DenseSolveKernels& dense_solve_kernels(simd::Level level) {
    return simd::for_level(level, kDenseSolveSse2, kDenseSolveAvx2, kDenseSolveAvx512);
}

namespace {

void spend_on_gate(void* gate, std::size_t work) { static_cast<InterruptGate*>(gate)->spend(work); }

}  // namespace

void DenseSystem::reset(std::size_t n) {
    const std::size_t stride = (n + kDenseBlock - 1) / kDenseBlock * kDenseBlock;
    // One block more than the rows need, so they can start on a 64-byte boundary.
    storage_.resize(n * stride + kDenseBlock);
    const auto address = reinterpret_cast<std::uintptr_t>(storage_.data());
    double* const base = storage_.data() + (64 - address % 64) % 64 / sizeof(double);
    rows_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        rows_[i] = base + i * stride;
        // No result reads the padding (the lanes past a row's end only carry
        // work along); zeroed for speed, since what a larger system left there
        // could be subnormal, and subnormal lanes are slow.
        std::fill(rows_[i] + n, rows_[i] + stride, 0.0);
    }
    rhs_.resize(n);
    size_ = n;
}

bool DenseSystem::solve(std::vector<double>& x, double ridge, InterruptGate* gate) {
    const std::size_t n = size_;
    x.assign(n, 0.0);
    const double diagonal_shift = std::max(ridge, 0.0);
    rhs_of_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        rows_[i][i] += diagonal_shift;
        rhs_of_[i] = i;
    }
    columns_.resize(3 * n);
    if (!dense_solve_kernels(simd::active_level())
             .eliminate(rows_.data(), rhs_of_.data(), rhs_.data(), n, columns_.data(),
                        EliminationPoll{gate != nullptr ? &spend_on_gate : nullptr, gate})) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = rhs_[rhs_of_[i]];
    }
    return true;
}

void add_scaled(double* out, const double* in, double scale, std::size_t count) {
    dense_solve_kernels(simd::active_level()).add_scaled(out, in, scale, count);
}

}  // namespace zuv::tube::detail
