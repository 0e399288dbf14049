#include "core/invariants/zuv_extensions.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <locale>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "core/common/atomic_file.hpp"
#include "core/common/constants.hpp"
#include "core/knot_data/fourier_knot.hpp"

namespace zuv::workbench {
namespace {

// --- canonicalisation -------------------------------------------------------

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
    return stream;
}

// The whole file, or nothing when it cannot be opened or read to the end (a
// directory opens but does not read, and a read error must never pass for the
// end of the text: the rewrite would drop the rest of the file).
std::optional<std::string> read_whole_file(const std::string& path) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return std::nullopt;
    std::string text;
    char buffer[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, got);
    if (std::ferror(file.get()) != 0) return std::nullopt;
    return text;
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

Polyline sample_centered(const std::string& path, std::int32_t nsamples, InterruptGate& gate) {
    require_sample_count(nsamples);
    const std::vector<FourierBlock> blocks = FourierKnot::parse_fseries_multi(path);
    if (blocks.empty()) throw std::runtime_error("no blocks parsed from: " + path);
    const int index = FourierKnot::index_of_largest_block(blocks);
    const FourierBlock& block = blocks[index >= 0 && static_cast<std::size_t>(index) < blocks.size()
                                           ? static_cast<std::size_t>(index)
                                           : 0];
    return FourierKnot::center_points(sample_block(block, nsamples, gate));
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
                                        std::int32_t skip, bool with_min_distance, InterruptGate& gate) {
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
        result.reach_proxy = reach_proxy(samples, skip);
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

CanonicalizeResult canonicalize_fseries_file_inplace(const std::string& path) {
    const std::optional<std::string> text = read_whole_file(path);
    if (!text) throw std::runtime_error("cannot open file: " + path);
    const std::vector<std::string_view> lines = split_lines(*text);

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
        upgraded.reserve(text->size() + 80);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            upgraded.append(i == first_rows[0].line ? std::string_view(kSixColumnZeroRow) : lines[i]);
            upgraded.push_back('\n');
        }
        AtomicFile file(path, "cannot write file: ", "cannot write file: ", AtomicFile::Target::rewrite_existing);
        file.write(upgraded);
        file.commit();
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
    if (n < 3 || !(L > 0.0)) return;
    double kappa_sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3 a = points[i] - points[(i + n - 1) % n];
        const Vec3 b = points[(i + 1) % n] - points[i];
        const double a_length = v_norm(a);
        const double b_length = v_norm(b);
        const double ds = (a_length + b_length) / 2.0;
        if (a_length == 0.0 || b_length == 0.0 || !(ds > 0.0)) continue;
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

double reach_proxy(const Polyline& points, std::int32_t skip) {
    if (points.size() < 4) return 0.0;
    return ResolvedTubeGeometry::analyze(points, std::max(skip, 1), 1e-3, 1.0).thickness_rad;
}

ResolvedTubeMetrics resolved_tube_metrics_from_fseries(const std::string& path, std::int32_t nsamples,
                                                       std::int32_t skip, const InterruptPoll& poll) {
    InterruptGate gate(poll);
    return ResolvedTubeGeometry::analyze(sample_centered(path, nsamples, gate), std::max(skip, 1), 1e-3, 1e-2);
}

FilamentEnergyResult curve_metrics_from_fseries(const std::string& path, std::int32_t nsamples, std::int32_t skip,
                                                const InterruptPoll& poll) {
    InterruptGate gate(poll);
    const Polyline samples = sample_centered(path, nsamples, gate);
    return metrics_of_samples(path, nsamples, samples, skip, true, gate);
}

std::map<std::string, double> compare_fseries_files(const std::string& path_a, const std::string& path_b,
                                                    std::int32_t nsamples, std::int32_t skip,
                                                    const InterruptPoll& poll) {
    InterruptGate gate(poll);
    // Each file sampled once; the smallest non-neighbour distance is not
    // reported, so it is not computed.
    const Polyline samples_a = sample_centered(path_a, nsamples, gate);
    const FilamentEnergyResult a = metrics_of_samples(path_a, nsamples, samples_a, skip, false, gate);
    const Polyline samples_b = sample_centered(path_b, nsamples, gate);
    const FilamentEnergyResult b = metrics_of_samples(path_b, nsamples, samples_b, skip, false, gate);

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

}  // namespace zuv::workbench
