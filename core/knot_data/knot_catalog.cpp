#include "core/knot_data/knot_catalog.hpp"

#include <string>
#include <utility>

#include "core/common/constants.hpp"

namespace zuv::catalog {

namespace {

using curve::CurveSampling;
using curve::FourierTerm;

// Parameter samples the native terms belong to when a component leaves its
// count at 0, and the fewest a closed polygon is sampled with.
constexpr std::size_t kDefaultNativeSamples = 300;
constexpr std::size_t kMinNativeSamples = 4;

// Whole-string, case-sensitive tags: "KnotPlot" or a trailing blank does not
// select the native rule.
bool uses_native_rule(const KnotCatalogEntry& entry) {
    return entry.source == "knotplot" || entry.convention == "kelmfield-uniform-N300";
}

std::size_t native_sample_count(const KnotCatalogComponent& component) {
    if (component.native_samples == 0) {
        return kDefaultNativeSamples;
    }
    return component.native_samples < kMinNativeSamples ? kMinNativeSamples : component.native_samples;
}

}  // namespace

KnotCatalogEntry KnotCatalog::make_circle_entry(const std::string& name, double R, double h) {
    KnotCatalogEntry entry;
    entry.name = name;
    entry.source = "analytic";
    entry.convention = "unit-circle";
    entry.length = R * kTwoPi;
    entry.diameter = R * 2.0;

    KnotCatalogComponent circle;
    circle.name = "0";
    circle.native_samples = kDefaultNativeSamples;
    circle.terms = {
        FourierTerm{0.0, {0.0, 0.0, h}, {0.0, 0.0, 0.0}},
        FourierTerm{1.0, {R, 0.0, 0.0}, {0.0, R, 0.0}},
    };
    entry.components.push_back(std::move(circle));
    return entry;
}

Polyline KnotCatalog::sample_component(const KnotCatalogEntry& entry, std::size_t i, std::size_t n) {
    if (i >= entry.components.size()) {
        return {};
    }
    const KnotCatalogComponent& component = entry.components[i];
    if (!uses_native_rule(entry)) {
        return CurveSampling::sample_fourier(component.terms, n, true);
    }
    const std::size_t m = native_sample_count(component);
    Polyline native = CurveSampling::sample_fourier_parametric(component.terms, m);
    // At the native count the samples are the data's own parameter samples:
    // kept as they are, not respaced by arclength.
    if (n == m) {
        return native;
    }
    return CurveSampling::resample_closed_arclength(native, n);
}

CurveSet KnotCatalog::sample_all(const KnotCatalogEntry& entry, std::size_t n) {
    CurveSet set;
    set.components.reserve(entry.components.size());
    for (std::size_t i = 0; i < entry.components.size(); ++i) {
        const std::string& name = entry.components[i].name;
        set.components.push_back(
            CurveComponent{name.empty() ? std::to_string(i) : name, sample_component(entry, i, n), 1.0});
    }
    return set;
}

}  // namespace zuv::catalog
