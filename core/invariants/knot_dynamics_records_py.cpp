// Python classes of the curve records: Fourier blocks and the ideal-database
// records with the instance form of the Fourier knot.
#include "core/common/py_boundary.hpp"
#include "core/invariants/knot_dynamics_py.hpp"

#include <utility>
#include <vector>

#include "core/invariants/invariants.hpp"
#include "core/knot_data/fourier_knot.hpp"
#include "core/particle/sector_gate.hpp"

namespace py = pybind11;

namespace zuv::knot_py {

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
    // The ordinary (not arithmetic) enumeration; its members are also module
    // attributes.
    py::enum_<SectorGate>(m, "SectorGate")
        .value("Shielded", SectorGate::Shielded)
        .value("Exposed", SectorGate::Exposed)
        .value("Unknown", SectorGate::Unknown)
        .export_values();
    // The tube analysis kept in the record stays native: Python sees only the
    // flat figures copied from it.
    py::class_<KnotInvariants>(m, "KnotInvariants")
        .def(py::init<>())
        .def_readwrite("name", &KnotInvariants::name)
        .def_readwrite("crossing_number", &KnotInvariants::crossing_number)
        .def_readwrite("braid_index", &KnotInvariants::braid_index)
        .def_readwrite("seifert_genus", &KnotInvariants::seifert_genus)
        .def_readwrite("chirality", &KnotInvariants::chirality)
        .def_readwrite("hyperbolic", &KnotInvariants::hyperbolic)
        .def_readwrite("hyperbolic_volume", &KnotInvariants::hyperbolic_volume)
        .def_readwrite("ropelength_like", &KnotInvariants::ropelength_like)
        .def_readwrite("hyperbolic_volume_opt", &KnotInvariants::hyperbolic_volume_opt)
        .def_readwrite("ropelength", &KnotInvariants::ropelength)
        .def_readwrite("writhe", &KnotInvariants::writhe)
        .def_readwrite("min_self_distance", &KnotInvariants::min_self_distance)
        .def_readwrite("bending_energy", &KnotInvariants::bending_energy)
        .def_readwrite("thickness_rad", &KnotInvariants::thickness_rad)
        .def_readwrite("ropelength_rad", &KnotInvariants::ropelength_rad)
        .def_readwrite("ropelength_diam", &KnotInvariants::ropelength_diam)
        .def_readwrite("minrad_min", &KnotInvariants::minrad_min)
        .def_readwrite("dcsd_min", &KnotInvariants::dcsd_min)
        .def_readwrite("strut_count", &KnotInvariants::strut_count)
        .def_readwrite("kink_count", &KnotInvariants::kink_count)
        .def_readwrite("contact_residual", &KnotInvariants::contact_residual)
        .def_readwrite("contact_entropy", &KnotInvariants::contact_entropy)
        .def_readwrite("ropelength_lower_bound_ok", &KnotInvariants::ropelength_lower_bound_ok);
}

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
    py::class_<Block> block(m, "IdealABBlock");
    block.def(py::init<>())
        .def_readwrite("id", &Block::id)
        .def_readwrite("conway", &Block::conway)
        .def_readwrite("L", &Block::L)
        .def_readwrite("D", &Block::D)
        .def_readwrite("n", &Block::n)
        .def_readwrite("source_tag", &Block::source_tag);
    def_readwrite_copy(block, "components", &Block::components);
    block.def_readwrite("fourier", &Block::fourier);
    py::class_<FourierKnot> knot(m, "fourier_knot");
    knot.def(py::init<>()).def_readwrite("points", &FourierKnot::points);
    // Elements must not refer into a vector that a later load replaces.
    def_readwrite_copy(knot, "blocks", &FourierKnot::blocks);
    knot.def_readwrite("activeBlock", &FourierKnot::activeBlock)
        // Touches the object only after the file is read (it then empties the
        // blocks and fills them), so other threads may run while it reads.
        .def("loadBlocks",
             [](FourierKnot& knot, const PathArg& path) { call_with_file_io([&] { knot.loadBlocks(path); }); },
             changes_object)
        .def("selectMaxHarmonics", &FourierKnot::selectMaxHarmonics, changes_object)
        .def("reconstruct", &FourierKnot::reconstruct, changes_object);
}

}  // namespace zuv::knot_py
