// The knot invariant record: catalogue metadata supplied by the caller,
// descriptors measured on the knot's Fourier curve, a ropelength, and the
// resolved-tube and contact-stress figures of the sampled polygon. It is what
// the mass models read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/common/interrupt.hpp"
#include "core/common/vec3.hpp"
#include "core/knot_data/fourier_knot.hpp"
#include "core/tube/resolved_tube_geometry.hpp"

namespace zuv {

struct KnotInvariants {
    std::string name;
    std::int32_t crossing_number = 0;
    std::int32_t braid_index = 0;
    std::int32_t seifert_genus = 0;
    std::int32_t chirality = 0;  // -1, 0 or +1 as built
    bool hyperbolic = false;
    double hyperbolic_volume = 0.0;  // 0 when none was given or the knot is not hyperbolic
    double ropelength_like = 0.0;
    std::optional<double> hyperbolic_volume_opt;  // present exactly when built as hyperbolic
    std::optional<double> ropelength;             // equals ropelength_like after a build
    double writhe = 0.0;
    double min_self_distance = 0.0;
    double bending_energy = 0.0;
    // The whole tube analysis the flat fields below were copied from.
    std::optional<ResolvedTubeMetrics> tube_metrics;
    double thickness_rad = 0.0;
    double ropelength_rad = 0.0;
    double ropelength_diam = 0.0;
    double minrad_min = 0.0;
    double dcsd_min = 0.0;
    std::int32_t strut_count = 0;
    std::int32_t kink_count = 0;
    double contact_residual = 0.0;
    double contact_entropy = 0.0;
    bool ropelength_lower_bound_ok = true;
};

// Samples the block at N = max(nsamples, 64) parameters s_i = (i·2π)/N (the
// first point not repeated) and measures it with the descriptors and the
// resolved-tube analysis. Their self-distances leave out the pairs within
// `exclude_window` in index (below 1 counts as 1), or, without a window, the
// pairs closer along the polygon than pi/2 times their distance: those
// converge as N grows, so the ropelength does, where a fixed index window
// makes it grow as N. The chirality is stored as its sign, the volume only
// for a hyperbolic knot (negative or NaN as 0). Throws std::invalid_argument
// when nsamples exceeds FourierKnot::kMaxSamples or a coefficient is not
// finite, before any work. `poll` may stop the call between its stages and
// inside the contact diagnosis.
KnotInvariants build_invariants_from_fourier_block(const FourierBlock& block, const std::string& knot_name,
                                                   std::int32_t crossing_number, std::int32_t braid_index,
                                                   std::int32_t seifert_genus, std::int32_t chirality, bool hyperbolic,
                                                   double hyperbolic_volume, std::int32_t nsamples,
                                                   std::optional<std::int32_t> exclude_window,
                                                   const InterruptPoll& poll = {});

// The same on the first block with the most harmonics of a .fseries file,
// named after the file (the text after its last '/' or '\') unless knot_name
// is given. Throws std::runtime_error when the file yields no block.
KnotInvariants build_invariants_from_fseries(const std::string& path, const std::string& knot_name,
                                             std::int32_t crossing_number, std::int32_t braid_index,
                                             std::int32_t seifert_genus, std::int32_t chirality, bool hyperbolic,
                                             double hyperbolic_volume, std::int32_t nsamples,
                                             std::optional<std::int32_t> exclude_window,
                                             const InterruptPoll& poll = {});

namespace knot {

// Fills the tube and contact fields of `invariants` (tube_metrics and the
// ten flat fields from thickness_rad on) from the closed polygon `points`,
// leaving every other field as it was. Without a window the tube analysis
// admits edge pairs by arclength (ResolvedTubeGeometry::analyze_by_arclength). The contact diagnosis is not solved,
// so contact_residual is 1 (0 for a vanishing length gradient) and
// contact_entropy 0. The record is unchanged when the analysis throws
// (fewer than 3 points).
void fill_resolved_tube_fields(KnotInvariants& invariants, const Polyline& points,
                               std::optional<std::int32_t> exclude_window, const InterruptPoll& poll = {});

// Throws std::invalid_argument "<operation>: block.<field> must have finite
// coefficients." for the first of a_x, b_x, a_y, b_y, a_z, b_z that holds a
// NaN or an infinity.
void require_finite_coefficients(const FourierBlock& block, const char* operation);

// The ropelength a build stores: the tube's ropelength in diameters when it is
// positive, else the curve length over its minimum self-distance when that
// distance exceeds 1e-12, else the length itself.
double ropelength_with_fallbacks(double ropelength_diam, double length, double min_self_distance);

}  // namespace knot

}  // namespace zuv
