// What Python cannot observe of the mass functional: the order in which it
// asks its Xi model, that the model's exceptions reach the caller, and the
// native-only evaluation of a knot state.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/particle/mass_functional.hpp"

namespace {

// Records its calls; the gate and Xi it returns are fixed.
class RecordingModel final : public zuv::XiModel {
public:
    // Mutable so the const overrides can record; each call appends its name, so the vector shows
    // both which model methods ran and their order.
    mutable std::vector<std::string> calls;
    double compute_xi(const zuv::KnotInvariants&) const override {
        calls.push_back("compute_xi");
        return 2.0;
    }
    zuv::SectorGate assign_gate(const zuv::KnotInvariants&) const override {
        calls.push_back("assign_gate");
        return zuv::SectorGate::Unknown;
    }
};

// Gives a gate but throws from compute_xi, so an evaluation that asks for the gate first still
// ends in that throw.
class ThrowingModel final : public zuv::XiModel {
public:
    double compute_xi(const zuv::KnotInvariants&) const override { throw std::domain_error("no xi"); }
    zuv::SectorGate assign_gate(const zuv::KnotInvariants&) const override { return zuv::SectorGate::Exposed; }
};

TEST(MassFunctional, AsksForTheGateBeforeXi) {
    const zuv::MassFunctional functional{zuv::CanonicalConstants{}};
    // Both entry points are checked, each with a fresh model so the recorded calls start empty.
    for (const bool normalized : {false, true}) {
        RecordingModel model;
        // Empty braces pass default-constructed invariants; what the result shows here comes from
        // the recording model's fixed gate and Xi.
        const zuv::KnotDerived result = normalized ? functional.evaluate_electron_normalized({}, model)
                                                   : functional.evaluate({}, model);
        EXPECT_EQ(model.calls, (std::vector<std::string>{"assign_gate", "compute_xi"}));
        // An Unknown gate is still a completed evaluation, with gate factor 1.
        EXPECT_EQ(result.gate, zuv::SectorGate::Unknown);
        EXPECT_EQ(result.gate_factor, 1.0);
        EXPECT_EQ(result.xi, 2.0);
        EXPECT_TRUE(result.valid);
    }
}

TEST(MassFunctional, ModelExceptionsPassThrough) {
    const zuv::MassFunctional functional{zuv::CanonicalConstants{}};
    // The domain_error from compute_xi must reach the caller unchanged from both entry points.
    EXPECT_THROW(functional.evaluate({}, ThrowingModel{}), std::domain_error);
    EXPECT_THROW(functional.evaluate_electron_normalized({}, ThrowingModel{}), std::domain_error);
}

TEST(EvaluateKnotState, ReturnsAnEvaluatedCopyAndLeavesTheInputAlone) {
    zuv::KnotState state;
    state.inv.name = "5_2";
    state.inv.crossing_number = 5;
    // Three struts in the tube analysis let the test check that the evaluated copy carries the
    // analysis along.
    state.inv.tube_metrics = zuv::ResolvedTubeMetrics{};
    state.inv.tube_metrics->struts.resize(3);
    state.energy_score = 0.5;
    const zuv::SimpleInvariantXiModel model{{}};
    const zuv::CanonicalConstants constants;

    const zuv::KnotState evaluated = zuv::evaluate_knot_state(state, model, constants);
    // The input keeps no derived block, so the result is a separate evaluated copy.
    EXPECT_FALSE(state.derived.has_value());
    ASSERT_TRUE(evaluated.derived.has_value());
    EXPECT_TRUE(evaluated.derived->valid);
    EXPECT_EQ(evaluated.derived->gate, zuv::SectorGate::Exposed);
    // The copy's mass equals evaluating the invariants alone with the same model and constants.
    EXPECT_EQ(evaluated.derived->mass_kg, zuv::evaluate_single_knot(state.inv, model, constants).mass_kg);
    EXPECT_EQ(evaluated.inv.name, "5_2");
    EXPECT_EQ(evaluated.inv.tube_metrics->struts.size(), 3u);
    EXPECT_EQ(evaluated.energy_score, 0.5);

    // A block already there is replaced.
    zuv::KnotState stale = state;
    // A marker note in a stale block; the result's note is the functional's own, so the old block
    // is not kept.
    stale.derived = zuv::KnotDerived{};
    stale.derived->note = "stale";
    EXPECT_EQ(zuv::evaluate_knot_state(stale, model, constants).derived->note,
              "Canon v0.8.1 mass computed from rho_m*r_c^3 * gate * Xi * S_t^-2.");

    // Only c is zeroed; the evaluation must then throw invalid_argument.
    zuv::CanonicalConstants zero_c;
    zero_c.c = 0.0;
    EXPECT_THROW(zuv::evaluate_knot_state(state, model, zero_c), std::invalid_argument);
}

TEST(EvaluateKnotDataset, AModelErrorEndsTheRun) {
    // Three default states; the first model throw leaves evaluate_knot_dataset, so no dataset
    // result comes back.
    const std::vector<zuv::KnotState> dataset(3);
    EXPECT_THROW(zuv::evaluate_knot_dataset(dataset, ThrowingModel{}, zuv::CanonicalConstants{}), std::domain_error);
}

}  // namespace
