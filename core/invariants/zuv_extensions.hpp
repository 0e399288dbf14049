// The .fseries workbench: file-level tools over Fourier-series knot files.
//
// One writing tool brings a legacy file whose first coefficient row has three
// columns into the six-column form; the others are read-only: each samples the
// block with the most harmonics, centres it and measures the samples (length,
// discrete curvature, non-neighbour distance, tube thickness, grid helicity,
// filament energy) or compares two files.
//
// Every tool that samples refuses more than kMaxSamples samples
// (std::invalid_argument "nsamples must be at most 16777216.") and a negative
// count (std::length_error) before it reads the file, and throws
// std::runtime_error "no blocks parsed from: " + path for a file without a
// Fourier block (an unreadable file included).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/interrupt.hpp"
#include "core/common/vec3.hpp"
#include "core/tube/resolved_tube_geometry.hpp"

namespace zuv::workbench {

inline constexpr std::int32_t kMaxSamples = 16777216;

struct CanonicalizeResult {
    std::string path;
    std::int32_t found_numeric_rows = 0;
    bool changed = false;
    std::string reason;
};

struct HelicityResult {
    std::string path;
    double a_mu = 0.0;
    double Hc = 0.0;
    double Hm = 0.0;
    double L = 0.0;
    double kappa_max = 0.0;
    double kappa_mean = 0.0;
    double bend_energy = 0.0;
    double min_non_neighbor_dist = 0.0;  // samples at least 4 indices apart
    double reach_proxy = 0.0;
    std::int32_t nsamples = 0;
};

// Densities in kg/m³ (the defaults are the model's fluid density), lengths in
// the unit of the file's coefficients.
struct FilamentEnergyParams {
    double rho_outer = 7e-07;
    double rho_local = 7e-07;
    double Gamma = 1.0;
    double a_core = 1.0;
    double delta = 0.0;  // pairs closer than this leave the non-local sum; <= 0 keeps all
    double s_cut_local = 0.0;
    bool include_nonlocal = true;
    bool include_local_match = true;
    bool include_core_int = true;
    double c_rankine_outer = 0.0;
    std::int32_t nsamples = 1024;
    std::int32_t skip_neighbors_base = 1;
};

struct FilamentEnergyResult {
    std::string path;
    double L = 0.0;
    double ds_avg = 0.0;
    std::int32_t m_loc = 0;
    double E_nonlocal = 0.0;
    double E_local_match = 0.0;
    double E_core_int = 0.0;
    double E_total = 0.0;
    double kappa_max = 0.0;
    double kappa_mean = 0.0;
    double bend_energy = 0.0;
    double min_non_neighbor_dist = 0.0;
    double reach_proxy = 0.0;
    double rho_outer = 0.0;
    double rho_local = 0.0;
    double Gamma = 0.0;
    double a_core = 0.0;
    double delta = 0.0;
    double s_cut_local = 0.0;
    double c_rankine_outer = 0.0;
    std::int32_t nsamples = 0;
};

// --- canonicalisation ---------------------------------------------------------

// The numbers read from the start of the line by whitespace-separated stream
// extraction (classic locale), up to the first token that is not a number;
// absent when not even one is read.
std::optional<std::vector<double>> parse_floats_line(std::string_view line);

// Empty, only spaces, tabs, line feeds and carriage returns, or a first other
// character '%'.
bool is_comment_or_blank(std::string_view line);

// Replaces the first numeric row (a line of exactly 3 or 6 leading numbers)
// by a six-column row of zeros when it has three numbers and the second has
// six; every other line keeps its bytes, each line then ending in one line
// feed. The old file is replaced only by a complete new one (links followed,
// permission bits kept). Throws std::runtime_error "cannot open file: " + path
// when the file cannot be read and "cannot write file: " + path when the new
// text cannot be written, the file then being as it was. `poll` is called
// while the file is read, its lines examined and rewritten, and last just
// before the new file replaces the old: if it throws, the file stays as it was.
CanonicalizeResult canonicalize_fseries_file_inplace(const std::string& path, const InterruptPoll& poll = {});

// --- sampling and curve metrics -----------------------------------------------

// The file's block with the most harmonics at s_i = i·2π/N, i < N (the first
// point not repeated), centred on the mean of the samples.
Polyline sample_curve_centered(const std::string& path, std::int32_t nsamples, const InterruptPoll& poll = {});

// Closed polygon length; 0 for fewer than 2 points.
double curve_length(const Polyline& points);

// Length and the discrete curvature at each vertex, κ_i = |b̂ − â| / ds with
// a, b the edges into and out of the vertex and ds their mean length: its
// maximum, its mean over all N vertices and Σ κ_i² ds. Vertices with a
// degenerate edge count as κ = 0; all but L are 0 for fewer than 3 points or
// L <= 0 (a NaN vertex makes the mean and the energy NaN).
void curve_metrics_from_points(const Polyline& points, double& L, double& kappa_max, double& kappa_mean,
                               double& bend_energy);

// Smallest distance between samples whose cyclic index distance exceeds
// `skip`; 1e300 when no pair qualifies, 0 for fewer than 4 points.
double min_non_neighbor_distance(const Polyline& points, std::int32_t skip, const InterruptPoll& poll = {});

// Tube thickness radius of the closed polygon (tube analysis with
// max(skip, 1), contact tolerance 1e-3, equilateral tolerance 1); 0 for fewer
// than 4 points.
double reach_proxy(const Polyline& points, std::int32_t skip, const InterruptPoll& poll = {});

// The tube analysis (max(skip, 1), 1e-3, 1e-2) of the file's samples; throws
// its std::invalid_argument for fewer than 3 samples.
ResolvedTubeMetrics resolved_tube_metrics_from_fseries(const std::string& path, std::int32_t nsamples,
                                                       std::int32_t skip, const InterruptPoll& poll = {});

// Path, nsamples, L, ds_avg = L/N and the curvature, non-neighbour and reach
// fields of the file's samples; energy, m_loc and parameter fields stay 0.
FilamentEnergyResult curve_metrics_from_fseries(const std::string& path, std::int32_t nsamples, std::int32_t skip,
                                                const InterruptPoll& poll = {});

// --- helicity and filament energy ------------------------------------------------

// The grid helicity invariants of the file's largest block
// (KnotDynamics::compute_helicity_from_fourier_block with these arguments and
// its checks) with the curve metrics of its centred samples; the non-neighbour
// distance and reach use skip 3. `nsamples` echoes the argument.
HelicityResult helicity_from_fseries(const std::string& path, std::int32_t grid_size, double spacing,
                                     std::int32_t interior_margin, std::int32_t nsamples,
                                     const InterruptPoll& poll = {});

// The energy of the sampled filament as a Biot–Savart double sum over pairs
// more than m_loc samples apart, a local matching term for the excluded band
// of arc length s_cut_local and a core term:
//   E_nonlocal    = rho_outer Γ² / (8π) Σ_{i≠j} (t_i·t_j) / |p_j − p_i| (L/N)²
//   E_local_match = rho_local Γ² / (4π) L (ln(s_cut_local / a_core) + c_rankine_outer)
//   E_core_int    = rho_local Γ² / (16π) L
// with m_loc = max(skip_neighbors_base, ⌈s_cut_local / ds_avg⌉) (the ceiling
// clamped to the int32 range), t_i the unit edge tangents and ds_avg = L/N.
FilamentEnergyResult filament_energy_from_fseries(const std::string& path, const FilamentEnergyParams& params,
                                                  const InterruptPoll& poll = {});

// `helicity_from_fseries` of every regular file (links followed) named
// *.fseries in root_dir, and with `recurse` in its sub-directories (links to
// directories are never descended into), sorted bytewise by path. Throws
// std::runtime_error "directory does not exist: " + root_dir when root_dir is
// not a directory; the first failing file ends the batch with its error.
std::vector<HelicityResult> batch_helicity_from_dir(const std::string& root_dir, std::int32_t grid_size,
                                                    double spacing, std::int32_t interior_margin,
                                                    std::int32_t nsamples, bool recurse,
                                                    const InterruptPoll& poll = {});

// --- comparison -----------------------------------------------------------------

// Sixteen keys: L, kappa_max, kappa_mean, bend_energy and reach_proxy of each
// file ("<name>_a", "<name>_b") with their difference b − a ("d<name>"), and
// "rms_point_delta", the root mean square distance of corresponding samples
// over the shorter sample list.
std::map<std::string, double> compare_fseries_files(const std::string& path_a, const std::string& path_b,
                                                    std::int32_t nsamples, std::int32_t skip,
                                                    const InterruptPoll& poll = {});

namespace detail {

// b when a is empty, a + b when a ends in '/', else a + '/' + b.
std::string join_path(const std::string& a, const std::string& b);

// Appends to `list` the *.fseries regular files of `dir` and, depth first in
// listing order, of its sub-directories; a directory that cannot be opened
// adds nothing.
void collect_fseries_recursive_posix(const std::string& dir, std::vector<std::string>& list,
                                     const InterruptPoll& poll = {});

// One entry of a listing: descended into when the listing (`d_type`, as
// <dirent.h> gives it) or, for DT_UNKNOWN, lstat says directory, so a link is
// never descended into; otherwise appended when its name ends in ".fseries"
// and stat (links followed) says regular file.
void collect_fseries_entry(const std::string& path, unsigned char d_type, std::vector<std::string>& list,
                           const InterruptPoll& poll = {});

// Σ over ordered pairs i ≠ j, i-major and j-minor, whose cyclic index
// distance exceeds m_loc, of (t_i·t_j) / r · ds_squared with r = |p_j − p_i|,
// leaving out r == 0 and, when delta > 0, r <= delta. `tangents` holds one
// vector per point.
double nonlocal_pair_sum(const Polyline& points, const Polyline& tangents, std::int32_t m_loc, double delta,
                         double ds_squared, const InterruptPoll& poll = {});

}  // namespace detail

}  // namespace zuv::workbench
