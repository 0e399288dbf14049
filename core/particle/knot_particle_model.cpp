/*
 * Turns a knot's invariant record into a mass estimate. assign_gate sorts the knot into a sector
 * from its crossings, bending energy and minimum self-distance, and compute_xi exponentiates a
 * weighted sum of its invariants. predict multiplies Xi by a gate factor, which is 1 for every
 * gate but Exposed, and then by the electron mass. The two free functions first build the record
 * from a Fourier block or a file path, then run a fresh model holding the given weights, so
 * nothing is kept between calls.
 */
#include "core/particle/knot_particle_model.hpp"

#include <algorithm>
#include <cmath>

#include "core/knot_data/canonical_constants.hpp"

namespace zuv {
namespace {

constexpr double kHbar = 1.054571817e-34;        // J s
constexpr double kElectronMass = 9.1093837015e-31;  // kg
constexpr double kSpeedOfLight = 299792458.0;    // m/s
constexpr double kCoreRadius = 1.40897017e-15;   // m

}  // namespace

SectorGate KnotParticleModel::assign_gate(const KnotInvariants& K) const {
    const double d = K.min_self_distance;
    // NaN fails this test and falls through. Zero or a negative separation is Unknown before the
    // crossing test, so a nine-crossing knot with d = 0 is Unknown, not Exposed.
    if (d <= 0.0) return SectorGate::Unknown;
    // One test alone is enough: 5 crossings, bending energy 25 and d = 1 give Exposed. A NaN
    // separation makes d < 0.2 false and leaves the other two tests to decide.
    if (K.crossing_number > 7 || K.bending_energy > 20.0 || d < 0.2) return SectorGate::Exposed;
    // A NaN separation is decided by the other two tests, as documented; a
    // NaN bending energy that none of the tests has exposed leaves the gate
    // undecided, where a failed comparison would call the knot shielded.
    if (std::isnan(K.bending_energy)) return SectorGate::Unknown;
    return SectorGate::Shielded;
}

double KnotParticleModel::compute_xi(const KnotInvariants& K) const {
    const Params& p = params_;
    // The floor takes separations up to 1e-9; a NaN separation stays NaN
    // (std::max(1e-9, NaN) would be 1e-9, an unknown separation weighed as
    // the closest), so Xi carries it.
    const double d = K.min_self_distance;
    const double separation = std::isnan(d) ? d : 1.0 / std::max(1e-9, d);
    const double s = p.a_k * static_cast<double>(K.crossing_number) + p.a_b * static_cast<double>(K.braid_index) +
                     p.a_g * static_cast<double>(K.seifert_genus) + p.a_vol * K.hyperbolic_volume +
                     p.a_L * K.ropelength_like + p.a_wr * K.writhe + p.a_sep * separation;
    // The argument order lets NaN through, since max(NaN, 1e-12) and min(NaN, 1e12) both return
    // their first argument. A sum of 30 (exp ≈ 1.07e13) is cut to 1e12, and a sum of −40 (≈
    // 4.2e-18) is raised to 1e-12.
    return std::min(std::max(std::exp(s), 1e-12), 1e12);
}

KnotPrediction KnotParticleModel::predict(const KnotInvariants& K) const {
    KnotPrediction out;
    out.gate = assign_gate(K);
    const double lambda_c = ZUVCanonicalConstants::full_compton_wavelength(kHbar, kElectronMass, kSpeedOfLight);
    // pow(x, 0) is 1 for any x, so Shielded and Unknown keep a factor of exactly 1 whatever
    // geometric_gate returns.
    const double exponent = out.gate == SectorGate::Exposed ? 1.0 : 0.0;
    out.gate_factor = std::pow(ZUVCanonicalConstants::geometric_gate(lambda_c, kCoreRadius), exponent);
    out.xi = compute_xi(K);
    out.mass_ratio = out.xi * out.gate_factor;
    out.mass_kg = out.mass_ratio * kElectronMass;
    // Each of the three gates sets a note; a gate value outside them leaves the note empty.
    switch (out.gate) {
        case SectorGate::Exposed:
            out.note = "exposed-sector estimate";
            break;
        case SectorGate::Unknown:
            out.note = "unknown-sector estimate (insufficient geometric separation)";
            break;
        case SectorGate::Shielded:
            out.note = "shielded-sector estimate";
            break;
    }
    return out;
}

KnotPrediction predict_particle_from_fourier_block(const FourierBlock& block, const KnotParticleModel::Params& params,
                                                   const std::string& knot_name, std::int32_t crossing_number,
                                                   std::int32_t braid_index, std::int32_t seifert_genus,
                                                   std::int32_t chirality, bool hyperbolic, double hyperbolic_volume,
                                                   std::int32_t nsamples, std::optional<std::int32_t> exclude_window,
                                                   const InterruptPoll& poll) {
    const KnotInvariants K =
        build_invariants_from_fourier_block(block, knot_name, crossing_number, braid_index, seifert_genus, chirality,
                                            hyperbolic, hyperbolic_volume, nsamples, exclude_window, poll);
    // The model is built from params on each call, so two calls with the same arguments give the
    // same prediction.
    return KnotParticleModel(params).predict(K);
}

KnotPrediction predict_particle_from_fseries(const std::string& path, const KnotParticleModel::Params& params,
                                             const std::string& knot_name, std::int32_t crossing_number,
                                             std::int32_t braid_index, std::int32_t seifert_genus,
                                             std::int32_t chirality, bool hyperbolic, double hyperbolic_volume,
                                             std::int32_t nsamples, std::optional<std::int32_t> exclude_window,
                                             const InterruptPoll& poll) {
    const KnotInvariants K = build_invariants_from_fseries(path, knot_name, crossing_number, braid_index,
                                                           seifert_genus, chirality, hyperbolic, hyperbolic_volume,
                                                           nsamples, exclude_window, poll);
    return KnotParticleModel(params).predict(K);
}

}  // namespace zuv
