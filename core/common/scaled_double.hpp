// Doubles that keep their binary exponent apart, for closed forms whose
// intermediate products overflow or underflow while the result itself is an
// ordinary double (c^5 of a speed of 1e62, the square of a length of 1e-170).
//
// A value is m·2^e with m in [0.5, 1), or m zero, infinite or NaN with e = 0.
// Each operation rounds m exactly as the plain double operation rounds its
// result: the operands' significands are the plain operands' significands,
// and a power of two scales an exact result without changing how it rounds.
// A formula written with ScaledDouble therefore gives the plain formula's
// bits wherever the plain one neither overflows nor meets a subnormal, and
// keeps full precision where it would; `value()` rounds once at the end.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/common/simd.hpp"

namespace zuv {

class ScaledDouble {
public:
    // Implicit, so that literals and plain doubles mix into a formula.
    ScaledDouble(double x) { normalize(x, 0); }  // NOLINT(google-explicit-constructor)

    // x·2^e without rounding, for any int e.
    static ScaledDouble ldexp(double x, int e) { return {x, e}; }

    // m·2^e rounded once (overflow to ±inf, gradual underflow).
    double value() const { return std::ldexp(m_, e_); }

    // The binary exponent of a finite nonzero value: |value| lies in [2^(e-1), 2^e).
    int exponent() const { return e_; }
    double mantissa() const { return m_; }

    friend ScaledDouble operator*(ScaledDouble a, ScaledDouble b) { return {a.m_ * b.m_, a.e_ + b.e_}; }
    friend ScaledDouble operator/(ScaledDouble a, ScaledDouble b) { return {a.m_ / b.m_, a.e_ - b.e_}; }
    friend ScaledDouble operator-(ScaledDouble a) { return {-a.m_, a.e_}; }
    friend ScaledDouble operator-(ScaledDouble a, ScaledDouble b) { return a + (-b); }

    // Aligned to the larger exponent. An operand pushed below the subnormal
    // range lies under half an ulp of the other, which is a double already,
    // so it could not have moved the plain sum's rounding either.
    friend ScaledDouble operator+(ScaledDouble a, ScaledDouble b) {
        if (!std::isfinite(a.m_) || !std::isfinite(b.m_) || a.m_ == 0.0 || b.m_ == 0.0) {
            // Zeros and non-finite values carry e = 0, and the other operand's
            // exponent then does not matter: x + 0 is x, and ±inf or NaN
            // dominates; ±0 + ±0 keeps IEEE's sign of zero.
            if (a.m_ == 0.0 && b.m_ != 0.0 && std::isfinite(b.m_)) {
                return b;
            }
            if (b.m_ == 0.0 && a.m_ != 0.0 && std::isfinite(a.m_)) {
                return a;
            }
            return ScaledDouble(a.m_ + b.m_);
        }
        const int e = std::max(a.e_, b.e_);
        return {std::ldexp(a.m_, a.e_ - e) + std::ldexp(b.m_, b.e_ - e), e};
    }

    // An even exponent halves exactly; an odd one moves one factor 2 into m.
    friend ScaledDouble sqrt(ScaledDouble a) {
        if (!std::isfinite(a.m_) || a.m_ <= 0.0) {
            return ScaledDouble(std::sqrt(a.m_));
        }
        const bool odd = (a.e_ % 2) != 0;
        const int even = odd ? a.e_ - 1 : a.e_;
        return {std::sqrt(odd ? a.m_ * 2.0 : a.m_), even / 2};
    }

    friend ScaledDouble abs(ScaledDouble a) { return {std::fabs(a.m_), a.e_}; }

private:
    ScaledDouble(double m, int e) { normalize(m, e); }

    void normalize(double m, int e) {
        if (m == 0.0 || !std::isfinite(m)) {
            m_ = m;
            e_ = 0;
            return;
        }
        int shift = 0;
        m_ = std::frexp(m, &shift);
        e_ = e + shift;
    }

    double m_ = 0.0;
    int e_ = 0;
};

// x^y for a whole or half y (x^4, x^1.5): std::pow's bits where x and the
// result are normal doubles, else pow of x's mantissa, brought to an even
// exponent for a half y, scaled back exactly (one rounding, as pow's).
inline ScaledDouble pow_half_integer(ScaledDouble x, double y) {
    const double plain_base = x.value();
    const double plain = std::pow(plain_base, y);
    if ((std::isnormal(plain_base) && std::isnormal(plain)) || !std::isfinite(x.mantissa()) ||
        !(x.mantissa() > 0.0)) {
        return plain;
    }
    int e = x.exponent();
    double m = x.mantissa();
    if (e % 2 != 0) {  // m in [1, 2) keeps e even
        m *= 2.0;
        e -= 1;
    }
    const double scaled_exponent = static_cast<double>(e) * y;  // whole, as e is even and 2y whole
    return ScaledDouble::ldexp(std::pow(m, y), static_cast<int>(scaled_exponent));
}

// x^y for any finite y: std::pow's bits where x and the result are normal
// doubles; else 2^(y·log2 x) with y·log2 x split into a whole k and a
// fraction. x is taken as m·2^e with m in [1/√2, √2), so y·e is formed
// exactly and y·log2 m is at most as large as y·log2 x: the split keeps a
// relative error of about |y·log2 x|·2^-53 (2e-13 where the result can still
// be scaled into the double range by a factor of that range).
inline ScaledDouble pow_past_range(ScaledDouble x, double y) {
    const double plain_base = x.value();
    const double plain = std::pow(plain_base, y);
    if ((std::isnormal(plain_base) && std::isnormal(plain)) || !std::isfinite(x.mantissa()) ||
        x.mantissa() == 0.0 || !std::isfinite(y)) {
        return plain;
    }
    double sign = 1.0;
    if (x.mantissa() < 0.0) {
        if (std::nearbyint(y) != y) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        sign = std::fmod(y, 2.0) != 0.0 ? -1.0 : 1.0;
    }
    double m = std::fabs(x.mantissa());
    int e = x.exponent();
    if (m < 0.70710678118654752) {
        m *= 2.0;
        e -= 1;
    }
    double whole = 0.0;
    double whole_error = 0.0;
    simd::two_product(y, static_cast<double>(e), whole, whole_error);
    const double part = y * std::log2(m);
    // Past 2^20 in the exponent no factor of the double range brings it back.
    constexpr double kFar = 1048576.0;
    if (!(std::fabs(whole + part) < kFar)) {
        return sign * ((whole + part) > 0.0 ? std::numeric_limits<double>::infinity() : 0.0);
    }
    const double k = std::nearbyint(whole + part);
    const double fraction = ((whole - k) + part) + whole_error;
    return ScaledDouble::ldexp(sign * std::exp2(fraction), static_cast<int>(k));
}

}  // namespace zuv
