#include "core/dynamics/biot_savart.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "core/common/constants.hpp"
#include "core/common/simd.hpp"

namespace zuv {

namespace {

constexpr double kEightPi = 25.132741228718345;

// Regularisation of the closed-polyline kernel, added to |R|³ (not to |R|²).
constexpr double kPolylineCoreEps = 1e-12;
// Samples nearer than this to the target drop out of the point velocity.
constexpr double kPointSkipDistance = 1e-6;

// The kernels hold several targets per register; every lane runs the same
// operations as the scalar formula, so each target's sum is the one the plain
// loop would give.
using simd::broadcast;
using simd::f64x2;
using simd::i64x2;
using simd::kLanes;

inline bool all_lanes(i64x2 mask) { return (mask[0] & mask[1]) != 0; }

// ---- x^1.5, rounded once --------------------------------------------------------
//
// With s = sqrt(x) rounded, x^1.5 = x·s + x·(sqrt(x) − s), and
// sqrt(x) − s ≈ (x − s²)/(2s), so x·(sqrt(x) − s) ≈ (x − s²)·s/2 to a relative
// error of about 2^-53. The products x·s and s·s are split exactly into head and
// tail (Dekker, which needs no fused multiply-add), so head + tail lies within
// about 2^-103 (relative) of x^1.5 and its single final rounding is the
// correctly rounded result unless x^1.5 is that close to a rounding midpoint
// without being on it (an exact midpoint needs an exact s, and then the tail is
// exact too). The splitting is exact for arguments in [2^-600, 2^600], where no
// partial product overflows or loses bits to underflow; other arguments are
// scaled by powers of four first. The same template serves scalars and
// registers, so both give the same bits.

constexpr double kSplitter = 134217729.0;  // 2^27 + 1
constexpr double kSafeLow = 0x1p-600;
constexpr double kSafeHigh = 0x1p600;

template <class T>
inline void split(T a, T& hi, T& lo) {
    const T c = kSplitter * a;
    hi = c - (c - a);
    lo = a - hi;
}

// p + e == a·b exactly.
template <class T>
inline void two_product(T a, T b, T& p, T& e) {
    p = a * b;
    T ah, al, bh, bl;
    split(a, ah, al);
    split(b, bh, bl);
    e = (((ah * bh - p) + ah * bl) + al * bh) + al * bl;
}

template <class T>
inline T three_halves_in_range(T x, T s) {
    T sq, sq_err;
    two_product(s, s, sq, sq_err);
    // x − sq is exact (Sterbenz: sq lies within a factor of 2 of x).
    const T residual = (x - sq) - sq_err;
    T head, head_err;
    two_product(x, s, head, head_err);
    return head + (head_err + (residual * s) * 0.5);
}

inline f64x2 three_halves_power(f64x2 x) {
    f64x2 y = three_halves_in_range(x, simd::sqrt(x));
    const i64x2 in_range = (x >= broadcast(kSafeLow)) & (x <= broadcast(kSafeHigh));
    if (__builtin_expect(!all_lanes(in_range), 0)) {
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
            y[lane] = detail::three_halves_power(x[lane]);
        }
    }
    return y;
}

// ---- targets in registers ----------------------------------------------------

// Targets [first, first + count) spread over `Regs` registers per axis; lanes
// past the end repeat the last target, so they compute harmless copies.
template <std::size_t Regs>
struct TargetBlock {
    f64x2 x[Regs], y[Regs], z[Regs];

    TargetBlock(const Vec3* targets, std::size_t count) {
        for (std::size_t r = 0; r < Regs; ++r) {
            for (std::size_t lane = 0; lane < kLanes; ++lane) {
                const std::size_t t = std::min(r * kLanes + lane, count - 1);
                x[r][lane] = targets[t][0];
                y[r][lane] = targets[t][1];
                z[r][lane] = targets[t][2];
            }
        }
    }
};

template <std::size_t Regs>
struct Accumulators {
    f64x2 x[Regs] = {}, y[Regs] = {}, z[Regs] = {};

    void store(Vec3* out, std::size_t count) const {
        for (std::size_t t = 0; t < count; ++t) {
            out[t] = {x[t / kLanes][t % kLanes], y[t / kLanes][t % kLanes], z[t / kLanes][t % kLanes]};
        }
    }
};

// Four registers (eight targets) per block keep enough independent divisions
// in flight to hide their latency without spilling the accumulators.
constexpr std::size_t kPolylineRegs = 4;
constexpr std::size_t kPointRegs = 4;

struct Segments {
    std::vector<double> dl_x, dl_y, dl_z, mid_x, mid_y, mid_z;
};

Segments closed_segments(const Polyline& curve) {
    const std::size_t n = curve.size();
    Segments s;
    for (auto* v : {&s.dl_x, &s.dl_y, &s.dl_z, &s.mid_x, &s.mid_y, &s.mid_z}) {
        v->resize(n);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3& a = curve[i];
        const Vec3& b = curve[(i + 1) % n];
        const Vec3 dl = v_sub(b, a);
        s.dl_x[i] = dl[0];
        s.dl_y[i] = dl[1];
        s.dl_z[i] = dl[2];
        s.mid_x[i] = (a[0] + b[0]) * 0.5;
        s.mid_y[i] = (a[1] + b[1]) * 0.5;
        s.mid_z[i] = (a[2] + b[2]) * 0.5;
    }
    return s;
}

// Σ_i (dl_i × R) / ((|R|²)^1.5 + 1e-12) for up to Regs·2 targets, segments in order.
void polyline_velocity_block(const Segments& seg, const Vec3* targets, std::size_t count, Vec3* out) {
    constexpr std::size_t R = kPolylineRegs;
    const TargetBlock<R> q(targets, count);
    Accumulators<R> acc;
    const std::size_t n = seg.dl_x.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double dlx = seg.dl_x[i], dly = seg.dl_y[i], dlz = seg.dl_z[i];
        const double mx = seg.mid_x[i], my = seg.mid_y[i], mz = seg.mid_z[i];
        for (std::size_t r = 0; r < R; ++r) {
            const f64x2 rx = q.x[r] - mx;
            const f64x2 ry = q.y[r] - my;
            const f64x2 rz = q.z[r] - mz;
            const f64x2 r2 = rx * rx + ry * ry + rz * rz;
            const f64x2 denom = three_halves_power(r2) + kPolylineCoreEps;
            acc.x[r] += (dly * rz - dlz * ry) / denom;
            acc.y[r] += (dlz * rx - dlx * rz) / denom;
            acc.z[r] += (dlx * ry - dly * rx) / denom;
        }
    }
    acc.store(out, count);
}

// Σ_i [|R| > 1e-6] (t_i × R)·(1/4π)·(Γ/(|R|·|R|·|R|)) for up to Regs·2 targets.
// A skipped sample leaves the sum untouched (a select, not an added zero, so a
// sum of −0 stays −0 as in the plain loop).
void point_velocity_block(const Polyline& points, const std::vector<Vec3>& tangents, double circulation,
                          const Vec3* targets, std::size_t count, Vec3* out) {
    constexpr std::size_t R = kPointRegs;
    const TargetBlock<R> q(targets, count);
    Accumulators<R> acc;
    const std::size_t n = points.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double px = points[i][0], py = points[i][1], pz = points[i][2];
        const double tx = tangents[i][0], ty = tangents[i][1], tz = tangents[i][2];
        for (std::size_t r = 0; r < R; ++r) {
            const f64x2 rx = q.x[r] - px;
            const f64x2 ry = q.y[r] - py;
            const f64x2 rz = q.z[r] - pz;
            const f64x2 dist = simd::sqrt(rx * rx + ry * ry + rz * rz);
            const i64x2 counts = dist > broadcast(kPointSkipDistance);
            const f64x2 scale = circulation / (dist * dist * dist);
            const f64x2 vx = acc.x[r] + ((ty * rz - tz * ry) * kInvFourPi) * scale;
            const f64x2 vy = acc.y[r] + ((tz * rx - tx * rz) * kInvFourPi) * scale;
            const f64x2 vz = acc.z[r] + ((tx * ry - ty * rx) * kInvFourPi) * scale;
            acc.x[r] = counts ? vx : acc.x[r];
            acc.y[r] = counts ? vy : acc.y[r];
            acc.z[r] = counts ? vz : acc.z[r];
        }
    }
    acc.store(out, count);
}

void require_tangents_for_points(const Polyline& points, const std::vector<Vec3>& tangents) {
    if (tangents.size() < points.size()) {
        throw std::invalid_argument("tangent_vectors must have at least as many entries as filament_points.");
    }
}

// nx*ny*nz <= size for positive dims, without overflowing the product.
bool grid_fits(const std::array<int, 3>& dims, std::size_t size) {
    const auto nx = static_cast<std::uint64_t>(dims[0]);
    const auto ny = static_cast<std::uint64_t>(dims[1]);
    const auto nz = static_cast<std::uint64_t>(dims[2]);
    return nx * ny <= size / nz;  // nx*ny < 2^62 cannot overflow
}

std::size_t grid_index(std::size_t i, std::size_t j, std::size_t k, std::size_t ny, std::size_t nz) {
    return (i * ny + j) * nz + k;
}

}  // namespace

namespace detail {

double three_halves_power(double x) {
    if (x >= kSafeLow && x <= kSafeHigh) {
        return three_halves_in_range(x, std::sqrt(x));
    }
    if (std::isnan(x) || x < 0.0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (x == 0.0 || std::isinf(x)) {
        return x * x;  // +0 or +inf
    }
    if (x > kSafeHigh) {
        // (x·4^-300)^1.5 · 2^900: exact scaling, overflow rounds to infinity.
        const double scaled = x * 0x1p-600;
        return three_halves_in_range(scaled, std::sqrt(scaled)) * 0x1p900;
    }
    // (x·4^400)^1.5 · 2^-1200 in two exact steps while the result stays normal.
    const double scaled = x * 0x1p800;
    return (three_halves_in_range(scaled, std::sqrt(scaled)) * 0x1p-600) * 0x1p-600;
}

std::vector<Vec3> point_velocities(const std::vector<Vec3>& targets, const Polyline& filament_points,
                                   const std::vector<Vec3>& tangent_vectors, double circulation,
                                   const InterruptPoll& poll) {
    require_tangents_for_points(filament_points, tangent_vectors);
    std::vector<Vec3> out(targets.size());
    constexpr std::size_t block = kPointRegs * kLanes;
    InterruptGate gate(poll);
    for (std::size_t first = 0; first < targets.size(); first += block) {
        const std::size_t count = std::min(block, targets.size() - first);
        point_velocity_block(filament_points, tangent_vectors, circulation, &targets[first], count, &out[first]);
        gate.spend(count * filament_points.size());
    }
    return out;
}

}  // namespace detail

std::vector<Vec3> BiotSavart::computeVelocity(const Polyline& curve, const std::vector<Vec3>& grid_points,
                                              double circulation, const InterruptPoll& poll) {
    std::vector<Vec3> out(grid_points.size(), Vec3{0.0, 0.0, 0.0});
    if (grid_points.empty() || curve.size() < 2) {
        return out;
    }
    const Segments seg = closed_segments(curve);
    constexpr std::size_t block = kPolylineRegs * kLanes;
    InterruptGate gate(poll);
    for (std::size_t first = 0; first < grid_points.size(); first += block) {
        const std::size_t count = std::min(block, grid_points.size() - first);
        polyline_velocity_block(seg, &grid_points[first], count, &out[first]);
        gate.spend(count * curve.size());
    }
    // Applied once, after the whole sum.
    const double factor = circulation / kFourPi;
    for (Vec3& v : out) {
        v = {v[0] * factor, v[1] * factor, v[2] * factor};
    }
    return out;
}

std::vector<Vec3> BiotSavart::computeVelocity(const Polyline& curve, const std::vector<Vec3>& grid_points) {
    return computeVelocity(curve, grid_points, 1.0);
}

std::vector<Vec3> BiotSavart::computeVorticity(const std::vector<Vec3>& velocity, const std::array<int, 3>& dims,
                                               double spacing) {
    std::vector<Vec3> out(velocity.size(), Vec3{0.0, 0.0, 0.0});
    if (dims[0] <= 0 || dims[1] <= 0 || dims[2] <= 0) {
        return out;
    }
    if (!grid_fits(dims, velocity.size())) {
        throw std::invalid_argument("velocity must have at least dims[0]*dims[1]*dims[2] entries.");
    }
    const auto nx = static_cast<std::size_t>(dims[0]);
    const auto ny = static_cast<std::size_t>(dims[1]);
    const auto nz = static_cast<std::size_t>(dims[2]);
    const double two_h = 2.0 * spacing;
    auto at = [&](std::size_t i, std::size_t j, std::size_t k) -> const Vec3& {
        return velocity[grid_index(i, j, k, ny, nz)];
    };
    for (std::size_t i = 0; i < nx; ++i) {
        const std::size_t ip = (i + 1) % nx, im = (i + nx - 1) % nx;
        for (std::size_t j = 0; j < ny; ++j) {
            const std::size_t jp = (j + 1) % ny, jm = (j + ny - 1) % ny;
            for (std::size_t k = 0; k < nz; ++k) {
                const std::size_t kp = (k + 1) % nz, km = (k + nz - 1) % nz;
                // Each difference is divided by 2h on its own before subtracting.
                out[grid_index(i, j, k, ny, nz)] = {
                    (at(i, j, kp)[1] - at(i, j, km)[1]) / two_h - (at(i, jp, k)[2] - at(i, jm, k)[2]) / two_h,
                    (at(ip, j, k)[2] - at(im, j, k)[2]) / two_h - (at(i, j, kp)[0] - at(i, j, km)[0]) / two_h,
                    (at(i, jp, k)[0] - at(i, jm, k)[0]) / two_h - (at(ip, j, k)[1] - at(im, j, k)[1]) / two_h,
                };
            }
        }
    }
    return out;
}

std::vector<Vec3> BiotSavart::extractInterior(const std::vector<Vec3>& field, const std::array<int, 3>& dims,
                                              int margin) {
    if (margin < 0) {
        throw std::invalid_argument("margin must be non-negative.");
    }
    const std::int64_t twice = 2 * static_cast<std::int64_t>(margin);
    if (twice >= dims[0] || twice >= dims[1] || twice >= dims[2]) {
        return {};
    }
    if (!grid_fits(dims, field.size())) {
        throw std::invalid_argument("field must have at least dims[0]*dims[1]*dims[2] entries.");
    }
    const auto m = static_cast<std::size_t>(margin);
    const auto nx = static_cast<std::size_t>(dims[0]);
    const auto ny = static_cast<std::size_t>(dims[1]);
    const auto nz = static_cast<std::size_t>(dims[2]);
    std::vector<Vec3> out;
    out.reserve((nx - 2 * m) * (ny - 2 * m) * (nz - 2 * m));
    for (std::size_t i = m; i < nx - m; ++i) {
        for (std::size_t j = m; j < ny - m; ++j) {
            for (std::size_t k = m; k < nz - m; ++k) {
                out.push_back(field[grid_index(i, j, k, ny, nz)]);
            }
        }
    }
    return out;
}

std::tuple<double, double, double> BiotSavart::computeInvariants(const std::vector<Vec3>& velocity,
                                                                 const std::vector<Vec3>& vorticity,
                                                                 const std::vector<double>& weights) {
    if (vorticity.size() < velocity.size()) {
        throw std::invalid_argument("vorticity must be at least as long as velocity.");
    }
    if (weights.size() < vorticity.size()) {
        throw std::invalid_argument("weights must be at least as long as vorticity.");
    }
    double h_charge = 0.0;
    for (std::size_t i = 0; i < velocity.size(); ++i) {
        h_charge += v_dot(velocity[i], vorticity[i]);
    }
    double h_mass = 0.0;
    for (std::size_t i = 0; i < vorticity.size(); ++i) {
        const double norm = v_norm(vorticity[i]);
        h_mass += norm * norm * weights[i];
    }
    // No guard: H_mass = 0 gives an infinite value or NaN.
    const double a_mu = (h_charge / h_mass - 1.0) * 0.5;
    return {h_charge, h_mass, a_mu};
}

Vec3 BiotSavart::velocity(const Vec3& r, const Polyline& filament_points, const std::vector<Vec3>& tangent_vectors,
                          double circulation) {
    require_tangents_for_points(filament_points, tangent_vectors);
    Vec3 out{0.0, 0.0, 0.0};
    point_velocity_block(filament_points, tangent_vectors, circulation, &r, 1, &out);
    return out;
}

std::vector<double> bs_cutoff_energy_scan(const double* points, const double* tangents, const double* ds_arr,
                                          std::size_t n, const double* a_values, std::size_t m,
                                          const InterruptPoll& poll) {
    const std::vector<double> cutoffs(a_values, a_values + m);
    // D[0] collects every counted pair, D[K] takes it back for the cutoffs
    // at or above its distance; the prefix sum then gives each cutoff's energy.
    std::vector<double> diff(m + 1, 0.0);
    InterruptGate gate(poll);
    if (m > 0) {
        for (std::size_t i = 0; i < n; ++i) {
            gate.spend(n);
            const double* xi = points + 3 * i;
            const double* ti = tangents + 3 * i;
            for (std::size_t j = 0; j < n; ++j) {
                if (j == i) {
                    continue;
                }
                const double* xj = points + 3 * j;
                const double* tj = tangents + 3 * j;
                const double dx = xj[0] - xi[0], dy = xj[1] - xi[1], dz = xj[2] - xi[2];
                const double d2 = dx * dx + dy * dy + dz * dz;
                if (!(d2 > 0.0)) {
                    continue;
                }
                const double d = std::sqrt(d2);
                // Number of cutoffs strictly below d: a pair exactly at a cutoff
                // does not count for it.
                const auto below = static_cast<std::size_t>(
                    std::lower_bound(cutoffs.begin(), cutoffs.end(), d) - cutoffs.begin());
                if (below > 0) {
                    const double dot = tj[0] * ti[0] + tj[1] * ti[1] + tj[2] * ti[2];
                    const double term = dot / d * ds_arr[i] * ds_arr[j];
                    diff[0] += term;
                    diff[below] -= term;
                }
            }
        }
    }
    std::vector<double> energies(m);
    double running = 0.0;
    for (std::size_t k = 0; k < m; ++k) {
        running += diff[k];
        energies[k] = running / kEightPi;
    }
    return energies;
}

}  // namespace zuv
