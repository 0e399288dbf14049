// Timing driver of benchmarks/bench_clearance.py: the pruned clearance search
// against the plain loop with the bounding-sphere rejection
// (polyline_clearance_reference.hpp) on two linked knots and one long knot.
// Prints one line per case; never run by the tests.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "core/dynamics/polyline_clearance.hpp"
#include "polyline_clearance_reference.hpp"

namespace {

using zuv::Polyline;

// (2,3) torus knot on the torus of radii 2 and 1, turned by `phase`.
Polyline torus_knot(std::size_t n, double phase, double dz) {
    Polyline out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double s = 6.283185307179586 * static_cast<double>(i) / static_cast<double>(n);
        out[i] = {(2 + std::cos(3 * s)) * std::cos(2 * s + phase), (2 + std::cos(3 * s)) * std::sin(2 * s + phase),
                  std::sin(3 * s) + dz};
    }
    return out;
}

// A ring of radius 2 through the hole of the knot's torus, linked with it.
Polyline linked_ring(std::size_t n) {
    Polyline out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double s = 6.283185307179586 * static_cast<double>(i) / static_cast<double>(n);
        out[i] = {2.0 + 2.0 * std::cos(s), 0.0, 2.0 * std::sin(s)};
    }
    return out;
}

double best_seconds(int repeats, const std::function<double()>& run, double& value) {
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        value = run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void report(const char* label, std::size_t nodes, const std::function<double()>& pruned,
            const std::function<double()>& plain) {
    double fast_value = 0.0, plain_value = 0.0;
    const double fast = best_seconds(3, pruned, fast_value);
    const double slow = best_seconds(1, plain, plain_value);
    std::printf("%-28s %7zu  plain %9.4f s  pruned %9.5f s  ratio %7.1fx  %s\n", label, nodes, slow, fast, slow / fast,
                fast_value == plain_value ? "same value" : "VALUES DIFFER");
}

}  // namespace

int main() {
    for (std::size_t n : {2500u, 10000u}) {
        const Polyline knot = torus_knot(n, 0.0, 0.0);
        const Polyline ring = linked_ring(n);
        report(
            "inter, knot and linked ring", 2 * n, [&] { return zuv::geometry::inter_clearance(knot, ring); },
            [&] { return zuv::reference::inter_clearance(knot, ring, true); });
    }
    for (std::size_t n : {5000u, 20000u}) {
        const Polyline knot = torus_knot(n, 0.0, 0.0);
        report(
            "self, knot (skip 2)", n, [&] { return zuv::geometry::self_clearance(knot, 2); },
            [&] { return zuv::reference::self_clearance(knot, 2, true); });
        const int skip = zuv::geometry::self_clearance_skip(knot, 0.1, 2);
        report(
            "self, knot (core radius 0.1)", n, [&] { return zuv::geometry::self_clearance(knot, skip); },
            [&] { return zuv::reference::self_clearance(knot, skip, true); });
    }
    return EXIT_SUCCESS;
}
