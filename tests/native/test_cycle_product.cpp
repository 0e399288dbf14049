// The table-driven, cut-short cycle sums and the fast phase unwrapping against
// plain loops written straight from the formulas, compared bit for bit (signed
// zeros included). NaN matches NaN whatever its payload: when two NaNs meet in
// a commutative product, which one comes out is the compiler's operand order,
// not the algorithm's.
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "core/spectral/multisector_fitter.hpp"
#include "core/spectral/trace_formula.hpp"

namespace {

using cplx = std::complex<double>;

// Special values used as sample points and as degenerate parameters.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// A truncation count that no loop could run to. It shows that the sums stop where further terms
// cannot change them.
constexpr std::uint64_t kMaxCount = std::numeric_limits<std::uint64_t>::max();

bool same_bits(double a, double b) {
    // NaNs match whatever their payload and sign. Otherwise the bytes must be identical, so +0 and
    // −0 differ and 1e-310 must not be flushed to zero.
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof(double)) == 0;
}

void expect_same_bits(const std::vector<cplx>& fast, const std::vector<cplx>& plain, const char* what) {
    // ASSERT here aborts only this helper, which reports the first mismatching index.
    ASSERT_EQ(fast.size(), plain.size()) << what;
    for (std::size_t k = 0; k < fast.size(); ++k) {
        ASSERT_TRUE(same_bits(fast[k].real(), plain[k].real()) && same_bits(fast[k].imag(), plain[k].imag()))
            << what << " at " << k << ": " << fast[k] << " vs " << plain[k];
    }
}

// The same check for real results such as moduli.
void expect_same_bits(const std::vector<double>& fast, const std::vector<double>& plain, const char* what) {
    ASSERT_EQ(fast.size(), plain.size()) << what;
    for (std::size_t k = 0; k < fast.size(); ++k) {
        ASSERT_TRUE(same_bits(fast[k], plain[k])) << what << " at " << k << ": " << fast[k] << " vs " << plain[k];
    }
}

// ---- plain references -------------------------------------------------------

struct Factor {
    // z is exp(−a/2 − i·t·a) with a = ν·j·ℓ, and p is the quadratic factor 1 − 2·cos(jθ)·z + z².
    cplx z;
    cplx p;
};

Factor plain_factor(std::int32_t nu, std::uint64_t j, double theta, double ell, double t) {
    // The product ν·j is formed first and then scaled by ℓ. The fast code must produce identical
    // bits, so this grouping matters.
    const double a = (static_cast<double>(nu) * static_cast<double>(j)) * ell;
    const cplx z = std::exp(cplx(-0.5 * a, -t * a));
    const double c = std::cos(static_cast<double>(j) * theta);
    const cplx z2 = z * z;
    // Written per component with a fixed grouping: the real part is (1 − 2c·Re z) + Re z² and the
    // imaginary part is Im z² − 2c·Im z.
    return {z, cplx((1.0 - 2.0 * c * z.real()) + z2.real(), z2.imag() - 2.0 * c * z.imag())};
}

cplx plain_log_term(std::int32_t nu, std::uint64_t j, double theta, double ell, double t) {
    const cplx p = plain_factor(nu, j, theta, ell, t).p;
    // The principal logarithm: log of hypot gives the modulus, and atan2 gives the angle while
    // keeping the sign of a zero imaginary part.
    return {std::log(std::hypot(p.real(), p.imag())), std::atan2(p.imag(), p.real())};
}

cplx plain_dlog_term(std::int32_t nu, std::uint64_t j, double theta, double ell, double t) {
    // The numerator is a·(2c·z − 2z²), with each part formed separately, and it is divided by p
    // using complex division.
    const double a = (static_cast<double>(nu) * static_cast<double>(j)) * ell;
    const double c = std::cos(static_cast<double>(j) * theta);
    const Factor f = plain_factor(nu, j, theta, ell, t);
    // 2a·z² is computed as (2a·z)·z.
    const cplx two_a_z2 = cplx(2.0 * a * f.z.real(), 2.0 * a * f.z.imag()) * f.z;
    const cplx numerator(a * (2.0 * c) * f.z.real() - two_a_z2.real(), a * (2.0 * c) * f.z.imag() - two_a_z2.imag());
    return numerator / f.p;
}

struct Sectors {
    std::vector<std::int32_t> nu;
    std::vector<double> theta;
    std::optional<std::vector<double>> weight;
    // Gives nullptr when no weights are set, which the evaluators take as the unweighted form.
    const double* weights() const { return weight ? weight->data() : nullptr; }
};

// for t: sum = start; for sector: for j = 1..M: sum −= w·term.
std::vector<cplx> plain_sums(bool derivative, const std::vector<double>& t, const Sectors& s, double ell,
                             std::uint64_t m_trunc, const std::vector<cplx>& start) {
    // Copying start only gives out one slot per point; every slot is overwritten below.
    std::vector<cplx> out = start;
    for (std::size_t k = 0; k < t.size(); ++k) {
        cplx sum = start[k];
        for (std::size_t i = 0; i < s.nu.size(); ++i) {
            // Terms are subtracted one at a time, sector by sector and then in j order. Terms that
            // are exactly zero are included too, so signed zeros and NaNs from any term reach the
            // sum.
            for (std::uint64_t j = 1; j <= m_trunc; ++j) {
                const cplx term = derivative ? plain_dlog_term(s.nu[i], j, s.theta[i], ell, t[k])
                                             : plain_log_term(s.nu[i], j, s.theta[i], ell, t[k]);
                if (s.weight) {
                    const double w = (*s.weight)[i];
                    // The real weight is applied to each part separately. A complex product would
                    // have cross terms that could bring in 0·inf or extra zeros.
                    sum = cplx(sum.real() - w * term.real(), sum.imag() - w * term.imag());
                } else {
                    // Unweighted sums subtract directly instead of multiplying by 1.
                    sum = cplx(sum.real() - term.real(), sum.imag() - term.imag());
                }
            }
        }
        out[k] = sum;
    }
    return out;
}

cplx plain_completion(double t, std::int32_t mode, double alpha, double beta) {
    // C(t) is 1 in mode 0, and otherwise exp(α/2 + β + i·α·t).
    return mode == 0 ? cplx(1.0, 0.0) : std::exp(cplx(alpha * 0.5 + beta, alpha * t));
}

std::vector<cplx> plain_completed(const std::vector<double>& t, const Sectors& s, double ell, std::uint64_t m_trunc,
                                  std::int32_t mode, double alpha, double beta) {
    std::vector<cplx> start(t.size());
    for (std::size_t k = 0; k < t.size(); ++k) {
        const cplx c = plain_completion(t[k], mode, alpha, beta);
        // Log C is the starting sum; mode 0 gives +0 + 0i.
        start[k] = cplx(std::log(std::hypot(c.real(), c.imag())), std::atan2(c.imag(), c.real()));
    }
    // The subtraction order is the same as in the log sums, but it starts from Log C instead of
    // zero.
    std::vector<cplx> sums = plain_sums(false, t, s, ell, m_trunc, start);
    for (cplx& v : sums) {
        // At each point the product is the exponential of the summed logarithms.
        v = std::exp(v);
    }
    return sums;
}

// ---- cases ------------------------------------------------------------------

const std::vector<double> kPoints = {0.0,  -0.0, 1e-310, -1e-310, 0.37, -2.5, 14.134725, 21.02, -30.4247,
                                     1e3,  1e17, 1e304,  -1e304,  kInf, -kInf, kNaN,     49.77};

// One configuration of sectors, cycle length ℓ and truncation M, run at every point of kPoints.
struct Case {
    const char* name;
    Sectors sectors;
    double ell;
    std::uint64_t m_trunc;
};

std::vector<Case> cases() {
    // The cases cover weights of 0, ±inf and NaN; ν of 0 and below 0; ℓ that is 0, negative or
    // huge; and θ that is 0, NaN or huge. Truncations run from below the point where terms stop
    // contributing to far past it.
    return {
        {"plain", {{1, 2, 3}, {0.3, 1.1, -2.0}, std::nullopt}, 0.69, 40},
        {"weighted", {{1, 2, 3}, {0.3, 1.1, -2.0}, std::vector<double>{0.5, -1.5, 0.0}}, 0.69, 40},
        {"nu zero", {{0, 1}, {0.0, 0.4}, std::nullopt}, 1.3, 12},
        {"negative nu", {{-1, 2}, {0.7, 0.2}, std::nullopt}, 0.5, 30},
        {"ell zero", {{1, 2}, {0.7, 0.2}, std::nullopt}, 0.0, 9},
        {"ell negative", {{1, -2}, {0.7, 0.2}, std::nullopt}, -0.8, 25},
        {"just below the cut", {{1}, {0.9}, std::nullopt}, 10.0, 151},
        {"at the cut", {{1}, {0.9}, std::nullopt}, 10.0, 152},
        {"past the cut", {{1, 2}, {0.9, 2.2}, std::nullopt}, 10.0, 2000},
        {"cut at once", {{3, 1}, {0.1, -0.4}, std::vector<double>{2.0, -0.25}}, 600.0, 500},
        {"huge theta", {{1}, {1e305}, std::nullopt}, 10.0, 4000},
        {"huge ell", {{1}, {0.3}, std::nullopt}, 1e305, 900},
        {"infinite weight", {{1, 2}, {0.3, 0.5}, std::vector<double>{kInf, 1.0}}, 10.0, 300},
        {"nan weight", {{1, 2}, {0.3, 0.5}, std::vector<double>{1.0, kNaN}}, 10.0, 300},
        {"nan theta", {{1}, {kNaN}, std::nullopt}, 10.0, 300},
        {"zero theta", {{2}, {0.0}, std::nullopt}, 7.0, 700},
        // The cut is the last harmonic, and 2·θ overflows there.
        {"dirty at the cut and the end", {{1}, {1e308}, std::nullopt}, 1000.0, 2},
        // w·(±0) is NaN for w = inf: none of the zero terms may be skipped.
        {"infinite weight past a cut at once", {{3}, {0.1}, std::vector<double>{kInf}}, 600.0, 50},
    };
}

TEST(CycleSumsMatchPlainLoop, LogarithmsAndDerivatives) {
    // Each case runs all four TraceFormula entry points, and the single-sector ones are checked on
    // the first sector without weights.
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const Sectors& s = c.sectors;
        // The starting sum is +0 + 0i at every point.
        const std::vector<cplx> zero(kPoints.size());
        expect_same_bits(
            zuv::TraceFormula::evaluateMultisectorLogZ(kPoints.data(), kPoints.size(), s.nu.data(), s.nu.size(),
                                                       s.theta.data(), s.weights(), c.ell, c.m_trunc),
            plain_sums(false, kPoints, s, c.ell, c.m_trunc, zero), "log");
        expect_same_bits(
            zuv::TraceFormula::evaluateMultisectorDLogZDs(kPoints.data(), kPoints.size(), s.nu.data(), s.nu.size(),
                                                          s.theta.data(), s.weights(), c.ell, c.m_trunc),
            plain_sums(true, kPoints, s, c.ell, c.m_trunc, zero), "dlog");
        // The single-sector evaluators take no weight, so the reference drops it too.
        const Sectors first{{s.nu[0]}, {s.theta[0]}, std::nullopt};
        expect_same_bits(zuv::TraceFormula::evaluateSectorLogZ(kPoints.data(), kPoints.size(), s.nu[0], s.theta[0],
                                                               c.ell, c.m_trunc),
                         plain_sums(false, kPoints, first, c.ell, c.m_trunc, zero), "sector log");
        expect_same_bits(zuv::TraceFormula::evaluateSectorDLogZDs(kPoints.data(), kPoints.size(), s.nu[0],
                                                                  s.theta[0], c.ell, c.m_trunc),
                         plain_sums(true, kPoints, first, c.ell, c.m_trunc, zero), "sector dlog");
    }
}

// The completed product starts from Log C, whose imaginary part is −0 where
// α·t is −0: a sum that may be −0 must not skip zero terms of either sign.
// With α = −1 and β = 0.75 that is t = +0 with a positive real part, and
// the zero terms' imaginary parts are −0 where cos(j·θ) < 0.
TEST(CycleSumsMatchPlainLoop, CompletedProductKeepsSignedZeros) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const Sectors& s = c.sectors;
        // Mode 0 first, then four (α, β) pairs with values of each sign.
        for (const auto& [mode, alpha, beta] : {std::tuple{0, 0.0, 0.0}, std::tuple{1, -1.0, 0.25},
                                                std::tuple{1, 0.0, -0.5}, std::tuple{1, 0.8, 0.0},
                                                std::tuple{1, -1.0, 0.75}}) {
            zuv::MultisectorEvalOptions options;
            options.ell_trefoil = c.ell;
            options.truncation_M = c.m_trunc;
            options.completion_mode = mode;
            options.alpha = alpha;
            options.beta = beta;
            // The plain product is computed once, and its hypot at each point is the expected
            // modulus.
            const std::vector<cplx> plain = plain_completed(kPoints, s, c.ell, c.m_trunc, mode, alpha, beta);
            expect_same_bits(zuv::MultisectorFitterV2::evaluateMultisector(kPoints.data(), kPoints.size(),
                                                                           s.nu.data(), s.nu.size(), s.theta.data(),
                                                                           s.weights(), options),
                             plain, "product");
            // The expected moduli are the hypot of each plain product value, and they must match
            // bit for bit.
            std::vector<double> moduli(plain.size());
            for (std::size_t k = 0; k < plain.size(); ++k) {
                moduli[k] = std::hypot(plain[k].real(), plain[k].imag());
            }
            expect_same_bits(zuv::MultisectorFitterV2::evaluateMultisectorAbs(kPoints.data(), kPoints.size(),
                                                                              s.nu.data(), s.nu.size(),
                                                                              s.theta.data(), s.weights(), options),
                             moduli, "modulus");
        }
    }
}

TEST(CycleSumsMatchPlainLoop, BatchRowsEqualSingleEvaluations) {
    // Three sectors, one of them with a negative weight.
    const Sectors mixed{{1, 2, 5}, {0.4, -1.2, 2.9}, std::vector<double>{1.0, 0.7, -0.3}};
    // ℓ = 100 with θ = 1e305: the cut at j = 16, j·θ overflows from j = 1798,
    // and t·a_j for t = 1e304 from j = 180, so the row of 200 turns NaN
    // between the cut and the first harmonic that is not clean.
    const Sectors huge_theta{{1}, {1e305}, std::vector<double>{1.0}};
    // The truncations are unsorted and include 0, 1, a repeat (40, 40) and values on both sides of
    // the cut, so the batch must handle any order.
    const std::vector<std::uint64_t> truncations = {7, 0, 160, 40, 40, 1, 2500, 159, 200};
    // The mixed sectors at two values of ℓ, and the overflowing θ at ℓ = 100.
    for (const auto& [s, ell] : {std::pair{mixed, 0.69}, std::pair{mixed, 10.0}, std::pair{huge_theta, 100.0}}) {
        // The trailing arguments 1, −0.3 and 0.1 are the completion mode, α and β, matched by the
        // options below.
        const std::vector<double> batch = zuv::MultisectorFitterV2::evaluateMultisectorAbsBatchM(
            kPoints.data(), kPoints.size(), s.nu.data(), s.nu.size(), s.theta.data(), s.weights(), ell,
            truncations.data(), truncations.size(), 1, -0.3, 0.1);
        for (std::size_t r = 0; r < truncations.size(); ++r) {
            zuv::MultisectorEvalOptions options;
            options.ell_trefoil = ell;
            options.truncation_M = truncations[r];
            options.completion_mode = 1;
            options.alpha = -0.3;
            options.beta = 0.1;
            // The batch is laid out row by row: row r holds the moduli for truncations[r] at every
            // point.
            const std::vector<double> row(batch.begin() + static_cast<std::ptrdiff_t>(r * kPoints.size()),
                                          batch.begin() + static_cast<std::ptrdiff_t>((r + 1) * kPoints.size()));
            // Each row must match the single evaluation that uses that truncation in its options.
            expect_same_bits(row,
                             zuv::MultisectorFitterV2::evaluateMultisectorAbs(kPoints.data(), kPoints.size(),
                                                                              s.nu.data(), s.nu.size(),
                                                                              s.theta.data(), s.weights(), options),
                             "batch row");
        }
    }
}

// Past the underflow point every further factor is 1, so the largest count
// costs no more than the cut and gives the sums of a count just past it.
TEST(CycleSumsMatchPlainLoop, LargestTruncationStopsAtTheUnderflowPoint) {
    // Two unweighted sectors at ℓ = 10. The plain loop stops at M = 400, and kMaxCount must give
    // identical bits, so the terms beyond 400 change nothing.
    const Sectors s{{1, 3}, {0.35, 2.0}, std::nullopt};
    // Both zeros, ordinary values, a huge value, NaN and infinity.
    const std::vector<double> t = {0.0, -0.0, 3.5, -17.25, 1e200, kNaN, kInf};
    const std::vector<cplx> zero(t.size());
    expect_same_bits(zuv::TraceFormula::evaluateMultisectorLogZ(t.data(), t.size(), s.nu.data(), s.nu.size(),
                                                                s.theta.data(), nullptr, 10.0, kMaxCount),
                     plain_sums(false, t, s, 10.0, 400, zero), "log");
    expect_same_bits(zuv::TraceFormula::evaluateMultisectorDLogZDs(t.data(), t.size(), s.nu.data(), s.nu.size(),
                                                                   s.theta.data(), nullptr, 10.0, kMaxCount),
                     plain_sums(true, t, s, 10.0, 400, zero), "dlog");
}

// ---- phase unwrapping ---------------------------------------------------------

double plain_unwrap(double phi, double previous) {
    // The doubles nearest π and 2π.
    const double pi = 3.141592653589793;
    const double two_pi = 6.283185307179586;
    // Shifts φ by one 2π at a time until φ − previous lies within [−π, π]. A difference of exactly
    // ±π stops the loops. A NaN makes both comparisons false, so φ comes back unchanged.
    while (phi - previous > pi) {
        phi -= two_pi;
    }
    while (phi - previous < -pi) {
        phi += two_pi;
    }
    return phi;
}

TEST(PhaseUnwrapping, MatchesTheStepLoop) {
    // A fixed seed, so every run draws the same angles and offsets.
    std::mt19937_64 rng(20240611);
    std::uniform_real_distribution<double> angle(-3.141592653589793, 3.141592653589793);
    // Fixed previous phases: signed zeros, ±π, 2π, values at or near powers of two where the
    // spacing of doubles changes, large magnitudes, and NaN.
    std::vector<double> previous = {0.0,   -0.0,  3.141592653589793, -3.141592653589793, 6.283185307179586,
                                    64.0,  -64.0, 127.9,             128.0,              -128.1,
                                    8.0,   -8.0,  4096.5,            -1e5,               1048576.0 + 1e-9,
                                    kNaN,  1e6,   -1e6,              5e6,                -7.3e6};
    // Random offsets up to 2e5 in size need tens of thousands of 2π steps in the plain loop.
    std::uniform_real_distribution<double> spread(-2e5, 2e5);
    for (int i = 0; i < 300; ++i) {
        previous.push_back(spread(rng));
    }
    // In [64, 128) 2π lies half-way between two units: ties to even alternate there.
    for (int i = 0; i <= 240; ++i) {
        // Quarter steps from 66 to 126 and from −66 to −126 cover that interval densely.
        previous.push_back(66.0 + 0.25 * i);
        previous.push_back(-66.0 - 0.25 * i);
    }
    for (const double prev : previous) {
        for (int i = 0; i < 6; ++i) {
            // φ always lies in [−π, π].
            const double phi = angle(rng);
            ASSERT_TRUE(same_bits(zuv::detail::unwrap_against(phi, prev), plain_unwrap(phi, prev)))
                << "phi " << phi << " previous " << prev;
        }
        // Steps of exactly ±π stay where they are.
        for (const double phi : {prev + 3.141592653589793, prev - 3.141592653589793}) {
            // Only φ values inside the range of the random angles are tried, which happens only
            // for previous phases within 2π of zero.
            if (std::fabs(phi) <= 3.141592653589793) {
                ASSERT_TRUE(same_bits(zuv::detail::unwrap_against(phi, prev), plain_unwrap(phi, prev)));
            }
        }
    }
}

}  // namespace
