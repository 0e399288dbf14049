// The 7-point Gauss rule and its 15-point Kronrod extension on [-1, 1].
//
// Nodes and weights are the published values, written to full double
// precision; tests/native checks them against the exactness they must have
// (Kronrod: polynomials up to degree 22, Gauss: up to degree 13).
#pragma once

#include <array>
#include <cmath>

namespace zuv::quadrature {

// Kronrod nodes x_k >= 0, largest first; odd indices are the Gauss nodes and
// the last entry is the centre.
inline constexpr std::array<double, 8> kKronrod15Nodes = {
    0.991455371120812639206854697526329, 0.949107912342758524526189684047851,
    0.864864423359769072789712788640926, 0.741531185599394439863864773280788,
    0.586087235467691130294144845693013, 0.405845151377397166906606412076961,
    0.207784955007898467600689403773245, 0.000000000000000000000000000000000};

inline constexpr std::array<double, 8> kKronrod15Weights = {
    0.022935322010529224963732008058970, 0.063092092629978553290700663189204,
    0.104790010322250183839876322541518, 0.140653259715525918745189590510238,
    0.169004726639267902826583426598550, 0.190350578064785409913256402421014,
    0.204432940075298892414161999234649, 0.209482141084727828012999174891714};

// Weights of the Gauss nodes kKronrod15Nodes[1], [3], [5] and the centre [7].
inline constexpr std::array<double, 4> kGauss7Weights = {
    0.129484966168869693270611432679082, 0.279705391489276667901467771423780,
    0.381830050505118944950369775488975, 0.417959183673469387755102040816327};

struct KronrodEstimate {
    double value = 0.0;  // the Kronrod value
    double error = 0.0;  // |Kronrod value - Gauss value|, unscaled
};

// Integrates f over [a, b] with 15 evaluations. Sums run from the outermost
// node pair inwards and end with the centre, in one fixed order, so a piece's
// value is the same bits wherever it is evaluated.
template <class F>
KronrodEstimate gauss_kronrod15(F&& f, double a, double b) {
    const double centre = (a + b) / 2.0;
    const double half_width = (b - a) / 2.0;
    double kronrod_sum = 0.0;
    double gauss_sum = 0.0;
    for (std::size_t k = 0; k < 7; ++k) {
        const double offset = half_width * kKronrod15Nodes[k];
        const double pair = f(centre - offset) + f(centre + offset);
        kronrod_sum += kKronrod15Weights[k] * pair;
        if (k % 2 == 1) {
            gauss_sum += kGauss7Weights[k / 2] * pair;
        }
    }
    const double at_centre = f(centre);
    kronrod_sum += kKronrod15Weights[7] * at_centre;
    gauss_sum += kGauss7Weights[3] * at_centre;
    const double value = half_width * kronrod_sum;
    return {value, std::fabs(value - half_width * gauss_sum)};
}

}  // namespace zuv::quadrature
