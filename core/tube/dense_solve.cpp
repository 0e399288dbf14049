#include "core/tube/dense_solve.hpp"

#include <algorithm>
#include <cstdint>

#include "core/tube/dense_solve_kernels.hpp"

namespace zuv::tube::detail {

constinit const DenseSolveKernels kDenseSolveSse2 = dense_solve_kernels_of<simd::f64x2>();

const DenseSolveKernels& dense_solve_kernels(simd::Level level) {
    return simd::for_level(level, kDenseSolveSse2, kDenseSolveAvx2, kDenseSolveAvx512);
}

std::size_t dense_row_stride(std::size_t n) { return (n + kDenseBlock) / kDenseBlock * kDenseBlock; }

void DenseSystem::reset(std::size_t n, InterruptGate* gate) {
    const std::size_t stride = dense_row_stride(n);
    // One block more than the rows need, so they can start on a 64-byte boundary.
    const std::size_t total = n * stride + kDenseBlock;
    if (total > storage_.capacity()) {
        storage_.reserve(std::max(total, 2 * storage_.capacity()));  // growth stays amortised
    }
    // Zeroed a slice at a time between polls: 8192 rows are half a gigabyte.
    constexpr std::size_t kSlice = std::size_t{1} << 20;
    while (storage_.size() < total) {
        const std::size_t slice = std::min(total - storage_.size(), kSlice);
        if (gate != nullptr) {
            gate->spend(slice);
        }
        storage_.resize(storage_.size() + slice);
    }
    storage_.resize(total);
    const auto address = reinterpret_cast<std::uintptr_t>(storage_.data());
    double* const base = storage_.data() + (64 - address % 64) % 64 / sizeof(double);
    rows_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        rows_[i] = base + i * stride;
        // No result reads the padding (the lanes past a row's right-hand side
        // only carry work along); zeroed for speed, since what a larger system
        // left there could be subnormal, and subnormal lanes are slow.
        std::fill(rows_[i] + n + 1, rows_[i] + stride, 0.0);
    }
    size_ = n;
}

// A step updates at most every entry of every row: n (n + 1) of them. A
// system of thousands of rows takes minutes, so with a gate the steps go to
// the kernel in runs of about a poll's budget (whole blocks of steps, at
// least one), each run counted when it is done. The kernel takes up any run
// where the last left off, so the runs give the bits of one call.
bool DenseSystem::eliminate(std::size_t* tag, std::size_t from, std::size_t to, const EliminationRecord* record,
                            InterruptGate* gate) {
    work_.resize(dense_work_size(size_));
    const DenseSolveKernels& kernels = dense_solve_kernels(simd::active_level());
    if (gate == nullptr) {
        return kernels.eliminate(rows_.data(), tag, size_, from, to, work_.data(), record);
    }
    const std::size_t step_work = size_ * (size_ + 1);
    const std::size_t run =
        std::max<std::size_t>(1, InterruptGate::kDefaultBudget / std::max<std::size_t>(step_work, 1) / kDenseSteps) *
        kDenseSteps;
    for (std::size_t step = from; step < to;) {
        const std::size_t next = std::min(to, step + run);
        if (!kernels.eliminate(rows_.data(), tag, size_, step, next, work_.data(), record)) {
            return false;
        }
        gate->spend((next - step) * step_work);
        step = next;
    }
    return true;
}

bool DenseSystem::solve(std::vector<double>& x, double ridge, InterruptGate* gate) {
    const std::size_t n = size_;
    x.assign(n, 0.0);
    const double diagonal_shift = std::max(ridge, 0.0);
    tag_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        rows_[i][i] += diagonal_shift;
        tag_[i] = i;
    }
    if (!eliminate(tag_.data(), 0, n, nullptr, gate)) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = rows_[i][n];
    }
    return true;
}

void add_scaled(double* out, const double* in, double scale, std::size_t count) {
    dense_solve_kernels(simd::active_level()).add_scaled(out, in, scale, count);
}

void subtract_scaled(double* out, const double* in, double factor, std::size_t count) {
    dense_solve_kernels(simd::active_level()).subtract_scaled(out, in, factor, count);
}

void subtract_where_factor(double* out, const double* factors, double entry, std::size_t count) {
    dense_solve_kernels(simd::active_level()).subtract_where_factor(out, factors, entry, count);
}

}  // namespace zuv::tube::detail
