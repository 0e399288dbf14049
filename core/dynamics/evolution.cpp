/*
 * Builds and steps a single closed vortex filament. The factories fill positions by sampling a
 * parametric curve or a named Fourier-series knot, then compute_tangents derives each point's line
 * element. evolve takes forward Euler steps: it gathers every velocity from
 * detail::point_velocities, moves all points, then recomputes the tangents. VortexKnotSystem
 * rebuilds its filament through the factories. TimeEvolution starts from caller-given positions
 * and tangents after checking their counts match. A named knot is sampled from the compiled-in map
 * first and loaded from a file only when the map has no usable entry.
 */
#include "core/dynamics/evolution.hpp"

#include <cmath>
#include <map>
#include <stdexcept>
#include <utility>

#include "core/common/constants.hpp"
#include "core/dynamics/biot_savart.hpp"
#include "core/knot_data/embedded_knots.hpp"
#include "core/knot_data/fourier_knot.hpp"
#include "core/knot_data/knot_data_lookup.hpp"

namespace zuv {

namespace {

// Zero is accepted; only counts above 2^24 are rejected.
void require_resolution(std::size_t resolution) {
    if (resolution > kMaxFilamentResolution) {
        throw std::invalid_argument("resolution must be at most 16777216.");
    }
}

// s_i = (i·2π)/N for i < N: the closed curve without its repeated end point.
template <class Curve>
void sample_closed_curve(Polyline& points, std::size_t resolution, Curve&& curve) {
    // For example, N = 4 gives s = 0, π/2, π and 3π/2. The old points are cleared before sampling.
    require_resolution(resolution);
    points.clear();
    points.reserve(resolution);
    for (std::size_t i = 0; i < resolution; ++i) {
        const double s = static_cast<double>(i) * kTwoPi / static_cast<double>(resolution);
        points.push_back(curve(s));
    }
}

// s_i = (i·2π)/(N − 1): 0 to 2π inclusive, the first point repeated as the
// last, as the file loader samples. N = 1 divides 0 by 0 (a NaN point).
std::vector<double> fourier_parameters(std::size_t resolution) {
    // N = 0 gives an empty vector, since the loop never runs even though resolution - 1 wraps
    // around.
    std::vector<double> s(resolution);
    for (std::size_t i = 0; i < resolution; ++i) {
        s[i] = static_cast<double>(i) * kTwoPi / static_cast<double>(resolution - 1);
    }
    return s;
}

// The compiled-in knot texts, copied once per process.
const std::map<std::string, std::string>& embedded_files() {
    // A function-local static, built on first use; later calls return the same map.
    static const std::map<std::string, std::string> files = get_embedded_knot_files();
    return files;
}

// Samples of the compiled-in knot, or false when the map has no usable block.
bool sample_embedded_knot(Polyline& points, const std::string& knot_id, std::size_t resolution) {
    const auto& files = embedded_files();
    const auto entry = files.find(knot_id);
    // An empty text counts as absent, so init_from_fseries falls back to the file search.
    if (entry == files.end() || entry->second.empty()) {
        return false;
    }
    const std::vector<FourierBlock> blocks = FourierKnot::parse_fseries_from_string(entry->second);
    // A negative index means the text parsed into no usable block.
    const int largest = FourierKnot::index_of_largest_block(blocks);
    if (largest < 0) {
        return false;
    }
    const Polyline samples = FourierKnot::evaluate(blocks[static_cast<std::size_t>(largest)],
                                                   fourier_parameters(resolution));
    // points receives the output of center_points, not the raw evaluated samples.
    points = FourierKnot::center_points(samples);
    return true;
}

}  // namespace

FilamentEvolution::FilamentEvolution(double circulation) : circulation(circulation) {}

void FilamentEvolution::init_trefoil(Polyline& points, std::size_t resolution) {
    sample_closed_curve(points, resolution, [](double s) {
        const double radius = 2.0 + std::cos(3.0 * s);
        return Vec3{radius * std::cos(2.0 * s), radius * std::sin(2.0 * s), std::sin(3.0 * s)};
    });
}

void FilamentEvolution::init_figure8(Polyline& points, std::size_t resolution) {
    sample_closed_curve(points, resolution, [](double s) {
        const double radius = 2.0 + std::cos(2.0 * s);
        return Vec3{radius * std::cos(3.0 * s), radius * std::sin(3.0 * s), std::sin(4.0 * s)};
    });
}

void FilamentEvolution::init_from_fseries(Polyline& points, const std::string& knot_id, std::size_t resolution) {
    // Checked here because neither the embedded path nor the file loader goes through
    // sample_closed_curve. It also keeps the int cast below in range.
    require_resolution(resolution);
    // A knot in the compiled-in map is never read from disk.
    if (sample_embedded_knot(points, knot_id, resolution)) {
        return;
    }
    const std::string path = find_knot_file_path(knot_id, "");
    if (path.empty()) {
        throw std::runtime_error("Could not find .fseries file for knot: " + knot_id);
    }
    Polyline loaded = FourierKnot::load_knot(path, static_cast<int>(resolution)).first;
    if (loaded.empty()) {
        throw std::runtime_error("Failed to load knot " + knot_id + " from " + path);
    }
    // points is replaced only after a non-empty load; on a throw it is left as it was.
    points = std::move(loaded);
}

namespace {

template <class Init, class... Args>
FilamentEvolution make_filament(Init&& init, double circulation, const Args&... args) {
    // positions are filled first, because compute_tangents reads them; the filament is returned
    // only after both succeed.
    FilamentEvolution filament(circulation);
    init(filament.positions, args...);
    filament.compute_tangents();
    return filament;
}

}  // namespace

FilamentEvolution FilamentEvolution::make_trefoil(std::size_t resolution, double circulation) {
    return make_filament(init_trefoil, circulation, resolution);
}

FilamentEvolution FilamentEvolution::make_figure8(std::size_t resolution, double circulation) {
    return make_filament(init_figure8, circulation, resolution);
}

FilamentEvolution FilamentEvolution::make_from_fseries(const std::string& knot_id, std::size_t resolution,
                                                       double circulation) {
    return make_filament(init_from_fseries, circulation, knot_id, resolution);
}

// The neighbours wrap around the ring. For example, with n = 4, tangents[0] = (P1 − P3)/2. A
// single point gets a zero tangent, and an empty ring gets none.
void FilamentEvolution::compute_tangents() {
    const std::size_t n = positions.size();
    tangents.resize(n, Vec3{0.0, 0.0, 0.0});
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3& next = positions[(i + 1) % n];
        const Vec3& prev = positions[(i + n - 1) % n];
        tangents[i] = v_mul(v_sub(next, prev), 0.5);
    }
}

// No length check against tangents here; TimeEvolution's constructor is the caller that compares
// them.
void FilamentEvolution::set_positions(Polyline points) { positions = std::move(points); }

void FilamentEvolution::set_tangents(std::vector<Vec3> vectors) { tangents = std::move(vectors); }

void FilamentEvolution::evolve(double dt, std::size_t steps, const InterruptPoll& poll) {
    // Counted across steps (n² terms each, one for an empty filament), so many
    // small steps poll too; a single large step also polls inside its sum.
    InterruptGate gate(poll);
    for (std::size_t step = 0; step < steps; ++step) {
        // Charged before the velocities, so a throwing poll leaves the positions of the last whole
        // step.
        gate.spend(positions.size() * positions.size() + 1);
        // All velocities first, from the positions and tangents at the start of
        // the step; the point itself drops out through the 1e-6 distance rule.
        const std::vector<Vec3> velocities =
            detail::point_velocities(positions, positions, tangents, circulation, poll);
        for (std::size_t k = 0; k < positions.size(); ++k) {
            // Points move only after every velocity exists, so no velocity sees a point already
            // moved in this step.
            positions[k] = v_add(v_mul(velocities[k], dt), positions[k]);
        }
        // From here on the central differences replace any caller-given tangents.
        compute_tangents();
    }
}

VortexKnotSystem::VortexKnotSystem(double circulation) : evolution(circulation) {}

void VortexKnotSystem::initialize_trefoil_knot(std::size_t resolution) {
    // The new filament is built completely before it is assigned, and it takes the current
    // circulation.
    evolution = FilamentEvolution::make_trefoil(resolution, evolution.circulation);
}

void VortexKnotSystem::initialize_figure8_knot(std::size_t resolution) {
    evolution = FilamentEvolution::make_figure8(resolution, evolution.circulation);
}

void VortexKnotSystem::initialize_knot_from_name(const std::string& knot_id, std::size_t resolution) {
    evolution = FilamentEvolution::make_from_fseries(knot_id, resolution, evolution.circulation);
}

void VortexKnotSystem::evolve(double dt, std::size_t steps, const InterruptPoll& poll) {
    evolution.evolve(dt, steps, poll);
}

const Polyline& VortexKnotSystem::get_positions() const { return evolution.positions; }

const std::vector<Vec3>& VortexKnotSystem::get_tangents() const { return evolution.tangents; }

TimeEvolution::TimeEvolution(std::vector<Vec3> initial_positions, std::vector<Vec3> initial_tangents, double gamma)
    : evolution(gamma) {
    // Rejected before anything is moved in, so a mismatch leaves no half-built filament.
    if (initial_tangents.size() != initial_positions.size()) {
        throw std::invalid_argument("initial_tangents must have as many entries as initial_positions.");
    }
    evolution.set_positions(std::move(initial_positions));
    evolution.set_tangents(std::move(initial_tangents));
}

void TimeEvolution::evolve(double dt, std::int32_t steps, const InterruptPoll& poll) {
    // Handed on as an unsigned count, a negative one would run for ~2^64 steps.
    if (steps < 0) {
        throw std::invalid_argument("steps must be non-negative.");
    }
    evolution.evolve(dt, static_cast<std::size_t>(steps), poll);
}

const Polyline& TimeEvolution::get_positions() const { return evolution.positions; }

const std::vector<Vec3>& TimeEvolution::get_tangents() const { return evolution.tangents; }

}  // namespace zuv
