// The .fseries workbench: four record classes, then the module functions in
// their fixed order. No doc strings.
#include "module/bindings.hpp"

#include <cstdint>
#include <string>

#include "core/common/py_boundary.hpp"
#include "core/common/py_file_io.hpp"
#include "core/invariants/zuv_extensions.hpp"

namespace py = pybind11;

namespace {

namespace wb = zuv::workbench;

// Registers the four record classes, each with a default constructor and read-write fields. The
// path field of the three result records goes through zuv::def_path_field rather than
// def_readwrite.
void register_records(py::module_& m) {
    // The class object is kept in a variable so def_path_field can be applied to it before the
    // chained def_readwrite calls add the remaining fields.
    py::class_<wb::CanonicalizeResult> canonicalize_result(m, "CanonicalizeResult");
    canonicalize_result.def(py::init<>());
    zuv::def_path_field(canonicalize_result, "path", &wb::CanonicalizeResult::path);
    canonicalize_result
        .def_readwrite("found_numeric_rows", &wb::CanonicalizeResult::found_numeric_rows)
        .def_readwrite("changed", &wb::CanonicalizeResult::changed)
        .def_readwrite("reason", &wb::CanonicalizeResult::reason);

    // HelicityResult also carries the curve metrics of the centred samples. helicity_from_fseries
    // fills its non-neighbour distance and reach with skip 3.
    py::class_<wb::HelicityResult> helicity_result(m, "HelicityResult");
    helicity_result.def(py::init<>());
    zuv::def_path_field(helicity_result, "path", &wb::HelicityResult::path);
    helicity_result
        .def_readwrite("a_mu", &wb::HelicityResult::a_mu)
        .def_readwrite("Hc", &wb::HelicityResult::Hc)
        .def_readwrite("Hm", &wb::HelicityResult::Hm)
        .def_readwrite("L", &wb::HelicityResult::L)
        .def_readwrite("kappa_max", &wb::HelicityResult::kappa_max)
        .def_readwrite("kappa_mean", &wb::HelicityResult::kappa_mean)
        .def_readwrite("bend_energy", &wb::HelicityResult::bend_energy)
        .def_readwrite("min_non_neighbor_dist", &wb::HelicityResult::min_non_neighbor_dist)
        .def_readwrite("reach_proxy", &wb::HelicityResult::reach_proxy)
        .def_readwrite("nsamples", &wb::HelicityResult::nsamples);

    // FilamentEnergyParams has no path field, so it is built in one chain. py::init<>() takes the
    // C++ member defaults, for example nsamples 1024, skip_neighbors_base 1 and both densities
    // 7e-07.
    py::class_<wb::FilamentEnergyParams>(m, "FilamentEnergyParams")
        .def(py::init<>())
        .def_readwrite("rho_outer", &wb::FilamentEnergyParams::rho_outer)
        .def_readwrite("rho_local", &wb::FilamentEnergyParams::rho_local)
        .def_readwrite("Gamma", &wb::FilamentEnergyParams::Gamma)
        .def_readwrite("a_core", &wb::FilamentEnergyParams::a_core)
        .def_readwrite("delta", &wb::FilamentEnergyParams::delta)
        .def_readwrite("s_cut_local", &wb::FilamentEnergyParams::s_cut_local)
        .def_readwrite("include_nonlocal", &wb::FilamentEnergyParams::include_nonlocal)
        .def_readwrite("include_local_match", &wb::FilamentEnergyParams::include_local_match)
        .def_readwrite("include_core_int", &wb::FilamentEnergyParams::include_core_int)
        .def_readwrite("c_rankine_outer", &wb::FilamentEnergyParams::c_rankine_outer)
        .def_readwrite("nsamples", &wb::FilamentEnergyParams::nsamples)
        .def_readwrite("skip_neighbors_base", &wb::FilamentEnergyParams::skip_neighbors_base);

    // FilamentEnergyResult echoes the parameters it was computed with. When it comes from
    // curve_metrics_from_fseries, the energy, m_loc and parameter fields stay 0.
    py::class_<wb::FilamentEnergyResult> energy_result(m, "FilamentEnergyResult");
    energy_result.def(py::init<>());
    zuv::def_path_field(energy_result, "path", &wb::FilamentEnergyResult::path);
    energy_result
        .def_readwrite("L", &wb::FilamentEnergyResult::L)
        .def_readwrite("ds_avg", &wb::FilamentEnergyResult::ds_avg)
        .def_readwrite("m_loc", &wb::FilamentEnergyResult::m_loc)
        .def_readwrite("E_nonlocal", &wb::FilamentEnergyResult::E_nonlocal)
        .def_readwrite("E_local_match", &wb::FilamentEnergyResult::E_local_match)
        .def_readwrite("E_core_int", &wb::FilamentEnergyResult::E_core_int)
        .def_readwrite("E_total", &wb::FilamentEnergyResult::E_total)
        .def_readwrite("kappa_max", &wb::FilamentEnergyResult::kappa_max)
        .def_readwrite("kappa_mean", &wb::FilamentEnergyResult::kappa_mean)
        .def_readwrite("bend_energy", &wb::FilamentEnergyResult::bend_energy)
        .def_readwrite("min_non_neighbor_dist", &wb::FilamentEnergyResult::min_non_neighbor_dist)
        .def_readwrite("reach_proxy", &wb::FilamentEnergyResult::reach_proxy)
        .def_readwrite("rho_outer", &wb::FilamentEnergyResult::rho_outer)
        .def_readwrite("rho_local", &wb::FilamentEnergyResult::rho_local)
        .def_readwrite("Gamma", &wb::FilamentEnergyResult::Gamma)
        .def_readwrite("a_core", &wb::FilamentEnergyResult::a_core)
        .def_readwrite("delta", &wb::FilamentEnergyResult::delta)
        .def_readwrite("s_cut_local", &wb::FilamentEnergyResult::s_cut_local)
        .def_readwrite("c_rankine_outer", &wb::FilamentEnergyResult::c_rankine_outer)
        .def_readwrite("nsamples", &wb::FilamentEnergyResult::nsamples);
}

// The file's samples as the three *_from_fseries measures below read them.
zuv::Polyline samples_of(const std::string& path, std::int32_t nsamples) {
    // Passing python_interrupt_poll lets a Python interrupt stop the sampling. This helper feeds
    // the sample_curve_centered, curve_length, min_non_neighbor_distance and reach_proxy bindings,
    // so all of them see the same centred samples.
    return wb::sample_curve_centered(path, nsamples, zuv::python_interrupt_poll());
}

// Every function reads or writes the file it names through
// zuv::call_with_file_io; all arguments are values the call owns
// (FilamentEnergyParams is copied), so nothing Python owns is touched while
// other threads run.
void register_functions(py::module_& m) {
    using zuv::call_with_file_io;
    using zuv::PathArg;
    // This is the only binding that writes to a file. It returns a CanonicalizeResult, and the
    // file is left as it was when reading, writing or the poll fails.
    m.def(
        "canonicalize_fseries_file_inplace",
        [](const PathArg& path) {
            // The lambda captures by reference, which holds because call_with_file_io runs it
            // before the binding returns.
            return call_with_file_io(
                [&] { return wb::canonicalize_fseries_file_inplace(path, zuv::python_interrupt_poll()); });
        },
        py::arg("path"));
    // The defaults (grid 32, spacing 0.1, margin 8, 1000 samples) are repeated in
    // batch_helicity_from_dir, so a batch run matches single-file calls when the arguments are
    // left out.
    m.def(
        "compute_helicity_from_fseries",
        [](const PathArg& path, std::int32_t grid_size, double spacing, std::int32_t interior_margin,
           std::int32_t nsamples) {
            return call_with_file_io([&] {
                return wb::helicity_from_fseries(path, grid_size, spacing, interior_margin, nsamples,
                                                 zuv::python_interrupt_poll());
            });
        },
        py::arg("path"), py::arg("grid_size") = 32, py::arg("spacing") = 0.1, py::arg("interior_margin") = 8,
        py::arg("nsamples") = 1000);
    // The default of 1024 samples differs from the 2048 the other measures use. Compare results
    // only at the same nsamples.
    m.def(
        "sample_curve_centered",
        [](const PathArg& path, std::int32_t nsamples) {
            return call_with_file_io([&] { return samples_of(path, nsamples); });
        },
        py::arg("path"), py::arg("nsamples") = 1024);
    // Returns a FilamentEnergyResult holding only the curve fields. skip sets how far apart
    // samples must be for the non-neighbour distance and the reach.
    m.def(
        "compute_curve_metrics_from_fseries",
        [](const PathArg& path, std::int32_t nsamples, std::int32_t skip) {
            return call_with_file_io(
                [&] { return wb::curve_metrics_from_fseries(path, nsamples, skip, zuv::python_interrupt_poll()); });
        },
        py::arg("path"), py::arg("nsamples") = 2048, py::arg("skip") = 3);
    // Fewer than 3 samples make the tube analysis throw std::invalid_argument, which reaches
    // Python through the wrapper.
    m.def(
        "resolved_tube_metrics_from_fseries",
        [](const PathArg& path, std::int32_t nsamples, std::int32_t skip) {
            return call_with_file_io([&] {
                return wb::resolved_tube_metrics_from_fseries(path, nsamples, skip, zuv::python_interrupt_poll());
            });
        },
        py::arg("path"), py::arg("nsamples") = 2048, py::arg("skip") = 3);
    // The polyline from samples_of is a temporary handed straight to curve_length. With fewer than
    // 2 samples the length is 0.
    m.def(
        "curve_length_from_fseries",
        [](const PathArg& path, std::int32_t nsamples) {
            return call_with_file_io([&] { return wb::curve_length(samples_of(path, nsamples)); });
        },
        py::arg("path"), py::arg("nsamples") = 2048);
    // Returns 1e300 when no pair is more than skip indices apart, and 0 for fewer than 4 samples.
    // Callers must treat both as sentinels rather than distances.
    m.def(
        "min_non_neighbor_distance_from_fseries",
        [](const PathArg& path, std::int32_t nsamples, std::int32_t skip) {
            return call_with_file_io([&] {
                return wb::min_non_neighbor_distance(samples_of(path, nsamples), skip, zuv::python_interrupt_poll());
            });
        },
        py::arg("path"), py::arg("nsamples") = 2048, py::arg("skip") = 3);
    // reach_proxy raises skip to at least 1 and uses an equilateral tolerance of 1, unlike the
    // 1e-2 of resolved_tube_metrics_from_fseries.
    m.def(
        "reach_proxy_from_fseries",
        [](const PathArg& path, std::int32_t nsamples, std::int32_t skip) {
            return call_with_file_io(
                [&] { return wb::reach_proxy(samples_of(path, nsamples), skip, zuv::python_interrupt_poll()); });
        },
        py::arg("path"), py::arg("nsamples") = 2048, py::arg("skip") = 3);
    // params has no default and is taken by value, so the computation works on its own copy and
    // never reads the Python object while it runs.
    m.def(
        "compute_filament_energy_from_fseries",
        [](const PathArg& path, wb::FilamentEnergyParams params) {
            return call_with_file_io(
                [&] { return wb::filament_energy_from_fseries(path, params, zuv::python_interrupt_poll()); });
        },
        py::arg("path"), py::arg("params"));
    // Results come back sorted bytewise by path. recurse defaults to false, and links to
    // directories are never descended into. The first file that throws aborts the whole batch, and
    // its error propagates.
    m.def(
        "batch_helicity_from_dir",
        [](const PathArg& root_dir, std::int32_t grid_size, double spacing, std::int32_t interior_margin,
           std::int32_t nsamples, bool recurse) {
            return call_with_file_io([&] {
                return wb::batch_helicity_from_dir(root_dir, grid_size, spacing, interior_margin, nsamples, recurse,
                                                   zuv::python_interrupt_poll());
            });
        },
        py::arg("root_dir"), py::arg("grid_size") = 32, py::arg("spacing") = 0.1, py::arg("interior_margin") = 8,
        py::arg("nsamples") = 1000, py::arg("recurse") = false);
    // Both files are sampled with the same nsamples and skip. The result is a dict of sixteen
    // floats, and its "rms_point_delta" covers only the shorter sample list.
    m.def(
        "compare_fseries_files",
        [](const PathArg& path_a, const PathArg& path_b, std::int32_t nsamples, std::int32_t skip) {
            return call_with_file_io([&] {
                return wb::compare_fseries_files(path_a, path_b, nsamples, skip, zuv::python_interrupt_poll());
            });
        },
        py::arg("path_a"), py::arg("path_b"), py::arg("nsamples") = 2048, py::arg("skip") = 3);
}

}  // namespace

// Registers the record classes before the functions, so the result and parameter types already
// exist when any function is first called.
void bind_extensions(py::module_& m) {
    register_records(m);
    register_functions(m);
}
