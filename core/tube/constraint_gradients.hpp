// Contact-constraint gradients in block form, shared by the flat gradients of
// `ResolvedTubeGeometry` and the sparse rigidity build.
//
// A strut gradient touches at most four vertices and a kink gradient three,
// so both are kept as a handful of 3-blocks rather than 3N doubles. The
// blocks are accumulated in the order the flat form adds its terms, starting
// from +0.0 as a flat vector does, so scattering them gives the flat gradient
// bit for bit and the sparse build needs no dense detour.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "core/common/vec3.hpp"
#include "core/tube/resolved_tube_geometry.hpp"

namespace zuv::tube::detail {

class VertexBlocks {
public:
    static constexpr std::size_t capacity = 4;

    // Adds v to the block of `vertex`, opening a zero block for a new vertex.
    void add(std::size_t vertex, const Vec3& v);
    // Writes one coordinate of the block of `vertex`, opening it if needed.
    void set(std::size_t vertex, std::size_t axis, double value);

    std::size_t size() const { return count_; }
    // Blocks ordered by vertex, so their entries run in ascending flat row.
    std::array<std::size_t, capacity> vertex_order() const;
    std::size_t vertex(std::size_t k) const { return vertices_[k]; }
    const Vec3& value(std::size_t k) const { return values_[k]; }

    // Equal to flat_norm of the scattered vector: the same squares summed in
    // ascending row order (the zeros in between add +0).
    double norm() const;
    // 3n doubles, the blocks written into zeros.
    std::vector<double> to_flat(std::size_t n) const;

private:
    std::size_t open(std::size_t vertex);

    std::array<std::size_t, capacity> vertices_{};
    std::array<Vec3, capacity> values_{};
    std::size_t count_ = 0;
};

// The gradient of a kink's radius at a corner with a NaN or infinite point:
// NaN in the blocks of the corner's three vertices (which the analytic form
// would read as a degenerate corner and the differences as an infinite
// radius, both giving zeros). Nothing when the corner is finite or N < 3.
std::optional<std::vector<double>> non_finite_corner_gradient(const Polyline& points, const KinkRecord& kink);

VertexBlocks strut_gradient_blocks(const Polyline& points, const SegmentPair& pair);
// No blocks for a kink whose `minrad` is not finite.
VertexBlocks kink_minrad_gradient_blocks(const Polyline& points, const KinkRecord& kink, bool use_analytic,
                                         double finite_difference_step);

}  // namespace zuv::tube::detail
