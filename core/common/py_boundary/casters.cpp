/*
 * Reads a PolylineArg argument. An exact float64 ndarray of shape (n, 3) is held as an
 * ArrayArgument, whose rows are read in place once every argument is converted. Any other argument
 * is copied through the Polyline caster. Also says why an argument with no items was refused.
 */
#include "core/common/py_boundary/casters.hpp"

#include "core/common/py_boundary/array_likes.hpp"
#include "core/common/py_boundary/number_rule.hpp"
#include "core/common/py_boundary/numpy_access.hpp"

namespace zuv::boundary {

Refusal no_items_refusal(pybind11::handle source) {
    if (!numpy_api().PyArray_Check_(source.ptr())) {
        return {};
    }
    const auto array = pybind11::reinterpret_borrow<pybind11::array>(source);
    // Only a real, unmasked zero-dimensional array is described by its shape, with the refusal's
    // flag set; any other array is described as found.
    if (array.ndim() == 0 && !is_masked_array(source) && is_real_kind(array.dtype().kind())) {
        return Refusal{shape_found(array), {}, true};
    }
    return Refusal{describe_found(source), {}};
}

}  // namespace zuv::boundary

namespace pybind11::detail {

bool type_caster<zuv::PolylineArg>::load(handle source, bool convert) {
    if (zuv::boundary::is_exact_ndarray(source.ptr()) && array_t<double>::check_(source)) {
        const auto rows = reinterpret_borrow<array>(source);
        if (rows.ndim() == 2 && rows.shape(1) == 3) {
            // take() may still refuse, leaving array_ empty, and the copying route below then
            // runs.
            value.array_ = zuv::ArrayArgument::take(source, dtype::of<double>());
        }
    }
    if (!value.array_) {
        make_caster<zuv::Polyline> points;
        if (!points.load(source, convert)) {
            return false;
        }
        value.copied_ = cast_op<zuv::Polyline&&>(std::move(points));
        // rows_ points into copied_, so both stay together in the same value.
        value.rows_ = value.copied_;
    }
    return true;
}

}  // namespace pybind11::detail
