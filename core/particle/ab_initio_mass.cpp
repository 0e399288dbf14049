// The ab initio evaluator: block text to filaments, relaxation and the
// length-to-mass conversion.
//
// The id form check is a hand-written scanner rather than std::regex: the
// library's regex recurses once per character, and the id comes from Python
// unbounded. Coefficients are read with std::from_chars, which ignores the
// process's number locale: a caller that switched to a decimal-comma locale
// would otherwise read "0.5" as 0.
#include "core/particle/ab_initio_mass.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <iostream>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/common/constants.hpp"
#include "core/common/scaled_vec3.hpp"
#include "core/dynamics/biot_savart.hpp"
#include "core/dynamics/frenet_helicity.hpp"
#include "core/dynamics/potential_timefield.hpp"
#include "core/knot_data/fourier_knot.hpp"
#include "core/knot_data/ideal_block_lookup.hpp"

namespace zuv {

namespace {

constexpr int kMaxResolution = 16777216;
// A sine, a cosine and six products per harmonic and sample: about this many
// of the cheap terms InterruptGate counts.
constexpr std::uint64_t kTermsPerHarmonic = 16;

// SI constants of the length-to-mass road.
constexpr double kCoreDiameter = 2.81794034e-15;  // m, twice the core radius
constexpr double kCoreLineTension = 14.5267535;   // J/m
constexpr double kJoulePerMeV = 1.602176634e-13;

// Relaxation.
constexpr double kSpringStiffness = 25.0;
constexpr double kCentroidStiffness = 15.0;
constexpr double kDamping = 0.7;
constexpr double kRepulsionMinR2 = 1e-8;
constexpr double kRepulsionMaxR2 = 0.2 * 0.2;  // the double 0.04000000000000001
constexpr double kRepulsionCap = 200.0;
constexpr double kDegenerateScale = 2.81794034e-9;

// ---------------------------------------------------------------- parsing

bool is_c_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// When from_chars reports a value beyond the double range, the scan stores
// what strtod would: an infinity for a large and zero for a tiny magnitude.
double out_of_range_value(std::string_view digits) {
    const std::size_t exponent = digits.find_first_of("eEpP");
    if (exponent != std::string_view::npos) {
        return exponent + 1 < digits.size() && digits[exponent + 1] == '-' ? 0.0
                                                                          : std::numeric_limits<double>::infinity();
    }
    const std::size_t first_nonzero = digits.find_first_not_of("0.");
    const std::size_t point = digits.find('.');
    return point != std::string_view::npos && first_nonzero > point ? 0.0 : std::numeric_limits<double>::infinity();
}

// One number as a "%lf" conversion reads it; advances `pos` past it.
std::optional<double> scan_number(std::string_view text, std::size_t& pos) {
    while (pos < text.size() && is_c_space(text[pos])) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    if (pos >= text.size() || text[pos] == '+' || text[pos] == '-') return std::nullopt;
    const char* first = text.data() + pos;
    const char* last = text.data() + text.size();
    double value = 0.0;
    const bool hex = last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X');
    std::from_chars_result parsed{};
    if (hex) {
        parsed = std::from_chars(first + 2, last, value, std::chars_format::hex);
        if (parsed.ec == std::errc::invalid_argument) {
            // "0x" without hex digits reads as the number 0.
            parsed = {first + 1, std::errc{}};
            value = 0.0;
        }
    } else {
        parsed = std::from_chars(first, last, value, std::chars_format::general);
    }
    if (parsed.ec == std::errc::invalid_argument) return std::nullopt;
    if (parsed.ec == std::errc::result_out_of_range) {
        value = out_of_range_value(std::string_view(first, static_cast<std::size_t>(parsed.ptr - first)));
    }
    pos = static_cast<std::size_t>(parsed.ptr - text.data());
    return negative ? -value : value;
}

// The closed polyline of one component: its <Coeff> rows read into
// harmonic slots 0 up to the database reader's own limit, then sampled at
// t = 2πi/N without the end point. Every harmonic of the block is summed: a
// series cut short is another curve, of another length. The slots grow with
// the highest harmonic seen, a few megabytes at the limit.
Polyline build_component(std::string_view text, int resolution, InterruptGate& gate) {
    std::vector<Vec3> a(1, Vec3{0.0, 0.0, 0.0});
    std::vector<Vec3> b(1, Vec3{0.0, 0.0, 0.0});
    int highest = 0;
    std::size_t scan = 0;
    while (true) {
        const std::size_t row_start = text.find("<Coeff", scan);
        if (row_start == std::string_view::npos) break;
        const std::size_t row_end = text.find("/>", row_start);
        if (row_end == std::string_view::npos) break;
        const std::string_view row = text.substr(row_start, row_end - row_start);
        scan = row_end + 2;

        int harmonic = 1;
        if (const std::size_t at = row.find("I=\""); at != std::string_view::npos) {
            // std::stoi's own invalid_argument / out_of_range reach the caller.
            harmonic = std::stoi(std::string(row.substr(at + 3)));
        }
        const std::size_t a_at = row.find("A=\"");
        const std::size_t b_at = row.find("B=\"");
        if (a_at == std::string_view::npos || b_at == std::string_view::npos) continue;
        const Vec3 a_row = detail::scan_three_numbers(row.substr(a_at + 3));
        const Vec3 b_row = detail::scan_three_numbers(row.substr(b_at + 3));
        if (harmonic < 0 || harmonic > FourierKnot::kMaxIdealHarmonic) continue;
        if (static_cast<std::size_t>(harmonic) >= a.size()) {
            a.resize(static_cast<std::size_t>(harmonic) + 1, Vec3{0.0, 0.0, 0.0});
            b.resize(static_cast<std::size_t>(harmonic) + 1, Vec3{0.0, 0.0, 0.0});
        }
        a[static_cast<std::size_t>(harmonic)] = a_row;
        b[static_cast<std::size_t>(harmonic)] = b_row;
        highest = std::max(highest, harmonic);
    }

    if (resolution < 0) throw std::length_error("resolution must not be negative.");
    if (resolution > kMaxResolution) throw std::invalid_argument("resolution must be at most 16777216.");
    const auto n = static_cast<std::size_t>(resolution);
    Polyline points(n, a[0]);
    if (highest == 0) return points;
    const double count = static_cast<double>(resolution);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) * kTwoPi / count;
        Vec3 p = a[0];
        for (int j = 1; j <= highest; ++j) {
            const double c = std::cos(static_cast<double>(j) * t);
            const double s = std::sin(static_cast<double>(j) * t);
            const Vec3& aj = a[static_cast<std::size_t>(j)];
            const Vec3& bj = b[static_cast<std::size_t>(j)];
            for (int k = 0; k < 3; ++k) p[k] = p[k] + (c * aj[k] + s * bj[k]);
        }
        points[i] = p;
        gate.spend(static_cast<std::uint64_t>(highest) * kTermsPerHarmonic);
    }
    return points;
}

// ------------------------------------------------------------- relaxation

// The points of all filaments in one array; filament j occupies
// [offsets[j], offsets[j + 1]).
struct FlatPoints {
    std::vector<Vec3> x;
    std::vector<std::size_t> offsets;
};

FlatPoints flatten(const PolylineSet& filaments) {
    FlatPoints flat;
    flat.offsets.reserve(filaments.size() + 1);
    flat.offsets.push_back(0);
    for (const Polyline& f : filaments) {
        flat.x.insert(flat.x.end(), f.begin(), f.end());
        flat.offsets.push_back(flat.x.size());
    }
    return flat;
}

void unflatten(const FlatPoints& flat, PolylineSet& filaments) {
    for (std::size_t j = 0; j < filaments.size(); ++j) {
        std::copy(flat.x.begin() + static_cast<std::ptrdiff_t>(flat.offsets[j]),
                  flat.x.begin() + static_cast<std::ptrdiff_t>(flat.offsets[j + 1]), filaments[j].begin());
    }
}

Vec3 mean_point(const std::vector<Vec3>& x) {
    Vec3 sum{0.0, 0.0, 0.0};
    for (const Vec3& p : x) sum = v_add(sum, p);
    const double count = static_cast<double>(x.size());
    return {sum[0] / count, sum[1] / count, sum[2] / count};
}

// Ring neighbours of a point: the previous and next point of its filament.
struct RingNeighbours {
    std::size_t prev;
    std::size_t next;
};

RingNeighbours ring_neighbours(std::size_t first, std::size_t count, std::size_t local) {
    return {first + (local + count - 1) % count, first + (local + 1 == count ? 0 : local + 1)};
}

// Visits every point with its ring neighbours, filament after filament.
template <class Visit>
void for_each_point_on_ring(const FlatPoints& flat, Visit&& visit) {
    const std::size_t filament_count = flat.offsets.size() - 1;
    for (std::size_t j = 0; j < filament_count; ++j) {
        const std::size_t first = flat.offsets[j];
        const std::size_t count = flat.offsets[j + 1] - first;
        for (std::size_t i = 0; i < count; ++i) visit(first + i, ring_neighbours(first, count, i));
    }
}

Vec3 spring_and_centroid_force(const std::vector<Vec3>& x, std::size_t at, RingNeighbours ring, const Vec3& c) {
    Vec3 f{};
    for (int k = 0; k < 3; ++k) {
        f[k] = kSpringStiffness * ((x[ring.next][k] - x[at][k]) + (x[ring.prev][k] - x[at][k])) +
               kCentroidStiffness * (c[k] - x[at][k]);
    }
    return f;
}

// Adds the repulsion of the point `q` on the point `at` when their squared
// distance lies in the window; true when it did.
inline bool add_repulsion(const std::vector<Vec3>& x, std::size_t at, std::size_t q, Vec3& f) {
    const Vec3 d = v_sub(x[at], x[q]);
    const double r2 = v_dot(d, d);
    if (!(r2 > kRepulsionMinR2 && r2 < kRepulsionMaxR2)) return false;
    const double strength = std::min(0.5 / (r2 * r2), kRepulsionCap);
    const double r = std::sqrt(r2);
    for (int k = 0; k < 3; ++k) f[k] += strength * d[k] / r;
    return true;
}

// The repulsion over all ordered pairs: the order every faster search keeps.
void add_repulsion_all_pairs(const FlatPoints& flat, std::vector<Vec3>& forces) {
    for_each_point_on_ring(flat, [&](std::size_t at, RingNeighbours ring) {
        for (std::size_t q = 0; q < flat.x.size(); ++q) {
            if (q == at || q == ring.next || q == ring.prev) continue;
            add_repulsion(flat.x, at, q, forces[at]);
        }
    });
}

// Point cells at least as wide as the repulsion reach (with a margin far
// above the rounding of the cell index), so a pair inside the window lies in
// the same or adjacent cells. Within a cell the points are ascending, and the
// partners found for a point are sorted before their terms are added: the
// sum runs in the order of the all-pairs loop and gives its bits.
class PointCells {
public:
    static std::optional<PointCells> build(const std::vector<Vec3>& x) {
        if (x.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        Vec3 lo = x[0];
        Vec3 hi = x[0];
        for (const Vec3& p : x) {
            for (int k = 0; k < 3; ++k) {
                if (!std::isfinite(p[k])) return std::nullopt;
                lo[k] = std::min(lo[k], p[k]);
                hi[k] = std::max(hi[k], p[k]);
            }
        }
        PointCells cells;
        cells.lo_ = lo;
        // Cells grow (in steps of two) until there are at most about four
        // per point, so sparse or far-flung points cost no more memory than
        // dense ones.
        const double max_cells = 4.0 * static_cast<double>(x.size()) + 64.0;
        double width = 0.2 * (1.0 + 1e-4);
        while (true) {
            double total = 1.0;
            for (int k = 0; k < 3; ++k) {
                const double along = std::floor((hi[k] - lo[k]) / width) + 1.0;
                if (!std::isfinite(along)) return std::nullopt;
                total *= along;
                cells.dims_[k] = static_cast<std::size_t>(along);
            }
            if (total <= max_cells) break;
            width *= 2.0;
        }
        cells.inverse_width_ = 1.0 / width;

        const std::size_t cell_count = cells.dims_[0] * cells.dims_[1] * cells.dims_[2];
        cells.point_cell_.resize(x.size());
        cells.start_.assign(cell_count + 1, 0);
        for (std::size_t i = 0; i < x.size(); ++i) {
            const std::array<std::size_t, 3> index = cells.index_of(x[i]);
            const std::size_t cell = (index[2] * cells.dims_[1] + index[1]) * cells.dims_[0] + index[0];
            cells.point_cell_[i] = index;
            ++cells.start_[cell + 1];
        }
        for (std::size_t c = 0; c < cell_count; ++c) cells.start_[c + 1] += cells.start_[c];
        cells.items_.resize(x.size());
        std::vector<std::size_t> fill(cells.start_.begin(), cells.start_.end() - 1);
        for (std::size_t i = 0; i < x.size(); ++i) {
            const std::array<std::size_t, 3>& index = cells.point_cell_[i];
            const std::size_t cell = (index[2] * cells.dims_[1] + index[1]) * cells.dims_[0] + index[0];
            cells.items_[fill[cell]++] = static_cast<std::uint32_t>(i);
        }
        return cells;
    }

    // Visits every point in the cells next to (and at) the cell of `at`.
    template <class Visit>
    void for_each_near(std::size_t at, Visit&& visit) const {
        const std::array<std::size_t, 3>& centre = point_cell_[at];
        std::array<std::size_t, 3> first{};
        std::array<std::size_t, 3> last{};
        for (int k = 0; k < 3; ++k) {
            first[k] = centre[k] == 0 ? 0 : centre[k] - 1;
            last[k] = std::min(centre[k] + 1, dims_[k] - 1);
        }
        for (std::size_t z = first[2]; z <= last[2]; ++z) {
            for (std::size_t y = first[1]; y <= last[1]; ++y) {
                const std::size_t row = (z * dims_[1] + y) * dims_[0];
                for (std::size_t i = start_[row + first[0]]; i < start_[row + last[0] + 1]; ++i) {
                    visit(static_cast<std::size_t>(items_[i]));
                }
            }
        }
    }

private:
    // Monotone in each coordinate, so no rounding can move two points further
    // apart than one cell per axis.
    std::array<std::size_t, 3> index_of(const Vec3& p) const {
        std::array<std::size_t, 3> index{};
        for (int k = 0; k < 3; ++k) {
            const auto raw = static_cast<std::size_t>((p[k] - lo_[k]) * inverse_width_);
            index[k] = std::min(raw, dims_[k] - 1);
        }
        return index;
    }

    Vec3 lo_{};
    double inverse_width_ = 1.0;
    std::array<std::size_t, 3> dims_{1, 1, 1};
    std::vector<std::array<std::size_t, 3>> point_cell_;
    std::vector<std::size_t> start_;
    std::vector<std::uint32_t> items_;
};

void add_repulsion(const FlatPoints& flat, std::vector<Vec3>& forces) {
    if (flat.x.empty()) return;
    const std::optional<PointCells> cells = PointCells::build(flat.x);
    if (!cells) {
        add_repulsion_all_pairs(flat, forces);
        return;
    }
    std::vector<std::size_t> partners;
    for_each_point_on_ring(flat, [&](std::size_t at, RingNeighbours ring) {
        partners.clear();
        cells->for_each_near(at, [&](std::size_t q) {
            if (q == at || q == ring.next || q == ring.prev) return;
            const Vec3 d = v_sub(flat.x[at], flat.x[q]);
            const double r2 = v_dot(d, d);
            if (r2 > kRepulsionMinR2 && r2 < kRepulsionMaxR2) partners.push_back(q);
        });
        std::sort(partners.begin(), partners.end());
        for (const std::size_t q : partners) add_repulsion(flat.x, at, q, forces[at]);
    });
}

std::vector<Vec3> forces_of(const FlatPoints& flat, const Vec3& centroid) {
    std::vector<Vec3> forces(flat.x.size());
    for_each_point_on_ring(flat, [&](std::size_t at, RingNeighbours ring) {
        forces[at] = spring_and_centroid_force(flat.x, at, ring, centroid);
    });
    add_repulsion(flat, forces);
    return forces;
}

// Centroid to the origin, farthest point to the core diameter. The centroid
// is not kept in place: at ~1e-15 m around a centroid of order 1, one unit in
// its last place is as large as a segment, and lengths would be garbage.
void rescale_to_core(std::vector<Vec3>& x) {
    const Vec3 c = mean_point(x);
    double largest = 0.0;
    for (const Vec3& p : x) largest = std::max(largest, v_norm(v_sub(p, c)));
    // Only a size with no usable inverse counts as degenerate. A fixed 1e-12
    // threshold would catch every particle already at the core scale, so a
    // second relaxation would shrink it by 2.8e-9 instead of restoring it.
    const double inverse = kCoreDiameter / largest;
    const double scale = largest > 0.0 && std::isfinite(inverse) ? inverse : kDegenerateScale;
    for (Vec3& p : x) p = v_mul(v_sub(p, c), scale);
}

// Each edge's length keeps v_norm's bits wherever its square is a normal
// double; a filament given at 1e180 m or 1e-180 m squared its edges out of the
// range and measured inf or 0.
double closed_length(const Polyline& f) {
    double length = 0.0;
    for (std::size_t i = 0; i < f.size(); ++i) {
        length += norm_past_range(v_sub(f[i + 1 == f.size() ? 0 : i + 1], f[i]));
    }
    return length;
}

}  // namespace

// ------------------------------------------------------------------ public

bool is_canonical_dovrel_ab_id(std::string_view id) {
    std::size_t groups = 0;
    std::size_t pos = 0;
    while (true) {
        const std::size_t digits_start = pos;
        while (pos < id.size() && id[pos] >= '0' && id[pos] <= '9') ++pos;
        if (pos == digits_start) return false;
        ++groups;
        if (pos == id.size()) return groups >= 2;
        if (id[pos] != ':') return false;
        ++pos;
    }
}

namespace detail {

Vec3 scan_three_numbers(std::string_view text) {
    Vec3 out{0.0, 0.0, 0.0};
    std::size_t pos = 0;
    for (int k = 0; k < 3; ++k) {
        if (k > 0) {
            if (pos >= text.size() || text[pos] != ',') break;
            ++pos;
        }
        const std::optional<double> value = scan_number(text, pos);
        if (!value) break;
        out[k] = *value;
    }
    return out;
}

std::vector<Vec3> relaxation_forces(const PolylineSet& filaments, const Vec3& centroid) {
    return forces_of(flatten(filaments), centroid);
}

}  // namespace detail

ParticleEvaluator::ParticleEvaluator(const std::string& knot_ab_id, int resolution,
                                     bool allow_non_canonical_geometry_for_research_only, const InterruptPoll& poll) {
    if (!allow_non_canonical_geometry_for_research_only && !is_canonical_dovrel_ab_id(knot_ab_id)) {
        throw std::runtime_error(
            "[!] Tolvane: ParticleEvaluator requires ideal.txt AB id (n:m:k). Non-canon geometry refs "
            "(KnotPlot/Tesmark) are blocked for CanonMass. Set allow_non_canonical_geometry_for_research_only=True "
            "for research only. Got: " +
            knot_ab_id);
    }
    const std::string block = find_ideal_ab_block_by_id(knot_ab_id);
    if (block.empty()) {
        throw std::runtime_error("[!] Tolvane: Knoop ID " + knot_ab_id + " niet gevonden in ideal.txt / ideal catalog.");
    }
    if (!extract_and_build_filament(block, knot_ab_id, resolution, poll)) {
        throw std::runtime_error("[!] Tolvane: Knoop ID " + knot_ab_id + " niet gevonden in database.");
    }
}

ParticleEvaluator::ParticleEvaluator(PolylineSet input_filaments) : filaments(std::move(input_filaments)) {}

bool ParticleEvaluator::extract_and_build_filament(const std::string& block_text, const std::string& ab_id,
                                                   int resolution, const InterruptPoll& poll) {
    const std::string pattern = "<AB Id=\"" + ab_id + "\"";
    const std::size_t start = block_text.find(pattern);
    if (start == std::string::npos) return false;
    const std::size_t end = block_text.find("</AB>", start);
    if (end == std::string::npos) return false;
    const std::string_view block(block_text.data() + start, end - start);

    filaments.clear();
    InterruptGate gate(poll);
    std::size_t component = block.find("<Component");
    if (component == std::string_view::npos) {
        filaments.push_back(build_component(block, resolution, gate));
    }
    while (component != std::string_view::npos) {
        const std::size_t close = block.find("</Component>", component);
        if (close == std::string_view::npos) break;
        filaments.push_back(build_component(block.substr(component, close - component), resolution, gate));
        component = block.find("<Component", close);
    }
    return !filaments.empty();
}

void ParticleEvaluator::relax_hamiltonian(int iterations, double timestep, const InterruptPoll& poll) {
    FlatPoints flat = flatten(filaments);
    // No points: the centroid would be 0/0 and nothing could move.
    if (flat.x.empty()) return;
    std::vector<Vec3> velocity(flat.x.size(), Vec3{0.0, 0.0, 0.0});
    for (int step = 0; step < iterations; ++step) {
        if (poll) poll();
        const std::vector<Vec3> force = forces_of(flat, mean_point(flat.x));
        for (std::size_t i = 0; i < flat.x.size(); ++i) {
            for (int k = 0; k < 3; ++k) {
                velocity[i][k] = kDamping * (velocity[i][k] + timestep * force[i][k]);
                flat.x[i][k] = flat.x[i][k] + timestep * velocity[i][k];
            }
        }
    }
    rescale_to_core(flat.x);
    // Written back only now, so an interrupted call leaves the filaments as
    // they were.
    unflatten(flat, filaments);
}

namespace {

double total_length(const PolylineSet& filaments) {
    double length = 0.0;
    for (const Polyline& f : filaments) length += closed_length(f);
    return length;
}

}  // namespace

double ParticleEvaluator::get_dimless_ropelength(double stretch_lambda) const {
    return total_length(filaments) / kCoreDiameter / (stretch_lambda * stretch_lambda);
}

double ParticleEvaluator::get_physical_length_m() const {
    return total_length(filaments) / kCoreDiameter * kCoreDiameter;
}

double ParticleEvaluator::compute_core_energy_J() const { return get_physical_length_m() * kCoreLineTension; }

double ParticleEvaluator::compute_tail_energy_J(bool include_tail, const InterruptPoll& poll) const {
    return include_tail ? compute_tail_energy_surrogate_J(poll) : 0.0;
}

double ParticleEvaluator::get_mass_mev_ab_initio(bool include_tail, const InterruptPoll& poll) const {
    return (compute_core_energy_J() + compute_tail_energy_J(include_tail, poll)) / kJoulePerMeV;
}

double ParticleEvaluator::get_core_mass_mev_only() const { return compute_core_energy_J() / kJoulePerMeV; }

Polyline ParticleEvaluator::get_relaxed_polyline_m() const {
    Polyline all;
    for (const Polyline& f : filaments) all.insert(all.end(), f.begin(), f.end());
    return all;
}

// ------------------------------------------------------- tail surrogate

namespace {

constexpr double kCoreRadius = 1.40897017e-15;             // m
constexpr double kSurrogatePrefactor = 7.705979316274285e-10;  // Γ/4π, m²/s
constexpr double kHalfFluidDensity = 3.5e-7;                // kg/m³
constexpr double kSquaredDistanceFloor = 1e-24;             // m²
constexpr int kMaxRadialSamples = 16777216;

// Mean closed segment length, summed from the first segment to the closing
// one.
double mean_segment_length(const Polyline& f) {
    return closed_length(f) / static_cast<double>(f.size());
}

// Segments of the own filament left out on each side of the point. The
// quotient may be NaN or beyond any int (coinciding points, a huge factor):
// NaN counts as below 2, and a value beyond INT_MAX leaves out the whole
// filament, which every representable value larger than half its size does
// too.
std::size_t window_half_width(double exclusion_length, double mean_ds, std::size_t n) {
    const double width = std::ceil(exclusion_length / std::max(mean_ds, 1e-30));
    if (!(width >= 2.0)) return 1;
    if (width > static_cast<double>(INT_MAX)) return n;
    return static_cast<std::size_t>(width);
}

// The velocity sum with every filament's mean segment length given.
Vec3 surrogate_velocity(const PolylineSet& filaments, const std::vector<double>& mean_ds, const Vec3& x,
                        std::size_t fi, std::size_t i, double exclusion_length) {
    Vec3 v{0.0, 0.0, 0.0};
    for (std::size_t g = 0; g < filaments.size(); ++g) {
        const Polyline& f = filaments[g];
        const std::size_t n = f.size();
        if (n < 2) continue;
        const std::size_t w = window_half_width(exclusion_length, mean_ds[g], n);
        for (std::size_t k = 0; k < n; ++k) {
            if (g == fi) {
                const std::size_t apart = k > i ? k - i : i - k;
                if (std::min(apart, n - apart) <= w) continue;
            }
            const Vec3& a = f[k];
            const Vec3& b = f[k + 1 == n ? 0 : k + 1];
            const Vec3 mid{(a[0] + b[0]) * 0.5, (a[1] + b[1]) * 0.5, (a[2] + b[2]) * 0.5};
            const Vec3 r = v_sub(x, mid);
            const Vec3 ds = v_sub(b, a);
            const double q = v_dot(r, r) + kSquaredDistanceFloor;
            const double scale = kSurrogatePrefactor / (std::sqrt(q) * q);
            const Vec3 c = v_cross(ds, r);
            for (int k3 = 0; k3 < 3; ++k3) v[k3] += scale * c[k3];
        }
    }
    return v;
}

std::vector<double> mean_segment_lengths(const PolylineSet& filaments) {
    std::vector<double> out(filaments.size(), 0.0);
    for (std::size_t g = 0; g < filaments.size(); ++g) {
        if (filaments[g].size() >= 2) out[g] = mean_segment_length(filaments[g]);
    }
    return out;
}

}  // namespace

void ParticleEvaluator::local_frame_at_index(std::size_t fi, std::size_t i, Vec3& T, Vec3& N, Vec3& B) const {
    if (fi >= filaments.size() || filaments[fi].size() < 3) {
        T = {1.0, 0.0, 0.0};
        N = {0.0, 1.0, 0.0};
        B = {0.0, 0.0, 1.0};
        return;
    }
    const Polyline& f = filaments[fi];
    const std::size_t n = f.size();
    T = v_unit(v_sub(f[(i + 1) % n], f[(i + n - 1) % n]));
    const Vec3 reference = std::abs(T[2]) < 0.9 ? Vec3{0.0, 0.0, 1.0} : Vec3{0.0, 1.0, 0.0};
    N = v_unit(v_cross(reference, T));
    if (v_norm(N) < 1e-12) N = {1.0, 0.0, 0.0};
    B = v_unit(v_cross(T, N));
    N = v_cross(B, T);
}

Vec3 ParticleEvaluator::induced_velocity_bs_surrogate(const Vec3& x, std::size_t fi, std::size_t i,
                                                      double exclusion_length) const {
    return surrogate_velocity(filaments, mean_segment_lengths(filaments), x, fi, i, exclusion_length);
}

double ParticleEvaluator::compute_tail_energy_surrogate_J(const InterruptPoll& poll) const {
    if (!tail_config.enabled || filaments.empty()) return 0.0;
    if (tail_config.radial_samples > kMaxRadialSamples) {
        throw std::invalid_argument("radial_samples must be at most 16777216.");
    }
    // A NaN window width would leave out one segment, as if it were a number.
    if (std::isnan(tail_config.exclusion_ds_factor)) {
        throw std::invalid_argument("exclusion_ds_factor must not be NaN.");
    }
    const int radial = std::max(1, tail_config.radial_samples);
    const int azimuthal = std::max(1, tail_config.azimuth_samples);
    const double r_in = std::max(tail_config.r_min_factor, 1.01) * kCoreRadius;
    const double r_out = std::max(tail_config.r_max_factor * kCoreRadius, 1.1 * r_in);
    std::vector<double> edge(static_cast<std::size_t>(radial) + 1);
    for (std::size_t s = 0; s < edge.size(); ++s) {
        edge[s] = r_in + (static_cast<double>(s) / static_cast<double>(radial)) * (r_out - r_in);
    }

    const std::vector<double> mean_ds = mean_segment_lengths(filaments);
    std::uint64_t segments = 0;
    for (const Polyline& f : filaments) segments += f.size();
    InterruptGate gate(poll);

    double energy = 0.0;
    for (std::size_t l = 0; l < filaments.size(); ++l) {
        const Polyline& f = filaments[l];
        const std::size_t m = f.size();
        if (m <= 2) continue;
        std::vector<double> ds(m);
        double length = 0.0;
        for (std::size_t c = 0; c < m; ++c) {
            ds[c] = v_norm(v_sub(f[(c + 1) % m], f[c]));
            length += ds[c];
        }
        const double exclusion = (length / static_cast<double>(m)) * tail_config.exclusion_ds_factor;
        for (std::size_t c = 0; c < m; ++c) {
            Vec3 T{}, N{}, B{};
            local_frame_at_index(l, c, T, N, B);
            for (int s = 0; s < radial; ++s) {
                const double r0 = edge[static_cast<std::size_t>(s)];
                const double r1 = edge[static_cast<std::size_t>(s) + 1];
                const double rho = (r0 + r1) * 0.5;
                double sum = 0.0;
                for (int a = 0; a < azimuthal; ++a) {
                    const double phi = (a + 0.5) * kTwoPi / azimuthal;
                    const double cos_phi = std::cos(phi);
                    const double sin_phi = std::sin(phi);
                    Vec3 y{};
                    for (int k = 0; k < 3; ++k) y[k] = f[c][k] + rho * (cos_phi * N[k] + sin_phi * B[k]);
                    const Vec3 v = surrogate_velocity(filaments, mean_ds, y, l, c, exclusion);
                    sum += v_dot(v, v);
                    gate.spend(segments);
                }
                const double density = (sum / azimuthal) * kHalfFluidDensity;
                const double shell_volume = (r1 * r1 - r0 * r0) * kPi * ds[c];
                energy += density * shell_volume;
            }
        }
    }
    return energy;
}

// ------------------------------------------------- metrics and printout

ParticleEvaluator::RelativisticMetrics ParticleEvaluator::compute_relativistic_metrics(double circulation,
                                                                                       const InterruptPoll& poll) const {
    RelativisticMetrics out;
    out.core_time_dilation = 1.0;
    // One point has no neighbour for the frame's central difference: the
    // starting values, as for no points.
    if (filaments.empty() || filaments[0].size() < 2) return out;
    const Polyline& points = filaments[0];
    const std::size_t n = points.size();
    std::vector<Vec3> tangents, normals, binormals;
    FrenetHelicity::compute_frenet_frames(points, tangents, normals, binormals);

    constexpr double kCoreCrossSection = 6.236680122475321e-30;  // π r_c², m²
    constexpr std::size_t kTargetsPerBlock = 256;
    std::vector<Vec3> velocity;
    velocity.reserve(n);
    InterruptGate gate(poll);
    // Each target's velocity is a sum of its own, so blocks of targets give
    // the same bits as one call.
    for (std::size_t start = 0; start < n; start += kTargetsPerBlock) {
        const std::vector<Vec3> targets(points.begin() + static_cast<std::ptrdiff_t>(start),
                                        points.begin() + static_cast<std::ptrdiff_t>(std::min(n, start + kTargetsPerBlock)));
        const std::vector<Vec3> block = detail::point_velocities(targets, points, tangents, circulation);
        velocity.insert(velocity.end(), block.begin(), block.end());
        gate.spend(static_cast<std::uint64_t>(targets.size()) * n);
    }
    std::vector<Vec3> vorticity(n);
    const double core_vorticity = circulation / kCoreCrossSection;
    for (std::size_t i = 0; i < n; ++i) vorticity[i] = v_mul(tangents[i], core_vorticity);

    out.helicity = static_cast<double>(FrenetHelicity::compute_helicity(velocity, vorticity));
    out.time_dilation_map = TimeField::compute_time_dilation_map_sqrt(velocity, 299792458.0);
    double sum = 0.0;
    for (const double factor : out.time_dilation_map) sum += factor;
    out.core_time_dilation = sum / static_cast<double>(n);
    return out;
}

void ParticleEvaluator::print_canonical_derivation() {
    std::ostream& out = std::cout;
    const std::string rule(66, '=');
    out << "\n" << rule << "\n";
    out << "ZUV CANON: DYNAMIC CLOSURE OF CORE DENSITY\n";
    out << rule << "\n";
    out << "The effective mass density of the vortex core (rho_core) is strictly\n";
    out << "derived as a dynamic closure relation. The maximum tangential tension\n";
    out << "(F_max) perfectly balances the hydrodynamic inertia of the fluid.\n\n";
    out << "Formula: rho_core = F_max / (pi * r_c^2 * ||v_swirl||^2)\n\n";
    out << "[*] Core Primitives:\n";
    // The notation is reset here, so a second call prints the same text
    // although the last setting stays on the stream.
    out.unsetf(std::ios::floatfield);
    out.precision(8);
    out << "    F_max   = " << 29.053507 << " N\n";
    out.setf(std::ios::scientific, std::ios::floatfield);
    out.precision(8);
    out << "    r_c     = " << 1.40897017e-15 << " m\n";
    out << "    v_swirl = " << 1093845.63 << " m/s\n\n";
    out << "[*] Derived Invariant Densities:\n";
    out.setf(std::ios::scientific, std::ios::floatfield);
    out.precision(16);
    out << "    rho_core = " << 3.8934358266918687e18 << " kg/m^3\n";
    out << "    rho_E    = " << 3.49924561231878e35 << " J/m^3\n";
    out << rule << "\n\n";
    // Flushed so the text appears in order with the interpreter's own output.
    out.flush();
}

}  // namespace zuv
