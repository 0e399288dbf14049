#include "core/common/py_boundary/casters.hpp"

#include "core/common/py_boundary/array_likes.hpp"
#include "core/common/py_boundary/numpy_access.hpp"

namespace pybind11::detail {

bool type_caster<zuv::PolylineArg>::load(handle source, bool convert) {
    if (zuv::boundary::is_exact_ndarray(source.ptr()) && array_t<double>::check_(source)) {
        const auto rows = reinterpret_borrow<array>(source);
        if (rows.ndim() == 2 && rows.shape(1) == 3) {
            value.array_ = zuv::ArrayArgument::take(source, dtype::of<double>());
        }
    }
    if (!value.array_) {
        make_caster<zuv::Polyline> points;
        if (!points.load(source, convert)) {
            return false;
        }
        value.copied_ = cast_op<zuv::Polyline&&>(std::move(points));
        value.rows_ = value.copied_;
    }
    return true;
}

bool type_caster<std::vector<double>>::load_sequence(handle source, bool convert) {
    if (zuv::reads_as_array(source)) {
        // One value per entry of a one-dimensional array, read by its element
        // type; other arrays hold no numbers at the first level.
        const zuv::ArrayArgument argument = zuv::ArrayArgument::take(source, dtype::of<double>());
        if (!argument || argument.checked().ndim() != 1) {
            return false;
        }
        const auto* first = static_cast<const double*>(argument.checked().data());
        value.assign(first, first + argument.checked().size());
        return true;
    }
    const object items = zuv::items_of(source, convert);
    if (!items) {
        return false;
    }
    const auto sequence_items = reinterpret_borrow<sequence>(items);
    value.clear();
    value.reserve(sequence_items.size());
    for (const auto& item : sequence_items) {  // the accessor owns the item while it is read
        double number = 0.0;
        if (!zuv::read_real(item, number, convert)) {
            return false;
        }
        value.push_back(number);
    }
    return true;
}

}  // namespace pybind11::detail
