// Knot-level Python API: curve records, parsers and evaluators, invariants,
// mass models, curve topology, compiled-in resources and the vortex knot
// system. Registered in nine fixed groups: classes and enumerations come before
// the functions whose signatures name them.
#include "module/bindings.hpp"

#include <pybind11/stl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/common/py_boundary.hpp"
#include "core/dynamics/evolution.hpp"
#include "core/invariants/knot_dynamics.hpp"
#include "core/knot_data/embedded_ideal_files.hpp"
#include "core/knot_data/embedded_knots.hpp"
#include "core/knot_data/fourier_knot.hpp"
#include "core/knot_data/ideal_block_lookup.hpp"

namespace py = pybind11;

namespace {

using zuv::FourierBlock;
using zuv::FourierKnot;
using zuv::DoubleArray;

// This unit's (N, 3) conversion: every caller reports a bad array with the
// same text, whichever Python function met it.
zuv::Polyline to_vec3(const DoubleArray& points) {
    return zuv::to_vec3_list(points, "pd_from_curve: expected array with shape (N,3)");
}

std::vector<double> to_vector(const DoubleArray& values) {
    return std::vector<double>(values.data(), values.data() + values.size());
}

// The parameter array of the ideal-component evaluations.
std::vector<double> parameters_1d(const DoubleArray& s) {
    if (s.ndim() != 1) throw std::invalid_argument("s must be 1D");
    return to_vector(s);
}

py::tuple fourier_knot_eval(const DoubleArray& a_x, const DoubleArray& b_x, const DoubleArray& a_y,
                            const DoubleArray& b_y, const DoubleArray& a_z, const DoubleArray& b_z,
                            const DoubleArray& s) {
    const auto check_pair = [](const DoubleArray& a, const DoubleArray& b, const char* label) {
        if (a.ndim() != 1 || b.ndim() != 1 || a.shape(0) != b.shape(0)) {
            throw std::invalid_argument(std::string("fourier_knot_eval: ") + label + " must be 1D and same length");
        }
    };
    check_pair(a_x, b_x, "a_x/b_x");
    check_pair(a_y, b_y, "a_y/b_y");
    check_pair(a_z, b_z, "a_z/b_z");
    if (s.ndim() != 1) throw std::invalid_argument("fourier_knot_eval: s must be 1D");
    // The block takes len(a_x) elements of every array, so the axes must agree
    // too; a shorter y or z pair would otherwise be read past its end.
    for (const auto& [a, label] : {std::pair{&a_y, "a_y/b_y"}, std::pair{&a_z, "a_z/b_z"}}) {
        if (a->shape(0) != a_x.shape(0)) {
            throw std::invalid_argument(std::string("fourier_knot_eval: ") + label +
                                        " must have the same length as a_x/b_x");
        }
    }
    FourierBlock block;
    block.a_x = to_vector(a_x);
    block.b_x = to_vector(b_x);
    block.a_y = to_vector(a_y);
    block.b_y = to_vector(b_y);
    block.a_z = to_vector(a_z);
    block.b_z = to_vector(b_z);
    const zuv::Polyline points = FourierKnot::evaluate(block, to_vector(s));
    std::array<std::vector<double>, 3> axes;
    for (auto& axis : axes) axis.reserve(points.size());
    for (const zuv::Vec3& p : points) {
        for (std::size_t k = 0; k < 3; ++k) axes[k].push_back(p[k]);
    }
    return py::make_tuple(zuv::to_numpy(axes[0]), zuv::to_numpy(axes[1]), zuv::to_numpy(axes[2]));
}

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
void register_ideal_records(py::module_& m) {
    using Component = FourierKnot::IdealABComponent;
    py::class_<Component>(m, "IdealABComponent")
        .def(py::init<>())
        .def_readwrite("component_index", &Component::component_index)
        .def_readwrite("A0", &Component::A0)
        .def_readwrite("B0", &Component::B0)
        .def_readwrite("fourier", &Component::fourier);
    using Block = FourierKnot::IdealABBlock;
    py::class_<Block>(m, "IdealABBlock")
        .def(py::init<>())
        .def_readwrite("id", &Block::id)
        .def_readwrite("conway", &Block::conway)
        .def_readwrite("L", &Block::L)
        .def_readwrite("D", &Block::D)
        .def_readwrite("n", &Block::n)
        .def_readwrite("source_tag", &Block::source_tag)
        // A list of copies, like fourier_knot.blocks.
        .def_property(
            "components", [](const Block& block) { return block.components; },
            [](Block& block, std::vector<Component> components) { block.components = std::move(components); })
        .def_readwrite("fourier", &Block::fourier);
    py::class_<FourierKnot>(m, "fourier_knot")
        .def(py::init<>())
        .def_readwrite("points", &FourierKnot::points)
        // A list of copies: elements must not refer into a vector that a later
        // load or assignment replaces.
        .def_property(
            "blocks", [](const FourierKnot& knot) { return knot.blocks; },
            [](FourierKnot& knot, std::vector<FourierBlock> blocks) { knot.blocks = std::move(blocks); })
        .def_readwrite("activeBlock", &FourierKnot::activeBlock)
        .def("loadBlocks", &FourierKnot::loadBlocks)
        .def("selectMaxHarmonics", &FourierKnot::selectMaxHarmonics)
        .def("reconstruct", &FourierKnot::reconstruct);
}

// Parsers, Fourier evaluation, descriptors and the invariant builders.
void register_parsers_and_evaluation(py::module_& m) {
    m.def("parse_fseries_multi", &FourierKnot::parse_fseries_multi, py::arg("path"),
          "Parse a .fseries file into Fourier blocks.");
    m.def("parse_ideal_txt_multi", &FourierKnot::parse_ideal_txt_multi, py::arg("path"),
          "Parse an ideal.txt-style file into IdealABBlock entries.");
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
            return FourierKnot::length_exact(block, nsamples, zuv::python_interrupt_poll());
        },
        py::arg("block"), py::arg("nsamples") = 4096, "Compute exact length of Fourier curve by sampling.");
    m.def(
        "bending_energy_exact",
        [](const FourierBlock& block, int nsamples, double eps) {
            return FourierKnot::bending_energy_exact(block, nsamples, eps, zuv::python_interrupt_poll());
        },
        py::arg("block"), py::arg("nsamples") = 4096, py::arg("eps") = 1e-12,
        "Compute bending energy integral of Fourier curve.");
    m.def("mode_energies", &FourierKnot::mode_energies, py::arg("block"),
          "Compute per-mode energy from Fourier coefficients.");
    m.def(
        "min_self_distance_sampled",
        [](const zuv::Polyline& points, int exclude_window) {
            return FourierKnot::min_self_distance_sampled(points, exclude_window, zuv::python_interrupt_poll());
        },
        py::arg("points"), py::arg("exclude_window") = 4, "Compute minimum self-distance of a closed polygonal curve.");
    m.def(
        "min_self_distance_exactish",
        [](const FourierBlock& block, int nsamples, int exclude_window) {
            return FourierKnot::min_self_distance_exactish(block, nsamples, exclude_window,
                                                           zuv::python_interrupt_poll());
        },
        py::arg("block"), py::arg("nsamples") = 2048, py::arg("exclude_window") = 4,
        "Estimate minimum self-distance of Fourier curve via sampling.");
    using Descriptors = FourierKnot::GeometricDescriptors;
    py::class_<Descriptors>(m, "GeometricDescriptors")
        .def_readonly("L", &Descriptors::L)
        .def_readonly("bending_energy", &Descriptors::bending_energy)
        .def_readonly("min_self_distance", &Descriptors::min_self_distance)
        .def_readonly("writhe", &Descriptors::writhe)
        .def_readonly("mode_energy", &Descriptors::mode_energy);
    m.def(
        "describe_fourier_block",
        [](const FourierBlock& block, int nsamples, int exclude_window) {
            return FourierKnot::describe_fourier_block(block, nsamples, exclude_window, zuv::python_interrupt_poll());
        },
        py::arg("block"), py::arg("nsamples") = 2048, py::arg("exclude_window") = 4,
          "Compute geometric descriptors (length, bending energy, self-distance, writhe, mode energies) for a "
          "Fourier block.");
}

// Particle predictions and knot datasets.
void register_mass_predictions(py::module_& /*m*/) {}

// fourier_knot_eval: evaluation on NumPy arrays.
void register_numpy_evaluation(py::module_& m) {
    m.def("fourier_knot_eval", &fourier_knot_eval, py::arg("a_x"), py::arg("b_x"), py::arg("a_y"), py::arg("b_y"),
          py::arg("a_z"), py::arg("b_z"), py::arg("s"), "NumPy-friendly Fourier evaluation returning (x,y,z)");
}

// A point-set argument declared as a general object: a NumPy array (or
// subclass) goes through to_vec3, anything else through the sequence
// conversion, whose failure is the binding layer's cast error.
zuv::Polyline read_points(const py::object& points) {
    if (py::isinstance<py::array>(points)) return to_vec3(points.cast<DoubleArray>());
    return points.cast<zuv::Polyline>();
}

// Doc strings of the first five curve-topology functions, laid out as the
// module has always shown them.
std::string indented_doc(const char* sentence) { return std::string("\n        ") + sentence + "\n    "; }

// FourierResult, writhe, linking, twist, PD codes, field grids and helicity.
// The first seven functions take no argument names: they are positional only.
void register_curve_topology(py::module_& m) {
    using zuv::KnotDynamics;
    using zuv::Polyline;
    using Result = KnotDynamics::FourierResult;
    py::class_<Result>(m, "FourierResult")
        .def_readonly("positions", &Result::positions)
        .def_readonly("tangents", &Result::tangents);
    m.def(
        "compute_writhe",
        [](const Polyline& points) { return KnotDynamics::compute_writhe(points, zuv::python_interrupt_poll()); },
        indented_doc("Compute the writhe of a closed filament (topological self-linking).").c_str());
    m.def(
        "compute_linking_number",
        [](const Polyline& curve1, const Polyline& curve2) {
            return KnotDynamics::compute_linking_number(curve1, curve2, zuv::python_interrupt_poll());
        },
        indented_doc("Compute the Gauss linking number between two closed loops.").c_str());
    m.def("compute_twist", &KnotDynamics::compute_twist,
          indented_doc("Compute twist from Frenet frames along a filament.").c_str());
    m.def(
        "compute_centerline_helicity",
        [](const Polyline& points, const Polyline& second) {
            return KnotDynamics::compute_centerline_helicity(points, second, zuv::python_interrupt_poll());
        },
        indented_doc("Compute the centerline helicity as the sum of writhe and twist.").c_str());
    m.def(
        "detect_reconnection_candidates",
        [](const Polyline& points, double threshold) {
            return KnotDynamics::detect_reconnection_candidates(points, threshold, zuv::python_interrupt_poll());
        },
        indented_doc("Detect pairs of points on the filament that approach closely enough to be candidates for "
                     "reconnection.")
            .c_str());
    m.def(
        "evaluate_fourier_series",
        [](const std::vector<KnotDynamics::FourierRow>& rows, const std::vector<double>& t) {
            return KnotDynamics::evaluate_fourier_series(rows, t, zuv::python_interrupt_poll());
        },
        "Evaluate a Fourier series for positions and tangents");
    m.def(
        "writhe_gauss_curve",
        [](const Polyline& points, const Polyline& tangents) {
            return KnotDynamics::writhe_gauss_curve(points, tangents, zuv::python_interrupt_poll());
        },
        "Compute writhe via Gauss integral");
    m.def(
        "estimate_crossing_number",
        [](const Polyline& r, std::int32_t directions, std::int32_t seed) {
            return KnotDynamics::estimate_crossing_number(r, directions, seed, zuv::python_interrupt_poll());
        },
        py::arg("r"), py::arg("directions") = 24, py::arg("seed") = 12345,
        "Estimate crossing number from projections");
    m.def(
        "pd_from_curve",
        [](const py::object& P3, std::int32_t tries, std::uint32_t seed, double min_angle_deg, double depth_tol) {
            return KnotDynamics::pd_from_curve(read_points(P3), tries, seed, min_angle_deg, depth_tol,
                                               zuv::python_interrupt_poll());
        },
        py::arg("P3"), py::arg("tries") = 40, py::arg("seed") = 12345, py::arg("min_angle_deg") = 1.0,
        py::arg("depth_tol") = 1e-6, "\nCompute a PD code from a closed 3D polygonal curve.\n");
    m.def(
        "compute_biot_savart_velocity_grid",
        [](const py::object& curve, const py::object& grid_points) {
            const Polyline polyline = read_points(curve);
            const Polyline points = read_points(grid_points);
            return zuv::to_numpy(
                KnotDynamics::compute_biot_savart_velocity_grid(polyline, points, zuv::python_interrupt_poll()));
        },
        py::arg("curve"), py::arg("grid_points"), "Compute Biot-Savart velocity field from a closed curve at grid points.");
    m.def(
        "compute_vorticity_grid",
        [](const DoubleArray& velocity, const std::array<std::int32_t, 3>& shape, double spacing) {
            return zuv::to_numpy(KnotDynamics::compute_vorticity_grid(to_vec3(velocity), shape, spacing));
        },
        py::arg("velocity"), py::arg("shape"), py::arg("spacing"),
        "Compute vorticity from velocity field on a regular grid.");
    m.def(
        "extract_interior_field",
        [](const DoubleArray& field, const std::array<std::int32_t, 3>& shape, std::int32_t margin) {
            return zuv::to_numpy(KnotDynamics::extract_interior_field(to_vec3(field), shape, margin));
        },
        py::arg("field"), py::arg("shape"), py::arg("margin"), "Extract cubic interior field subset.");
    m.def(
        "compute_helicity_invariants",
        [](const DoubleArray& v_sub, const DoubleArray& w_sub, const DoubleArray& r_sq) {
            const Polyline velocity = to_vec3(v_sub);
            const Polyline vorticity = to_vec3(w_sub);
            if (r_sq.ndim() != 1 || static_cast<std::size_t>(r_sq.shape(0)) != velocity.size() ||
                vorticity.size() != velocity.size()) {
                throw std::invalid_argument("r_sq must be 1D with same length as v_sub/w_sub");
            }
            return KnotDynamics::compute_helicity_invariants(velocity, vorticity, to_vector(r_sq));
        },
        py::arg("v_sub"), py::arg("w_sub"), py::arg("r_sq"), "Compute helicity invariants (H_charge, H_mass, a_mu).");
    m.def(
        "compute_helicity_from_fourier_block",
        [](const FourierBlock& block, std::int32_t grid_size, double spacing, std::int32_t interior_margin,
           std::int32_t nsamples) {
            return KnotDynamics::compute_helicity_from_fourier_block(block, grid_size, spacing, interior_margin,
                                                                     nsamples, zuv::python_interrupt_poll());
        },
        py::arg("block"), py::arg("grid_size") = 32, py::arg("spacing") = 0.1, py::arg("interior_margin") = 8,
        py::arg("nsamples") = 1000, "Compute helicity invariants from a Fourier block.");
}

// Curvature, ideal-database lookups, compiled-in resources, LoadedKnot.
void register_lookups_and_resources(py::module_& m) {
    m.def(
        "compute_curvature",
        [](const DoubleArray& points, double eps) {
            return zuv::to_numpy(FourierKnot::curvature(to_vec3(points), eps));
        },
        py::arg("points"), py::arg("eps") = 1e-8, "Compute discrete curvature from points.");
    m.def("find_ideal_ab_block_by_id", &zuv::find_ideal_ab_block_by_id, py::arg("ab_id"),
          "Find <AB Id=\"...\"> block XML in embedded/disk ideal*.txt (never knotplot). "
          "Returns empty string if not found.");
    m.def("find_ideal_block_by_id", &zuv::find_ideal_block_by_id, py::arg("block_id"), py::arg("tag") = "",
          "Find <AB>, <HT>, or <TL> block XML by Id in ideal*.txt sources. Empty tag tries AB, HT, TL in order.");
    m.def("get_embedded_ideal_files", &zuv::get_embedded_ideal_files,
          "Return embedded ideal*.txt resources as {relative_name: content}.");
    m.def("load_embedded_ideal_text", &zuv::load_embedded_ideal_text, py::arg("name") = "ideal.txt",
          "Load embedded ideal text resource from library (basename fallback supported).");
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
    m.def("load_embedded_knot_block", &load_embedded_knot_block, py::arg("knot_id"),
          "Load embedded knot by id and return its largest Fourier block.");
    m.def(
        "evaluate_ideal_component",
        [](const FourierKnot::IdealABComponent& component, const DoubleArray& s) {
            return zuv::to_numpy(FourierKnot::evaluate_ideal_component(component, parameters_1d(s)));
        },
        py::arg("component"), py::arg("s"), "Evaluate a single ideal AB component (includes I=0 offset).");
    m.def(
        "evaluate_ideal_ab_components",
        [](const FourierKnot::IdealABBlock& ab, const DoubleArray& s) {
            py::list curves;
            for (const zuv::Polyline& curve : FourierKnot::evaluate_ideal_ab_components(ab, parameters_1d(s))) {
                curves.append(zuv::to_numpy(curve));
            }
            return curves;
        },
        py::arg("ab"), py::arg("s"), "Evaluate all components of an ideal AB block.");
    using LoadedKnot = FourierKnot::LoadedKnot;
    py::class_<LoadedKnot>(m, "LoadedKnot")
        .def_readonly("name", &LoadedKnot::name)
        .def_readonly("points", &LoadedKnot::points)
        .def_readonly("curvature", &LoadedKnot::curvature)
        .def(
            "get_points_array", [](const LoadedKnot& knot) { return zuv::to_numpy(knot.points); },
            "Get points as NumPy array (N,3)")
        .def(
            "get_curvature_array", [](const LoadedKnot& knot) { return zuv::to_numpy(knot.curvature); },
            "Get curvature as NumPy array (N,)");
    m.def("load_all_knots", &FourierKnot::load_all_knots, py::arg("paths"), py::arg("nsamples") = 1000,
          "Load all knots from a list of .fseries file paths.");
}

// VortexKnotSystem, the one class held by a shared owner.
void register_vortex_knot_system(py::module_& m) {
    using zuv::VortexKnotSystem;
    py::class_<VortexKnotSystem, std::shared_ptr<VortexKnotSystem>>(m, "VortexKnotSystem")
        .def(py::init<double>(), py::arg("circulation") = 1.0,
             "Initialize a VortexKnotSystem with optional circulation parameter.")
        .def("initialize_trefoil_knot", &VortexKnotSystem::initialize_trefoil_knot, py::arg("resolution") = 400,
             "Initialize a trefoil knot with given resolution.")
        .def("initialize_figure8_knot", &VortexKnotSystem::initialize_figure8_knot, py::arg("resolution") = 400,
             "Initialize a figure-eight knot with given resolution.")
        .def("initialize_knot_from_name", &VortexKnotSystem::initialize_knot_from_name, py::arg("knot_id"),
             py::arg("resolution") = 1000, "Initialize any knot from bundled .fseries file by identifier.")
        // An unsigned count: the binding layer refuses a negative one (TypeError).
        .def(
            "evolve",
            [](VortexKnotSystem& system, double dt, std::size_t steps) {
                system.evolve(dt, steps, zuv::python_interrupt_poll());
            },
            py::arg("dt"), py::arg("steps"),
             "Evolve vortex knot using Biot–Savart dynamics.")
        .def("get_positions", &VortexKnotSystem::get_positions, "Get current 3D positions of the knot.")
        .def("get_tangents", &VortexKnotSystem::get_tangents, "Get current tangent vectors of the knot.");
}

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
