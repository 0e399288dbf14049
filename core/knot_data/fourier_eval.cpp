#include "core/knot_data/fourier_eval.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <utility>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>

#include "core/common/constants.hpp"
#include "core/common/exact_frame.hpp"
#include "core/common/file_read.hpp"
#include "core/common/segment_grid.hpp"
#include "core/invariants/knot_dynamics.hpp"
#include "core/knot_data/fourier_parser.hpp"

namespace zuv {
namespace {

// Element j of a coefficient sequence, 0 beyond its end: blocks assigned from
// Python may hold sequences of unequal length, which must never be read out of
// range.
inline double coefficient(const std::vector<double>& values, std::size_t j) {
    return j < values.size() ? values[j] : 0.0;
}

std::size_t longest_sequence(const FourierBlock& b) {
    return std::max({b.a_x.size(), b.b_x.size(), b.a_y.size(), b.b_y.size(), b.a_z.size(), b.b_z.size()});
}

// r(s) with K = len(a_x), harmonics in increasing order.
Vec3 point_at(const FourierBlock& b, double s) {
    Vec3 r{0.0, 0.0, 0.0};
    const std::size_t harmonics = b.a_x.size();
    for (std::size_t j = 0; j < harmonics; ++j) {
        const double angle = static_cast<double>(j + 1) * s;
        const double c = std::cos(angle);
        const double sn = std::sin(angle);
        r[0] += c * b.a_x[j] + sn * coefficient(b.b_x, j);
        r[1] += c * coefficient(b.a_y, j) + sn * coefficient(b.b_y, j);
        r[2] += c * coefficient(b.a_z, j) + sn * coefficient(b.b_z, j);
    }
    return r;
}

void require_sample_limit(long long count, const char* what) {
    if (count > FourierKnot::kMaxSamples) {
        throw std::invalid_argument(std::string(what) + " exceeds the limit of " +
                                    std::to_string(FourierKnot::kMaxSamples) + " samples");
    }
}

// ---- extreme sizes ------------------------------------------------------------
//
// Lengths of the curves' own unit whose squares, cubes or products of two
// would leave the double range (sizes beyond about 2^±150) are measured from
// their vectors scaled by powers of two: a vector times 2^-e is exact, and
// every operation of the measure then is the plain one's, scaled, so such a
// measure is the bits of the same vectors at a size in range times a power of
// two. Vectors in range take the plain operations as they are.

// Squared lengths from here to the end of the double range are measured as
// they are: no square below it lost bits that could reach the sum's rounding.
constexpr double kPlainSquareLow = 0x1p-900;
// Derivatives and differences whose largest coordinate lies in this range keep
// every square, cube and product of two (and the squared curvature) normal.
constexpr double kPlainLow = 0x1p-150;
constexpr double kPlainHigh = 0x1p150;

double largest_coordinate(const Vec3& v) { return std::max({std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])}); }

Vec3 times_power_of_two(const Vec3& v, int e) { return {std::ldexp(v[0], e), std::ldexp(v[1], e), std::ldexp(v[2], e)}; }

bool finite(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// |v|: sqrt(v·v) where v·v neither overflows nor lies low enough for a square
// to have lost bits; otherwise sqrt(v'·v') 2^e with v = v' 2^e, the largest
// coordinate of v' in [1, 2) (NaN and infinite coordinates as plain).
double norm_at_any_size(const Vec3& v) {
    const double squared = v_dot(v, v);
    if ((squared >= kPlainSquareLow && squared <= std::numeric_limits<double>::max()) || !finite(v)) {
        return std::sqrt(squared);
    }
    const int e = binary_exponent(largest_coordinate(v));
    return std::ldexp(v_norm(times_power_of_two(v, -e)), e);
}

// |r' x r''| / v^3 with v = max(floor, |r'|) (the cube by `cube`), as
// kappa 2^kappa_exponent and v as speed 2^speed_exponent: the exponents are 0
// for derivatives in range, else r' is read times 2^-a (a from the larger of
// r' and the floor) and r'' times 2^-b, which gives kappa times 2^(2a - b).
struct FlooredCurvature {
    double kappa;
    double speed;
    int kappa_exponent = 0;
    int speed_exponent = 0;

    double true_kappa() const { return kappa_exponent == 0 ? kappa : std::ldexp(kappa, kappa_exponent); }
};

// The quadrature cubes the speed by products, the pointwise curvature by pow:
// both kept, since the measures' bits are fixed.
double cube_by_products(double v) { return v * v * v; }
double cube_by_pow(double v) { return std::pow(v, 3.0); }

template <class Cube>
FlooredCurvature floored_curvature(const Vec3& d1, const Vec3& d2, double floor, Cube cube) {
    const double first = largest_coordinate(d1);
    const double second = largest_coordinate(d2);
    const double speed_scale = std::max(floor, first);
    const bool in_range = speed_scale >= kPlainLow && speed_scale <= kPlainHigh && first <= kPlainHigh &&
                          second <= kPlainHigh && (second >= kPlainLow || second == 0.0);
    if (in_range || !finite(d1) || !finite(d2) || !std::isfinite(floor)) {
        const double speed = std::max(floor, v_norm(d1));
        return {v_norm(v_cross(d1, d2)) / cube(speed), speed};
    }
    const int a = binary_exponent(speed_scale);
    const int b = binary_exponent(second);
    const Vec3 d1_framed = times_power_of_two(d1, -a);
    const double speed = std::max(std::ldexp(floor, -a), v_norm(d1_framed));
    return {v_norm(v_cross(d1_framed, times_power_of_two(d2, -b))) / cube(speed), speed, b - 2 * a, a};
}

// |d1 x d2| / (|d1|^3 + eps), eps a volume of the points' unit. Beyond the
// range, with d1 = d1' 2^a and d2 = d2' 2^b, the quotient is
// |d1' x d2'| / (|d1'|^3 + eps 2^-3a) 2^(b - 2a): eps joins the frame of d1,
// where it is negligible or underflows for large points. Only where eps 2^-3a
// would be huge (small points, eps far above |d1|^3) is the denominator formed
// at the points' own size, |d1'|^3 2^3a + eps, which is then eps to rounding,
// and the quotient scaled by 2^(a + b).
double discrete_curvature(const Vec3& d1, const Vec3& d2, double eps) {
    const double first = largest_coordinate(d1);
    const double second = largest_coordinate(d2);
    const bool in_range = first >= kPlainLow && first <= kPlainHigh && second <= kPlainHigh &&
                          (second >= kPlainLow || second == 0.0);
    if (in_range || first == 0.0 || !finite(d1) || !finite(d2)) {
        return v_norm(v_cross(d1, d2)) / (std::pow(v_norm(d1), 3.0) + eps);
    }
    const int a = binary_exponent(first);
    const int b = binary_exponent(second);
    const Vec3 d1_framed = times_power_of_two(d1, -a);
    const double bent = v_norm(v_cross(d1_framed, times_power_of_two(d2, -b)));
    const double cube = std::pow(v_norm(d1_framed), 3.0);
    const double framed_eps = std::ldexp(eps, -3 * a);
    if (a >= 0 || framed_eps <= 0x1p500) {
        return std::ldexp(bent / (cube + framed_eps), b - 2 * a);
    }
    return std::ldexp(bent / (std::ldexp(cube, 3 * a) + eps), a + b);
}

// evaluate_with_derivatives costs a sine, a cosine and a few dozen flops per
// harmonic: about this many of the cheap terms InterruptGate counts.
constexpr std::uint64_t kTermsPerHarmonic = 16;

std::uint64_t sample_work(const FourierBlock& block) {
    return static_cast<std::uint64_t>(longest_sequence(block)) * kTermsPerHarmonic + 1;
}

// r at every parameter; point_at sums a_x.size() harmonics.
Polyline sample_points(const FourierBlock& block, const std::vector<double>& s, InterruptGate& gate) {
    Polyline points(s.size(), Vec3{0.0, 0.0, 0.0});
    const std::uint64_t work = static_cast<std::uint64_t>(block.a_x.size()) * kTermsPerHarmonic + 1;
    for (std::size_t i = 0; i < s.size(); ++i) {
        points[i] = point_at(block, s[i]);
        gate.spend(work);
    }
    return points;
}

// Rectangle rule for the length on M points of the periodic interval.
double length_pass(const FourierBlock& block, int samples, InterruptGate& gate) {
    const double h = kTwoPi / static_cast<double>(samples);
    const std::uint64_t work = sample_work(block);
    double length = 0.0;
    for (int i = 0; i < samples; ++i) {
        const auto d = FourierKnot::evaluate_with_derivatives(block, h * static_cast<double>(i));
        length += norm_at_any_size(std::get<1>(d)) * h;
        gate.spend(work);
    }
    return length;
}

// Rectangle rule for the integral of kappa^2 over arc length on M points.
double bending_pass(const FourierBlock& block, int samples, double eps, InterruptGate& gate) {
    const double h = kTwoPi / static_cast<double>(samples);
    const std::uint64_t work = sample_work(block);
    double energy = 0.0;
    for (int i = 0; i < samples; ++i) {
        const auto d = FourierKnot::evaluate_with_derivatives(block, h * static_cast<double>(i));
        const FlooredCurvature c = floored_curvature(std::get<1>(d), std::get<2>(d), eps, cube_by_products);
        // kappa^2 v in the frame of the derivatives, where neither factor
        // leaves the double range, scaled once.
        const double term = c.kappa * c.kappa * c.speed * h;
        const int exponent = 2 * c.kappa_exponent + c.speed_exponent;
        energy += exponent == 0 ? term : std::ldexp(term, exponent);
        gate.spend(work);
    }
    return energy;
}

// Smallest distance of point pairs more than `window` apart in cyclic index.
double min_self_distance_pass(const Polyline& points, int exclude_window, InterruptGate& gate) {
    const std::size_t n = points.size();
    if (n < 4) return 0.0;
    const long long window = exclude_window;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            const std::size_t g = j - i;
            const auto gap = static_cast<long long>(std::min(g, n - g));
            if (gap <= window) continue;
            const double d = norm_at_any_size(points[i] - points[j]);
            if (d < best) best = d;  // a NaN distance compares false and is skipped
        }
        gate.spend(n - i);
    }
    return std::isfinite(best) ? best : 0.0;
}

// The polygon of the samples is shorter than its curve by about (pi/N)^2/6
// of an arc at N samples a turn (at least 64 here: 4e-4), so opposite points
// of a round circle, exactly half a turn of their tube apart, would fall
// inside the bend; this slack keeps such pairs, which bound the tube as much
// as its curvature does.
constexpr double kBendSlack = 1e-3;

// Whether samples `apart` along a closed polygon of length `total` (either
// way round) at distance d lie within one bend of the curve: closer along it
// than half the circumference, pi d / 2, of the tube they would bound.
bool samples_within_one_bend(double apart, double total, double d) {
    const double along = std::abs(apart);
    return std::min(along, total - along) < (kPi / 2.0) * (1.0 - kBendSlack) * d;
}

// Smallest distance of the sample pairs that are not within one bend of the
// curve (arclength along the closed polygon); 0 when no pair qualifies. An
// admitted pair is at most length / (pi (1 - kBendSlack)) apart, and no closer than the best
// pair so far, so each sample visits only the samples of the grid cells
// within that reach: the minimum of exactly the distances the all-pairs loop
// would compare. Non-finite coordinates, and coordinates so large that the
// curve's extent or a squared distance overflows (the grid would then have no
// finite cells), fall back to that loop.
double min_self_distance_by_arclength_pass(const Polyline& points, InterruptGate& gate) {
    constexpr double largest_gridded_coordinate = 1e75;
    const std::size_t n = points.size();
    if (n < 4) return 0.0;
    std::vector<double> cum(n + 1, 0.0);
    double scale = 0.0;
    bool gridded = true;
    for (std::size_t k = 0; k < n; ++k) {
        cum[k + 1] = cum[k] + norm_at_any_size(points[(k + 1) % n] - points[k]);
        for (const double x : points[k]) {
            gridded = gridded && std::abs(x) <= largest_gridded_coordinate;
            scale = std::max(scale, std::abs(x));
        }
    }
    const double total = cum[n];
    double best = std::numeric_limits<double>::infinity();
    const auto offer = [&](std::size_t i, std::size_t j) {
        const double d = norm_at_any_size(points[i] - points[j]);
        // A NaN distance compares false and is skipped.
        if (d < best && !samples_within_one_bend(cum[j] - cum[i], total, d)) best = d;
    };
    if (!gridded || n >= std::numeric_limits<std::uint32_t>::max()) {
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = i + 1; j < n; ++j) offer(i, j);
            gate.spend(n - i);
        }
        return std::isfinite(best) ? best : 0.0;
    }
    // Margins far above the rounding of a distance and of the coordinates.
    const auto reach = [&](double limit) {
        return std::min(limit, total / (kPi * (1.0 - kBendSlack))) * (1.0 + 1e-9) + 1e-12 * scale;
    };
    // Opposite samples give a first bound, so the cells start near the size
    // the search needs.
    for (std::size_t i = 0; i < n; ++i) offer(i, (i + n / 2) % n);
    std::vector<spatial::Box> boxes(n);
    for (std::size_t k = 0; k < n; ++k) boxes[k] = {points[k], points[k]};
    const double first_reach = reach(best);
    const spatial::SegmentGrid grid(boxes, first_reach > 0.0 ? first_reach : 1.0);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double r = reach(best);
        const Vec3& p = points[i];
        std::size_t visited = 1;
        grid.for_each_item_after(grid.cells_of({p[0] - r, p[1] - r, p[2] - r}, {p[0] + r, p[1] + r, p[2] + r}), i,
                                 [&](std::size_t j) {
                                     ++visited;
                                     offer(i, j);
                                 });
        gate.spend(visited);
    }
    return std::isfinite(best) ? best : 0.0;
}

// s_i = (i * 2pi) / N for i < N: the end point is not repeated.
std::vector<double> open_grid(int count) {
    std::vector<double> s(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        s[static_cast<std::size_t>(i)] = (static_cast<double>(i) * kTwoPi) / static_cast<double>(count);
    }
    return s;
}

// File name without directories and extension, the first "knot" (any case)
// removed: "data/knot.3_1.fseries" gives ".3_1".
std::string knot_name_from_path(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    std::string lower = name;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const std::size_t knot = lower.find("knot");
    if (knot != std::string::npos) name.erase(knot, 4);
    return name;
}

}  // namespace

Polyline FourierKnot::evaluate(const FourierBlock& block, const std::vector<double>& s) {
    InterruptGate no_poll(nullptr);
    return sample_points(block, s, no_poll);
}

Vec3 FourierKnot::evalPoint(const FourierBlock& block, double s) { return point_at(block, s); }

FourierKnot::Derivatives FourierKnot::evaluate_with_derivatives(const FourierBlock& block, double s) {
    Vec3 r{0.0, 0.0, 0.0};
    Vec3 r1{0.0, 0.0, 0.0};
    Vec3 r2{0.0, 0.0, 0.0};
    Vec3 r3{0.0, 0.0, 0.0};
    const std::size_t harmonics = longest_sequence(block);
    for (std::size_t j = 0; j < harmonics; ++j) {
        const double t = static_cast<double>(j + 1);
        const double angle = s * t;
        const double c = std::cos(angle);
        const double sn = std::sin(angle);
        const std::array<double, 3> a{coefficient(block.a_x, j), coefficient(block.a_y, j),
                                      coefficient(block.a_z, j)};
        const std::array<double, 3> b{coefficient(block.b_x, j), coefficient(block.b_y, j),
                                      coefficient(block.b_z, j)};
        for (int axis = 0; axis < 3; ++axis) {
            r[axis] += a[axis] * c + b[axis] * sn;
            r1[axis] += t * (b[axis] * c - a[axis] * sn);
            r2[axis] += -(t * t) * (a[axis] * c + b[axis] * sn);
            r3[axis] += (t * t * t) * (a[axis] * sn - b[axis] * c);
        }
    }
    return {r, r1, r2, r3};
}

std::vector<double> FourierKnot::curvature_exact(const FourierBlock& block, const std::vector<double>& s,
                                                 double eps) {
    std::vector<double> kappa(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto d = evaluate_with_derivatives(block, s[i]);
        kappa[i] = floored_curvature(std::get<1>(d), std::get<2>(d), eps, cube_by_pow).true_kappa();
    }
    return kappa;
}

std::vector<double> FourierKnot::curvature(const Polyline& points, double eps) {
    const std::size_t n = points.size();
    std::vector<double> kappa(n, 0.0);
    if (n < 3) return kappa;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3& prev = points[(i + n - 1) % n];
        const Vec3& next = points[(i + 1) % n];
        const Vec3 d1 = v_mul(next - prev, 0.5);
        const Vec3 d2 = v_add(next - v_mul(points[i], 2.0), prev);
        // eps is added, not a floor: it only guards a zero denominator.
        kappa[i] = discrete_curvature(d1, d2, eps);
    }
    return kappa;
}

double FourierKnot::length_exact(const FourierBlock& block, int nsamples, const InterruptPoll& poll) {
    require_sample_limit(nsamples, "length_exact: nsamples");
    InterruptGate gate(poll);
    return length_pass(block, std::max(nsamples, 16), gate);
}

double FourierKnot::bending_energy_exact(const FourierBlock& block, int nsamples, double eps,
                                         const InterruptPoll& poll) {
    require_sample_limit(nsamples, "bending_energy_exact: nsamples");
    InterruptGate gate(poll);
    return bending_pass(block, std::max(nsamples, 32), eps, gate);
}

std::vector<double> FourierKnot::mode_energies(const FourierBlock& block) {
    std::vector<double> energy(longest_sequence(block));
    for (std::size_t j = 0; j < energy.size(); ++j) {
        const double ax = coefficient(block.a_x, j);
        const double bx = coefficient(block.b_x, j);
        const double ay = coefficient(block.a_y, j);
        const double by = coefficient(block.b_y, j);
        const double az = coefficient(block.a_z, j);
        const double bz = coefficient(block.b_z, j);
        energy[j] = ax * ax + bx * bx + ay * ay + by * by + az * az + bz * bz;
    }
    return energy;
}

double FourierKnot::min_self_distance_sampled(const Polyline& points, int exclude_window,
                                              const InterruptPoll& poll) {
    InterruptGate gate(poll);
    return min_self_distance_pass(points, exclude_window, gate);
}

double FourierKnot::min_self_distance_exactish(const FourierBlock& block, int nsamples, int exclude_window,
                                               const InterruptPoll& poll) {
    require_sample_limit(nsamples, "min_self_distance_exactish: nsamples");
    InterruptGate gate(poll);
    const Polyline samples = sample_points(block, open_grid(std::max(nsamples, 64)), gate);
    return min_self_distance_pass(samples, exclude_window, gate);
}

FourierKnot::GeometricDescriptors FourierKnot::describe_fourier_block(const FourierBlock& block, int nsamples,
                                                                      std::optional<int> exclude_window,
                                                                      const InterruptPoll& poll) {
    require_sample_limit(nsamples, "describe_fourier_block: nsamples");
    const int sample_count = std::max(nsamples, 64);
    const int quadrature_count = std::max(4 * sample_count, 512);
    InterruptGate gate(poll);
    const Polyline samples = sample_points(block, open_grid(sample_count), gate);

    GeometricDescriptors out;
    out.L = length_pass(block, quadrature_count, gate);
    out.bending_energy = bending_pass(block, quadrature_count, 1e-12, gate);
    out.min_self_distance = exclude_window ? min_self_distance_pass(samples, *exclude_window, gate)
                                           : min_self_distance_by_arclength_pass(samples, gate);
    out.writhe = KnotDynamics::compute_writhe(samples, poll);
    out.mode_energy = mode_energies(block);
    return out;
}

Polyline FourierKnot::center_points(const Polyline& points) {
    if (points.empty()) return {};
    Vec3 sum{0.0, 0.0, 0.0};
    for (const Vec3& p : points) sum = v_add(sum, p);
    const double n = static_cast<double>(points.size());
    const Vec3 centroid{sum[0] / n, sum[1] / n, sum[2] / n};
    Polyline centred;
    centred.reserve(points.size());
    for (const Vec3& p : points) centred.push_back(p - centroid);
    return centred;
}

std::pair<Polyline, std::vector<double>> FourierKnot::load_knot(const std::string& path, int N) {
    const auto file_blocks = parse_fseries_multi(path);
    const int index = index_of_largest_block(file_blocks);
    if (index < 0) return {};
    if (N < 0) throw std::length_error("load_knot: negative sample count");
    require_sample_limit(N, "load_knot: sample count");

    // The grid includes both ends, so the last point repeats the first; one
    // sample keeps s = 0 rather than dividing by N - 1 = 0.
    std::vector<double> s(static_cast<std::size_t>(N), 0.0);
    if (N > 1) {
        for (int i = 0; i < N; ++i) {
            s[static_cast<std::size_t>(i)] = (static_cast<double>(i) * kTwoPi) / static_cast<double>(N - 1);
        }
    }
    Polyline centred = center_points(evaluate(file_blocks[static_cast<std::size_t>(index)], s));
    std::vector<double> kappa = curvature(centred, 1e-8);
    return {std::move(centred), std::move(kappa)};
}

std::vector<FourierKnot::LoadedKnot> FourierKnot::load_all_knots(const std::vector<std::string>& paths,
                                                                 int nsamples) {
    std::vector<LoadedKnot> knots;
    knots.reserve(paths.size());
    for (const std::string& path : paths) {
        std::string name = knot_name_from_path(path);
        auto [points, kappa] = load_knot(path, nsamples);
        if (points.empty()) continue;
        knots.push_back({std::move(name), std::move(points), std::move(kappa)});
    }
    return knots;
}

void FourierKnot::loadBlocks(const std::string& path) {
    FileText file = read_file_text(path);
    // Emptied only once the file is read: other Python threads may run while
    // it is, and must find the blocks as they were before the call.
    blocks.clear();
    if (!file.opened) throw std::runtime_error("Cannot open file: " + path);
    // A read error mid-file ends reading like the end of the text would.
    std::istringstream in(std::move(file).complete_lines());
    let_allocation_failures_through(in);

    FourierBlock current;
    const auto close_block = [&] {
        if (current.a_x.empty()) return;
        blocks.push_back(std::move(current));
        current = FourierBlock{};
    };
    std::istringstream row_stream;
    row_stream.imbue(std::locale::classic());
    let_allocation_failures_through(row_stream);
    std::string line;
    // Unlike the .fseries reader this one splits at LF only and does not trim:
    // a line of blanks (or a lone CR) is a row of no numbers, skipped without
    // closing the block.
    while (std::getline(in, line)) {
        if (line.empty() || line.front() == '%') {
            close_block();
            continue;
        }
        row_stream.clear();
        row_stream.str(line);
        std::array<double, 6> row{};
        int count = 0;
        double value = 0.0;
        // Exactly six numbers make a row; reading stops at a seventh.
        while (count <= 6 && row_stream >> value) {
            if (count < 6) row[static_cast<std::size_t>(count)] = value;
            ++count;
        }
        if (count == 6) append_harmonic(current, row);
    }
    close_block();
}

void FourierKnot::selectMaxHarmonics() {
    const int index = index_of_largest_block(blocks);
    if (index < 0) throw std::runtime_error("No Fourier blocks loaded");
    activeBlock = blocks[static_cast<std::size_t>(index)];
}

void FourierKnot::reconstruct(std::size_t N) {
    if (activeBlock.a_x.empty()) throw std::runtime_error("No active Fourier block selected");
    if (N > static_cast<std::size_t>(kMaxSamples)) {
        throw std::invalid_argument("reconstruct: sample count exceeds the limit of " +
                                    std::to_string(kMaxSamples) + " samples");
    }
    points.clear();
    points.reserve(N);
    const double step = kTwoPi / static_cast<double>(N);
    for (std::size_t i = 0; i < N; ++i) points.push_back(point_at(activeBlock, step * static_cast<double>(i)));
}

}  // namespace zuv
