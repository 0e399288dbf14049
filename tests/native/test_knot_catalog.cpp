/*
 * Exercises the knot catalog: building a circle entry, sampling one component, and sampling a
 * whole entry into a curve set. An ellipse entry lets the tests tell the two sampling rules apart.
 * With a recognised source or convention tag, a component sampled at its own native count keeps
 * its parameter samples, and any other count is an arclength resample of them. Without such a tag
 * the general Fourier sampler is used. Every comparison is exact, so the catalog must make the
 * same CurveSampling calls, not merely close ones.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/knot_data/knot_catalog.hpp"

namespace {

using zuv::Polyline;
using zuv::Vec3;
using zuv::catalog::KnotCatalog;
using zuv::catalog::KnotCatalogComponent;
using zuv::catalog::KnotCatalogEntry;
using zuv::curve::CurveSampling;
using zuv::curve::FourierTerm;

const Vec3 kOrigin{0.0, 0.0, 0.0};

// Compares frequency and both coefficient vectors with plain ==, so a term holding NaN never
// matches itself; the NaN case below is checked with isnan instead.
bool same_term(const FourierTerm& a, const FourierTerm& b) { return a.k == b.k && a.A == b.A && a.B == b.B; }

// An ellipse, whose parameter samples and arclength samples differ, so the
// two sampling rules can be told apart.
KnotCatalogEntry ellipse_entry(std::string source, std::string convention, std::size_t native_samples) {
    KnotCatalogEntry entry;
    entry.name = "ellipse";
    entry.source = std::move(source);
    entry.convention = std::move(convention);
    // One frequency-1 term with A = (3,0,0) and B = (0,1,0) gives semi-axes 3 and 1, so equal
    // parameter steps are unequal arclength steps; native_samples is passed through as given, 0
    // included.
    entry.components.push_back({"e", {{1.0, {3.0, 0.0, 0.0}, {0.0, 1.0, 0.0}}}, native_samples});
    return entry;
}

TEST(KnotCatalog, CircleEntry) {
    const KnotCatalogEntry ring = KnotCatalog::make_circle_entry("ring", 2.0, 0.5);
    EXPECT_EQ(ring.name, "ring");
    EXPECT_EQ(ring.source, "analytic");
    EXPECT_EQ(ring.convention, "unit-circle");
    EXPECT_EQ(ring.notes, "");
    EXPECT_EQ(ring.reference, "");
    // Radius 2 gives length 2π·2 = 4π, compared exactly, and diameter 2·2 = 4; the height 0.5
    // appears only in the constant term.
    EXPECT_EQ(ring.length, 12.566370614359172);
    EXPECT_EQ(ring.diameter, 4.0);
    EXPECT_EQ(ring.flags, 0u);
    ASSERT_EQ(ring.components.size(), 1u);
    const KnotCatalogComponent& circle = ring.components[0];
    EXPECT_EQ(circle.name, "0");
    EXPECT_EQ(circle.native_samples, 300u);
    ASSERT_EQ(circle.terms.size(), 2u);
    // The frequency-0 term carries the height in A's z; the frequency-1 term carries the radius on
    // x in A and on y in B.
    EXPECT_TRUE(same_term(circle.terms[0], {0.0, {0.0, 0.0, 0.5}, {0.0, 0.0, 0.0}}));
    EXPECT_TRUE(same_term(circle.terms[1], {1.0, {2.0, 0.0, 0.0}, {0.0, 2.0, 0.0}}));
}

TEST(KnotCatalog, CircleArgumentsAreStoredUnchecked) {
    // Nothing is validated: radius -1.5 yields length -1.5·2π and diameter -3, and the NaN height
    // lands in the constant term.
    const KnotCatalogEntry entry = KnotCatalog::make_circle_entry("", -1.5, NAN);
    EXPECT_EQ(entry.length, -1.5 * 6.283185307179586);
    EXPECT_EQ(entry.diameter, -3.0);
    EXPECT_EQ(entry.convention, "unit-circle");
    EXPECT_TRUE(std::isnan(entry.components[0].terms[0].A[2]));
}

TEST(KnotCatalog, RingSamplesToEightPoints) {
    const zuv::CurveSet set = KnotCatalog::sample_all(KnotCatalog::make_circle_entry("ring", 2.0, 0.5), 8);
    ASSERT_EQ(set.components.size(), 1u);
    const zuv::CurveComponent& ring = set.components[0];
    EXPECT_EQ(ring.name, "0");
    EXPECT_EQ(ring.weight, 1.0);
    ASSERT_EQ(ring.points.size(), 8u);
    // Parameter 0 gives cos 0 = 1 and sin 0 = 0, so the first point is exact.
    EXPECT_EQ(ring.points[0], (Vec3{2.0, 0.0, 0.5}));
    // The general rule resamples a regular 4096-gon inscribed in the circle;
    // each of the 8 equal-arclength targets falls on one of its vertices, so
    // only the rounding of the cumulative lengths (~1e-12) separates the
    // points from the circle. 1e-9 is the documented bound.
    for (std::size_t k = 0; k < 8; ++k) {
        const double angle = static_cast<double>(k) * 3.141592653589793 / 4.0;
        EXPECT_NEAR(ring.points[k][0], 2.0 * std::cos(angle), 1e-9) << k;
        EXPECT_NEAR(ring.points[k][1], 2.0 * std::sin(angle), 1e-9) << k;
        // z is the constant 0.5 along the whole curve, so only rounding in the resampling may move
        // it.
        EXPECT_NEAR(ring.points[k][2], 0.5, 1e-15) << k;
    }
}

TEST(KnotCatalog, EmptyResultsUnderBothRules) {
    for (const char* source : {"analytic", "knotplot"}) {
        SCOPED_TRACE(source);
        const KnotCatalogEntry entry = ellipse_entry(source, "", 0);
        EXPECT_TRUE(KnotCatalog::sample_component(entry, 0, 0).empty());
        EXPECT_TRUE(KnotCatalog::sample_all(entry, 0).components.at(0).points.empty());
        // An index equal to the number of components: empty, no exception.
        EXPECT_TRUE(KnotCatalog::sample_component(entry, 1, 8).empty());
        // static_cast of -1 wraps to the largest size_t, still out of range, so still empty.
        EXPECT_TRUE(KnotCatalog::sample_component(entry, static_cast<std::size_t>(-1), 8).empty());
    }
}

TEST(KnotCatalog, DegenerateCurvesSampleToTheOrigin) {
    for (const char* source : {"analytic", "knotplot"}) {
        SCOPED_TRACE(source);
        KnotCatalogEntry no_terms = ellipse_entry(source, "", 0);
        // With no terms every sample is an empty sum, the origin.
        no_terms.components[0].terms.clear();
        EXPECT_EQ(KnotCatalog::sample_component(no_terms, 0, 7), Polyline(7, kOrigin));
        // Zero length resamples to the origin, not to the plane z = 1.
        KnotCatalogEntry point = KnotCatalog::make_circle_entry("dot", 0.0, 1.0);
        point.source = source;
        EXPECT_EQ(KnotCatalog::sample_component(point, 0, 7), Polyline(7, kOrigin));
    }
}

TEST(KnotCatalog, NativeRuleUsesTheComponentsOwnSamples) {
    const struct {
        const char* name;
        const char* source;
        const char* convention;
        std::size_t native_samples;
        std::size_t m;
    } cases[] = {
        {"source-default-300", "knotplot", "", 0, 300},
        {"convention-default-300", "analytic", "kelmfield-uniform-N300", 0, 300},
        {"two-becomes-four", "knotplot", "", 2, 4},
        {"one-becomes-four", "knotplot", "", 1, 4},
        {"explicit-count", "knotplot", "", 37, 37},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const KnotCatalogEntry entry = ellipse_entry(c.source, c.convention, c.native_samples);
        // Builds the reference at the count the catalog should choose: 0 becomes 300, and 1 or 2
        // become 4.
        const Polyline native = CurveSampling::sample_fourier_parametric(entry.components[0].terms, c.m);
        // At the native count the parameter samples come back unchanged...
        EXPECT_EQ(KnotCatalog::sample_component(entry, 0, c.m), native);
        // ...at any other count they are resampled by arclength.
        EXPECT_EQ(KnotCatalog::sample_component(entry, 0, c.m - 1),
                  CurveSampling::resample_closed_arclength(native, c.m - 1));
        // For the explicit case this checks 36 and 42 points resampled from the 37-point parameter
        // polyline.
        EXPECT_EQ(KnotCatalog::sample_component(entry, 0, c.m + 5),
                  CurveSampling::resample_closed_arclength(native, c.m + 5));
    }
}

TEST(KnotCatalog, TagsMustMatchWholeAndCaseSensitive) {
    const struct {
        const char* name;
        const char* source;
        const char* convention;
    } cases[] = {
        {"source-case", "KnotPlot", ""},
        {"source-trailing-blank", "knotplot ", ""},
        {"convention-prefix", "", "kelmfield-uniform-N300x"},
        {"convention-case", "", "Kelmfield-uniform-N300"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const KnotCatalogEntry entry = ellipse_entry(c.source, c.convention, 0);
        const Polyline general = CurveSampling::sample_fourier(entry.components[0].terms, 300, true);
        // Wrong case, a trailing blank or an extra character makes the tag unrecognised, so the
        // general rule applies.
        EXPECT_EQ(KnotCatalog::sample_component(entry, 0, 300), general);
        // On this ellipse the two rules really differ, so the equality above cannot pass because
        // both rules give the same points.
        EXPECT_NE(general, CurveSampling::sample_fourier_parametric(entry.components[0].terms, 300));
    }
}

TEST(KnotCatalog, SampleAllNamesAndOrder) {
    KnotCatalogEntry link = ellipse_entry("analytic", "", 0);
    // Components with empty names are named by their index, giving 0, b, 2; a given name is kept.
    link.components = {{"", {{1.0, {1, 0, 0}, {0, 1, 0}}}, 0},
                       {"b", {{1.0, {2, 0, 0}, {0, 2, 0}}}, 0},
                       {"", {{1.0, {3, 0, 0}, {0, 3, 0}}}, 0}};
    const zuv::CurveSet set = KnotCatalog::sample_all(link, 5);
    ASSERT_EQ(set.components.size(), 3u);
    const char* names[] = {"0", "b", "2"};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(set.components[i].name, names[i]);
        EXPECT_EQ(set.components[i].weight, 1.0);
        EXPECT_EQ(set.components[i].points, KnotCatalog::sample_component(link, i, 5));
    }
    // An entry with no components gives an empty curve set rather than an error.
    EXPECT_TRUE(KnotCatalog::sample_all(KnotCatalogEntry{}, 5).components.empty());
}

}  // namespace
