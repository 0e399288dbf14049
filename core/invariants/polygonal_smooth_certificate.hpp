// Certifies that a polygonal knot and a finer sampling of the smooth curve it
// stands for describe the same tube: close in the Hausdorff sense, chord
// directions and largest curvatures in agreement, and both bending no tighter
// than the tube radius. Reports through CertificateStatus, never throws, and
// fingerprints both point lists.
#pragma once

#include <string>

#include "core/common/certificate_status.hpp"
#include "core/common/interrupt.hpp"
#include "core/common/vec3.hpp"

namespace zuv {

struct PolygonalSmoothCertificate {
    CertificateStatus status = CertificateStatus::NotEvaluated;
    double hausdorff_bound = 0.0;        // symmetric Hausdorff distance of the two closed polygons
    double tangent_error = 0.0;          // largest difference of unit chords, compared index by index
    double curvature_error = 0.0;        // |1/minrad_polygon - 1/minrad_smooth|
    double thickness_lower_bound = 0.0;  // the smaller minrad
    std::string polygon_hash;            // both hashes are filled whatever the verdict
    std::string smooth_hash;
};

class PolygonalSmoothCertificateAPI {
public:
    PolygonalSmoothCertificateAPI() = delete;

    // Pass when the smaller minrad exceeds tube_radius and the Hausdorff
    // bound, tangent error and curvature error are within their tolerances.
    // `poll` is called during the Hausdorff scans, whose cost grows with the
    // product of the two point counts.
    static PolygonalSmoothCertificate evaluate(const Polyline& polygon_pts, const Polyline& smooth_pts,
                                               double tube_radius, double hausdorff_tol, double tangent_tol,
                                               double curvature_tol, const InterruptPoll& poll = {});

    // The library's point fingerprint (zuv::sha256_hex_of_points).
    static std::string fingerprint_points(const Polyline& pts);

    // Largest distance from a point of `a` to the closed polygon `b`: 0 when
    // `a` is empty, +infinity when `b` is. NaN when any point-segment distance
    // is NaN, so that unusable coordinates cannot pass as a finite bound.
    static double directed_hausdorff(const Polyline& a, const Polyline& b, const InterruptPoll& poll = {});
};

}  // namespace zuv
