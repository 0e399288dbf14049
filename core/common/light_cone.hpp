// 1 − (|v| / c)², the radicand of the clock factor sqrt(1 − v²/c²) and of the
// Lorentz factor, for speeds near c and at every scale.
//
// Written plainly as 1 − (v·v)/(c·c) the radicand is the difference of 1 and
// a rounded quotient: where |v| nears c it keeps only the quotient's rounding
// error (a speed of c·(1 − 1e-15) gives a root 8.5 % off), and v·v or c·c
// overflows beyond about 1e154 or underflows below 1e-154 while the ratio is
// an ordinary number. Here every component and c are brought to unit size by
// one power of two (exact) and c² − Σ v_i² is formed exactly, each square as
// an exact pair of doubles summed without error, before a single division.
#pragma once

#include <span>

namespace zuv {

// 1 − Σ v_i² / c² from the exact difference c² − Σ v_i², rounded about once.
// Finite arguments and c ≠ 0 only (NaN otherwise); at most 3 components.
double accurate_one_minus_squared_ratio(std::span<const double> components, double c);

// The caller's plain 1 − (v·v)/(c·c) where it is sound, else the accurate one.
// Sound means: the plain difference is finite and at least 1/16 in magnitude
// (the subtraction lost at most four bits of a quotient accurate to an ulp or
// two), and c·c lies in [2^-960, 2^1024), so a square of v that left the range
// either shows as an infinite difference or weighs below 2^-54 beside 1.
// Non-finite arguments and c = 0 return `plain` as it is, so each caller keeps
// its own rule for them.
double refine_one_minus_squared_ratio(double plain, std::span<const double> components, double c);

// 1 − (a·b / c)² from the exact product a·b and the exact c² − (a·b)².
// Finite arguments and c ≠ 0 only (NaN otherwise).
double accurate_one_minus_squared_product_ratio(double a, double b, double c);

// The caller's plain 1 − (a·b)²/c² where it is sound (as above, with the
// plain form's own denominator, denominator_root², in place of c·c), else the
// accurate one.
double refine_one_minus_squared_product_ratio(double plain, double a, double b, double c, double denominator_root);

}  // namespace zuv
