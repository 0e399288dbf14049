// A 2-D swirl force field sampled on a square grid, entirely in single
// precision: a regularised sink with a counter-clockwise swirl whose strength
// a ring wave modulates, moving outwards with time,
//   F = m · (−0.1·(u, v)/r² + 0.25·(−v, u)/r),  m = 1 + 0.03·sin(10·r − 6·time),
// with r² = u² + v² + 1e-5. Single-precision constants, sine and square root
// throughout: a double evaluation rounds differently and is not equivalent.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/common/interrupt.hpp"

namespace zuv {

// Largest accepted `res`: res² = 2^24 pairs, the library's bound for sample
// counts from outside.
inline constexpr std::int32_t kMaxSwirlFieldResolution = 4096;

// res·res pairs, row i (u = i/res − 0.5) outer, column j (v = j/res − 0.5)
// inner, pair (F0, F1) at index i·res + j. The grid covers
// [−0.5, 0.5 − 1/res] on both axes. Throws std::invalid_argument
// "res must be between 0 and 4096." for any other `res`.
std::vector<std::array<float, 2>> compute_swirl_field(std::int32_t res, float time, const InterruptPoll& poll = {});

}  // namespace zuv
