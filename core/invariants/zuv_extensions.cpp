#include "core/invariants/zuv_extensions.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <locale>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <dirent.h>
#include <sys/stat.h>

#include "core/common/atomic_file.hpp"
#include "core/common/constants.hpp"
#include "core/common/file_read.hpp"
#include "core/invariants/knot_dynamics.hpp"
#include "core/knot_data/fourier_knot.hpp"

namespace zuv::workbench {
namespace {

// --- canonicalisation -------------------------------------------------------

// About a millisecond of splitting or copying lines.
constexpr std::uint64_t kCanonicalizeBytesPerPoll = std::uint64_t{1} << 20;
// Written a block at a time with a poll between; each block is one blocking
// call, large so the interpreter lock changes hands rarely.
constexpr std::size_t kCanonicalizeWriteBlock = std::size_t{16} << 20;

constexpr const char* kSixColumnZeroRow =
    "    0.000000    0.000000    0.000000    0.000000    0.000000    0.000000";

bool is_line_space(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }

// Stream extraction of up to `cap` doubles from the start of `line`; `stream`
// is reused across lines so its locale is set up once.
std::size_t leading_numbers(std::istringstream& stream, std::string_view line, std::size_t cap,
                            std::vector<double>* values) {
    stream.clear();
    stream.str(std::string(line));
    std::size_t count = 0;
    double value = 0.0;
    while (count < cap && stream >> value) {
        if (values != nullptr) values->push_back(value);
        ++count;
    }
    return count;
}

std::istringstream classic_stream() {
    std::istringstream stream;
    stream.imbue(std::locale::classic());
    let_allocation_failures_through(stream);
    return stream;
}

// Lines as std::getline gives them: cut at line feeds, the feed removed, a
// carriage return kept; text after the last feed is a line, a final feed
// starts none.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t feed = text.find('\n', start);
        if (feed == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, feed - start));
        start = feed + 1;
    }
    return lines;
}

// --- sampling ---------------------------------------------------------------

void require_sample_count(std::int32_t nsamples) {
    if (nsamples > kMaxSamples) throw std::invalid_argument("nsamples must be at most 16777216.");
    // The type the sample storage itself throws for a negative size.
    if (nsamples < 0) throw std::length_error("nsamples must be non-negative.");
}

// Parameters evaluated a chunk at a time so a long sampling can be stopped;
// every point is evaluated on its own, so the chunking leaves the bits alone.
Polyline sample_block(const FourierBlock& block, std::int32_t nsamples, InterruptGate& gate) {
    constexpr std::size_t kChunk = 4096;
    const std::size_t count = static_cast<std::size_t>(nsamples);
    const std::size_t harmonics = std::max<std::size_t>(1, block.a_x.size());
    Polyline points;
    points.reserve(count);
    std::vector<double> parameters;
    for (std::size_t first = 0; first < count; first += kChunk) {
        const std::size_t last = std::min(count, first + kChunk);
        parameters.clear();
        for (std::size_t i = first; i < last; ++i) {
            parameters.push_back(static_cast<double>(i) * kTwoPi / static_cast<double>(nsamples));
        }
        const Polyline chunk = FourierKnot::evaluate(block, parameters);
        points.insert(points.end(), chunk.begin(), chunk.end());
        gate.spend((last - first) * harmonics);
    }
    return points;
}

// The file's block with the most harmonics (the first of equals).
FourierBlock largest_block(const std::string& path) {
    std::vector<FourierBlock> blocks = FourierKnot::parse_fseries_multi(path);
    if (blocks.empty()) throw std::runtime_error("no blocks parsed from: " + path);
    const int index = FourierKnot::index_of_largest_block(blocks);
    const std::size_t chosen =
        index >= 0 && static_cast<std::size_t>(index) < blocks.size() ? static_cast<std::size_t>(index) : 0;
    return std::move(blocks[chosen]);
}

Polyline sample_centered(const std::string& path, std::int32_t nsamples, InterruptGate& gate) {
    require_sample_count(nsamples);
    return FourierKnot::center_points(sample_block(largest_block(path), nsamples, gate));
}

double smallest_distance_beyond(const Polyline& points, std::int32_t skip, InterruptGate& gate) {
    constexpr double kNoPair = 1e300;
    const std::int64_t n = static_cast<std::int64_t>(points.size());
    // A cyclic index distance is at least 1, so any skip below 1 admits every
    // pair; in 64 bits, since n + skip may leave the int32 range.
    const std::int64_t excluded = std::max<std::int64_t>(skip, 0);
    // sqrt is monotone and correctly rounded, so the root of the smallest
    // squared distance is the smallest distance, bit for bit. Distance is
    // symmetric, so pairs i < j suffice.
    double best_squared = std::numeric_limits<double>::infinity();
    for (std::int64_t i = 0; i < n; ++i) {
        // Cyclic distance min(j - i, n - (j - i)) > excluded.
        const std::int64_t first = i + excluded + 1;
        const std::int64_t last = std::min(n - 1, i + n - excluded - 1);
        const Vec3& p = points[static_cast<std::size_t>(i)];
        for (std::int64_t j = first; j <= last; ++j) {
            const Vec3 d = points[static_cast<std::size_t>(j)] - p;
            const double squared = v_dot(d, d);
            if (squared < best_squared) best_squared = squared;
        }
        if (last >= first) gate.spend(static_cast<std::uint64_t>(last - first + 1));
    }
    return std::min(std::sqrt(best_squared), kNoPair);
}

Vec3 divided(const Vec3& v, double s) { return {v[0] / s, v[1] / s, v[2] / s}; }

struct CurveMetrics {
    double L = 0.0;
    double kappa_max = 0.0;
    double kappa_mean = 0.0;
    double bend_energy = 0.0;
};

CurveMetrics curve_metrics(const Polyline& points) {
    CurveMetrics metrics;
    curve_metrics_from_points(points, metrics.L, metrics.kappa_max, metrics.kappa_mean, metrics.bend_energy);
    return metrics;
}

FilamentEnergyResult metrics_of_samples(const std::string& path, std::int32_t nsamples, const Polyline& samples,
                                        std::int32_t skip, bool with_min_distance, InterruptGate& gate,
                                        const InterruptPoll& poll) {
    FilamentEnergyResult result;
    result.path = path;
    result.nsamples = nsamples;
    const CurveMetrics metrics = curve_metrics(samples);
    result.L = metrics.L;
    result.kappa_max = metrics.kappa_max;
    result.kappa_mean = metrics.kappa_mean;
    result.bend_energy = metrics.bend_energy;
    result.ds_avg = samples.empty() ? 0.0 : metrics.L / static_cast<double>(samples.size());
    if (samples.size() >= 4) {
        if (with_min_distance) result.min_non_neighbor_dist = smallest_distance_beyond(samples, skip, gate);
        result.reach_proxy = reach_proxy(samples, skip, poll);
    }
    return result;
}

}  // namespace

std::optional<std::vector<double>> parse_floats_line(std::string_view line) {
    std::istringstream stream = classic_stream();
    std::vector<double> values;
    leading_numbers(stream, line, std::numeric_limits<std::size_t>::max(), &values);
    if (values.empty()) return std::nullopt;
    return values;
}

bool is_comment_or_blank(std::string_view line) {
    const auto first = std::find_if_not(line.begin(), line.end(), is_line_space);
    return first == line.end() || *first == '%';
}

CanonicalizeResult canonicalize_fseries_file_inplace(const std::string& path, const InterruptPoll& poll) {
    // A file that cannot be read to its end is refused: the rewrite would
    // drop the rest of it (a directory opens but does not read).
    const FileText file = read_file_text(path, poll);
    if (!file.opened || !file.complete) throw std::runtime_error("cannot open file: " + path);
    const std::string& text = file.text;
    const std::vector<std::string_view> lines = split_lines(text);
    // Lines are counted by their bytes, so a poll comes every few milliseconds.
    InterruptGate gate(poll, kCanonicalizeBytesPerPoll);

    // Line index and column count of the first two numeric rows; a seventh
    // number is read only to tell six from more.
    struct NumericRow {
        std::size_t line;
        std::size_t columns;
    };
    std::vector<NumericRow> first_rows;
    std::size_t numeric_rows = 0;
    std::istringstream stream = classic_stream();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        gate.spend(lines[i].size() + 1);
        if (is_comment_or_blank(lines[i])) continue;
        const std::size_t columns = leading_numbers(stream, lines[i], 7, nullptr);
        if (columns != 3 && columns != 6) continue;
        ++numeric_rows;
        if (first_rows.size() < 2) first_rows.push_back({i, columns});
    }

    CanonicalizeResult result;
    result.path = path;
    result.found_numeric_rows = static_cast<std::int32_t>(
        std::min<std::size_t>(numeric_rows, std::numeric_limits<std::int32_t>::max()));
    if (first_rows.empty()) {
        result.reason = "no numeric rows found";
    } else if (first_rows[0].columns == 6) {
        result.reason = "already has 6-column j=0 row";
    } else if (first_rows.size() < 2) {
        result.reason = "no second numeric row";
    } else if (first_rows[1].columns == 3) {
        result.reason = "file appears to be 3-column legacy throughout; not auto-converted";
    } else {
        std::string upgraded;
        upgraded.reserve(text.size() + 80);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            gate.spend(lines[i].size() + 1);
            upgraded.append(i == first_rows[0].line ? std::string_view(kSixColumnZeroRow) : lines[i]);
            upgraded.push_back('\n');
        }
        AtomicFile out(path, "cannot write file: ", "cannot write file: ");
        for (std::size_t written = 0; written < upgraded.size(); written += kCanonicalizeWriteBlock) {
            gate.poll_now();
            out.write(std::string_view(upgraded).substr(written, kCanonicalizeWriteBlock));
        }
        out.commit(poll);
        result.changed = true;
        result.reason = "upgraded leading 3-col zeros row to 6-col j=0 row";
    }
    return result;
}

Polyline sample_curve_centered(const std::string& path, std::int32_t nsamples, const InterruptPoll& poll) {
    InterruptGate gate(poll);
    return sample_centered(path, nsamples, gate);
}

double curve_length(const Polyline& points) {
    const std::size_t n = points.size();
    if (n < 2) return 0.0;
    double length = 0.0;
    for (std::size_t i = 0; i + 1 < n; ++i) length += v_norm(points[i + 1] - points[i]);
    return length + v_norm(points[0] - points[n - 1]);
}

void curve_metrics_from_points(const Polyline& points, double& L, double& kappa_max, double& kappa_mean,
                               double& bend_energy) {
    L = curve_length(points);
    kappa_max = 0.0;
    kappa_mean = 0.0;
    bend_energy = 0.0;
    const std::size_t n = points.size();
    // A NaN length or edge goes on into the sums, so a curve with NaN samples
    // reports NaN rather than the zero curvature of a straight one.
    if (n < 3 || L <= 0.0) return;
    double kappa_sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3 a = points[i] - points[(i + n - 1) % n];
        const Vec3 b = points[(i + 1) % n] - points[i];
        const double a_length = v_norm(a);
        const double b_length = v_norm(b);
        const double ds = (a_length + b_length) / 2.0;
        if (a_length == 0.0 || b_length == 0.0 || ds <= 0.0) continue;
        const Vec3 turn = divided(b, b_length) - divided(a, a_length);
        const double kappa = v_norm(turn) / ds;
        bend_energy += kappa * kappa * ds;
        kappa_max = std::max(kappa_max, kappa);
        kappa_sum += kappa;
    }
    kappa_mean = kappa_sum / static_cast<double>(n);
}

double min_non_neighbor_distance(const Polyline& points, std::int32_t skip, const InterruptPoll& poll) {
    if (points.size() < 4) return 0.0;
    InterruptGate gate(poll);
    return smallest_distance_beyond(points, skip, gate);
}

double reach_proxy(const Polyline& points, std::int32_t skip, const InterruptPoll& poll) {
    if (points.size() < 4) return 0.0;
    return ResolvedTubeGeometry::analyze(points, std::max(skip, 1), 1e-3, 1.0, poll).thickness_rad;
}

ResolvedTubeMetrics resolved_tube_metrics_from_fseries(const std::string& path, std::int32_t nsamples,
                                                       std::int32_t skip, const InterruptPoll& poll) {
    InterruptGate gate(poll);
    return ResolvedTubeGeometry::analyze(sample_centered(path, nsamples, gate), std::max(skip, 1), 1e-3, 1e-2,
                                         poll);
}

FilamentEnergyResult curve_metrics_from_fseries(const std::string& path, std::int32_t nsamples, std::int32_t skip,
                                                const InterruptPoll& poll) {
    InterruptGate gate(poll);
    const Polyline samples = sample_centered(path, nsamples, gate);
    return metrics_of_samples(path, nsamples, samples, skip, true, gate, poll);
}

std::map<std::string, double> compare_fseries_files(const std::string& path_a, const std::string& path_b,
                                                    std::int32_t nsamples, std::int32_t skip,
                                                    const InterruptPoll& poll) {
    InterruptGate gate(poll);
    // Each file sampled once; the smallest non-neighbour distance is not
    // reported, so it is not computed.
    const Polyline samples_a = sample_centered(path_a, nsamples, gate);
    const FilamentEnergyResult a = metrics_of_samples(path_a, nsamples, samples_a, skip, false, gate, poll);
    const Polyline samples_b = sample_centered(path_b, nsamples, gate);
    const FilamentEnergyResult b = metrics_of_samples(path_b, nsamples, samples_b, skip, false, gate, poll);

    const std::size_t n = std::min(samples_a.size(), samples_b.size());
    double squared_sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3 d = samples_a[i] - samples_b[i];
        squared_sum += v_dot(d, d);
    }
    const double rms = n == 0 ? 0.0 : std::sqrt(squared_sum / static_cast<double>(n));

    std::map<std::string, double> result;
    const auto put = [&result](const std::string& name, double value_a, double value_b) {
        result[name + "_a"] = value_a;
        result[name + "_b"] = value_b;
        result["d" + name] = value_b - value_a;
    };
    put("L", a.L, b.L);
    put("kappa_max", a.kappa_max, b.kappa_max);
    put("kappa_mean", a.kappa_mean, b.kappa_mean);
    put("bend_energy", a.bend_energy, b.bend_energy);
    put("reach_proxy", a.reach_proxy, b.reach_proxy);
    result["rms_point_delta"] = rms;
    return result;
}


// --- helicity, filament energy and batches -------------------------------------------

namespace {

// 8π, 4π and 16π as the energy formulas are written with them.
constexpr double kEightPi = 25.132741228718345;
constexpr double kSixteenPi = 50.26548245743669;

// A directory walk spends one unit per entry; each costs a system call or
// two, so a thousand entries are about a millisecond.
constexpr std::uint64_t kEntriesPerPoll = 1000;

bool has_fseries_suffix(const std::string& path) {
    constexpr std::string_view suffix = ".fseries";
    return path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool is_regular_file_following_links(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

void walk_directory(const std::string& dir, std::vector<std::string>& list, InterruptGate& gate);

void walk_entry(const std::string& path, unsigned char d_type, std::vector<std::string>& list, InterruptGate& gate) {
    gate.spend(1);
    bool directory = d_type == DT_DIR;
    if (d_type == DT_UNKNOWN) {
        // lstat, not stat: a link to a directory (to an ancestor, say) must
        // never be walked, or a loop would recurse without end.
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) return;
        directory = S_ISDIR(status.st_mode);
    }
    if (directory) {
        walk_directory(path, list, gate);
    } else if (has_fseries_suffix(path) && is_regular_file_following_links(path)) {
        list.push_back(path);
    }
}

// Calls `visit(path, d_type)` for every entry but "." and "..", in listing
// order; a directory that cannot be opened has none.
template <class Visit>
void for_each_entry(const std::string& dir, Visit visit) {
    const std::unique_ptr<DIR, int (*)(DIR*)> stream(::opendir(dir.c_str()), &::closedir);
    if (!stream) return;
    while (const dirent* entry = ::readdir(stream.get())) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        visit(detail::join_path(dir, std::string(name)), entry->d_type);
    }
}

void walk_directory(const std::string& dir, std::vector<std::string>& list, InterruptGate& gate) {
    for_each_entry(dir, [&](const std::string& path, unsigned char d_type) { walk_entry(path, d_type, list, gate); });
}

// ⌈s_cut_local / ds_avg⌉ as a count of samples, 0 unless both are positive;
// clamped before the conversion, which is undefined beyond the int32 range.
std::int32_t local_band_samples(double s_cut_local, double ds_avg) {
    if (!(ds_avg > 0.0) || !(s_cut_local > 0.0)) return 0;
    const double band = std::ceil(s_cut_local / ds_avg);
    constexpr double kLargest = std::numeric_limits<std::int32_t>::max();
    return band >= kLargest ? std::numeric_limits<std::int32_t>::max() : static_cast<std::int32_t>(band);
}

// Unit edge tangents (p_(i+1) − p_i)/|…|, the zero vector for an edge of length
// exactly 0.
Polyline unit_edge_tangents(const Polyline& points) {
    const std::size_t n = points.size();
    Polyline tangents(n, Vec3{0.0, 0.0, 0.0});
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3 edge = points[(i + 1) % n] - points[i];
        const double length = v_norm(edge);
        if (length != 0.0) tangents[i] = divided(edge, length);
    }
    return tangents;
}

}  // namespace

HelicityResult helicity_from_fseries(const std::string& path, std::int32_t grid_size, double spacing,
                                     std::int32_t interior_margin, std::int32_t nsamples,
                                     const InterruptPoll& poll) {
    require_sample_count(nsamples);
    const FourierBlock block = largest_block(path);
    // The grid first: its argument checks then come before the quadratic
    // curve measures.
    const auto [Hc, Hm, a_mu] =
        KnotDynamics::compute_helicity_from_fourier_block(block, grid_size, spacing, interior_margin, nsamples, poll);
    InterruptGate gate(poll);
    const Polyline samples = FourierKnot::center_points(sample_block(block, nsamples, gate));
    const FilamentEnergyResult curve = metrics_of_samples(path, nsamples, samples, 3, true, gate, poll);
    HelicityResult result;
    result.path = path;
    result.a_mu = a_mu;
    result.Hc = Hc;
    result.Hm = Hm;
    result.L = curve.L;
    result.kappa_max = curve.kappa_max;
    result.kappa_mean = curve.kappa_mean;
    result.bend_energy = curve.bend_energy;
    result.min_non_neighbor_dist = curve.min_non_neighbor_dist;
    result.reach_proxy = curve.reach_proxy;
    result.nsamples = nsamples;
    return result;
}

FilamentEnergyResult filament_energy_from_fseries(const std::string& path, const FilamentEnergyParams& params,
                                                  const InterruptPoll& poll) {
    InterruptGate gate(poll);
    const Polyline samples = sample_centered(path, params.nsamples, gate);
    const std::int32_t skip = std::max(params.skip_neighbors_base, 1);
    FilamentEnergyResult result = metrics_of_samples(path, params.nsamples, samples, skip, true, gate, poll);
    const double L = result.L;
    const std::size_t n = samples.size();

    result.m_loc = std::max(params.skip_neighbors_base, local_band_samples(params.s_cut_local, result.ds_avg));
    const double gamma_squared = params.Gamma * params.Gamma;
    if (params.include_nonlocal && n >= 2) {
        const double ds = L / static_cast<double>(n);
        const double sum = detail::nonlocal_pair_sum(samples, unit_edge_tangents(samples), result.m_loc, params.delta,
                                                     ds * ds, poll);
        result.E_nonlocal = params.rho_outer * gamma_squared / kEightPi * sum;
    }
    if (params.include_local_match && params.s_cut_local > 0.0 && params.a_core > 0.0) {
        result.E_local_match = params.rho_local * gamma_squared / kFourPi * L *
                               (std::log(params.s_cut_local / params.a_core) + params.c_rankine_outer);
    }
    if (params.include_core_int) result.E_core_int = params.rho_local * gamma_squared / kSixteenPi * L;
    result.E_total = result.E_nonlocal + result.E_local_match + result.E_core_int;

    result.rho_outer = params.rho_outer;
    result.rho_local = params.rho_local;
    result.Gamma = params.Gamma;
    result.a_core = params.a_core;
    result.delta = params.delta;
    result.s_cut_local = params.s_cut_local;
    result.c_rankine_outer = params.c_rankine_outer;
    return result;
}

std::vector<HelicityResult> batch_helicity_from_dir(const std::string& root_dir, std::int32_t grid_size,
                                                    double spacing, std::int32_t interior_margin,
                                                    std::int32_t nsamples, bool recurse,
                                                    const InterruptPoll& poll) {
    // A NUL byte would cut the path short and name another directory.
    struct stat status {};
    if (root_dir.find('\0') != std::string::npos || ::stat(root_dir.c_str(), &status) != 0 ||
        !S_ISDIR(status.st_mode)) {
        throw std::runtime_error("directory does not exist: " + root_dir);
    }
    std::vector<std::string> paths;
    if (recurse) {
        detail::collect_fseries_recursive_posix(root_dir, paths, poll);
    } else {
        InterruptGate gate(poll, kEntriesPerPoll);
        for_each_entry(root_dir, [&](const std::string& path, unsigned char) {
            gate.spend(1);
            if (has_fseries_suffix(path) && is_regular_file_following_links(path)) paths.push_back(path);
        });
    }
    std::vector<HelicityResult> results;
    results.reserve(paths.size());
    for (const std::string& path : paths) {
        results.push_back(helicity_from_fseries(path, grid_size, spacing, interior_margin, nsamples, poll));
    }
    // std::string compares as unsigned bytes: bytewise order.
    std::sort(results.begin(), results.end(),
              [](const HelicityResult& a, const HelicityResult& b) { return a.path < b.path; });
    return results;
}

namespace detail {

std::string join_path(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (a.back() == '/') return a + b;
    return a + '/' + b;
}

void collect_fseries_recursive_posix(const std::string& dir, std::vector<std::string>& list,
                                     const InterruptPoll& poll) {
    InterruptGate gate(poll, kEntriesPerPoll);
    walk_directory(dir, list, gate);
}

void collect_fseries_entry(const std::string& path, unsigned char d_type, std::vector<std::string>& list,
                           const InterruptPoll& poll) {
    InterruptGate gate(poll, kEntriesPerPoll);
    walk_entry(path, d_type, list, gate);
}

double nonlocal_pair_sum(const Polyline& points, const Polyline& tangents, std::int32_t m_loc, double delta,
                         double ds_squared, const InterruptPoll& poll) {
    if (tangents.size() < points.size()) throw std::invalid_argument("tangents must have one entry per point.");
    InterruptGate gate(poll);
    const std::int64_t n = static_cast<std::int64_t>(points.size());
    // Cyclic distances are at least 1, so a band below 1 excludes nothing.
    const std::int64_t band = std::max<std::int64_t>(m_loc, 0);
    const bool has_minimum = delta > 0.0;
    double sum = 0.0;
    const auto add_row_range = [&](std::int64_t i, std::int64_t first, std::int64_t last) {
        const Vec3& p = points[static_cast<std::size_t>(i)];
        const Vec3& t = tangents[static_cast<std::size_t>(i)];
        for (std::int64_t j = first; j <= last; ++j) {
            const double r = v_norm(points[static_cast<std::size_t>(j)] - p);
            if (r == 0.0 || (has_minimum && r <= delta)) continue;
            sum += v_dot(t, tangents[static_cast<std::size_t>(j)]) / r * ds_squared;
        }
        if (last >= first) gate.spend(static_cast<std::uint64_t>(last - first + 1));
    };
    // Row i takes j < i with i − j > band and n − (i − j) > band, then j > i
    // with j − i > band and n − (j − i) > band: the pairs of the plain
    // i-major, j-minor loop in its order.
    for (std::int64_t i = 0; i < n; ++i) {
        add_row_range(i, std::max<std::int64_t>(0, i - n + band + 1), i - band - 1);
        add_row_range(i, i + band + 1, std::min(n - 1, i + n - band - 1));
    }
    return sum;
}

}  // namespace detail

}  // namespace zuv::workbench
