#include "core/common/py_boundary/number_rule.hpp"

#include <algorithm>
#include <array>
#include <complex>
#include <optional>
#include <string>
#include <vector>

#include "core/common/py_boundary/array_argument.hpp"
#include "core/common/py_boundary/numpy_access.hpp"
#include "core/common/py_boundary/python_errors.hpp"
#include "core/common/py_boundary/scalar_casters.hpp"
#include "core/common/py_boundary/refusals.hpp"

namespace py = pybind11;

namespace zuv {

namespace boundary {

namespace {

// NumPy's types the number rule refuses, looked up on first use: only arrays
// of a subclass and numbers other than floats and ints are checked against
// them, by their type: isinstance() would ask an object for its __class__,
// which Python code can answer (and meanwhile free an array's memory).
struct RefusedTypes {
    py::object masked_array;
    py::object complex_scalar;
    // All of NumPy's scalars, which NumPy reads as numbers, not sequences.
    py::object any_scalar;
    // A timedelta64 is a NumPy integer, and float() reads one of no unit.
    py::object date_scalar;
    py::object time_scalar;
};

const RefusedTypes& refused_types() {
    PYBIND11_CONSTINIT static py::gil_safe_call_once_and_store<RefusedTypes> storage;
    return storage
        .call_once_and_store_result([] {
            const py::module_ numpy = py::module_::import("numpy");
            return RefusedTypes{py::module_::import("numpy.ma").attr("MaskedArray"), numpy.attr("complexfloating"),
                                numpy.attr("generic"), numpy.attr("datetime64"), numpy.attr("timedelta64")};
        })
        .get_stored();
}

// NumPy's own real scalar types, looked up on first use: its integers and its
// floats, each type once (numpy.longlong is no numpy.int64, though as wide),
// the likeliest first. Its bool, dates and durations are not among them.
struct RealScalarTypes {
    static constexpr const char* kCodes = "fdlqeigbhBHILQ";
    py::tuple held;  // keeps the types while the table points to them
    std::array<PyTypeObject*, 14> types{};
};

const RealScalarTypes& real_scalar_types() {
    PYBIND11_CONSTINIT static py::gil_safe_call_once_and_store<RealScalarTypes> storage;
    return storage
        .call_once_and_store_result([] {
            const py::object dtype = py::module_::import("numpy").attr("dtype");
            RealScalarTypes table;
            table.held = py::tuple(table.types.size());
            for (std::size_t i = 0; i < table.types.size(); ++i) {
                py::object type = dtype(std::string(1, RealScalarTypes::kCodes[i])).attr("type");
                table.types[i] = reinterpret_cast<PyTypeObject*>(type.ptr());
                table.held[i] = std::move(type);
            }
            return table;
        })
        .get_stored();
}

// NumPy's dates and durations, which are no numbers whatever float() makes of them.
bool is_date_or_time(PyObject* object) {
    const RefusedTypes& types = refused_types();
    return PyObject_TypeCheck(object, reinterpret_cast<PyTypeObject*>(types.date_scalar.ptr())) != 0 ||
           PyObject_TypeCheck(object, reinterpret_cast<PyTypeObject*>(types.time_scalar.ptr())) != 0;
}

// Whether `check` holds for every value of `array`, read as `Wide`, a type
// that holds each of them exactly.
template <class Wide, class Check>
bool every_value(const py::array& array, Check check) {
    const py::array wide = private_copy(array, py::dtype::of<Wide>().ptr());
    if (!wide) {
        return false;
    }
    const auto* values = static_cast<const Wide*>(wide.data());
    return std::all_of(values, values + wide.size(), check);
}

// A zero-dimensional array of a real element type (or, for a complex
// target, of any number type), read as a number of `target`'s type by the
// array route: its memory checked, then read, with no Python code in between
// (float() or __index__ would ask its type, and an ndarray subclass's Python
// code could free the memory first).
template <class Value>
bool read_array_number(py::handle item, const py::dtype& target, Value& out) {
    const auto array = py::reinterpret_borrow<py::array>(item);
    const char kind = array.dtype().kind();
    if (array.ndim() != 0 || !(is_real_kind(kind) || (kind == 'c' && target.kind() == 'c'))) {
        return false;
    }
    const ArrayArgument argument = ArrayArgument::take(item, target);
    if (!argument) {
        return false;
    }
    out = *static_cast<const Value*>(argument.checked().data());
    return true;
}

}  // namespace

bool is_complex_number(PyObject* object) {
    return PyComplex_Check(object) ||
           PyObject_TypeCheck(object, reinterpret_cast<PyTypeObject*>(refused_types().complex_scalar.ptr())) != 0;
}

bool load_float(py::handle source, bool convert, double& out) {
    // pybind11's reading of a float parameter, step for step, but for the
    // errors it clears: only a refusal is cleared here (refuse_or_rethrow).
    PyObject* object = source.ptr();
    if (!convert && !PyFloat_Check(object) && !PyLong_Check(object)) {
        return false;
    }
    const double value = PyFloat_AsDouble(object);
    if (value == -1.0 && PyErr_Occurred() != nullptr) {
        const bool type_error = PyErr_ExceptionMatches(PyExc_TypeError) != 0;
        refuse_or_rethrow();
        if (type_error && convert && PyNumber_Check(object) != 0) {
            // What float() reads that PyFloat_AsDouble does not.
            const py::object number = py::reinterpret_steal<py::object>(PyNumber_Float(object));
            if (!number) {
                refuse_or_rethrow();
                return false;
            }
            return load_float(number, false, out);
        }
        return false;
    }
    out = value;
    return true;
}

std::optional<double> exact_numpy_real(PyObject* item, bool convert) {
    const auto& types = real_scalar_types().types;
    if (std::find(types.begin(), types.end(), Py_TYPE(item)) == types.end() || (!convert && !PyFloat_Check(item))) {
        return std::nullopt;
    }
    // The same call as read_real's (load_float): the same double, bit for bit.
    const double value = PyFloat_AsDouble(item);
    if (value == -1.0 && PyErr_Occurred() != nullptr) {
        // No memory for the float NumPy makes: the general reading meets it again.
        PyErr_Clear();
        return std::nullopt;
    }
    return value;
}

bool is_numpy_scalar(PyObject* object) {
    return PyObject_TypeCheck(object, reinterpret_cast<PyTypeObject*>(refused_types().any_scalar.ptr())) != 0;
}

bool read_complex(py::handle item, std::complex<double>& out) {
    PyObject* object = item.ptr();
    if (numpy_api().PyArray_Check_(object)) {
        return read_array_number(item, py::dtype::of<std::complex<double>>(), out);
    }
    if (is_complex_number(object)) {
        return read_complex_number(object, out);
    }
    double real = 0.0;
    if (!read_real(item, real)) {
        return false;
    }
    out = std::complex<double>(real, 0.0);
    return true;
}

py::array values_of_objects(const py::array& array, const py::dtype& target, Refusal* why) {
    // A private copy holding its own references: an element's __float__ may
    // change the caller's array while the elements are read.
    const py::array objects = private_copy(array, py::dtype(kObjectType).ptr());
    if (!objects) {
        return objects;
    }
    PyObject* const* items = static_cast<PyObject* const*>(objects.data());
    const auto count = static_cast<std::size_t>(objects.size());
    const std::vector<py::ssize_t> shape(objects.shape(), objects.shape() + objects.ndim());
    // Element `flat` refused: named by its index along each axis.
    const auto refused = [&](std::size_t flat) {
        if (why != nullptr) {
            why->what = describe_found(items[flat]);
            why->where.assign(shape.size(), 0);
            for (std::size_t axis = shape.size(); axis-- > 0;) {
                const auto extent = static_cast<std::size_t>(shape[axis]);
                why->where[axis] = flat % extent;
                flat /= extent;
            }
        }
        return no_array();
    };
    if (numpy_api().PyArray_EquivTypes_(target.ptr(), py::dtype::of<double>().ptr())) {
        py::array_t<double> values(shape);
        double* out = values.mutable_data();
        for (std::size_t i = 0; i < count; ++i) {
            if (!read_real(items[i], out[i])) {
                return refused(i);
            }
        }
        return values;
    }
    if (is_integer_target(target)) {
        // Each value in the target's range, as a list element is read; the
        // cast to the target then keeps every one.
        py::array_t<std::int64_t> values(shape);
        std::int64_t* out = values.mutable_data();
        for (std::size_t i = 0; i < count; ++i) {
            if (!read_integer(items[i], target.itemsize(), out[i])) {
                return refused(i);
            }
        }
        return values;
    }
    // Complex values read here too, not by NumPy's cast after: the cast would
    // run an element's __float__ between the reads of two others.
    py::array_t<std::complex<double>> values(shape);
    std::complex<double>* out = values.mutable_data();
    for (std::size_t i = 0; i < count; ++i) {
        if (!read_complex(items[i], out[i])) {
            return refused(i);
        }
    }
    return values;
}

bool holds_every_value(const py::array& array, const py::dtype& target) {
    const py::dtype type = array.dtype();
    const py::ssize_t size = type.itemsize(), target_size = target.itemsize();
    // 2^(bits − 1), the target's bound. Only sources wider than the target
    // (as wide, for unsigned ones) are checked, so bits < 64 for signed ones.
    const std::uint64_t limit = std::uint64_t{1} << (8 * target_size - 1);
    switch (type.kind()) {
    case 'b':
        return true;
    case 'i':
        return size <= target_size || every_value<std::int64_t>(array, [limit](std::int64_t value) {
                   const auto bound = static_cast<std::int64_t>(limit);
                   return value >= -bound && value < bound;
               });
    case 'u':
        return size < target_size ||
               every_value<std::uint64_t>(array, [limit](std::uint64_t value) { return value < limit; });
    case 'f': {
        const auto fits = [target_size](auto value) { return truncates_into(value, target_size); };
        return size <= static_cast<py::ssize_t>(sizeof(double)) ? every_value<double>(array, fits)
                                                                 : every_value<long double>(array, fits);
    }
    default:
        return false;
    }
}

}  // namespace boundary

using boundary::is_complex_number;

bool is_masked_array(py::handle object) {
    PyObject* candidate = object.ptr();
    return boundary::numpy_api().PyArray_Check_(candidate) && !boundary::is_exact_ndarray(candidate) &&
           PyObject_TypeCheck(candidate,
                              reinterpret_cast<PyTypeObject*>(boundary::refused_types().masked_array.ptr())) != 0;
}

bool read_real(py::handle item, double& out, bool convert) {
    PyObject* object = item.ptr();
    if (PyFloat_Check(object)) {
        out = PyFloat_AS_DOUBLE(object);
        return true;
    }
    if (boundary::numpy_api().PyArray_Check_(object)) {
        // A zero-dimensional array (or the masked constant, refused) read as
        // its value, as an array argument of one number is read.
        return boundary::read_array_number(item, py::dtype::of<double>(), out);
    }
    if (!PyLong_Check(object) && (is_complex_number(object) || boundary::is_date_or_time(object))) {
        return false;
    }
    return boundary::load_float(item, convert, out);
}

bool read_integer(py::handle item, py::ssize_t bytes, std::int64_t& out) {
    PyObject* object = item.ptr();
    if (boundary::numpy_api().PyArray_Check_(object)) {
        if (bytes >= 8) {
            return boundary::read_array_number(item, py::dtype::of<std::int64_t>(), out);
        }
        std::int32_t value = 0;
        if (!boundary::read_array_number(item, py::dtype::of<std::int32_t>(), value)) {
            return false;
        }
        out = value;
        return true;
    }
    // Integers (ints, bools, NumPy's integer scalars) by their exact value;
    // floats have no __index__.
    if (!PyFloat_Check(object) && PyIndex_Check(object) && !is_complex_number(object)) {
        PyObject* index = PyNumber_Index(object);
        if (index != nullptr) {
            int overflow = 0;
            const long long value = PyLong_AsLongLongAndOverflow(index, &overflow);
            Py_DECREF(index);
            if (value == -1 && PyErr_Occurred() != nullptr) {
                boundary::refuse_or_rethrow();
                return false;
            }
            const long long limit = bytes >= 8 ? 0 : (1LL << (8 * bytes - 1));
            if (overflow != 0 || (limit != 0 && (value < -limit || value >= limit))) {
                return false;
            }
            out = value;
            return true;
        }
        boundary::refuse_or_rethrow();
    }
    double real = 0.0;
    if (!read_real(item, real) || !boundary::truncates_into(real, bytes)) {
        return false;
    }
    out = static_cast<std::int64_t>(std::trunc(real));
    return true;
}

}  // namespace zuv
