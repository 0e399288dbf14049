// The ab initio particle evaluator: closed vortex filaments sampled from an
// ideal-database <AB> block (or given by the caller), relaxed by a damped
// spring/centroid/repulsion pseudo-dynamics and rescaled to the core scale,
// then measured as a length, an energy and a mass in MeV.
//
// Every measurement reads the filaments as they are: before a relaxation the
// coordinates are in the database's length unit and the energies are not SI.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/interrupt.hpp"
#include "core/common/vec3.hpp"

namespace zuv {

class ParticleEvaluator {
public:
    // Settings of the tail-energy surrogate; `use_log_shell_weight` is kept
    // and exposed but read by no computation.
    struct TailApproxConfig {
        bool enabled = false;
        int radial_samples = 8;
        int azimuth_samples = 8;
        double r_min_factor = 1.25;
        double r_max_factor = 8.0;
        double exclusion_ds_factor = 3.0;
        bool use_log_shell_weight = false;
    };

    // Flow of the first filament: mean v·ω, and sqrt(1 − v²/c²) per sample
    // with its mean.
    struct RelativisticMetrics {
        double helicity = 0.0;
        std::vector<double> time_dilation_map;
        double core_time_dilation = 0.0;
    };

    PolylineSet filaments;
    TailApproxConfig tail_config;

    // Builds one closed polyline of `resolution` samples per component of the
    // <AB> block named by `knot_ab_id`. Unless the research flag is set the id
    // must be two or more digit groups joined by single colons. Throws
    // std::runtime_error for a bad id, an unknown id and a block that yields no
    // filament; std::length_error for a negative and std::invalid_argument for
    // a too large resolution. Every harmonic of a component is summed, up to
    // FourierKnot::kMaxIdealHarmonic (rows beyond it are skipped); `poll`
    // runs while the samples are summed.
    ParticleEvaluator(const std::string& knot_ab_id, int resolution,
                      bool allow_non_canonical_geometry_for_research_only, const InterruptPoll& poll = {});

    // Stores the filaments as given: no check of sizes, closure or units.
    explicit ParticleEvaluator(PolylineSet input_filaments);

    // Replaces the filaments by the components of the <AB Id="ab_id"> block in
    // `block_text`; false (filaments untouched) when the opening pattern or
    // "</AB>" is missing, false also when no component was complete.
    bool extract_and_build_filament(const std::string& block_text, const std::string& ab_id, int resolution,
                                    const InterruptPoll& poll = {});

    // `iterations` damped steps from rest, then the rescale that puts the
    // centroid at the origin and the farthest point at the core diameter.
    // `poll` runs once per iteration; when it (or anything else) throws, the
    // filaments are left as they were before the call.
    void relax_hamiltonian(int iterations, double timestep, const InterruptPoll& poll = {});

    double get_dimless_ropelength(double stretch_lambda) const;
    double get_physical_length_m() const;
    double compute_core_energy_J() const;
    // The surrogate and the two members that may call it take a poll, run
    // between velocity evaluations (the surrogate costs P²·Nr·Na terms).
    double compute_tail_energy_J(bool include_tail, const InterruptPoll& poll = {}) const;
    double get_mass_mev_ab_initio(bool include_tail, const InterruptPoll& poll = {}) const;
    double get_core_mass_mev_only() const;

    void set_tail_approx_config(const TailApproxConfig& config) { tail_config = config; }
    TailApproxConfig get_tail_approx_config() const { return tail_config; }

    // Kinetic energy (J) of the swirl flow on shells around every filament
    // point, 0 unless enabled. Throws std::invalid_argument for more than
    // 2^24 radial samples.
    double compute_tail_energy_surrogate_J(const InterruptPoll& poll = {}) const;

    // An orthonormal frame at point i of filament fi (the coordinate axes for
    // a missing filament or one of fewer than 3 points).
    void local_frame_at_index(std::size_t fi, std::size_t i, Vec3& T, Vec3& N, Vec3& B) const;

    // Segment-wise Biot–Savart velocity at x of all filaments, leaving out the
    // segments of filament fi within the window around point i set by
    // `exclusion_length`.
    Vec3 induced_velocity_bs_surrogate(const Vec3& x, std::size_t fi, std::size_t i, double exclusion_length) const;

    // Starts from (0, empty, 1); the first filament only. Polled between
    // blocks of sample points.
    RelativisticMetrics compute_relativistic_metrics(double circulation, const InterruptPoll& poll = {}) const;

    // The core-density closure with its constants, on standard output.
    static void print_canonical_derivation();

    // Every point of every filament, filament after filament.
    Polyline get_relaxed_polyline_m() const;
};

// Two or more groups of ASCII digits joined by single colons ("3:1:1").
bool is_canonical_dovrel_ab_id(std::string_view id);

namespace detail {

// The forces of one relaxation step on all points, filament after filament:
// springs to both ring neighbours, the pull towards `centroid` and the
// short-range repulsion from every point closer than 0.2 (the ring
// neighbours and the point itself left out). Repulsion terms are added in
// (filament, point) order of the source, so the result is the same bits as the
// plain loop over all pairs, which is used for non-finite or unbounded inputs.
std::vector<Vec3> relaxation_forces(const PolylineSet& filaments, const Vec3& centroid);

// Reads up to three numbers written "x,y,z" from the front of `text`, each
// with leading blanks, an optional sign and any decimal or hexadecimal form,
// always with '.' as the decimal mark; fields after the first that fails stay
// 0, as a "%lf,%lf,%lf" scan does in the C locale.
Vec3 scan_three_numbers(std::string_view text);

}  // namespace detail

}  // namespace zuv
