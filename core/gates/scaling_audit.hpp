// What a rescaling of the reference density may touch: model symbols sorted
// into primitive sets (calibrated, open, reference) and observables into
// scaling classes (A invariant; B, C, Q carrying the scale in known ways; X
// blocking any inference). Names match exactly, byte for byte.
#pragma once

#include <cstdint>
#include <string_view>

namespace zuv {

enum class PrimitiveSet : std::int32_t {
    PCal = 0,
    POpen = 1,
    PRef = 2,
};

enum class ScalingClass : std::int32_t {
    A = 0,
    B = 1,
    C = 2,
    Q = 3,
    X = 4,
};

struct PrimitiveSetMembership {
    bool in_p_cal = false;
    bool in_p_open = false;
    bool in_p_ref = false;
    bool legacy_reference = false;  // one of the names the legacy reference density went by
};

class ScalingAuditAPI {
public:
    ScalingAuditAPI() = delete;

    // "A" to "X"; "?" out of range.
    static const char* scaling_class_name(ScalingClass scaling_class) noexcept;
    // "P_cal", "P_open", "P_ref"; "?" out of range.
    static const char* primitive_set_name(PrimitiveSet set) noexcept;

    // All flags false for a name outside the fixed lists.
    static PrimitiveSetMembership classify_symbol(std::string_view symbol);
    // The legacy reference density, kg/m^3.
    static double rho_ref_legacy() noexcept;
    // Exactly the legacy value; NaN and infinities are not.
    static bool is_legacy_reference_density(double rho) noexcept;
    // X for every name outside the fixed lists.
    static ScalingClass classify_observable(std::string_view observable);

    static bool class_a_invariant_under_rescale() noexcept;
    static bool class_x_blocks_inference() noexcept;
};

}  // namespace zuv
