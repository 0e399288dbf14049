// The dictionary's masses: PHI^(−2g)·(K·b)·c²/MeV, evaluated in extended
// precision and rounded to double once at the end.
//
// The masses depend on b and g alone. For every knot they are its bridge number
// (8_17, 8_19, 8_21, 12a1202 and 15a331 have three bridges, every other knot
// here two) and the Seifert genus of its braid word's closure, as knot Floer
// homology measures it. For every link they are its bridge number, which is its
// number of components here (each two-component link has a two-bridge diagram,
// each three-component one is a closed 3-braid), and the Seifert genus of the
// link oriented as the closure of its own braid word, every strand running
// along the braid (docs/conventions.md). Under that orientation the words of
// 6^2_1 and 8^2_1 close to the torus links T(2,6) and T(2,8) with their
// components antiparallel, and that of 6^3_3 to T(3,3) with one component
// reversed: each bounds a planar surface, genus 0. Every braid word closes to
// the named knot or link with the stated number of components (checked with the
// knot tables of snappy); four of them are the braid words of the table
// diagrams of 8_21, K12a1202, K15a331 and 6^2_1.
#include "core/particle/knot_zoo.hpp"

#include <cmath>

#include "core/common/constants.hpp"

namespace {

std::vector<int> repeated(int generator, int times) { return std::vector<int>(static_cast<std::size_t>(times), generator); }

}  // namespace

const std::map<std::string, ZUVKnotInvariants> ZUV_MASTER_DICTIONARY = {
    {"Knot 10_1 (Twist)", {2, 1, 1, {-1, -2, 3,  -4, 5,  -4, -3, 2, -4, 1,  -5, 6, -7, -6, 5,  -4, -3, 2, -4, -5, 6,
                                     7,  -8, -7, -6, 5, -4, -3, -4, -5, 6, 5, 7, -4, 8, 3, 5, -2, -6, 3}}},
    {"Knot 11_1 (Torus)", {2, 5, 1, repeated(-1, 11)}},
    {"Knot 12a1202", {3, 2, 1, {-1, -2, -3, 4,  5, 4, 3,  2,  4,  1,  -3, 2,  4,  3,  -5, 6,  -7, 6, -5, -4,
                                -5, -6, -5, 7, -8, -7, 6, -5, 4, -3, -2, 4, 3, -5, 4, -6, -5, 7, -6, 8}}},
    {"Knot 15a331", {3, 5, 1, {1, -2, 3, -2, -4, 3, -5, -2, -4, 3, -2, 1, -2, 1,
                               -3, -2, 4, 1, -3, 5, 1, 4, 1, -2, 1, -3, -2}}},
    {"Knot 3_1 (Trefoil)", {2, 1, 1, {-1, -1, -1}}},
    {"Knot 4_1 (Figure-Eight)", {2, 1, 1, {1, -2, 1, -2}}},
    {"Knot 5_1 (Torus)", {2, 2, 1, repeated(-1, 5)}},
    {"Knot 5_2 (Twist)", {2, 1, 1, {-1, 2, -3, 2, 2, 1, 2, 3, 2}}},
    {"Knot 6_1 (Twist)", {2, 1, 1, {-1, 2, -3, 4, -3, 2, 1, -3, 2, -4, 3, 2}}},
    {"Knot 6_2", {2, 2, 1, {1, -2, 1, 1, 1, -2}}},
    {"Knot 6_3", {2, 2, 1, {1, -2, 1, -2, -2, 1}}},
    {"Knot 7_1 (Torus)", {2, 3, 1, repeated(-1, 7)}},
    {"Knot 7_2 (Twist)", {2, 1, 1, {-1, -1, -1, -2, 1, -2, -3, 2, -3}}},
    {"Knot 8_1 (Twist)", {2, 1, 1, {-1, -2, 3, -4, 3, 5, 2, -6, 1, 3, -4, 3, 5, -2, -4, 3, -4, -5, 4, 6, -5, 4, 3, 2}}},
    {"Knot 8_12", {2, 2, 1, {-1, 2, -3, 2, 1, 2, -3, 4, -3, 2, -3, -4}}},
    {"Knot 8_17", {3, 3, 1, {-1, 2, -1, -1, 2, 2, -1, 2}}},
    {"Knot 8_19 (T_3,4)", {3, 3, 1, {1, 2, 1, 2, 1, 1, 2, 1}}},
    {"Knot 8_2", {2, 3, 1, {-1, 2, -1, -1, -1, -1, -1, 2}}},
    {"Knot 8_21", {3, 2, 1, {-1, 2, -1, -1, -2, -2, 1, -2}}},
    {"Knot 8_9", {2, 3, 1, {-1, 2, 2, 2, -1, -1, -1, 2}}},
    {"Knot 9_1 (Torus)", {2, 4, 1, repeated(-1, 9)}},
    {"Knot 9_2 (Twist)", {2, 1, 1, {-1, -1, -1, -2, 1, -2, -3, 2, -3, -4, 3, -4}}},
    {"Link 2^2_1 (Hopf Link)", {2, 0, 2, {-1, -1}}},
    {"Link 4^2_1 (Solomon's)", {2, 1, 2, {-1, -1, -1, -1}}},
    {"Link 5^2_1 (Whitehead)", {2, 1, 2, {-1, -1, 2, -1, 2}}},
    {"Link 6^2_1", {2, 0, 2, {-1, 2, 3, 4, 3, -2, 1, 3, -4, -5, 4, 3, -2, 3, -4, 3, 5, 2}}},
    {"Link 6^3_1", {3, 1, 3, {-1, 2, 2, -1, 2, 2}}},
    {"Link 6^3_2 (Borromean)", {3, 1, 3, {-1, 2, -1, 2, -1, 2}}},
    {"Link 6^3_3", {3, 0, 3, {-1, 2, 2, -1, -2, -2}}},
    {"Link 8^2_1", {2, 0, 2, {-1, 2, -3, 4, -5, 4, 6, 3, 7, -2, 1, 3, -2, 3, 4, 5,
                              4, -3, 2, 4, -5, -6, 5, 4, -3, 4, -5, 6, -7, -6, 5, 4}}},
    {"Unknot", {1, 0, 1, {1}}},
    {"Unlink", {2, 0, 2, {1, -1}}},
};

const std::vector<ZUVStandardModelParticle> ZUV_STANDARD_MODEL_PARTICLES = {
    {"quark", "I", "u", "up", "2.4 MeV/c^2", "2/3", 0.5},
    {"quark", "II", "c", "charm", "1.27 GeV/c^2", "2/3", 0.5},
    {"quark", "III", "t", "top", "171.2 GeV/c^2", "2/3", 0.5},
    {"quark", "I", "d", "down", "4.8 MeV/c^2", "-1/3", 0.5},
    {"quark", "II", "s", "strange", "104 MeV/c^2", "-1/3", 0.5},
    {"quark", "III", "b", "bottom", "4.2 GeV/c^2", "-1/3", 0.5},
    {"lepton", "I", "nu_e", "electron neutrino", "<2.2 eV/c^2", "0", 0.5},
    {"lepton", "II", "nu_mu", "muon neutrino", "<0.17 MeV/c^2", "0", 0.5},
    {"lepton", "III", "nu_tau", "tau neutrino", "<15.5 MeV/c^2", "0", 0.5},
    {"lepton", "I", "e", "electron", "0.511 MeV/c^2", "-1", 0.5},
    {"lepton", "II", "mu", "muon", "105.7 MeV/c^2", "-1", 0.5},
    {"lepton", "III", "tau", "tau", "1.777 GeV/c^2", "-1", 0.5},
    {"gauge boson", "-", "gamma", "photon", "0", "0", 1.0},
    {"gauge boson", "-", "g", "gluon", "0", "0", 1.0},
    {"gauge boson", "-", "Z0", "Z boson", "91.2 GeV/c^2", "0", 1.0},
    {"gauge boson", "-", "Wpm", "W boson", "80.4 GeV/c^2", "pm1", 1.0},
    {"scalar boson", "-", "H", "Higgs boson", "125.1 GeV/c^2", "0", 0.0},
    {"meson", "-", "pi0", "pion (pi0)", "134.97 MeV/c^2", "0", 0.0},
    {"baryon", "-", "p+", "proton", "938.272 MeV/c^2", "1", 0.5},
    {"baryon", "-", "n", "neutron", "939.565 MeV/c^2", "0", 0.5},
};

namespace zuv {

namespace {

constexpr long double kMassQuantum = 1.029043743684330472e-54L;
constexpr long double kSpeedOfLightSquared = 89875517873681764.0L;  // 299792458², exact
constexpr double kJoulePerMeV = 1.602176634e-13;

double golden_mass_mev(const ZUVKnotInvariants& entry) {
    const long double golden = std::pow(ZUV::Constants::PHI, static_cast<long double>(-2 * entry.g));
    const long double mass = golden * (kMassQuantum * static_cast<long double>(entry.b)) * kSpeedOfLightSquared /
                             static_cast<long double>(kJoulePerMeV);
    return static_cast<double>(mass);
}

}  // namespace

std::vector<ZooEvaluator::Result> ZooEvaluator::evaluate_all_golden_nls() {
    std::vector<Result> results;
    results.reserve(ZUV_MASTER_DICTIONARY.size());
    for (const auto& [name, entry] : ZUV_MASTER_DICTIONARY) {
        results.push_back({name, golden_mass_mev(entry), entry.b, entry.g});
    }
    return results;
}

double ZooEvaluator::get_entry_mass(const std::string& identifier) {
    const auto it = ZUV_MASTER_DICTIONARY.find(identifier);
    return it == ZUV_MASTER_DICTIONARY.end() ? -1.0 : golden_mass_mev(it->second);
}

}  // namespace zuv
