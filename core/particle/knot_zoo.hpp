// The knot dictionary: bridge number, genus, component count and a braid
// word for 32 knots and links, and the zoo evaluator that turns every entry
// into a mass by the golden closed form in b and g.
#pragma once

#include <map>
#include <string>
#include <vector>

struct ZUVKnotInvariants {
    double b = 0.0;
    int g = 0;
    int components = 1;
    // Signed generators: k is σ_k, −k its inverse. Reaches no result.
    std::vector<int> braid_word;
};

// Ordered by byte-wise comparison of the names; built at load, never changed.
extern const std::map<std::string, ZUVKnotInvariants> ZUV_MASTER_DICTIONARY;

// Built at load after the dictionary; read by nothing.
struct ZUVStandardModelParticle {
    std::string category;
    std::string generation;
    std::string symbol;
    std::string name;
    std::string mass_text;
    std::string charge_text;
    double spin = 0.0;
};
extern const std::vector<ZUVStandardModelParticle> ZUV_STANDARD_MODEL_PARTICLES;

namespace zuv {

class ZooEvaluator {
public:
    struct Result {
        std::string identifier;
        double mass_mev = 0.0;
        double bridge_b = 0.0;
        int genus_g = 0;
    };

    ZooEvaluator() = delete;

    // One result per dictionary entry, in dictionary order.
    static std::vector<Result> evaluate_all_golden_nls();
    // The entry's mass in MeV; −1.0 for a name not in the dictionary.
    static double get_entry_mass(const std::string& identifier);
};

}  // namespace zuv
