#include "core/common/py_boundary/nested_reader.hpp"

#include <algorithm>
#include <complex>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/common/py_boundary/array_argument.hpp"
#include "core/common/py_boundary/array_likes.hpp"
#include "core/common/py_boundary/number_rule.hpp"
#include "core/common/py_boundary/numpy_access.hpp"
#include "core/common/py_boundary/refusals.hpp"
#include "core/common/py_boundary/sequence_items.hpp"

namespace py = pybind11;

namespace zuv::boundary {

namespace {

// NumPy's deepest nesting (NPY_MAXDIMS).
constexpr std::size_t kMaxDims = 64;

// What a node of a nested argument is read as.
enum class NodeKind { Array, Number, PlainSequence, ArrayLike, OtherSequence };

template <class Value>
NodeKind node_kind(PyObject* object) {
    if (numpy_api().PyArray_Check_(object)) {
        return NodeKind::Array;
    }
    if (PyFloat_CheckExact(object) || PyLong_CheckExact(object) || PyBool_Check(object)) {
        return NodeKind::Number;
    }
    if (PyList_CheckExact(object) || PyTuple_CheckExact(object)) {
        return NodeKind::PlainSequence;
    }
    if constexpr (std::is_same_v<Value, double>) {
        // A NumPy scalar exports a buffer, but read as a zero-dimensional
        // array it costs several times a float's read (list(array) hands
        // over nothing else); float() gives the double NumPy's cast gives,
        // and refuses what the array route refuses. Integer targets keep
        // the array route: float() would round a long double first.
        if (is_numpy_scalar(object) && !PyUnicode_Check(object) && !PyBytes_Check(object)) {
            return NodeKind::Number;
        }
    }
    if (is_array_like(object)) {
        return NodeKind::ArrayLike;
    }
    if (PySequence_Check(object) != 0 && !PyUnicode_Check(object) && !PyBytes_Check(object) &&
        !PyDict_Check(object) && !is_numpy_scalar(object)) {
        return NodeKind::OtherSequence;
    }
    return NodeKind::Number;
}

// The values of a nested sequence, in the element type of one target kind
// (double for real targets, std::int64_t for integer ones, complex for
// complex ones), laid out as NumPy lays out the array of the same numbers.
template <class Value>
class NestedReader {
public:
    // How the reader takes what it is given.
    enum class Mode {
        // Exact lists and tuples of floats, ints and NumPy's real scalars of
        // exact type only (read_plain_number), read where they lie: nothing
        // of the argument runs Python code, nor can a collection run any (the
        // reading makes no object the collector tracks; NumPy's float() of a
        // scalar makes a float). Anything else gives up.
        Plain,
        // An argument taken whole (WholeTaker): its sequences are tuples of
        // what they held, and whatever it read as no sequence is a number.
        Taken,
    };

    NestedReader(const py::dtype& target, Mode mode) : target_(target), bytes_(target.itemsize()), mode_(mode) {}

    // What a failed read refused, and where.
    const Refusal& refusal() const { return refusal_; }

    // A plain reading met something that is no list or tuple and no number
    // read_plain_number reads.
    bool gave_up() const { return gave_up_; }

    // False, with no Python error set, for what the number rule refuses and
    // for rows of different lengths.
    bool read(py::handle node, std::size_t depth) {
        PyObject* object = node.ptr();
        if (depth > kMaxDims) {
            return refuse("sequences nested deeper than " + std::to_string(kMaxDims));
        }
        if (mode_ == Mode::Plain) {
            return read_plain(object, depth);
        }
        switch (node_kind<Value>(object)) {
        case NodeKind::Array:
            return read_array(node, depth);
        case NodeKind::Number:
            return read_leaf(node, depth);
        case NodeKind::PlainSequence:
            return read_items(owned_items(node), depth);
        case NodeKind::ArrayLike: {
            const py::array shown = as_any_array(node);
            return shown ? read_array(shown, depth) : refuse(describe_found(node));
        }
        case NodeKind::OtherSequence:
            // The argument was taken whole: a sequence of its that gave items
            // is a tuple now; one that could not say (no __len__) is read as
            // a number.
            return read_leaf(node, depth);
        }
        return false;
    }

    // The values read, as a new array of the target's element type.
    py::array result() const {
        std::vector<py::ssize_t> shape(shape_.begin(), shape_.end());
        if constexpr (std::is_same_v<Value, std::int64_t>) {
            py::array_t<std::int64_t> wide(shape);
            std::copy(values_.begin(), values_.end(), wide.mutable_data());
            return bytes_ == 8 ? py::array(wide) : private_copy(wide, target_.ptr());
        } else {
            py::array_t<Value> out(shape);
            std::copy(values_.begin(), values_.end(), out.mutable_data());
            return out;
        }
    }

private:
    // False, with `what` noted where the reading stands.
    bool refuse(std::string what) {
        refusal_ = Refusal{std::move(what), path_};
        return false;
    }

    bool read_plain(PyObject* object, std::size_t depth) {
        if (PyList_CheckExact(object) || PyTuple_CheckExact(object)) {
            const Py_ssize_t count = Py_SIZE(object);
            if (!enter(depth, count)) {
                return false;
            }
            PyObject** items = PySequence_Fast_ITEMS(object);
            path_.push_back(0);
            for (Py_ssize_t i = 0; i < count; ++i) {
                path_.back() = static_cast<std::size_t>(i);
                if (!read_plain(items[i], depth + 1)) {
                    return false;
                }
            }
            path_.pop_back();
            return true;
        }
        if constexpr (std::is_same_v<Value, double>) {
            double value = 0.0;
            // read_plain_number fails (its error cleared) for an int beyond
            // double's range, refused by the general reading, and for what
            // it does not read.
            if (depth <= kMaxDims && read_plain_number(object, value, true)) {
                if (!settle(depth)) {
                    return false;
                }
                values_.push_back(value);
                return true;
            }
        }
        gave_up_ = true;
        return false;
    }

    bool read_items(const py::tuple& items, std::size_t depth) {
        const auto count = static_cast<py::ssize_t>(PyTuple_GET_SIZE(items.ptr()));
        if (!enter(depth, count)) {
            return false;
        }
        path_.push_back(0);
        for (py::ssize_t i = 0; i < count; ++i) {
            path_.back() = static_cast<std::size_t>(i);
            if (!read(PyTuple_GET_ITEM(items.ptr(), i), depth + 1)) {
                return false;
            }
        }
        path_.pop_back();
        return true;
    }

    // An array (or what NumPy read an array-like as) at `depth`: its shape
    // continues the nesting, its values are read by the array route.
    bool read_array(py::handle node, std::size_t depth) {
        Refusal inner;
        const ArrayArgument argument = ArrayArgument::take(node, target_, &inner);
        if (!argument) {
            refusal_ = std::move(inner);
            refusal_.where.insert(refusal_.where.begin(), path_.begin(), path_.end());
            return false;
        }
        const py::array& array = argument.checked();
        for (py::ssize_t axis = 0; axis < array.ndim(); ++axis) {
            if (!enter(depth + static_cast<std::size_t>(axis), array.shape(axis))) {
                return false;
            }
        }
        if (!settle(depth + static_cast<std::size_t>(array.ndim()))) {
            return false;
        }
        const auto count = static_cast<std::size_t>(array.size());
        if constexpr (std::is_same_v<Value, std::int64_t>) {
            if (bytes_ == 8) {
                const auto* first = static_cast<const std::int64_t*>(array.data());
                values_.insert(values_.end(), first, first + count);
            } else {
                const auto* first = static_cast<const std::int32_t*>(array.data());
                values_.insert(values_.end(), first, first + count);
            }
        } else {
            const auto* first = static_cast<const Value*>(array.data());
            values_.insert(values_.end(), first, first + count);
        }
        return true;
    }

    bool read_leaf(py::handle node, std::size_t depth) {
        if (!settle(depth)) {
            return false;
        }
        Value value{};
        if constexpr (std::is_same_v<Value, double>) {
            // Floats and ints directly (read_real would take an int through
            // int.__float__, a new float object each).
            if (!read_number(node.ptr(), value) && !read_real(node, value)) {
                return refuse(describe_found(node));
            }
        } else if constexpr (std::is_same_v<Value, std::int64_t>) {
            if (!read_integer(node, bytes_, value)) {
                return refuse(describe_found(node));
            }
        } else if (!read_complex(node, value)) {
            return refuse(describe_found(node));
        }
        values_.push_back(value);
        return true;
    }

    // A sequence of `count` items at `depth`: the first fixes the length of
    // its axis, the others must have it.
    bool enter(std::size_t depth, py::ssize_t count) {
        const bool fits = !(leaf_depth_ && depth >= *leaf_depth_) &&
                          (depth < shape_.size() ? shape_[depth] == count : depth == shape_.size() && depth < kMaxDims);
        if (!fits) {
            return depth >= kMaxDims ? refuse("sequences nested deeper than " + std::to_string(kMaxDims))
                                     : refuse_ragged();
        }
        if (depth == shape_.size()) {
            shape_.push_back(count);
        }
        return true;
    }

    // Rows of different lengths (or numbers beside rows): a fault of the
    // whole, said without a place.
    bool refuse_ragged() {
        refusal_ = Refusal{"rows of different lengths", {}, true};
        return false;
    }

    // Numbers at `depth`: all numbers lie at one depth, below every axis.
    bool settle(std::size_t depth) {
        if (leaf_depth_ ? depth != *leaf_depth_ : depth != shape_.size()) {
            return refuse_ragged();
        }
        leaf_depth_ = depth;
        return true;
    }

    py::dtype target_;
    py::ssize_t bytes_;
    Mode mode_;
    bool gave_up_ = false;
    std::vector<py::ssize_t> shape_;
    std::optional<std::size_t> leaf_depth_;
    std::vector<Value> values_;
    // The indices of the items being read, outermost first.
    std::vector<std::size_t> path_;
    Refusal refusal_;
};

// The argument with every sequence in it taken as a tuple of its items, all
// before any number of it is converted: a number's conversion (a __float__)
// may rewrite a later row in place. What NestedReader reads as an array, an
// array-like or a number is kept as it is. Taking stops where the reading
// would refuse the shape (rows of different lengths, numbers beside rows,
// nesting past NumPy's deepest), so that shared rows cannot make it take
// more than the reading would read; the reading stops there or before.
template <class Value>
class WholeTaker {
public:
    py::object take(py::handle node, std::size_t depth) {
        if (stopped_ || depth > kMaxDims) {
            return py::reinterpret_borrow<py::object>(node);
        }
        switch (node_kind<Value>(node.ptr())) {
        case NodeKind::Array:
        case NodeKind::ArrayLike:
            return py::reinterpret_borrow<py::object>(node);
        case NodeKind::Number:
            return leaf(node, depth);
        case NodeKind::PlainSequence:
            return take_items(owned_items(node), depth);
        case NodeKind::OtherSequence:
            if (const py::tuple items = items_of(node, true)) {
                return take_items(items, depth);
            }
            return leaf(node, depth);
        }
        return py::reinterpret_borrow<py::object>(node);
    }

private:
    py::object take_items(const py::tuple& items, std::size_t depth) {
        const Py_ssize_t count = PyTuple_GET_SIZE(items.ptr());
        if (!axis(depth, count)) {
            stopped_ = true;
            return items;
        }
        // A new tuple only where a row was itself taken anew.
        py::object taken;  // null until a row differs
        for (Py_ssize_t i = 0; i < count; ++i) {
            PyObject* item = PyTuple_GET_ITEM(items.ptr(), i);
            py::object row = take(item, depth + 1);
            if (row.ptr() != item && !taken) {
                taken = py::reinterpret_steal<py::object>(PyTuple_New(count));
                if (!taken) {
                    throw py::error_already_set();
                }
                for (Py_ssize_t j = 0; j < i; ++j) {
                    PyObject* kept = PyTuple_GET_ITEM(items.ptr(), j);
                    Py_INCREF(kept);
                    PyTuple_SET_ITEM(taken.ptr(), j, kept);
                }
            }
            if (taken) {
                PyTuple_SET_ITEM(taken.ptr(), i, row.release().ptr());
            }
        }
        return taken ? taken : py::object(items);
    }

    py::object leaf(py::handle node, std::size_t depth) {
        if (leaf_depth_ ? depth != *leaf_depth_ : depth != shape_.size()) {
            stopped_ = true;
        }
        leaf_depth_ = depth;
        return py::reinterpret_borrow<py::object>(node);
    }

    // As NestedReader::enter, for sequences only: arrays fix no axis here.
    bool axis(std::size_t depth, Py_ssize_t count) {
        if ((leaf_depth_ && depth >= *leaf_depth_) || depth > shape_.size() || depth >= kMaxDims) {
            return false;
        }
        if (depth == shape_.size()) {
            shape_.push_back(count);
            return true;
        }
        return shape_[depth] == count;
    }

    std::vector<Py_ssize_t> shape_;
    std::optional<std::size_t> leaf_depth_;
    bool stopped_ = false;
};

template <class Value>
py::array read_with(py::handle source, const py::dtype& target, Refusal* why) {
    using Reader = NestedReader<Value>;
    const auto done = [why](const Reader& reader, bool read) {
        if (read) {
            return reader.result();
        }
        if (why != nullptr) {
            *why = reader.refusal();
        }
        return no_array();
    };
    if constexpr (std::is_same_v<Value, double>) {
        Reader plain(target, Reader::Mode::Plain);
        const bool read = plain.read(source, 0);
        if (!plain.gave_up()) {
            return done(plain, read);
        }
    }
    const py::object whole = WholeTaker<Value>().take(source, 0);
    Reader reader(target, Reader::Mode::Taken);
    return done(reader, reader.read(whole, 0));
}

}  // namespace

py::array read_nested(py::handle source, const py::dtype& target, Refusal* why) {
    switch (target.kind()) {
    case 'i':
        return read_with<std::int64_t>(source, target, why);
    case 'c':
        return read_with<std::complex<double>>(source, target, why);
    default:
        return read_with<double>(source, target, why);
    }
}

}  // namespace zuv::boundary
