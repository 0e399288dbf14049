// Knot-level Python API: curve records, parsers and evaluators, invariants,
// mass models, curve topology, compiled-in resources and the vortex knot
// system. Registered in nine fixed groups: classes and enumerations come before
// the functions whose signatures name them.
#include "module/bindings.hpp"

#include <pybind11/stl.h>

#include <stdexcept>
#include <string>

#include "core/knot_data/embedded_ideal_files.hpp"
#include "core/knot_data/embedded_knots.hpp"
#include "core/knot_data/fourier_knot.hpp"
#include "core/knot_data/ideal_block_lookup.hpp"

namespace py = pybind11;

namespace {

using zuv::FourierBlock;
using zuv::FourierKnot;

// The largest block of a compiled-in knot text; the map lives only for the call.
FourierBlock load_embedded_knot_block(const std::string& knot_id) {
    const auto files = zuv::get_embedded_knot_files();
    const auto found = files.find(knot_id);
    if (found == files.end()) {
        throw std::runtime_error("Embedded knot id not found: " + knot_id);
    }
    auto blocks = FourierKnot::parse_fseries_from_string(found->second);
    const int index = FourierKnot::index_of_largest_block(blocks);
    if (index < 0) {
        throw std::runtime_error("No Fourier block found in embedded knot: " + knot_id);
    }
    return std::move(blocks[static_cast<std::size_t>(index)]);
}

// FourierBlock, SectorGate, KnotInvariants.
void register_curve_records(py::module_& m) {
    py::class_<FourierBlock>(m, "FourierBlock")
        .def(py::init<>())
        .def_readwrite("header", &FourierBlock::header)
        .def_readwrite("a_x", &FourierBlock::a_x)
        .def_readwrite("b_x", &FourierBlock::b_x)
        .def_readwrite("a_y", &FourierBlock::a_y)
        .def_readwrite("b_y", &FourierBlock::b_y)
        .def_readwrite("a_z", &FourierBlock::a_z)
        .def_readwrite("b_z", &FourierBlock::b_z);
}

// Mass-model parameter records, Xi models, the mass functional and the knot
// particle model.
void register_mass_model_types(py::module_& /*m*/) {}

// IdealABComponent, IdealABBlock, fourier_knot.
void register_ideal_records(py::module_& /*m*/) {}

// Parsers, Fourier evaluation, descriptors and the invariant builders.
void register_parsers_and_evaluation(py::module_& m) {
    m.def("parse_fseries_multi", &FourierKnot::parse_fseries_multi, py::arg("path"),
          "Parse a .fseries file into Fourier blocks.");
    m.def("index_of_largest_block", &FourierKnot::index_of_largest_block, py::arg("blocks"),
          "Return index of block with most harmonics.");
}

// Particle predictions and knot datasets.
void register_mass_predictions(py::module_& /*m*/) {}

// fourier_knot_eval: evaluation on NumPy arrays.
void register_numpy_evaluation(py::module_& /*m*/) {}

// FourierResult, writhe, linking, twist, PD codes, field grids and helicity.
void register_curve_topology(py::module_& /*m*/) {}

// Curvature, ideal-database lookups, compiled-in resources, LoadedKnot.
void register_lookups_and_resources(py::module_& m) {
    m.def("find_ideal_ab_block_by_id", &zuv::find_ideal_ab_block_by_id, py::arg("ab_id"),
          "Find <AB Id=\"...\"> block XML in embedded/disk ideal*.txt (never knotplot). "
          "Returns empty string if not found.");
    m.def("find_ideal_block_by_id", &zuv::find_ideal_block_by_id, py::arg("block_id"), py::arg("tag") = "",
          "Find <AB>, <HT>, or <TL> block XML by Id in ideal*.txt sources. Empty tag tries AB, HT, TL in order.");
    m.def("get_embedded_ideal_files", &zuv::get_embedded_ideal_files,
          "Return embedded ideal*.txt resources as {relative_name: content}.");
    m.def("load_embedded_ideal_text", &zuv::load_embedded_ideal_text, py::arg("name") = "ideal.txt",
          "Load embedded ideal text resource from library (basename fallback supported).");
    m.def("get_embedded_knot_files", &zuv::get_embedded_knot_files,
          "Return embedded .fseries resources as {knot_id: file_content}.");
    m.def("parse_fseries_from_string", &FourierKnot::parse_fseries_from_string, py::arg("content"),
          "Parse .fseries content string into Fourier blocks.");
    m.def("load_embedded_knot_block", &load_embedded_knot_block, py::arg("knot_id"),
          "Load embedded knot by id and return its largest Fourier block.");
}

// VortexKnotSystem.
void register_vortex_knot_system(py::module_& /*m*/) {}

}  // namespace

void bind_knot(py::module_& m) {
    register_curve_records(m);
    register_mass_model_types(m);
    register_ideal_records(m);
    register_parsers_and_evaluation(m);
    register_mass_predictions(m);
    register_numpy_evaluation(m);
    register_curve_topology(m);
    register_lookups_and_resources(m);
    register_vortex_knot_system(m);
}
