/*
 * Sorts plain-string names into the fixed lists and names the enumerators. Every lookup is one
 * linear scan with an exact, case-sensitive byte comparison, so "Impedance" or "impedance "
 * matches no list. The tables are constants and no other state is kept between calls.
 */
#include "core/gates/scaling_audit.hpp"

#include <cmath>
#include <cstddef>

namespace zuv {
namespace {

// This is the same value as the rotor module's default reference density, and both rho_ref_legacy
// and the equality test read it.
constexpr double kRhoRefLegacy = 7e-7;

// N is deduced from the array, so each scan covers only its own list. An empty name matches
// nothing, because no list holds an empty string.
template <std::size_t N>
bool is_one_of(std::string_view name, const std::string_view (&names)[N]) {
    for (const std::string_view candidate : names) {
        if (name == candidate) {
            return true;
        }
    }
    return false;
}

}  // namespace

const char* ScalingAuditAPI::scaling_class_name(ScalingClass scaling_class) noexcept {
    // There is no default label, so every enumerator needs its own case. A value cast from an
    // outside integer, say 7, leaves the switch and gets "?".
    switch (scaling_class) {
        case ScalingClass::A:
            return "A";
        case ScalingClass::B:
            return "B";
        case ScalingClass::C:
            return "C";
        case ScalingClass::Q:
            return "Q";
        case ScalingClass::X:
            return "X";
    }
    return "?";
}

const char* ScalingAuditAPI::primitive_set_name(PrimitiveSet set) noexcept {
    switch (set) {
        case PrimitiveSet::PCal:
            return "P_cal";
        case PrimitiveSet::POpen:
            return "P_open";
        case PrimitiveSet::PRef:
            return "P_ref";
    }
    return "?";
}

PrimitiveSetMembership ScalingAuditAPI::classify_symbol(std::string_view symbol) {
    // "\xCF\x89" is the UTF-8 form of the Greek small omega.
    static constexpr std::string_view kCalibrated[] = {"v_swirl", "omega_c", "\xCF\x89_c"};
    static constexpr std::string_view kOpen[] = {"rho_sub", "rho_eff", "rho_f"};
    static constexpr std::string_view kReference[] = {"rho_ref", "RHO_FLUID", "RHO_FLUID_CANON"};
    // The else-if chain sets at most one set flag, and sets legacy_reference only together with
    // in_p_ref. For example, "rho_ref" sets both of those, while "rho_f" sets only in_p_open.
    PrimitiveSetMembership membership;
    if (is_one_of(symbol, kCalibrated)) {
        membership.in_p_cal = true;
    } else if (is_one_of(symbol, kOpen)) {
        membership.in_p_open = true;
    } else if (is_one_of(symbol, kReference)) {
        membership.in_p_ref = true;
        membership.legacy_reference = true;
    }
    return membership;
}

double ScalingAuditAPI::rho_ref_legacy() noexcept {
    return kRhoRefLegacy;
}

bool ScalingAuditAPI::is_legacy_reference_density(double rho) noexcept {
    // For finite values the difference is zero only when the two doubles are equal. So 7e-7
    // passes, and the next double above it does not.
    return std::isfinite(rho) && rho - kRhoRefLegacy == 0.0;
}

ScalingClass ScalingAuditAPI::classify_observable(std::string_view observable) {
    static constexpr std::string_view kClassA[] = {"dimensionless", "acceleration", "euler_balance", "c_T_squared"};
    static constexpr std::string_view kClassB[] = {"field_norm", "absorbed_normalization"};
    static constexpr std::string_view kClassC[] = {"absolute_energy", "absolute_force", "absolute_mass",
                                                   "absolute_pressure", "impedance"};
    static constexpr std::string_view kClassQ[] = {"action_quantum", "quantum_normalization"};
    // The lists are disjoint, so the order of the tests does not change the result. "impedance"
    // gives C, and an unlisted "energy" gives X.
    if (is_one_of(observable, kClassA)) {
        return ScalingClass::A;
    }
    if (is_one_of(observable, kClassB)) {
        return ScalingClass::B;
    }
    if (is_one_of(observable, kClassC)) {
        return ScalingClass::C;
    }
    if (is_one_of(observable, kClassQ)) {
        return ScalingClass::Q;
    }
    return ScalingClass::X;
}

bool ScalingAuditAPI::class_a_invariant_under_rescale() noexcept {
    return true;
}

bool ScalingAuditAPI::class_x_blocks_inference() noexcept {
    return true;
}

}  // namespace zuv
