// The regularised Neumann row sums of compute_zuv_mass over a vector type,
// compiled per instruction-set level: zuv_integrator.cpp builds the baseline
// table, zuv_integrator_avx2.cpp and zuv_integrator_avx512.cpp the wider ones
// (simd_dispatch.hpp). Each lane holds one row and runs the plain loop's
// operations over j in order, so every level gives the same bits.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/common/simd.hpp"
#include "core/common/simd_dispatch.hpp"

namespace zuv::detail {

// Points and closing segments as separate coordinate arrays, so a row block
// reads each source once per step.
struct MassSegments {
    std::vector<double> px, py, pz, dx, dy, dz;
};

// One level's kernel.
struct MassKernels {
    std::size_t block;  // rows per call
    // out[t] = Σ_j (d_k · d_j) / sqrt(|p_k − p_j|² + eps), k = first + t, for
    // t < count (count <= block).
    void (*inner_sums)(const MassSegments& s, double eps, std::size_t first, std::size_t count, double* out);
};

extern const MassKernels kMassSse2;
extern const MassKernels kMassAvx2;
extern const MassKernels kMassAvx512;

const MassKernels& mass_kernels(simd::Level level);

inline namespace ZUV_SIMD_TARGET {

// Lanes past the end repeat the last row and are discarded.
template <class V, std::size_t Regs>
void inner_sums(const MassSegments& s, double eps, std::size_t first, std::size_t count, double* out) {
    constexpr std::size_t kLanes = simd::lanes_of<V>;
    V kx[Regs], ky[Regs], kz[Regs], kdx[Regs], kdy[Regs], kdz[Regs];
    for (std::size_t r = 0; r < Regs; ++r) {
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
            const std::size_t k = first + std::min(r * kLanes + lane, count - 1);
            kx[r][lane] = s.px[k];
            ky[r][lane] = s.py[k];
            kz[r][lane] = s.pz[k];
            kdx[r][lane] = s.dx[k];
            kdy[r][lane] = s.dy[k];
            kdz[r][lane] = s.dz[k];
        }
    }
    V acc[Regs] = {};
    const V eps_lanes = simd::splat<V>(eps);
    const std::size_t n = s.px.size();
    for (std::size_t j = 0; j < n; ++j) {
        const double jx = s.px[j], jy = s.py[j], jz = s.pz[j];
        const double jdx = s.dx[j], jdy = s.dy[j], jdz = s.dz[j];
        for (std::size_t r = 0; r < Regs; ++r) {
            const V dot = kdx[r] * jdx + kdy[r] * jdy + kdz[r] * jdz;
            const V rx = kx[r] - jx;
            const V ry = ky[r] - jy;
            const V rz = kz[r] - jz;
            acc[r] += dot / simd::sqrt(rx * rx + ry * ry + rz * rz + eps_lanes);
        }
    }
    for (std::size_t t = 0; t < count; ++t) {
        out[t] = acc[t / kLanes][t % kLanes];
    }
}

// The table of one level: V its widest vector, Regs vectors of rows per block
// (enough independent square roots and divisions in flight to cover their
// latency).
template <class V, std::size_t Regs>
constexpr MassKernels mass_kernels_of() {
    return {Regs * simd::lanes_of<V>, &inner_sums<V, Regs>};
}

}  // namespace ZUV_SIMD_TARGET

}  // namespace zuv::detail
