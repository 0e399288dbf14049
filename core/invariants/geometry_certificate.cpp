#include "core/invariants/geometry_certificate.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "core/knot_data/sha256.hpp"
#include "core/tube/resolved_tube_geometry.hpp"

namespace zuv {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// NaN fails every guard (isfinite is false for it).
bool finite_non_negative(double value) { return std::isfinite(value) && value >= 0.0; }
bool finite_positive(double value) { return std::isfinite(value) && value > 0.0; }

// a / b * c for finite a, c and a finite non-zero b, formed on significands
// with the binary exponents added apart (frexp and ldexp are exact): the
// bits of the plain expression wherever a / b and the result are normal
// numbers, and the right result where a / b alone would overflow or fall
// below the normal range.
double quotient_times(double a, double b, double c) {
    int a_exponent = 0;
    int b_exponent = 0;
    int c_exponent = 0;
    const double a_significand = std::frexp(a, &a_exponent);
    const double b_significand = std::frexp(b, &b_exponent);
    const double c_significand = std::frexp(c, &c_exponent);
    return std::ldexp(a_significand / b_significand * c_significand, a_exponent - b_exponent + c_exponent);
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

    // An infinite tolerance would certify every polygon, an infinite radius
    // none; both are unusable input like a NaN.
    if (!finite_non_negative(curvature_tol) || !finite_non_negative(separation_tol) || !finite_positive(tube_radius) ||
        pts.size() < 3) {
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

    // An infinite saturation pressure, epsilon or floor passes every list.
    if (!finite_positive(saturation_pressure) || !finite_non_negative(ratio_epsilon) ||
        !finite_non_negative(pressure_floor) || contact_pressures.empty()) {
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
            // below < threshold <= above, so the rise is positive (the
            // difference of two unequal doubles is never 0) and the fraction
            // climb / rise lies in (0, 1] at every scale. A rise or a time
            // step that overflows is taken from halves, which are exact.
            const double below = observable[j - 1];
            const double above = observable[j];
            double rise = above - below;
            double climb = threshold - below;
            if (std::isinf(rise)) {
                rise = above / 2.0 - below / 2.0;
                climb = threshold / 2.0 - below / 2.0;
            }
            const double start = times[j - 1];
            double step = times[j] - start;
            const bool halved = std::isinf(step);
            if (halved) step = times[j] / 2.0 - start / 2.0;
            const double offset = quotient_times(climb, rise, step);
            result.first_hitting_time = halved ? (start / 2.0 + offset) * 2.0 : start + offset;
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

    // An infinite bound on the conditioning passes every rank-9 list.
    const bool usable = finite_positive(tau_rank) && finite_positive(max_conditioning) &&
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
