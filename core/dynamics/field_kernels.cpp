// The kernels spend one square root and one division per source–point pair:
// each pair forms 1/|R| or 1/|R|³ once and multiplies, in the operation order
// written in the term templates below. The scalar point dipole and the grid
// kernels instantiate the same templates, so a grid point's field is the bits
// of the plain loop over sources (outer) and grid points (inner).
#include "core/dynamics/field_kernels.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/common/constants.hpp"
#include "core/common/simd.hpp"

namespace zuv {

namespace {

using simd::f64x2;
using simd::i64x2;
using simd::kLanes;

// Pairs nearer than this contribute nothing (singular source points).
constexpr double kSingularDistance = 1e-12;

inline i64x2 is_singular(f64x2 d) { return d < simd::broadcast(kSingularDistance); }

inline double root(double x) { return std::sqrt(x); }
inline f64x2 root(f64x2 x) { return simd::sqrt(x); }

template <class T>
struct Triple {
    T x, y, z;
};

// |R| formed as sqrt((x² + y²) + z²).
template <class T>
inline T length(T rx, T ry, T rz) {
    return root((rx * rx + ry * ry) + rz * rz);
}

// (1/(4π)) · (3 (m·r̂) r̂ − m) / d³ at offset r with |r| = d.
template <class T>
inline Triple<T> dipole_term(T rx, T ry, T rz, T d, double mx, double my, double mz) {
    const T inv_d = 1.0 / d;
    const T hx = rx * inv_d, hy = ry * inv_d, hz = rz * inv_d;
    const T inv_d3 = (inv_d * inv_d) * inv_d;
    const T three_m_dot = 3.0 * ((mx * hx + my * hy) + mz * hz);
    return {(kInvFourPi * (three_m_dot * hx - mx)) * inv_d3, (kInvFourPi * (three_m_dot * hy - my)) * inv_d3,
            (kInvFourPi * (three_m_dot * hz - mz)) * inv_d3};
}

// (dl × R) · (prefactor / d³) with |R| = d.
template <class T>
inline Triple<T> wire_term(T rx, T ry, T rz, T d, double dlx, double dly, double dlz, double prefactor) {
    const T scale = prefactor / ((d * d) * d);
    return {(dly * rz - dlz * ry) * scale, (dlz * rx - dlx * rz) * scale, (dlx * ry - dly * rx) * scale};
}

// dl / d, formed as dl · (1/d).
template <class T>
inline Triple<T> potential_term(T d, double dlx, double dly, double dlz) {
    const T inv_d = 1.0 / d;
    return {dlx * inv_d, dly * inv_d, dlz * inv_d};
}

// Midpoints and vectors of the open polyline's segments, as separate arrays so
// the inner loop streams them.
struct Segments {
    std::vector<double> mid_x, mid_y, mid_z, dl_x, dl_y, dl_z;

    std::size_t size() const { return dl_x.size(); }
};

Segments open_segments(const Polyline& wire) {
    Segments s;
    const std::size_t n = wire.size() < 2 ? 0 : wire.size() - 1;
    for (auto* v : {&s.mid_x, &s.mid_y, &s.mid_z, &s.dl_x, &s.dl_y, &s.dl_z}) {
        v->resize(n);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3& a = wire[i];
        const Vec3& b = wire[i + 1];
        s.mid_x[i] = (a[0] + b[0]) * 0.5;
        s.mid_y[i] = (a[1] + b[1]) * 0.5;
        s.mid_z[i] = (a[2] + b[2]) * 0.5;
        s.dl_x[i] = b[0] - a[0];
        s.dl_y[i] = b[1] - a[1];
        s.dl_z[i] = b[2] - a[2];
    }
    return s;
}

// Four registers (eight grid points) per block: enough independent divisions
// and square roots in flight to hide their latency, few enough accumulators to
// stay in registers.
constexpr std::size_t kRegs = 4;
constexpr std::size_t kBlock = kRegs * kLanes;

// Grid points [first, first + count) with their running sums. Lanes past the
// end repeat the last point and compute copies that are never stored.
struct GridBlock {
    f64x2 x[kRegs], y[kRegs], z[kRegs];
    f64x2 acc_x[kRegs], acc_y[kRegs], acc_z[kRegs];

    // Lane t of `lanes` takes values[first + t]; lanes past `count` repeat the last.
    static void load_lanes(f64x2 (&lanes)[kRegs], std::span<const double> values, std::size_t first,
                           std::size_t count) {
        for (std::size_t t = 0; t < kBlock; ++t) {
            lanes[t / kLanes][t % kLanes] = values[first + std::min(t, count - 1)];
        }
    }

    // Coordinates from three flat arrays.
    void load_points(std::span<const double> X, std::span<const double> Y, std::span<const double> Z,
                     std::size_t first, std::size_t count) {
        load_lanes(x, X, first, count);
        load_lanes(y, Y, first, count);
        load_lanes(z, Z, first, count);
    }

    void load_points(const Polyline& points, std::size_t first, std::size_t count) {
        for (std::size_t t = 0; t < kBlock; ++t) {
            const Vec3& p = points[first + std::min(t, count - 1)];
            x[t / kLanes][t % kLanes] = p[0];
            y[t / kLanes][t % kLanes] = p[1];
            z[t / kLanes][t % kLanes] = p[2];
        }
    }

    // The sums start from the outputs' current values: the kernels accumulate.
    void load_sums(std::span<const double> Bx, std::span<const double> By, std::span<const double> Bz,
                   std::size_t first, std::size_t count) {
        load_lanes(acc_x, Bx, first, count);
        load_lanes(acc_y, By, first, count);
        load_lanes(acc_z, Bz, first, count);
    }

    void zero_sums() {
        for (std::size_t r = 0; r < kRegs; ++r) {
            acc_x[r] = acc_y[r] = acc_z[r] = simd::broadcast(0.0);
        }
    }

    // A singular pair leaves the sum untouched (a select, not an added zero,
    // so a sum of −0 stays −0 as in the plain loop).
    void add_unless(std::size_t r, i64x2 singular, const Triple<f64x2>& term) {
        acc_x[r] = singular ? acc_x[r] : acc_x[r] + term.x;
        acc_y[r] = singular ? acc_y[r] : acc_y[r] + term.y;
        acc_z[r] = singular ? acc_z[r] : acc_z[r] + term.z;
    }

    void store_sums(std::span<double> Bx, std::span<double> By, std::span<double> Bz, std::size_t first,
                    std::size_t count) const {
        for (std::size_t t = 0; t < count; ++t) {
            Bx[first + t] = acc_x[t / kLanes][t % kLanes];
            By[first + t] = acc_y[t / kLanes][t % kLanes];
            Bz[first + t] = acc_z[t / kLanes][t % kLanes];
        }
    }
};

std::size_t common_size(std::initializer_list<std::size_t> sizes) { return std::min(sizes); }

// Runs `accumulate(block)` over the grid in blocks of kBlock points, the sums
// loaded from and stored back to the outputs; polls by counted pairs.
template <class Accumulate>
void for_each_grid_block(std::span<const double> X, std::span<const double> Y, std::span<const double> Z,
                         std::span<double> Bx, std::span<double> By, std::span<double> Bz, std::size_t sources,
                         const InterruptPoll& poll, Accumulate&& accumulate) {
    const std::size_t grid = common_size({X.size(), Y.size(), Z.size(), Bx.size(), By.size(), Bz.size()});
    if (grid == 0 || sources == 0) {
        return;
    }
    InterruptGate gate(poll);
    GridBlock block;
    for (std::size_t first = 0; first < grid; first += kBlock) {
        const std::size_t count = std::min(kBlock, grid - first);
        block.load_points(X, Y, Z, first, count);
        block.load_sums(Bx, By, Bz, first, count);
        accumulate(block);
        block.store_sums(Bx, By, Bz, first, count);
        gate.spend(static_cast<std::uint64_t>(sources) * count);
    }
}

}  // namespace

Vec3 FieldKernels::dipole_field_at_point(const Vec3& r, const Vec3& m) {
    const double d = length(r[0], r[1], r[2]);
    if (d < kSingularDistance) {
        return {0.0, 0.0, 0.0};
    }
    const Triple<double> b = dipole_term(r[0], r[1], r[2], d, m[0], m[1], m[2]);
    return {b.x, b.y, b.z};
}

void FieldKernels::dipole_ring_field_grid(std::span<const double> X, std::span<const double> Y,
                                          std::span<const double> Z, const Polyline& positions,
                                          const Polyline& moments, std::span<double> Bx, std::span<double> By,
                                          std::span<double> Bz, const InterruptPoll& poll) {
    const std::size_t dipoles = std::min(positions.size(), moments.size());
    for_each_grid_block(X, Y, Z, Bx, By, Bz, dipoles, poll, [&](GridBlock& block) {
        for (std::size_t i = 0; i < dipoles; ++i) {
            const Vec3& p = positions[i];
            const Vec3& m = moments[i];
            for (std::size_t r = 0; r < kRegs; ++r) {
                const f64x2 rx = block.x[r] - p[0], ry = block.y[r] - p[1], rz = block.z[r] - p[2];
                const f64x2 d = length(rx, ry, rz);
                block.add_unless(r, is_singular(d), dipole_term(rx, ry, rz, d, m[0], m[1], m[2]));
            }
        }
    });
}

void FieldKernels::biot_savart_wire_grid(std::span<const double> X, std::span<const double> Y,
                                         std::span<const double> Z, const Polyline& wire, double current,
                                         std::span<double> Bx, std::span<double> By, std::span<double> Bz,
                                         const InterruptPoll& poll) {
    const Segments seg = open_segments(wire);
    const double prefactor = current * kInvFourPi;
    for_each_grid_block(X, Y, Z, Bx, By, Bz, seg.size(), poll, [&](GridBlock& block) {
        for (std::size_t i = 0; i < seg.size(); ++i) {
            const double qx = seg.mid_x[i], qy = seg.mid_y[i], qz = seg.mid_z[i];
            const double dlx = seg.dl_x[i], dly = seg.dl_y[i], dlz = seg.dl_z[i];
            for (std::size_t r = 0; r < kRegs; ++r) {
                const f64x2 rx = block.x[r] - qx, ry = block.y[r] - qy, rz = block.z[r] - qz;
                const f64x2 d = length(rx, ry, rz);
                block.add_unless(r, is_singular(d), wire_term(rx, ry, rz, d, dlx, dly, dlz, prefactor));
            }
        }
    });
}

void FieldKernels::biot_savart_vector_potential(const Polyline& points, const Polyline& wire, double current,
                                                std::span<double> Ax, std::span<double> Ay, std::span<double> Az,
                                                const InterruptPoll& poll) {
    const std::size_t grid = common_size({points.size(), Ax.size(), Ay.size(), Az.size()});
    const Segments seg = open_segments(wire);
    if (grid == 0 || seg.size() == 0) {
        return;
    }
    const double prefactor = current * kInvFourPi;
    InterruptGate gate(poll);
    GridBlock block;
    for (std::size_t first = 0; first < grid; first += kBlock) {
        const std::size_t count = std::min(kBlock, grid - first);
        block.load_points(points, first, count);
        block.zero_sums();
        for (std::size_t i = 0; i < seg.size(); ++i) {
            const double qx = seg.mid_x[i], qy = seg.mid_y[i], qz = seg.mid_z[i];
            const double dlx = seg.dl_x[i], dly = seg.dl_y[i], dlz = seg.dl_z[i];
            for (std::size_t r = 0; r < kRegs; ++r) {
                const f64x2 d = length(block.x[r] - qx, block.y[r] - qy, block.z[r] - qz);
                block.add_unless(r, is_singular(d), potential_term(d, dlx, dly, dlz));
            }
        }
        // Scaled once after the sum, then added to the outputs.
        for (std::size_t t = 0; t < count; ++t) {
            const std::size_t r = t / kLanes, lane = t % kLanes;
            Ax[first + t] += prefactor * block.acc_x[r][lane];
            Ay[first + t] += prefactor * block.acc_y[r][lane];
            Az[first + t] += prefactor * block.acc_z[r][lane];
        }
        gate.spend(static_cast<std::uint64_t>(seg.size()) * count);
    }
}

}  // namespace zuv
