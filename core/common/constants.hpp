// Extended-precision pi and golden ratio shared by the whole library.
//
// PHI is the base of every golden-layer factor (PHI^(-2 * layer)). The literals
// are acos(-1) and (1 + sqrt(5)) / 2 rounded to long double (a native test
// checks both); being constexpr they are constant-initialised, so a static of
// another unit initialised from them never sees a zero.
#pragma once

namespace ZUV::Constants {

inline constexpr long double PI = 3.141592653589793238462643383279502884L;
inline constexpr long double PHI = 1.618033988749894848204586834365638118L;

}  // namespace ZUV::Constants

namespace zuv {

// The doubles pi and 2 pi that the library's formulas use. Written as literals
// (not rounded from the long double values above) so every unit evaluates its
// formulas with the same two numbers.
inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = 6.283185307179586;
// 4 pi and 1/(4 pi) of the Biot–Savart law, as the literals its kernels use.
inline constexpr double kFourPi = 12.566370614359172;
inline constexpr double kInvFourPi = 0.07957747154594767;

}  // namespace zuv
