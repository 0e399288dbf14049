#include "core/common/py_boundary/array_argument.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/common/py_boundary/array_likes.hpp"
#include "core/common/py_boundary/held_memory.hpp"
#include "core/common/py_boundary/nested_reader.hpp"
#include "core/common/py_boundary/number_rule.hpp"
#include "core/common/py_boundary/numpy_access.hpp"
#include "core/common/py_boundary/refusals.hpp"

namespace py = pybind11;

namespace zuv {

namespace {

using namespace boundary;

// The arrays read in place by the calls running on this thread, checked and
// not yet destroyed: the last one checked, linked to the others through their
// below_. A call made by a signal handler adds its own above its caller's and
// takes them off before the handler returns. (A plain pointer: a thread-local
// of a type with a destructor costs a guard on every use.)
thread_local const ArrayArgument* arrays_in_use = nullptr;

}  // namespace

ArrayArgument ArrayArgument::take(py::handle source, const py::dtype& target, Refusal* why) {
    const auto& api = numpy_api();
    ArrayArgument argument;
    // Refused for what was found: `found`, or the array's own description.
    const auto refused = [why](py::handle found) {
        if (why != nullptr) {
            *why = Refusal{describe_found(found), {}};
        }
        return ArrayArgument();
    };
    if (is_masked_array(source)) {
        return refused(source);
    }
    // Null until found (pybind11's default array would be a new empty one).
    py::array array = no_array();
    if (api.PyArray_Check_(source.ptr())) {
        array = py::reinterpret_borrow<py::array>(source);
    } else if (is_array_like(source.ptr())) {
        array = as_any_array(source);
        if (!array) {
            return refused(source);
        }
        if (is_masked_array(array)) {
            return refused(array);
        }
    } else {
        // Made here, value by value: nothing else can reach it.
        argument.array_ = read_nested(source, target, why);
        return argument;
    }
    // An array of a subclass is read through a plain ndarray view of it, made
    // here: NumPy's conversion of a subclass (a cast, a copy) looks its type
    // up in a table of types, asking its metaclass's __hash__ and __eq__,
    // Python code that could free the memory between the check and the read.
    // The view runs none (no __array_finalize__ for ndarray itself). A
    // subclass is still copied, never read in place.
    const bool subclass = !is_exact_ndarray(array.ptr());
    if (subclass) {
        array = plain_view(array);
    }
    // Nothing is read from an array (its values, its objects) before this,
    // and no Python code runs from here until it is read (a private copy) or
    // its layout recorded (read in place, checked again when it is read).
    const HeldMemory held = require_held(array.ptr());
    const char kind = array.dtype().kind();
    if (kind == 'O') {
        // Read into a private array (then cast, for other than float64).
        const py::array values = values_of_objects(array, target, why);
        if (values) {
            argument.array_ = api.PyArray_EquivTypes_(py::detail::array_proxy(values.ptr())->descr, target.ptr())
                                  ? values
                                  : private_copy(values, target.ptr());
        }
        return argument;
    }
    if (!is_real_kind(kind) && !(kind == 'c' && target.kind() == 'c')) {
        return refused(array);
    }
    if (is_integer_target(target) && !holds_every_value(array, target)) {
        if (why != nullptr) {
            *why = Refusal{describe_found(array) + " with values " + std::string(py::str(target)) + " does not hold",
                           {}};
        }
        return argument;
    }
    const bool fits = api.PyArray_EquivTypes_(py::detail::array_proxy(array.ptr())->descr, target.ptr()) &&
                      has_flags(array, py::detail::npy_api::NPY_ARRAY_C_CONTIGUOUS_ |
                                           py::detail::npy_api::NPY_ARRAY_ALIGNED_);
    PyObject* owner = fits && !subclass && array.ndim() <= kMaxInPlaceDims
                          ? memory_owner(array.ptr())
                          : nullptr;
    if (owner != nullptr) {
        // The caller's array or one its __array__ returned (which that method
        // may still reach, through a weak reference for one).
        const auto* proxy = py::detail::array_proxy(array.ptr());
        argument.in_place_ = true;
        argument.data_ = proxy->data;
        argument.bytes_ = array.nbytes();
        argument.descr_ = py::reinterpret_borrow<py::object>(proxy->descr);
        argument.ndim_ = proxy->nd;
        std::copy_n(proxy->dimensions, proxy->nd, argument.shape_.begin());
        if (owner != array.ptr()) {
            argument.owner_ = py::reinterpret_borrow<py::object>(owner);
        }
        argument.array_ = std::move(array);
        return argument;
    }
    // Misaligned, strided, byte-swapped, of another element type, a view of
    // memory no ndarray owns, or an array of many dimensions: copied.
    argument.array_ = private_copy(array, target.ptr());
    if (!argument.array_) {
        return refused(array);
    }
    return argument;
}

void ArrayArgument::move_listed(ArrayArgument& other) noexcept {
    if (this == &other) {
        return;
    }
    if (in_use_) {
        leave_arrays_in_use();
    }
    move_fields(other);
    if (other.in_use_) {
        // Takes the other's place on the list.
        below_ = other.below_;
        *link_to(&other) = this;
        in_use_ = true;
        other.in_use_ = false;
    }
}

const ArrayArgument** ArrayArgument::link_to(const ArrayArgument* argument) {
    // Arguments are destroyed in about the reverse order of their checks, so
    // the walk is short.
    const ArrayArgument** link = &arrays_in_use;
    while (*link != argument) {
        link = &(*link)->below_;
    }
    return link;
}

void ArrayArgument::leave_arrays_in_use() const {
    *link_to(this) = below_;
    in_use_ = false;
}

bool ArrayArgument::unchanged() const {
    const auto* proxy = py::detail::array_proxy(array_.ptr());
    if (proxy->data != data_ || proxy->descr != descr_.ptr() || proxy->nd != ndim_ ||
        !std::equal(shape_.begin(), shape_.begin() + ndim_, proxy->dimensions) ||
        !has_flags(array_, py::detail::npy_api::NPY_ARRAY_C_CONTIGUOUS_ | py::detail::npy_api::NPY_ARRAY_ALIGNED_)) {
        return false;
    }
    // The bytes read lie in what the owner holds now.
    PyObject* owner = owner_ ? owner_.ptr() : array_.ptr();
    const auto first = reinterpret_cast<std::uintptr_t>(data_);
    return owns_data(owner) &&
           ByteRange{first, first + static_cast<std::uintptr_t>(bytes_)}.within(owned_range(owner));
}

const py::array& ArrayArgument::checked_in_place() const {
    if (!unchanged()) {
        throw std::runtime_error(kArrayChanged);
    }
    if (!in_use_) {
        below_ = arrays_in_use;
        arrays_in_use = this;
        in_use_ = true;
    }
    return array_;
}

void check_arrays_in_use() {
    for (const ArrayArgument* argument = arrays_in_use; argument != nullptr; argument = argument->below_) {
        if (!argument->unchanged()) {
            throw std::runtime_error(kArrayChanged);
        }
    }
}

}  // namespace zuv
