// Fourier-series knot curves: the block record and `FourierKnot`, whose static
// members parse, evaluate and load Fourier curves and whose instance form holds
// the blocks of one file, an active block and its samples.
//
// The class is declared once here and defined across the units that share it:
// fourier_parser (.fseries text), fourier_eval (evaluation, descriptors,
// loading, the instance form) and ideal_parser (ideal-database blocks).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/common/interrupt.hpp"
#include "core/common/vec3.hpp"

namespace zuv {

// One closed curve as a truncated Fourier series. Element j of each sequence
// belongs to harmonic j + 1; there is no constant term. The parser always
// produces six equally long sequences, but a record assigned from Python need
// not: every reader treats an element beyond its sequence's end as 0.
struct FourierBlock {
    std::string header;
    std::vector<double> a_x;
    std::vector<double> b_x;
    std::vector<double> a_y;
    std::vector<double> b_y;
    std::vector<double> a_z;
    std::vector<double> b_z;
};

class FourierKnot {
public:
    // Length, bending energy, self-distance, writhe and mode energies of one
    // block, as describe_fourier_block measures them.
    struct GeometricDescriptors {
        double L = 0.0;
        double bending_energy = 0.0;
        double min_self_distance = 0.0;
        double writhe = 0.0;
        std::vector<double> mode_energy;
    };

    // A knot sampled by load_all_knots, named after its file.
    struct LoadedKnot {
        std::string name;
        Polyline points;
        std::vector<double> curvature;
    };

    // One closed curve of an ideal-database block: harmonic 0 kept apart as
    // the constant offset A0 + B0, harmonics 1..N in `fourier`.
    struct IdealABComponent {
        int component_index = 0;
        std::array<double, 3> A0{0.0, 0.0, 0.0};
        std::array<double, 3> B0{0.0, 0.0, 0.0};
        FourierBlock fourier;
    };

    // One <AB>, <HT> or <TL> block of the ideal-knot database.
    struct IdealABBlock {
        std::string id;
        std::string conway;
        double L = 0.0;
        double D = 0.0;
        int n = 1;
        std::string source_tag;
        std::vector<IdealABComponent> components;
        FourierBlock fourier;  // a copy of the first component's block
    };

    // Position and its first three derivatives at one parameter.
    using Derivatives = std::tuple<Vec3, Vec3, Vec3, Vec3>;

    // Largest sample count accepted by the operations that allocate per sample;
    // larger counts are refused with std::invalid_argument before any work.
    static constexpr long long kMaxSamples = 1LL << 24;

    // --- .fseries text (fourier_parser) ---------------------------------------

    // Blocks of the file at `path`, in the order they end; an unopenable file
    // yields none.
    static std::vector<FourierBlock> parse_fseries_multi(const std::string& path);
    // The same reader over text already in memory.
    static std::vector<FourierBlock> parse_fseries_from_string(const std::string& content);
    // Index of the first block with the longest `a_x`; -1 when `blocks` is empty.
    static int index_of_largest_block(const std::vector<FourierBlock>& blocks);

    // --- evaluation and descriptors (fourier_eval) ----------------------------
    // Parameters are radians; every curve is 2*pi-periodic.

    static Polyline evaluate(const FourierBlock& block, const std::vector<double>& s);
    static Vec3 evalPoint(const FourierBlock& block, double s);
    static Derivatives evaluate_with_derivatives(const FourierBlock& block, double s);
    // |r' x r''| / max(eps, |r'|)^3 at each parameter.
    static std::vector<double> curvature_exact(const FourierBlock& block, const std::vector<double>& s,
                                               double eps);
    // Discrete curvature of a closed polyline by central differences; zeros
    // for fewer than three points.
    static std::vector<double> curvature(const Polyline& points, double eps);
    //
    // The sampled measures below refuse sample counts above kMaxSamples and
    // call `poll` between units of work (InterruptGate), so a long call can be
    // stopped; the poll never changes a result.
    static double length_exact(const FourierBlock& block, int nsamples, const InterruptPoll& poll = {});
    static double bending_energy_exact(const FourierBlock& block, int nsamples, double eps,
                                       const InterruptPoll& poll = {});
    static std::vector<double> mode_energies(const FourierBlock& block);
    // Smallest distance between points more than `exclude_window` apart in
    // cyclic index; 0 when no pair qualifies.
    static double min_self_distance_sampled(const Polyline& points, int exclude_window,
                                            const InterruptPoll& poll = {});
    static double min_self_distance_exactish(const FourierBlock& block, int nsamples, int exclude_window,
                                             const InterruptPoll& poll = {});
    // Without a window, the self-distance leaves out the sample pairs closer
    // along the sampled polygon (the shorter way round) than pi/2 times
    // their distance, half the circumference of the tube they would bound,
    // instead of the pairs close in index: the distance then no longer
    // shrinks with the sampling (0 again when no pair qualifies).
    static GeometricDescriptors describe_fourier_block(const FourierBlock& block, int nsamples,
                                                       std::optional<int> exclude_window,
                                                       const InterruptPoll& poll = {});

    // --- knot loading (fourier_eval) -------------------------------------------

    static Polyline center_points(const Polyline& points);
    // Largest block of the file sampled at N parameters spanning [0, 2*pi]
    // inclusive, centred, with its discrete curvature; empty when the file
    // holds no block.
    static std::pair<Polyline, std::vector<double>> load_knot(const std::string& path, int N);
    static std::vector<LoadedKnot> load_all_knots(const std::vector<std::string>& paths, int nsamples);

    // --- ideal-database blocks (ideal_parser) ---------------------------------

    // The largest harmonic number an ideal-database row may carry; a row
    // beyond it is skipped, so one crafted row cannot allocate gigabytes. The
    // data uses 0 to 256.
    static constexpr int kMaxIdealHarmonic = 65536;

    // <AB> blocks of the file; throws std::runtime_error when it does not open.
    static std::vector<IdealABBlock> parse_ideal_txt_multi(const std::string& path);
    // <AB> blocks of the text, in text order.
    static std::vector<IdealABBlock> parse_ideal_txt_from_string(const std::string& content);
    // Every <AB> block, then every <HT>, then every <TL>, each in text order.
    static std::vector<IdealABBlock> parse_ideal_dovrel_from_string(const std::string& content);
    // The first <AB> block whose opening tag holds Id="ab_id" exactly; throws
    // std::runtime_error when there is none.
    static IdealABBlock parse_ideal_ab_by_id_from_string(const std::string& content, const std::string& ab_id);
    // The same on the compiled-in ideal file `name` (a key or a base name).
    static IdealABBlock parse_ideal_ab_by_id_from_embedded(const std::string& ab_id, const std::string& name);
    // Position of the first block with this `id`, or -1.
    static int index_of_ideal_id(const std::vector<IdealABBlock>& blocks, const std::string& id);
    // AB Id="..." Conway="..." L="..." D="..." n="...", L and D with six decimals.
    static std::string format_ideal_ab_header(const IdealABBlock& block);
    static Polyline evaluate_ideal_component(const IdealABComponent& component, const std::vector<double>& s);
    static PolylineSet evaluate_ideal_ab_components(const IdealABBlock& block, const std::vector<double>& s);

    // --- instance form (fourier_eval) -----------------------------------------

    std::vector<FourierBlock> blocks;
    FourierBlock activeBlock;
    Polyline points;

    // Replaces `blocks` by the six-number rows of the file (no headers kept).
    void loadBlocks(const std::string& path);
    // `activeBlock` becomes a copy of the first block with the most harmonics.
    void selectMaxHarmonics();
    // `points` becomes N samples of `activeBlock` over [0, 2*pi).
    void reconstruct(std::size_t N);
};

}  // namespace zuv
