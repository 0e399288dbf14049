/*
 * Builds the knot invariant record from a Fourier block, or from the largest block of an fseries
 * file. The block is checked against the sample limit and for finite coefficients, sampled at
 * max(nsamples, 64) points, described (writhe, minimum self-distance, bending energy), then passed
 * through the resolved tube analysis and the contact-stress diagnosis, whose figures fill the tube
 * fields. The ropelength comes last, from the tube's diameter ropelength or a fallback. The poll
 * is handed to the descriptor, tube and contact steps and also called between them, so an
 * interruption can end the build at each stage boundary.
 */
#include "core/invariants/invariants.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/common/constants.hpp"
#include "core/tube/contact_stress_map.hpp"

namespace zuv {
namespace {

// Only an upper bound is enforced; a small, zero or negative nsamples is raised to 64 by the
// builder rather than refused.
void require_sample_limit(std::int32_t nsamples, const char* builder) {
    if (nsamples > FourierKnot::kMaxSamples) {
        throw std::invalid_argument(std::string(builder) + ": nsamples exceeds the limit of " +
                                    std::to_string(FourierKnot::kMaxSamples) + " samples");
    }
}

// Reduces chirality to -1, 0 or +1: 5 gives 1, -3 gives -1.
std::int32_t sign_of(std::int32_t value) { return (value > 0) - (value < 0); }

// Each parameter is i times 2π, then divided by N, so a caller can rebuild the
// polygon bit for bit from the same expression.
Polyline sample_open(const FourierBlock& block, std::int32_t count) {
    // count is at least 64 here, since the only caller passes sample_count.
    std::vector<double> s(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        // For count 64, i 16 gives (16 · 2π) / 64 = π/2.
        s[static_cast<std::size_t>(i)] = (static_cast<double>(i) * kTwoPi) / static_cast<double>(count);
    }
    return FourierKnot::evaluate(block, s);
}

// The text after the last '/' or '\'; the whole path when it holds neither.
std::string file_name_of(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// An empty poll is allowed and skipped.
void poll_now(const InterruptPoll& poll) {
    if (poll) poll();
}

}  // namespace

namespace knot {

// With a window, the analysis skips max(window, 1) neighbours, so 0 or a negative window becomes
// 1; without one the arclength-based analysis runs. Both use tolerances 1e-3 and 1e-2.
void fill_resolved_tube_fields(KnotInvariants& invariants, const Polyline& points,
                               std::optional<std::int32_t> exclude_window, const InterruptPoll& poll) {
    ResolvedTubeMetrics metrics =
        exclude_window ? ResolvedTubeGeometry::analyze(points, std::max(*exclude_window, 1), 1e-3, 1e-2, poll)
                       : ResolvedTubeGeometry::analyze_by_arclength(points, 1e-3, 1e-2, poll);
    poll_now(poll);
    // The diagnosis reads the tube metrics, so it must follow analyze and come before those
    // metrics are moved into the record.
    const ContactStressDiagnostics diagnostics = ContactStressMap::diagnose_length_criticality(
        points, metrics, /*solve_nnls=*/false, /*max_iterations=*/5000, /*tolerance=*/1e-10,
        /*use_sparse_solver=*/true, /*use_analytic_kink_gradient=*/true, /*use_active_set_solver=*/true, poll);

    // Nothing is written before both services have returned, so a throw
    // leaves the record as it was.
    invariants.thickness_rad = metrics.thickness_rad;
    invariants.ropelength_rad = metrics.ropelength_rad;
    invariants.ropelength_diam = metrics.ropelength_diam;
    invariants.minrad_min = metrics.minrad;
    invariants.dcsd_min = metrics.min_dcsd;
    invariants.strut_count = static_cast<std::int32_t>(metrics.struts.size());
    invariants.kink_count = static_cast<std::int32_t>(metrics.kinks.size());
    invariants.ropelength_lower_bound_ok = metrics.lower_bound_ok;
    invariants.contact_residual = diagnostics.contact_residual;
    invariants.contact_entropy = diagnostics.contact_entropy;
    // Moved last, after every scalar has been copied out of metrics.
    invariants.tube_metrics = std::move(metrics);
}

// Checks the six arrays in the order a_x, b_x, a_y, b_y, a_z, b_z and names the first that holds a
// NaN or infinity; empty arrays pass.
void require_finite_coefficients(const FourierBlock& block, const char* operation) {
    const std::pair<const char*, const std::vector<double>*> fields[] = {
        {"a_x", &block.a_x}, {"b_x", &block.b_x}, {"a_y", &block.a_y},
        {"b_y", &block.b_y}, {"a_z", &block.a_z}, {"b_z", &block.b_z}};
    for (const auto& [name, values] : fields) {
        for (const double value : *values) {
            if (!std::isfinite(value)) {
                throw std::invalid_argument(std::string(operation) + ": block." + name +
                                            " must have finite coefficients.");
            }
        }
    }
}

// Diameter ropelength 0, length 10 and distance 0.5 give 20; distance 0 gives 10. A NaN diameter
// ropelength fails the first test and falls through.
double ropelength_with_fallbacks(double ropelength_diam, double length, double min_self_distance) {
    if (ropelength_diam > 0.0) return ropelength_diam;
    if (min_self_distance > 1e-12) return length / min_self_distance;
    return length;
}

}  // namespace knot

KnotInvariants build_invariants_from_fourier_block(const FourierBlock& block, const std::string& knot_name,
                                                   std::int32_t crossing_number, std::int32_t braid_index,
                                                   std::int32_t seifert_genus, std::int32_t chirality, bool hyperbolic,
                                                   double hyperbolic_volume, std::int32_t nsamples,
                                                   std::optional<std::int32_t> exclude_window,
                                                   const InterruptPoll& poll) {
    // Both checks run before any field is set or any sampling starts.
    require_sample_limit(nsamples, "build_invariants_from_fourier_block");
    // A NaN coefficient would reach the tube analysis as NaN points and be
    // refused there in words that name no argument, while the descriptors
    // pass NaN distances over.
    knot::require_finite_coefficients(block, "build_invariants_from_fourier_block");
    KnotInvariants out;
    out.name = knot_name;
    out.crossing_number = crossing_number;
    out.braid_index = braid_index;
    out.seifert_genus = seifert_genus;
    out.chirality = sign_of(chirality);
    out.hyperbolic = hyperbolic;
    // When hyperbolic is false, both volume fields keep their defaults whatever volume was passed.
    if (hyperbolic) {
        // Written as a test that NaN fails, so a NaN volume is stored as 0.
        const double volume = hyperbolic_volume > 0.0 ? hyperbolic_volume : 0.0;
        out.hyperbolic_volume = volume;
        out.hyperbolic_volume_opt = volume;
    }

    // nsamples 32 gives 64 samples; 200 gives 200.
    const std::int32_t sample_count = std::max(nsamples, std::int32_t{64});
    std::optional<int> window;
    // The descriptors get the same window raised to at least 1 as the tube analysis, or none.
    if (exclude_window) window = std::max(*exclude_window, std::int32_t{1});
    const FourierKnot::GeometricDescriptors descriptors =
        FourierKnot::describe_fourier_block(block, sample_count, window, poll);
    out.writhe = descriptors.writhe;
    out.min_self_distance = descriptors.min_self_distance;
    out.bending_energy = descriptors.bending_energy;
    poll_now(poll);

    // The tube analysis gets its own polygon of sample_count points from sample_open.
    knot::fill_resolved_tube_fields(out, sample_open(block, sample_count), exclude_window, poll);

    // Reads ropelength_diam, which fill_resolved_tube_fields has just written, so this must come
    // after it.
    const double ropelength =
        knot::ropelength_with_fallbacks(out.ropelength_diam, descriptors.L, descriptors.min_self_distance);
    out.ropelength_like = ropelength;
    out.ropelength = ropelength;
    return out;
}

KnotInvariants build_invariants_from_fseries(const std::string& path, const std::string& knot_name,
                                             std::int32_t crossing_number, std::int32_t braid_index,
                                             std::int32_t seifert_genus, std::int32_t chirality, bool hyperbolic,
                                             double hyperbolic_volume, std::int32_t nsamples,
                                             std::optional<std::int32_t> exclude_window, const InterruptPoll& poll) {
    // Checked before the file is read, so an oversized request fails without parsing.
    require_sample_limit(nsamples, "build_invariants_from_fseries");
    const std::vector<FourierBlock> blocks = FourierKnot::parse_fseries_multi(path);
    const int index = FourierKnot::index_of_largest_block(blocks);
    // A negative index means no block was found.
    if (index < 0) {
        throw std::runtime_error("build_invariants_from_fseries: no Fourier block in file: " + path);
    }
    // An empty knot_name becomes the file name: "dir/knot.txt" gives "knot.txt".
    return build_invariants_from_fourier_block(blocks[static_cast<std::size_t>(index)],
                                               knot_name.empty() ? file_name_of(path) : knot_name, crossing_number,
                                               braid_index, seifert_genus, chirality, hyperbolic, hyperbolic_volume,
                                               nsamples, exclude_window, poll);
}

}  // namespace zuv
