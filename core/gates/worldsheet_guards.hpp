// Guards that keep apart the field-strength degree, a charge and a
// circulation, the B field and the electromagnetic potential, and the
// material velocity and the effective potential; and the names of the stages
// of the research ladder.
#pragma once

#include <cstdint>
#include <string>

namespace zuv {

struct WorldsheetGuardResult {
    bool form_degree_ok = false;      // the field strength is not a 2-form
    bool charge_not_gamma0 = false;
    bool b_not_a_em = false;
    bool material_v_not_a_eff = false;
    bool passed = false;
    std::string message;
};

class WorldsheetGuardsAPI {
public:
    WorldsheetGuardsAPI() = delete;

    // Whether the degree equals the sphere's dimension. `evaluate` asks the
    // opposite question of the field strength (degree other than 2).
    static bool two_form_degree_guard(std::int32_t form_degree_H, std::int32_t sphere_dimension) noexcept;
    // True when either value is not finite or |q_B − gamma_0| > abs_tol.
    static bool charge_differs_from_circulation(double q_B, double gamma_0, double abs_tol) noexcept;
    static bool b_field_not_identified_with_a_em(bool claimed) noexcept;
    static bool material_velocity_not_a_eff(bool claimed) noexcept;
    static WorldsheetGuardResult evaluate(std::int32_t form_degree_H, double q_B, double gamma_0,
                                          bool claimed_b_is_a_em, bool claimed_v_is_a_eff);
    // "mode_census", "closure", "jacobi", "representations", "anomalies",
    // "running", "oos_phenomenology" for 0 to 6; "unknown" otherwise.
    static const char* ladder_stage_name(std::int32_t stage) noexcept;
};

}  // namespace zuv
