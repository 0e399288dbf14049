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

    PolylineSet filaments;
    TailApproxConfig tail_config;

    // Builds one closed polyline of `resolution` samples per component of the
    // <AB> block named by `knot_ab_id`. Unless the research flag is set the id
    // must be two or more digit groups joined by single colons. Throws
    // std::runtime_error for a bad id, an unknown id and a block that yields no
    // filament; std::length_error for a negative and std::invalid_argument for
    // a too large resolution.
    ParticleEvaluator(const std::string& knot_ab_id, int resolution,
                      bool allow_non_canonical_geometry_for_research_only);

    // Stores the filaments as given: no check of sizes, closure or units.
    explicit ParticleEvaluator(PolylineSet input_filaments);

    // Replaces the filaments by the components of the <AB Id="ab_id"> block in
    // `block_text`; false (filaments untouched) when the opening pattern or
    // "</AB>" is missing, false also when no component was complete.
    bool extract_and_build_filament(const std::string& block_text, const std::string& ab_id, int resolution);

    // `iterations` damped steps from rest, then the rescale that puts the
    // centroid at the origin and the farthest point at the core diameter.
    // `poll` runs once per iteration; when it (or anything else) throws, the
    // filaments are left as they were before the call.
    void relax_hamiltonian(int iterations, double timestep, const InterruptPoll& poll = {});

    double get_dimless_ropelength(double stretch_lambda) const;
    double get_physical_length_m() const;
    double compute_core_energy_J() const;
    double compute_tail_energy_J(bool include_tail) const;
    double get_mass_mev_ab_initio(bool include_tail) const;
    double get_core_mass_mev_only() const;
    double compute_tail_energy_surrogate_J() const;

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
