// Python classes of the curve records: Fourier blocks and the ideal-database
// records with the instance form of the Fourier knot.
#include "core/invariants/knot_dynamics_py.hpp"

#include <pybind11/stl.h>

#include <utility>
#include <vector>

#include "core/knot_data/fourier_knot.hpp"

namespace py = pybind11;

namespace zuv::knot_py {

// FourierBlock.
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

}  // namespace zuv::knot_py
