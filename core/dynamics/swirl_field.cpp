/*
 * Checks res, then fills one flat vector row by row with the field of the header's formula,
 * charging the interrupt gate side samples after each finished row.
 */
#include "core/dynamics/swirl_field.hpp"

#include <cmath>
#include <cstddef>
#include <stdexcept>

namespace zuv {

std::vector<std::array<float, 2>> compute_swirl_field(std::int32_t res, float time, const InterruptPoll& poll) {
    // A res of 0 passes and gives an empty vector, since both loops then skip.
    if (res < 0 || res > kMaxSwirlFieldResolution) {
        throw std::invalid_argument("res must be between 0 and 4096.");
    }
    const auto side = static_cast<std::size_t>(res);
    std::vector<std::array<float, 2>> field(side * side, {0.0f, 0.0f});
    const auto extent = static_cast<float>(res);
    // The phase is computed once and added to 10·r at every sample.
    const float phase = time * -6.0f;
    InterruptGate gate(poll);
    // Every literal carries the f suffix and std::sqrt / std::sin take floats
    // here, so nothing is promoted to double on the way.
    for (std::size_t i = 0; i < side; ++i) {
        const float u = static_cast<float>(i) / extent - 0.5f;
        for (std::size_t j = 0; j < side; ++j) {
            const float v = static_cast<float>(j) / extent - 0.5f;
            // The 1e-5 keeps r2 above zero at the centre sample, where u = v = 0 (i = j = 2 for
            // res = 4), so sink and swirl stay finite.
            const float r2 = (v * v + u * u) + 1e-5f;
            const float r = std::sqrt(r2);
            const float modulation = std::sin(r * 10.0f + phase) * 0.03f + 1.0f;
            const float sink = 0.1f / r2;
            const float swirl = 0.25f / r;
            field[i * side + j] = {modulation * (sink * -u - swirl * v), modulation * (swirl * u - sink * v)};
        }
        gate.spend(side);
    }
    return field;
}

}  // namespace zuv
