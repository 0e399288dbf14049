#include "core/invariants/geometry_certificate.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "core/common/scaled_double.hpp"
#include "core/knot_data/sha256.hpp"
#include "core/tube/resolved_tube_geometry.hpp"

namespace zuv {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Written as negated comparisons so that NaN fails every guard.
bool finite_non_negative(double value) { return std::isfinite(value) && value >= 0.0; }

// Where the rise from y0 to y1 = threshold crosses, between t0 and t1, by
// linear interpolation. Two finite samples can differ by more than the
// largest double (y from -1e308 to 1e308 gave the rise +inf and the time t0
// for the midpoint): such a difference, and the span of times, is taken of
// the halves, which are exact at that size and give the same quotient and the
// same sum. The threshold lies in (y0, y1], so threshold - y0 is no larger
// than the rise, and the rise of two doubles y0 < y1 is positive however
// small (gradual underflow): the quotient needs no floor. (A floor of 1e-30
// on the rise snapped every crossing of observables below that size to the
// earlier sample: times 1e300 and 3e300 with observables -2e-300 and 2e-300
// gave 1e300 for 2.5e300.)
double crossing_time(double t0, double t1, double y0, double y1, double threshold) {
    double rise = y1 - y0;
    double climb = threshold - y0;
    if (!std::isfinite(rise)) {
        rise = y1 * 0.5 - y0 * 0.5;
        climb = threshold * 0.5 - y0 * 0.5;
    }
    // The fraction keeps its exponent apart until it meets the span: a rise
    // of 1e82 over a climb of 3e-286 made it underflow to 0 (time t0 for
    // 7e-213 past it), and the plain bits wherever nothing underflows.
    const ScaledDouble fraction = ScaledDouble(climb) / rise;
    const double span = t1 - t0;
    if (std::isfinite(span)) {
        return t0 + (fraction * span).value();
    }
    return (t0 * 0.5 + (fraction * (t1 * 0.5 - t0 * 0.5)).value()) * 2.0;
}

}  // namespace

std::string GeometryCertificateAPI::sha256_hex_of_points(const Polyline& pts) {
    return zuv::sha256_hex_of_points(pts);
}

GeometryCertificate GeometryCertificateAPI::evaluate_tube_geometry(const Polyline& pts, double tube_radius,
                                                                   double separation_tol, double curvature_tol,
                                                                   const InterruptPoll& poll) {
    GeometryCertificate certificate;
    certificate.tube_radius = tube_radius;
    certificate.geometry_hash = zuv::sha256_hex_of_points(pts);

    if (!(curvature_tol >= 0.0) || !(separation_tol >= 0.0) || !(tube_radius > 0.0) || pts.size() < 3) {
        certificate.status = CertificateStatus::Indeterminate;
        return certificate;
    }
    ResolvedTubeMetrics metrics;
    RecordingPoll recording(poll);
    try {
        metrics = ResolvedTubeGeometry::analyze(pts, 2, 1e-3, 1e-3, recording.poll());
    } catch (const std::exception&) {
        if (recording.interrupted()) throw;
        certificate.status = CertificateStatus::Indeterminate;
        return certificate;
    }
    certificate.minimum_separation = metrics.min_dcsd;
    certificate.minimum_radius_of_curvature = metrics.minrad;
    certificate.thickness_margin = metrics.min_dcsd - 2.0 * tube_radius;
    certificate.discretization_error = metrics.edge_length_max_rel_dev;

    if (!std::isfinite(metrics.min_dcsd) || !std::isfinite(metrics.minrad)) {
        certificate.status = CertificateStatus::Indeterminate;
        return certificate;
    }
    // A polygon with a zero radius of curvature (a reversal or repeated vertex)
    // carries no tube at all.
    const double kappa = metrics.minrad > 0.0 ? 1.0 / metrics.minrad : kInfinity;
    const bool bends_within_radius = tube_radius * kappa <= 1.0 + curvature_tol;
    const bool strands_clear = 2.0 * tube_radius + separation_tol < metrics.min_dcsd;
    certificate.status = bends_within_radius && strands_clear ? CertificateStatus::Pass : CertificateStatus::Fail;
    return certificate;
}

ContactSaturationResult GeometryCertificateAPI::evaluate_contact_saturation(
    const std::vector<double>& contact_pressures, double saturation_pressure, double ratio_epsilon,
    double pressure_floor) {
    ContactSaturationResult result;
    result.saturation_pressure = saturation_pressure;

    if (!(saturation_pressure > 0.0) || !(ratio_epsilon >= 0.0) || !(pressure_floor >= 0.0) ||
        contact_pressures.empty()) {
        result.status = CertificateStatus::Indeterminate;
        return result;
    }
    double peak = 0.0;
    std::uint64_t active = 0;
    for (const double pressure : contact_pressures) {
        // One unusable pressure voids the whole list: the figures stay 0.
        if (!finite_non_negative(pressure)) {
            result.status = CertificateStatus::Indeterminate;
            return result;
        }
        if (pressure > pressure_floor) {
            ++active;
        }
        peak = std::max(peak, pressure);
    }
    const double ratio = peak / saturation_pressure;
    result.peak_contact_pressure = peak;
    result.active_contact_count = active;
    result.saturation_ratio = ratio;
    const bool below = ratio < 1.0 - ratio_epsilon || std::fabs(ratio - 1.0) <= ratio_epsilon;
    result.status = below ? CertificateStatus::Pass : CertificateStatus::Fail;
    return result;
}

ChronosFirstHittingResult GeometryCertificateAPI::chronos_first_hitting(const std::vector<double>& times,
                                                                        const std::vector<double>& observable,
                                                                        double threshold) {
    ChronosFirstHittingResult result;
    result.threshold = threshold;

    const auto usable = [&] {
        if (times.size() < 2 || !std::isfinite(threshold) || times.size() != observable.size()) {
            return false;
        }
        for (std::size_t i = 0; i < times.size(); ++i) {
            if (!std::isfinite(times[i]) || !std::isfinite(observable[i]) || (i > 0 && times[i] < times[i - 1])) {
                return false;
            }
        }
        return true;
    };
    if (!usable()) {
        result.status = CertificateStatus::Indeterminate;
        return result;
    }
    result.status = CertificateStatus::Pass;
    if (observable[0] >= threshold) {
        result.first_hitting_time = times[0];
        return result;
    }
    for (std::size_t j = 1; j < observable.size(); ++j) {
        if (observable[j - 1] < threshold && threshold <= observable[j]) {
            result.first_hitting_time = crossing_time(times[j - 1], times[j], observable[j - 1], observable[j], threshold);
            result.event_index = j;
            return result;
        }
    }
    result.status = CertificateStatus::Fail;
    result.first_hitting_time = kInfinity;
    result.event_index = observable.size();
    return result;
}

Rank9ChannelDiagnostics GeometryCertificateAPI::rank9_from_singular_values(
    const std::array<double, 9>& singular_values, double tau_rank, double max_conditioning) {
    Rank9ChannelDiagnostics result;
    result.singular_values = singular_values;

    const bool usable = tau_rank > 0.0 && max_conditioning > 0.0 &&
                        std::all_of(singular_values.begin(), singular_values.end(), finite_non_negative);
    if (!usable) {
        result.status = CertificateStatus::Indeterminate;
        return result;
    }
    double s_max = 0.0;
    for (const double s : singular_values) {
        s_max = std::max(s_max, s);
    }
    if (s_max == 0.0) {
        result.conditioning = kInfinity;
        result.status = CertificateStatus::Fail;
        return result;
    }
    std::int32_t rank = 0;
    double s_min = s_max;
    for (const double s : singular_values) {
        if (s / s_max > tau_rank) {
            ++rank;
            s_min = std::min(s_min, s);
        }
    }
    result.numerical_rank = rank;
    result.conditioning = s_max / s_min;
    if (rank < 9) {
        result.status = CertificateStatus::Fail;
    } else {
        result.status =
            result.conditioning <= max_conditioning ? CertificateStatus::Pass : CertificateStatus::Indeterminate;
    }
    return result;
}

}  // namespace zuv
