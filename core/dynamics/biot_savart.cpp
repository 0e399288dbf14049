#include "core/dynamics/biot_savart.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "core/common/constants.hpp"
#include "core/common/exact_frame.hpp"
#include "core/common/scaled_vec3.hpp"
#include "core/common/simd_dispatch.hpp"
#include "core/dynamics/biot_savart_kernels.hpp"

namespace zuv {

namespace {

constexpr double kEightPi = 25.132741228718345;

// Targets handed to a kernel between two polls: a multiple of every level's
// block, so no block is cut short (each target's sum is its own either way).
constexpr std::size_t kTargetsPerPoll = 64;

detail::ClosedSegments closed_segments(const Polyline& curve) {
    const std::size_t n = curve.size();
    detail::ClosedSegments s;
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

void require_tangents_for_points(std::span<const Vec3> points, std::span<const Vec3> tangents) {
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

// Whether a squared distance of two of the n points (3n doubles) may
// overflow: a side of their bounding box beyond 2^510, where 3 (2^511)^2
// leaves the double range (or a coordinate that is not finite).
bool may_overflow_squares(const double* points, std::size_t n) {
    if (n == 0) {
        return false;
    }
    for (int axis = 0; axis < 3; ++axis) {
        double lo = points[axis];
        double hi = lo;
        for (std::size_t i = 1; i < n; ++i) {
            lo = std::min(lo, points[3 * i + axis]);
            hi = std::max(hi, points[3 * i + axis]);
        }
        // Halved before the difference, which cannot overflow then.
        if (!(0.5 * hi - 0.5 * lo <= 0x1p509)) {
            return true;
        }
    }
    return false;
}

// The pair pass of the cutoff-energy scan: ordered pairs (i, j), i outer,
// each counted pair's term added to D[0] and taken from D[K].
struct CutoffPairs {
    const double* points;
    const double* tangents;
    const double* ds_arr;
    std::size_t n;
    const std::vector<double>& cutoffs;
    std::vector<double>& diff;

    // With kWide every distance is taken past the range of its square;
    // without, only those whose square is below the normal range (a pair
    // 2^-600 apart squared to 0 and was dropped): the caller has ruled out
    // overflow.
    template <bool kWide>
    void add(InterruptGate& gate) {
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
                double d = 0.0;
                if (!kWide && __builtin_expect(d2 >= std::numeric_limits<double>::min(), 1)) {
                    d = std::sqrt(d2);
                } else {
                    // A pair counts where its distance is above 0, which a
                    // NaN one is not.
                    d = distance_past_range(dx, dy, dz);
                    if (!(d > 0.0)) {
                        continue;
                    }
                }
                // Number of cutoffs strictly below d: a pair exactly at a
                // cutoff does not count for it.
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

    // The length of (dx, dy, dz), v_norm's bits where its square is a normal
    // double; off the pair loop's path.
    [[gnu::noinline, gnu::cold]] static double distance_past_range(double dx, double dy, double dz) {
        return norm_past_range({dx, dy, dz});
    }
};

}  // namespace

namespace detail {

namespace {

// (dl × R) / ((|R|²)^1.5 + eps) of a segment whose products may leave the
// double range: with R = R' 2^e and dl = dl' 2^f exactly, the term is
// (dl' × R') / (|R'|³ + eps 2^-3e) · 2^(f - 2e). For a far R (e >= 0) the
// core constant goes into the frame, where it is negligible or underflows;
// for a near one the denominator is formed at the true scale, |R'|³ 2^3e +
// eps, which is then near eps. Either way every operation is the in-range
// term's, scaled by a power of two, wherever that term is in range.
Vec3 framed_polyline_term(double dlx, double dly, double dlz, double rx, double ry, double rz) {
    const int e = largest_coordinate_exponent(rx, ry, rz);
    const int f = largest_coordinate_exponent(dlx, dly, dlz);
    const double sx = std::ldexp(rx, -e), sy = std::ldexp(ry, -e), sz = std::ldexp(rz, -e);
    const double r2 = sx * sx + sy * sy + sz * sz;
    double denom = 0.0;
    int back = 0;
    if (e >= 0) {
        denom = three_halves_power(r2) + std::ldexp(kPolylineCoreEps, -3 * e);
        back = f - 2 * e;
    } else {
        denom = std::ldexp(three_halves_power(r2), 3 * e) + kPolylineCoreEps;
        back = f + e;
    }
    double x = 0.0, y = 0.0, z = 0.0;
    polyline_term(std::ldexp(dlx, -f), std::ldexp(dly, -f), std::ldexp(dlz, -f), sx, sy, sz, denom, x, y, z);
    return {std::ldexp(x, back), std::ldexp(y, back), std::ldexp(z, back)};
}

// (t × R)·(1/4π)·(Γ/|R|³) of a sample whose products may leave the double
// range, and whether it counts (|R| > 1e-6): with R = R' 2^e and t = t' 2^f
// exactly, the term is the same formula on R' and t' times 2^(f - 2e), and
// |R| > 1e-6 exactly when |R'| > 1e-6 2^-e.
PointTerm<double> framed_point_term(double rx, double ry, double rz, double tx, double ty, double tz,
                                    double circulation) {
    const int e = largest_coordinate_exponent(rx, ry, rz);
    const int f = largest_coordinate_exponent(tx, ty, tz);
    PointTerm<double> term = point_term(std::ldexp(rx, -e), std::ldexp(ry, -e), std::ldexp(rz, -e),
                                        std::ldexp(tx, -f), std::ldexp(ty, -f), std::ldexp(tz, -f), circulation);
    term.counts = term.dist > std::ldexp(kPointSkipDistance, -e);
    term.x = std::ldexp(term.x, f - 2 * e);
    term.y = std::ldexp(term.y, f - 2 * e);
    term.z = std::ldexp(term.z, f - 2 * e);
    term.dist = std::ldexp(term.dist, e);
    return term;
}

}  // namespace

Vec3 framed_polyline_velocity(const ClosedSegments& seg, const Vec3& target) {
    double sum_x = 0.0, sum_y = 0.0, sum_z = 0.0;
    for (std::size_t i = 0; i < seg.dl_x.size(); ++i) {
        const double dlx = seg.dl_x[i], dly = seg.dl_y[i], dlz = seg.dl_z[i];
        const double rx = target[0] - seg.mid_x[i];
        const double ry = target[1] - seg.mid_y[i];
        const double rz = target[2] - seg.mid_z[i];
        const double r2 = rx * rx + ry * ry + rz * rz;
        double x = 0.0, y = 0.0, z = 0.0;
        // Non-finite terms are NaN or infinite in every form: the plain one.
        if ((r2 > kPlainRangeSquare || beyond_plain_range(dlx, dly, dlz)) && all_finite(rx, ry, rz) &&
            all_finite(dlx, dly, dlz)) {
            const Vec3 term = framed_polyline_term(dlx, dly, dlz, rx, ry, rz);
            x = term[0], y = term[1], z = term[2];
        } else {
            polyline_term(dlx, dly, dlz, rx, ry, rz, three_halves_power(r2) + kPolylineCoreEps, x, y, z);
        }
        sum_x += x;
        sum_y += y;
        sum_z += z;
    }
    return {sum_x, sum_y, sum_z};
}

Vec3 framed_point_velocity(const Vec3& target, const Vec3* points, const Vec3* tangents, std::size_t samples,
                           double circulation) {
    double sum_x = 0.0, sum_y = 0.0, sum_z = 0.0;
    for (std::size_t i = 0; i < samples; ++i) {
        const double rx = target[0] - points[i][0];
        const double ry = target[1] - points[i][1];
        const double rz = target[2] - points[i][2];
        const double tx = tangents[i][0], ty = tangents[i][1], tz = tangents[i][2];
        PointTerm<double> term = point_term(rx, ry, rz, tx, ty, tz, circulation);
        if ((term.dist > kPlainRangeLength || beyond_plain_range(tx, ty, tz)) && all_finite(rx, ry, rz) &&
            all_finite(tx, ty, tz)) {
            term = framed_point_term(rx, ry, rz, tx, ty, tz, circulation);
        }
        if (term.counts) {
            sum_x += term.x;
            sum_y += term.y;
            sum_z += term.z;
        }
    }
    return {sum_x, sum_y, sum_z};
}

constinit const BiotSavartKernels kBiotSavartSse2 = biot_savart_kernels_of<simd::f64x2, 4>();

const BiotSavartKernels& biot_savart_kernels(simd::Level level) {
    return simd::for_level(level, kBiotSavartSse2, kBiotSavartAvx2, kBiotSavartAvx512);
}

double three_halves_power(double x) {
    if (x >= kThreeHalvesLow && x <= kThreeHalvesHigh) {
        return three_halves_in_range(x, std::sqrt(x));
    }
    if (std::isnan(x) || x < 0.0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (x == 0.0 || std::isinf(x)) {
        return x * x;  // +0 or +inf
    }
    if (x > kThreeHalvesHigh) {
        // (x·4^-300)^1.5 · 2^900: exact scaling, overflow rounds to infinity.
        const double scaled = x * 0x1p-600;
        return three_halves_in_range(scaled, std::sqrt(scaled)) * 0x1p900;
    }
    // (x·4^400)^1.5 · 2^-1200 in two exact steps while the result stays normal.
    const double scaled = x * 0x1p800;
    return (three_halves_in_range(scaled, std::sqrt(scaled)) * 0x1p-600) * 0x1p-600;
}

Vec3 point_velocity(const Vec3& r, std::span<const Vec3> filament_points, std::span<const Vec3> tangent_vectors,
                    double circulation) {
    require_tangents_for_points(filament_points, tangent_vectors);
    return biot_savart_kernels(simd::active_level())
        .point_velocity(r, filament_points.data(), tangent_vectors.data(), filament_points.size(), circulation);
}

std::vector<Vec3> point_velocities(const std::vector<Vec3>& targets, const Polyline& filament_points,
                                   const std::vector<Vec3>& tangent_vectors, double circulation,
                                   const InterruptPoll& poll) {
    require_tangents_for_points(filament_points, tangent_vectors);
    std::vector<Vec3> out(targets.size());
    const detail::BiotSavartKernels& kernels = biot_savart_kernels(simd::active_level());
    InterruptGate gate(poll);
    for (std::size_t first = 0; first < targets.size(); first += kTargetsPerPoll) {
        const std::size_t count = std::min(kTargetsPerPoll, targets.size() - first);
        kernels.point_velocities(filament_points.data(), tangent_vectors.data(), filament_points.size(), circulation,
                                 &targets[first], count, &out[first]);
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
    const detail::BiotSavartKernels& kernels = detail::biot_savart_kernels(simd::active_level());
    const detail::ClosedSegments seg = closed_segments(curve);
    InterruptGate gate(poll);
    for (std::size_t first = 0; first < grid_points.size(); first += kTargetsPerPoll) {
        const std::size_t count = std::min(kTargetsPerPoll, grid_points.size() - first);
        kernels.polyline_velocities(seg, &grid_points[first], count, &out[first]);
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
    return detail::point_velocity(r, filament_points, tangent_vectors, circulation);
}

std::vector<double> bs_cutoff_energy_scan(const double* points, const double* tangents, const double* ds_arr,
                                          std::size_t n, const double* a_values, std::size_t m,
                                          const InterruptPoll& poll) {
    const std::vector<double> cutoffs(a_values, a_values + m);
    // The binary search below counts the cutoffs under each distance; on an
    // unsorted list, or past a NaN, that count is wrong and every energy with it.
    const bool has_nan = std::any_of(cutoffs.begin(), cutoffs.end(), [](double a) { return std::isnan(a); });
    if (has_nan || !std::is_sorted(cutoffs.begin(), cutoffs.end())) {
        throw std::invalid_argument("a_values must be in ascending order and free of NaN.");
    }
    // D[0] collects every counted pair, D[K] takes it back for the cutoffs
    // at or above its distance; the prefix sum then gives each cutoff's energy.
    std::vector<double> diff(m + 1, 0.0);
    if (m > 0) {
        CutoffPairs pairs{points, tangents, ds_arr, n, cutoffs, diff};
        InterruptGate gate(poll);
        if (may_overflow_squares(points, n)) {
            pairs.add<true>(gate);
        } else {
            pairs.add<false>(gate);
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
