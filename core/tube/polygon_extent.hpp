// The one pass over a closed polygon that decides the frame its measures are
// taken in, folded into the length where the caller wants that too.
//
// `edge_frame` reads each point and each edge once, widening per-axis bounds
// and a largest half-difference point by point, with a branch and an integer
// remainder per edge: on an ordinary polygon that pass cost as much as the
// length itself. This pass gathers the same extent in vector lanes and, asked
// for, sums the edge lengths on the way (the lengths in the lanes, the sum
// lane by lane in edge order: the bits of the plain loop), so the frame's
// test costs a few vector operations per edge. The extent is the same numbers
// `edge_frame` gathers (a least or largest value of finite doubles does not
// depend on the order it is taken in), and the frame is decided by the same
// function (`frame_of_extent`): both give the same frame for every polygon.
#pragma once

#include "core/common/exact_frame.hpp"
#include "core/common/vec3.hpp"

namespace zuv::tube::detail {

struct PolygonExtent {
    // `edge_frame({points}, true)`: the identity for fewer than two points or
    // a non-finite coordinate.
    ExactFrame frame;
    // The sum of |P_(k+1 mod N) - P_k| over k in edge order, as the plain
    // length sums it, when asked for (else 0); taken on the points as given,
    // whatever the frame.
    double length = 0.0;
};

PolygonExtent polygon_extent(const Polyline& points, bool with_length);

// The frame a polygon's measures are taken in: the identity when the largest
// coordinate difference D of its edges lies in [2^-200, 2^201) (the largest
// half-difference h of `edge_frame` in [2^-201, 2^200), so the exponent
// ilogb(h) + 1 lies within 200 of 0) and it is not far from the origin; else
// `edge_frame`'s.
//
// Where the identity is taken, plain arithmetic stays in range. The measures
// multiply differences of points (the coordinates themselves enter only
// sums), each at most sqrt(3) N D long with N the points (a path of edges),
// to the fourth degree at most (a.e - b^2 of two edges): below
// (sqrt(3) N 2^201)^4 < 2^1024 for any N below 2^54, so nothing overflows.
// Every product of degree k <= 4 of lengths down to 2^-55 D stays at or above
// 2^-1020: nothing underflows at the scale of the longest edge nor of any
// edge down to 2^-55 of it (shorter ones, below 1e-16 of the longest, may
// underflow in a fourth power, as they did before frames were taken).
ExactFrame polygon_frame_of(const PolygonExtent& extent);

}  // namespace zuv::tube::detail
