/*
 * Implements the worldsheet guards. Each predicate returns true when the separation it guards
 * holds, and evaluate runs the field-strength, charge and two claim checks and joins them into one
 * verdict with a message.
 */
#include "core/gates/worldsheet_guards.hpp"

#include <array>

#include "core/gates/gate_predicates.hpp"

namespace zuv {
namespace {

// The field-strength degree that evaluate rules out.
constexpr std::int32_t kTwoForm = 2;

}  // namespace

// Plain equality. The Python binding makes the sphere dimension 2 by default.
bool WorldsheetGuardsAPI::two_form_degree_guard(std::int32_t form_degree_H, std::int32_t sphere_dimension) noexcept {
    return form_degree_H == sphere_dimension;
}

// Delegates to differ_beyond, so a NaN or infinite value counts as differing.
bool WorldsheetGuardsAPI::charge_differs_from_circulation(double q_B, double gamma_0, double abs_tol) noexcept {
    return gates::differ_beyond(q_B, gamma_0, abs_tol);
}

// Making the claim fails the guard, and not making it passes.
bool WorldsheetGuardsAPI::b_field_not_identified_with_a_em(bool claimed) noexcept {
    return !claimed;
}

bool WorldsheetGuardsAPI::material_velocity_not_a_eff(bool claimed) noexcept {
    return !claimed;
}

// All four checks run even when an earlier one fails, so each field reports its own outcome.
WorldsheetGuardResult WorldsheetGuardsAPI::evaluate(std::int32_t form_degree_H, double q_B, double gamma_0,
                                                    bool claimed_b_is_a_em, bool claimed_v_is_a_eff) {
    WorldsheetGuardResult result;
    result.form_degree_ok = form_degree_H != kTwoForm;
    // No tolerance: for finite values a zero tolerance is exactly q_B != gamma_0.
    result.charge_not_gamma0 = gates::differ_beyond(q_B, gamma_0, 0.0);
    result.b_not_a_em = b_field_not_identified_with_a_em(claimed_b_is_a_em);
    result.material_v_not_a_eff = material_velocity_not_a_eff(claimed_v_is_a_eff);
    // A single false field gives the failure message.
    result.passed =
        result.form_degree_ok && result.charge_not_gamma0 && result.b_not_a_em && result.material_v_not_a_eff;
    result.message = result.passed ? "worldsheet guards passed" : "worldsheet guard failure";
    return result;
}

const char* WorldsheetGuardsAPI::ladder_stage_name(std::int32_t stage) noexcept {
    static constexpr std::array<const char*, 7> kStages = {
        "mode_census", "closure", "jacobi", "representations", "anomalies", "running", "oos_phenomenology"};
    // A negative stage fails the first test. The size is cast so that the second test compares
    // signed values with signed values.
    if (stage < 0 || stage >= static_cast<std::int32_t>(kStages.size())) {
        return "unknown";
    }
    return kStages[static_cast<std::size_t>(stage)];
}

}  // namespace zuv
