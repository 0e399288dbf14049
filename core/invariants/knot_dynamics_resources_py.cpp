// Discrete curvature, ideal-database lookups and the compiled-in knot
// resources.
#include "core/common/py_boundary.hpp"
#include "core/invariants/knot_dynamics_py.hpp"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/knot_data/embedded_ideal_files.hpp"
#include "core/knot_data/embedded_knots.hpp"
#include "core/knot_data/fourier_knot.hpp"
#include "core/knot_data/ideal_block_lookup.hpp"

namespace py = pybind11;

namespace zuv::knot_py {

namespace {

// The parameter array of the ideal-component evaluations.
std::vector<double> parameters_1d(const DoubleArray& s) {
    // Only the rank is checked here. An empty 1D array passes and yields an empty parameter
    // vector, while a (5, 1) array is refused with this message.
    if (s.ndim() != 1) throw std::invalid_argument("s must be 1D");
    return to_vector(s);
}

// The largest block of a compiled-in knot text; the map lives only for the call.
FourierBlock load_embedded_knot_block(const std::string& knot_id) {
    const auto files = zuv::get_embedded_knot_files();
    const auto found = files.find(knot_id);
    // An unknown id raises std::runtime_error, which pybind11 turns into a Python RuntimeError.
    if (found == files.end()) {
        throw std::runtime_error("Embedded knot id not found: " + knot_id);
    }
    // The whole embedded text is parsed. `blocks` stays non-const so that the chosen block can be
    // moved out below.
    auto blocks = FourierKnot::parse_fseries_from_string(found->second);
    const int index = FourierKnot::index_of_largest_block(blocks);
    // A negative index is how index_of_largest_block reports that the parsed text held no block.
    if (index < 0) {
        throw std::runtime_error("No Fourier block found in embedded knot: " + knot_id);
    }
    // The index is non-negative here, so the cast keeps its value, and the move hands the block's
    // contents to the result without copying them.
    return std::move(blocks[static_cast<std::size_t>(index)]);
}

}  // namespace

// Curvature, ideal-database lookups, compiled-in resources, LoadedKnot.
void register_lookups_and_resources(py::module_& m) {
    m.def(
        "compute_curvature",
        [](const DoubleArray& points, double eps) {
            // to_vec3 refuses anything but an (N, 3) array, with an error naming
            // compute_curvature(points). eps, 1e-8 by default, is passed to the curvature
            // unchanged.
            return zuv::to_numpy(FourierKnot::curvature(to_vec3(points, "compute_curvature(points)"), eps));
        },
        py::arg("points"), py::arg("eps") = 1e-8, "Compute discrete curvature from points.");
    // Both may read ideal-database files from disk.
    m.def(
        "find_ideal_ab_block_by_id",
        [](const std::string& ab_id) {
            return call_with_file_io([&] { return zuv::find_ideal_ab_block_by_id(ab_id); });
        },
        py::arg("ab_id"),
        "Find <AB Id=\"...\"> block XML in embedded/disk ideal*.txt (never knotplot). "
        "Returns empty string if not found.");
    // This uses the same wrapper as the AB-only lookup, with `tag` passed through as given.
    m.def(
        "find_ideal_block_by_id",
        [](const std::string& block_id, const std::string& tag) {
            return call_with_file_io([&] { return zuv::find_ideal_block_by_id(block_id, tag); });
        },
        py::arg("block_id"), py::arg("tag") = "",
        "Find <AB>, <HT>, or <TL> block XML by Id in ideal*.txt sources. Empty tag tries AB, HT, TL in order.");
    // Bound without the file-I/O wrapper, as are the other embedded-resource functions below.
    m.def("get_embedded_ideal_files", &zuv::get_embedded_ideal_files,
          "Return embedded ideal*.txt resources as {relative_name: content}.");
    m.def("load_embedded_ideal_text", &zuv::load_embedded_ideal_text, py::arg("name") = "ideal.txt",
          "Load embedded ideal text resource from library (basename fallback supported).");
    // Loading and parsing happen in one call, so the name fallback of load_embedded_ideal_text
    // also applies here.
    m.def(
        "parse_embedded_ideal_txt",
        [](const std::string& name) { return FourierKnot::parse_ideal_txt_from_string(zuv::load_embedded_ideal_text(name)); },
        py::arg("name") = "ideal.txt", "Parse embedded ideal*.txt resource into AB blocks.");
    m.def("parse_embedded_ideal_ab_by_id", &FourierKnot::parse_ideal_ab_by_id_from_embedded, py::arg("ab_id"),
          py::arg("name") = "ideal.txt", "Parse a single AB block by Id from an embedded ideal*.txt resource.");
    m.def("parse_ideal_ab_by_id_from_string", &FourierKnot::parse_ideal_ab_by_id_from_string, py::arg("content"),
          py::arg("ab_id"), "Parse a single AB block by Id from ideal.txt-style content string.");
    m.def("format_ideal_ab_header", &FourierKnot::format_ideal_ab_header, py::arg("ab"),
          "Format AB metadata as: AB Id=\"...\" Conway=\"...\" L=\"...\" D=\"...\" n=\"...\"");
    m.def("get_embedded_knot_files", &zuv::get_embedded_knot_files,
          "Return embedded .fseries resources as {knot_id: file_content}.");
    m.def("parse_fseries_from_string", &FourierKnot::parse_fseries_from_string, py::arg("content"),
          "Parse .fseries content string into Fourier blocks.");
    // An unknown id and a text without blocks both surface in Python as RuntimeError.
    m.def("load_embedded_knot_block", &load_embedded_knot_block, py::arg("knot_id"),
          "Load embedded knot by id and return its largest Fourier block.");
    m.def(
        "evaluate_ideal_component",
        [](const FourierKnot::IdealABComponent& component, const DoubleArray& s) {
            // parameters_1d checks the rank before any evaluation runs.
            return zuv::to_numpy(FourierKnot::evaluate_ideal_component(component, parameters_1d(s)));
        },
        py::arg("component"), py::arg("s"), "Evaluate a single ideal AB component (includes I=0 offset).");
    m.def(
        "evaluate_ideal_ab_components",
        [](const FourierKnot::IdealABBlock& ab, const DoubleArray& s) {
            // The result is a Python list of arrays rather than one array: each component's curve
            // is converted separately, in the order the evaluation returns them.
            py::list curves;
            for (const zuv::Polyline& curve : FourierKnot::evaluate_ideal_ab_components(ab, parameters_1d(s))) {
                curves.append(zuv::to_numpy(curve));
            }
            return curves;
        },
        py::arg("ab"), py::arg("s"), "Evaluate all components of an ideal AB block.");
    using LoadedKnot = FourierKnot::LoadedKnot;
    // No constructor is bound, so Python gets instances only from native calls such as
    // load_all_knots, and every exposed field is read-only.
    py::class_<LoadedKnot> loaded_knot(m, "LoadedKnot");
    // Taken from the file's name, so decoded as the path is; a method, so its
    // signature reads like that of a plain field.
    loaded_knot
        .def_property_readonly(
            "name",
            py::cpp_function([](const LoadedKnot& knot) { return fs_decode(knot.name); }, py::is_method(loaded_knot)))
        .def_readonly("points", &LoadedKnot::points)
        .def_readonly("curvature", &LoadedKnot::curvature)
        .def(
            "get_points_array", [](const LoadedKnot& knot) { return zuv::to_numpy(knot.points); },
            "Get points as NumPy array (N,3)")
        .def(
            "get_curvature_array", [](const LoadedKnot& knot) { return zuv::to_numpy(knot.curvature); },
            "Get curvature as NumPy array (N,)");
    m.def(
        "load_all_knots",
        [](const std::vector<PathArg>& paths, int nsamples) {
            // The paths are turned into native strings before call_with_file_io is entered, so the
            // wrapped call sees only those strings.
            const std::vector<std::string> native(paths.begin(), paths.end());
            // nsamples, 1000 by default, is forwarded unchanged with the whole path list.
            return call_with_file_io([&] { return FourierKnot::load_all_knots(native, nsamples); });
        },
        py::arg("paths"), py::arg("nsamples") = 1000, "Load all knots from a list of .fseries file paths.");
}

}  // namespace zuv::knot_py
