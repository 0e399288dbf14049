// Single-filament evolution: one closed vortex filament moved through its own
// Biot–Savart velocity field by forward Euler steps.
//
// The filament is a ring of points with one line element ("tangent") per
// point, half the central difference of its neighbours, not normalised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/common/interrupt.hpp"
#include "core/common/vec3.hpp"

namespace zuv {

// Largest sample count the factories accept. A filament of this size already
// costs 2.8e14 point-sample terms per step; the bound keeps a mistyped
// resolution from Python from allocating without limit.
inline constexpr std::size_t kMaxFilamentResolution = std::size_t{1} << 24;

class FilamentEvolution {
public:
    Polyline positions;          // closed ring: point n−1 neighbours point 0
    std::vector<Vec3> tangents;  // (P_{i+1} − P_{i−1})·0.5, the line elements
    double circulation = 1.0;

    explicit FilamentEvolution(double circulation);

    // New filaments of `resolution` points with their tangents. Resolutions
    // above kMaxFilamentResolution throw std::invalid_argument.
    static FilamentEvolution make_trefoil(std::size_t resolution, double circulation);
    static FilamentEvolution make_figure8(std::size_t resolution, double circulation);
    // Samples the named knot from the compiled-in .fseries map, else from
    // "knot.<knot_id>.fseries" on the knot-data search path; throws
    // std::runtime_error when neither gives points.
    static FilamentEvolution make_from_fseries(const std::string& knot_id, std::size_t resolution,
                                               double circulation);

    // Replace `points` with the sampled curve (no tangents).
    static void init_trefoil(Polyline& points, std::size_t resolution);
    static void init_figure8(Polyline& points, std::size_t resolution);
    static void init_from_fseries(Polyline& points, const std::string& knot_id, std::size_t resolution);

    void compute_tangents();
    void set_positions(Polyline points);
    void set_tangents(std::vector<Vec3> vectors);

    // `steps` forward Euler steps of length dt; the velocities of a step all
    // use the positions and tangents from its start. Throws
    // std::invalid_argument, leaving the filament unchanged, when there are
    // fewer tangents than positions. `poll` runs while a step gathers its
    // velocities, before any point moves: a poll that throws leaves the
    // filament after its last whole step.
    void evolve(double dt, std::size_t steps, const InterruptPoll& poll = {});
};

// The long-lived handle behind the Python class "VortexKnotSystem".
class VortexKnotSystem {
public:
    FilamentEvolution evolution;

    explicit VortexKnotSystem(double circulation);

    // Each replaces the whole filament, keeping the circulation; a factory that
    // throws leaves the previous filament in place.
    void initialize_trefoil_knot(std::size_t resolution);
    void initialize_figure8_knot(std::size_t resolution);
    void initialize_knot_from_name(const std::string& knot_id, std::size_t resolution);

    void evolve(double dt, std::size_t steps, const InterruptPoll& poll = {});
    const Polyline& get_positions() const;
    const std::vector<Vec3>& get_tangents() const;
};

// A filament from caller-given positions and tangents (Python "TimeEvolution").
// The caller's tangents serve the first step; later steps use the computed
// central differences.
class TimeEvolution {
public:
    FilamentEvolution evolution;

    // Throws std::invalid_argument unless there is one tangent per position.
    TimeEvolution(std::vector<Vec3> initial_positions, std::vector<Vec3> initial_tangents, double gamma);

    // Throws std::invalid_argument for a negative `steps`.
    void evolve(double dt, std::int32_t steps, const InterruptPoll& poll = {});
    const Polyline& get_positions() const;
    const std::vector<Vec3>& get_tangents() const;
};

}  // namespace zuv
