// The plain elimination the tube units' dense solves are proved against.
#pragma once

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace zuv::testing_support {

// Gauss-Jordan with partial pivoting, rows swapped as vectors, one entry at a
// time: the elimination as written, the reference of every fast form. x = the
// solution of (M + max(ridge, 0) I) x = b, or zeros and false at a pivot of
// magnitude <= 1e-18 (or sizes that disagree).
inline bool reference_solve(std::vector<std::vector<double>> M, std::vector<double> b, std::vector<double>& x,
                            double ridge) {
    const std::size_t n = b.size();
    x.assign(n, 0.0);
    if (n == 0) {
        return true;
    }
    if (M.size() != n || std::any_of(M.begin(), M.end(), [n](const auto& row) { return row.size() != n; })) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        M[i][i] += std::max(ridge, 0.0);
    }
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t p = k;
        for (std::size_t r = k + 1; r < n; ++r) {
            if (std::abs(M[r][k]) > std::abs(M[p][k])) {
                p = r;
            }
        }
        if (std::abs(M[p][k]) <= 1e-18) {
            x.assign(n, 0.0);
            return false;
        }
        std::swap(M[p], M[k]);
        std::swap(b[p], b[k]);
        const double pivot = M[k][k];
        for (std::size_t c = k; c < n; ++c) {
            M[k][c] /= pivot;
        }
        b[k] /= pivot;
        for (std::size_t m = 0; m < n; ++m) {
            const double factor = M[m][k];
            if (m == k || factor == 0.0) {
                continue;
            }
            for (std::size_t c = k; c < n; ++c) {
                M[m][c] -= factor * M[k][c];
            }
            b[m] -= factor * b[k];
        }
    }
    x = b;
    return true;
}

}  // namespace zuv::testing_support
