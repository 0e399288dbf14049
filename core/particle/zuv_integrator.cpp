#include "core/particle/zuv_integrator.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "core/common/simd.hpp"

namespace zuv {

namespace {

using simd::broadcast;
using simd::f64x2;
using simd::kLanes;

// Core mass per unit length, kg/m. The product with the length is formed in
// extended precision and rounded once.
constexpr long double kCoreMassPerLength = 2.428211382846244304e-11L;
// rho_f Gamma^2 / (8 pi) with rho_f = 7e-07 kg/m^3, Gamma = 2 pi r_c v_swirl.
constexpr double kFluidPrefactor = 2.6117619251066605e-24;
// r_c^2 in m^2, the regularisation of the Neumann kernel.
constexpr double kCoreRadiusSquared = 1.985196939949829e-30;
constexpr double kSpeedOfLightSquared = 8.987551787368176e16;

// Points and closing segments as separate coordinate arrays, so a row block
// reads each source once per step.
struct Segments {
    std::vector<double> px, py, pz, dx, dy, dz;
};

Segments closed_segments(const Polyline& points) {
    const std::size_t n = points.size();
    Segments s;
    for (auto* v : {&s.px, &s.py, &s.pz, &s.dx, &s.dy, &s.dz}) {
        v->resize(n);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3 d = v_sub(points[(i + 1) % n], points[i]);
        s.px[i] = points[i][0];
        s.py[i] = points[i][1];
        s.pz[i] = points[i][2];
        s.dx[i] = d[0];
        s.dy[i] = d[1];
        s.dz[i] = d[2];
    }
    return s;
}

// Four registers (eight rows) per block: enough independent square roots
// and divisions in flight to cover their latency.
constexpr std::size_t kRegs = 4;
constexpr std::size_t kBlockRows = kRegs * kLanes;

// The inner sums sum_j (d_k . d_j) / sqrt(|p_k - p_j|^2 + eps) of rows
// [first, first + count), each in j order with exactly the plain loop's
// operations, so every lane holds the bits of its row's scalar sum. Lanes past
// the end repeat the last row and are discarded.
std::array<double, kBlockRows> inner_sums(const Segments& s, std::size_t first, std::size_t count) {
    f64x2 kx[kRegs], ky[kRegs], kz[kRegs], kdx[kRegs], kdy[kRegs], kdz[kRegs];
    for (std::size_t r = 0; r < kRegs; ++r) {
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
    f64x2 acc[kRegs] = {};
    const f64x2 eps = broadcast(kCoreRadiusSquared);
    const std::size_t n = s.px.size();
    for (std::size_t j = 0; j < n; ++j) {
        const double jx = s.px[j], jy = s.py[j], jz = s.pz[j];
        const double jdx = s.dx[j], jdy = s.dy[j], jdz = s.dz[j];
        for (std::size_t r = 0; r < kRegs; ++r) {
            const f64x2 dot = kdx[r] * jdx + kdy[r] * jdy + kdz[r] * jdz;
            const f64x2 rx = kx[r] - jx;
            const f64x2 ry = ky[r] - jy;
            const f64x2 rz = kz[r] - jz;
            acc[r] += dot / simd::sqrt(rx * rx + ry * ry + rz * rz + eps);
        }
    }
    std::array<double, kBlockRows> out{};
    for (std::size_t t = 0; t < kBlockRows; ++t) {
        out[t] = acc[t / kLanes][t % kLanes];
    }
    return out;
}

}  // namespace

void compute_zuv_mass(const Polyline& points, double chi_spin, double& core, double& fluid,
                      const InterruptPoll& poll) {
    const Segments s = closed_segments(points);
    const std::size_t n = points.size();

    double length = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        length += v_norm({s.dx[i], s.dy[i], s.dz[i]});
    }

    InterruptGate gate(poll);
    double pair_sum = 0.0;
    for (std::size_t first = 0; first < n; first += kBlockRows) {
        const std::size_t count = std::min(kBlockRows, n - first);
        const auto rows = inner_sums(s, first, count);
        // Rows are added in k order, one completed inner sum at a time.
        for (std::size_t t = 0; t < count; ++t) {
            pair_sum += rows[t];
        }
        gate.spend(count * n);
    }

    core = static_cast<double>(static_cast<long double>(length) * kCoreMassPerLength);
    fluid = (chi_spin * chi_spin * kFluidPrefactor) * pair_sum / kSpeedOfLightSquared;
}

}  // namespace zuv
