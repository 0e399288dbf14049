// Certificates that grade a geometric or numerical claim instead of throwing:
// a tube of given radius around a closed polygon, contact pressures below
// saturation, the first time an observable reaches a threshold, and the full
// rank of nine singular values. Bad or non-finite input is Indeterminate; every
// certificate carries the figures it was decided on.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/common/certificate_status.hpp"
#include "core/common/interrupt.hpp"
#include "core/common/vec3.hpp"

namespace zuv {

struct GeometryCertificate {
    CertificateStatus status = CertificateStatus::NotEvaluated;
    double minimum_separation = 0.0;           // the tube analysis's min_dcsd
    double minimum_radius_of_curvature = 0.0;  // the tube analysis's minrad
    double tube_radius = 0.0;
    double thickness_margin = 0.0;      // minimum_separation - 2 tube_radius
    double discretization_error = 0.0;  // largest relative deviation of an edge length from the mean
    std::string geometry_hash;          // filled whatever the verdict
};

struct ContactSaturationResult {
    CertificateStatus status = CertificateStatus::NotEvaluated;
    double peak_contact_pressure = 0.0;  // largest pressure, 0 when none is positive
    double saturation_pressure = 0.0;
    double saturation_ratio = 0.0;
    std::uint64_t active_contact_count = 0;  // pressures strictly above the floor
};

struct ChronosFirstHittingResult {
    CertificateStatus status = CertificateStatus::NotEvaluated;
    double first_hitting_time = 0.0;  // +infinity when the threshold is never reached
    std::uint64_t event_index = 0;    // the sample count when the threshold is never reached
    double threshold = 0.0;
};

struct Rank9ChannelDiagnostics {
    CertificateStatus status = CertificateStatus::NotEvaluated;
    std::int32_t numerical_rank = 0;
    std::array<double, 9> singular_values{};
    double conditioning = 0.0;  // largest over smallest counted value
};

class GeometryCertificateAPI {
public:
    GeometryCertificateAPI() = delete;

    // Pass when tube_radius / minrad <= 1 + curvature_tol and
    // 2 tube_radius + separation_tol < min_dcsd, with the tube analysis of the
    // closed polygon (skip_neighbors 2, tolerances 1e-3).
    // `poll` is handed to the tube analysis; an interruption ends the call
    // rather than making the certificate Indeterminate.
    static GeometryCertificate evaluate_tube_geometry(const Polyline& pts, double tube_radius,
                                                      double separation_tol, double curvature_tol,
                                                      const InterruptPoll& poll = {});

    // Pass when the peak pressure over saturation_pressure is below
    // 1 - ratio_epsilon or within ratio_epsilon of 1.
    static ContactSaturationResult evaluate_contact_saturation(const std::vector<double>& contact_pressures,
                                                               double saturation_pressure, double ratio_epsilon,
                                                               double pressure_floor);

    // The time at which the observable first reaches the threshold, linearly
    // interpolated between the two samples that bracket it; Fail when it never
    // does. Times must be finite and non-decreasing.
    static ChronosFirstHittingResult chronos_first_hitting(const std::vector<double>& times,
                                                           const std::vector<double>& observable,
                                                           double threshold);

    // Values above tau_rank times the largest count toward the rank; Pass for
    // rank 9 with conditioning <= max_conditioning.
    static Rank9ChannelDiagnostics rank9_from_singular_values(const std::array<double, 9>& singular_values,
                                                              double tau_rank, double max_conditioning);

    // The library's point fingerprint (zuv::sha256_hex_of_points).
    static std::string sha256_hex_of_points(const Polyline& pts);
};

}  // namespace zuv
