// Whether a knot's mass carries the geometric gate factor (Exposed) or not
// (Shielded); Unknown when no gate was decided.
#pragma once

#include <cstdint>

namespace zuv {

enum class SectorGate : std::int32_t { Shielded = 0, Exposed = 1, Unknown = -1 };

}  // namespace zuv
