// What Python cannot observe of the mass functional: the order in which it
// asks its Xi model, and that the model's exceptions reach the caller.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/particle/mass_functional.hpp"

namespace {

// Records its calls; the gate and Xi it returns are fixed.
class RecordingModel final : public zuv::XiModel {
public:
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

class ThrowingModel final : public zuv::XiModel {
public:
    double compute_xi(const zuv::KnotInvariants&) const override { throw std::domain_error("no xi"); }
    zuv::SectorGate assign_gate(const zuv::KnotInvariants&) const override { return zuv::SectorGate::Exposed; }
};

TEST(MassFunctional, AsksForTheGateBeforeXi) {
    const zuv::MassFunctional functional{zuv::CanonicalConstants{}};
    for (const bool normalized : {false, true}) {
        RecordingModel model;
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
    EXPECT_THROW(functional.evaluate({}, ThrowingModel{}), std::domain_error);
    EXPECT_THROW(functional.evaluate_electron_normalized({}, ThrowingModel{}), std::domain_error);
}

}  // namespace
