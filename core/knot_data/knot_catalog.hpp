// The knot catalog: closed curves and links as records of Fourier terms, and
// their point samples in the form the filament topology guard takes.
//
// Native interface only: callers build entries themselves (or with the circle
// maker) and sample them; nothing here is registered for Python.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/common/vec3.hpp"
#include "core/dynamics/curve_sampling.hpp"

namespace zuv {

// One sampled closed curve of a set.
struct CurveComponent {
    std::string name;
    Polyline points;
    double weight = 1.0;
};

// Sampled curves in component order.
struct CurveSet {
    std::vector<CurveComponent> components;
};

namespace catalog {

// One closed curve of a catalog entry.
struct KnotCatalogComponent {
    std::string name;  // may be empty
    std::vector<curve::FourierTerm> terms;
    // Parameter samples the terms belong to under the native rule; 0 stands for 300.
    std::size_t native_samples = 0;
};

// One knot or link.
struct KnotCatalogEntry {
    std::string name;
    // Origin of the curve data; "knotplot" selects the native sampling rule.
    std::string source;
    // Parametrisation of the terms; "kelmfield-uniform-N300" selects the native rule.
    std::string convention;
    // Free-text notes and a bibliographic reference; never read by the samplers.
    std::string notes;
    std::string reference;
    double length = 0.0;    // not read by the samplers
    double diameter = 0.0;  // not read by the samplers
    std::vector<KnotCatalogComponent> components;
    // Caller-defined bits; 0 in every entry the maker builds, read by nothing here.
    std::uint32_t flags = 0;
};

// State-free: static members only. Reports no errors of its own; only the
// containers' std::bad_alloc / std::length_error propagate.
class KnotCatalog {
public:
    KnotCatalog() = delete;

    // A circle of radius R about the z axis in the plane z = h, starting at
    // (R, 0, h): terms k = 0 (A = (0, 0, h)) and k = 1 (A = (R, 0, 0),
    // B = (0, R, 0)). No argument is checked.
    static KnotCatalogEntry make_circle_entry(const std::string& name, double R, double h);

    // n samples of component i; an empty polyline when i is out of range.
    // Native rule (source "knotplot" or convention "kelmfield-uniform-N300"):
    // the terms' own m parameter samples, returned as they are when n == m and
    // resampled by arclength otherwise. General rule: arclength-uniform
    // samples of the dense series.
    static Polyline sample_component(const KnotCatalogEntry& entry, std::size_t i, std::size_t n);

    // One CurveComponent (weight 1.0) per component; an empty name becomes
    // the component's position as decimal text.
    static CurveSet sample_all(const KnotCatalogEntry& entry, std::size_t n);
};

}  // namespace catalog
}  // namespace zuv
