// Parsers, Fourier evaluation and descriptors of knot curves, the knot
// invariant builders, and the NumPy-array evaluation of Fourier coefficients.
#include "core/common/py_boundary.hpp"
#include "core/invariants/knot_dynamics_py.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/invariants/invariants.hpp"
#include "core/knot_data/fourier_knot.hpp"

namespace py = pybind11;

namespace zuv::knot_py {

namespace {

// Validates the seven arrays, copies the coefficient pairs into a FourierBlock, evaluates it at
// the parameters s, and splits the resulting Vec3 points into three separate NumPy arrays. Errors
// surface as std::invalid_argument before any evaluation happens.
py::tuple fourier_knot_eval(const DoubleArray& a_x, const DoubleArray& b_x, const DoubleArray& a_y,
                            const DoubleArray& b_y, const DoubleArray& a_z, const DoubleArray& b_z,
                            const DoubleArray& s) {
    // Each a/b pair must be one-dimensional with equal lengths; the label names the failing pair
    // in the message. For example, a_x of length 3 with b_x of length 4 throws "fourier_knot_eval:
    // a_x/b_x must be 1D and same length".
    const auto check_pair = [](const DoubleArray& a, const DoubleArray& b, const char* label) {
        if (a.ndim() != 1 || b.ndim() != 1 || a.shape(0) != b.shape(0)) {
            throw std::invalid_argument(std::string("fourier_knot_eval: ") + label + " must be 1D and same length");
        }
    };
    // The pairs are checked in x, y, z order, so when several pairs are malformed the x pair is
    // reported first.
    check_pair(a_x, b_x, "a_x/b_x");
    check_pair(a_y, b_y, "a_y/b_y");
    check_pair(a_z, b_z, "a_z/b_z");
    // No check ties the length of s to the coefficient count, so any number of parameters can be
    // passed for a block of any size.
    if (s.ndim() != 1) throw std::invalid_argument("fourier_knot_eval: s must be 1D");
    // The block takes len(a_x) elements of every array, so the axes must agree
    // too; a shorter y or z pair would otherwise be read past its end.
    for (const auto& [a, label] : {std::pair{&a_y, "a_y/b_y"}, std::pair{&a_z, "a_z/b_z"}}) {
        // The x pair's length is the reference. With a_x and b_x of length 5 and a_y and b_y of
        // length 4, the y pair passes check_pair but fails here.
        if (a->shape(0) != a_x.shape(0)) {
            throw std::invalid_argument(std::string("fourier_knot_eval: ") + label +
                                        " must have the same length as a_x/b_x");
        }
    }
    // By this point all six coefficient vectors have one common length, which is the invariant the
    // block relies on.
    FourierBlock block;
    block.a_x = to_vector(a_x);
    block.b_x = to_vector(b_x);
    block.a_y = to_vector(a_y);
    block.b_y = to_vector(b_y);
    block.a_z = to_vector(a_z);
    block.b_z = to_vector(b_z);
    const zuv::Polyline points = FourierKnot::evaluate(block, to_vector(s));
    // Transposes the points into per-axis arrays. Reserving points.size() up front lets every
    // push_back fit without reallocating.
    std::array<std::vector<double>, 3> axes;
    for (auto& axis : axes) axis.reserve(points.size());
    for (const zuv::Vec3& p : points) {
        for (std::size_t k = 0; k < 3; ++k) axes[k].push_back(p[k]);
    }
    // The tuple order is x, y, z, matching the component index k = 0, 1, 2 used above.
    return py::make_tuple(zuv::to_numpy(axes[0]), zuv::to_numpy(axes[1]), zuv::to_numpy(axes[2]));
}

}  // namespace

// Parsers, Fourier evaluation, descriptors, GeometricDescriptors and the
// invariant builders.
void register_parsers_and_evaluation(py::module_& m) {
    // The path-based parsers run inside call_with_file_io. The string-based parsers below take
    // their content directly and have no such wrapper.
    m.def(
        "parse_fseries_multi",
        [](const PathArg& path) { return call_with_file_io([&] { return FourierKnot::parse_fseries_multi(path); }); },
        py::arg("path"), "Parse a .fseries file into Fourier blocks.");
    m.def(
        "parse_ideal_txt_multi",
        [](const PathArg& path) { return call_with_file_io([&] { return FourierKnot::parse_ideal_txt_multi(path); }); },
        py::arg("path"), "Parse an ideal.txt-style file into IdealABBlock entries.");
    // Bound directly rather than through a lambda, so these functions receive no interrupt poll
    // and no file wrapper.
    m.def("parse_ideal_txt_from_string", &FourierKnot::parse_ideal_txt_from_string, py::arg("content"),
          "Parse ideal.txt-style content string into IdealABBlock entries.");
    m.def("parse_ideal_dovrel_from_string", &FourierKnot::parse_ideal_dovrel_from_string, py::arg("content"),
          "Parse Dovrel ideal*.txt content (AB, HT, TL) into IdealABBlock entries.");
    m.def("index_of_ideal_id", &FourierKnot::index_of_ideal_id, py::arg("blocks"), py::arg("id"),
          "Return index of IdealABBlock with given id, or -1 if not found.");
    m.def("index_of_largest_block", &FourierKnot::index_of_largest_block, py::arg("blocks"),
          "Return index of block with most harmonics.");
    m.def("evaluate_fourier_block", &FourierKnot::evaluate, py::arg("block"), py::arg("s"),
          "Evaluate r(s) for the given Fourier block.");
    m.def("evaluate_with_derivatives", &FourierKnot::evaluate_with_derivatives, py::arg("block"), py::arg("s"),
          "Evaluate Fourier block and its first three derivatives at parameter s.");
    m.def("curvature_exact", &FourierKnot::curvature_exact, py::arg("block"), py::arg("s"),
          py::arg("eps") = 1e-12, "Compute exact curvature from Fourier coefficients at sample parameters.");
    m.def(
        "length_exact",
        [](const FourierBlock& block, int nsamples) {
            // The lambda supplies python_interrupt_poll() as the final argument. The poll is not a
            // Python-visible parameter, so Python sees only block and nsamples.
            return FourierKnot::length_exact(block, nsamples, python_interrupt_poll());
        },
        py::arg("block"), py::arg("nsamples") = 4096, "Compute exact length of Fourier curve by sampling.");
    m.def(
        "bending_energy_exact",
        [](const FourierBlock& block, int nsamples, double eps) {
            // The same pattern applies here: the poll is appended after nsamples and eps, and both
            // keep their defaults on the Python side.
            return FourierKnot::bending_energy_exact(block, nsamples, eps, python_interrupt_poll());
        },
        py::arg("block"), py::arg("nsamples") = 4096, py::arg("eps") = 1e-12,
        "Compute bending energy integral of Fourier curve.");
    // Takes only the block, so it is bound directly without a poll.
    m.def("mode_energies", &FourierKnot::mode_energies, py::arg("block"),
          "Compute per-mode energy from Fourier coefficients.");
    m.def(
        "min_self_distance_sampled",
        [](const Polyline& points, int exclude_window) {
            // This variant works on an existing polyline and performs no finiteness check on its
            // points, unlike the coefficient-based variant below.
            return FourierKnot::min_self_distance_sampled(points, exclude_window, python_interrupt_poll());
        },
        py::arg("points"), py::arg("exclude_window") = 4, "Compute minimum self-distance of a closed polygonal curve.");
    m.def(
        "min_self_distance_exactish",
        [](const FourierBlock& block, int nsamples, int exclude_window) {
            // A non-finite coefficient makes every sample non-finite, and the
            // search, which passes a NaN distance over, would answer 0.
            knot::require_finite_coefficients(block, "min_self_distance_exactish");
            // Runs only after every coefficient has passed the finiteness check, so a non-finite
            // block throws instead of returning 0.
            return FourierKnot::min_self_distance_exactish(block, nsamples, exclude_window, python_interrupt_poll());
        },
        py::arg("block"), py::arg("nsamples") = 2048, py::arg("exclude_window") = 4,
        "Estimate minimum self-distance of Fourier curve via sampling.");
    using Descriptors = FourierKnot::GeometricDescriptors;
    // Every field is exposed read-only, and no constructor is defined here. Python therefore
    // obtains these objects from describe_fourier_block rather than building them itself.
    py::class_<Descriptors>(m, "GeometricDescriptors")
        .def_readonly("L", &Descriptors::L)
        .def_readonly("bending_energy", &Descriptors::bending_energy)
        .def_readonly("min_self_distance", &Descriptors::min_self_distance)
        .def_readonly("writhe", &Descriptors::writhe)
        .def_readonly("mode_energy", &Descriptors::mode_energy);
    m.def(
        "describe_fourier_block",
        [](const FourierBlock& block, int nsamples, int exclude_window) {
            // The poll is appended as in the other sampling bindings; nsamples and exclude_window
            // keep their defaults of 2048 and 4.
            return FourierKnot::describe_fourier_block(block, nsamples, exclude_window, python_interrupt_poll());
        },
        py::arg("block"), py::arg("nsamples") = 2048, py::arg("exclude_window") = 4,
          "Compute geometric descriptors (length, bending energy, self-distance, writhe, mode energies) for a "
          "Fourier block.");
    // The lambda lists the catalogue parameters from knot_name through exclude_window in a fixed
    // order. At this call only py::arg("block") is named; exclude_window is a std::optional, so it
    // may be absent.
    def_with_catalogue_arguments(
        m, "build_invariants_from_fourier_block",
        [](const FourierBlock& block, const std::string& knot_name, std::int32_t crossing_number,
           std::int32_t braid_index, std::int32_t seifert_genus, std::int32_t chirality, bool hyperbolic,
           double hyperbolic_volume, std::int32_t nsamples, std::optional<std::int32_t> exclude_window) {
            // The parameters are forwarded in the same order they are received, with the poll
            // added last.
            return build_invariants_from_fourier_block(block, knot_name, crossing_number, braid_index, seifert_genus,
                                                       chirality, hyperbolic, hyperbolic_volume, nsamples,
                                                       exclude_window, python_interrupt_poll());
        },
        "Build KnotInvariants from Fourier coefficients plus optional catalog metadata.", py::arg("block"));
    // Identical to the block variant except that the first argument is a path.
    def_with_catalogue_arguments(
        m, "build_invariants_from_fseries",
        [](const PathArg& path, const std::string& knot_name, std::int32_t crossing_number,
           std::int32_t braid_index, std::int32_t seifert_genus, std::int32_t chirality, bool hyperbolic,
           double hyperbolic_volume, std::int32_t nsamples, std::optional<std::int32_t> exclude_window) {
            // The whole build, including reading the file, runs inside call_with_file_io.
            return call_with_file_io([&] {
                return build_invariants_from_fseries(path, knot_name, crossing_number, braid_index, seifert_genus,
                                                     chirality, hyperbolic, hyperbolic_volume, nsamples,
                                                     exclude_window, python_interrupt_poll());
            });
        },
        "Load a .fseries file, build KnotInvariants from its largest block, and return the payload.",
        py::arg("path"));
}

// fourier_knot_eval: evaluation on NumPy arrays.
void register_numpy_evaluation(py::module_& m) {
    // Exposes the anonymous-namespace function. None of the seven arguments has a default, so
    // Python callers must pass every array.
    m.def("fourier_knot_eval", &fourier_knot_eval, py::arg("a_x"), py::arg("b_x"), py::arg("a_y"), py::arg("b_y"),
          py::arg("a_z"), py::arg("b_z"), py::arg("s"), "NumPy-friendly Fourier evaluation returning (x,y,z)");
}

}  // namespace zuv::knot_py
