#include "core/common/py_boundary.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "core/common/blocking_call.hpp"

namespace py = pybind11;

namespace zuv {

namespace {

// NPY_ARRAY_ENSURECOPY and NPY_OBJECT, which pybind11's table of NumPy's
// constants leaves out.
constexpr int kEnsureCopy = 0x0020;
constexpr int kObjectType = 17;

const py::detail::npy_api& numpy_api() { return py::detail::npy_api::get(); }

// A null array (pybind11's default array is an empty one, not null).
py::array no_array() { return py::reinterpret_steal<py::array>(py::handle()); }

bool is_exact_ndarray(PyObject* object) { return Py_TYPE(object) == numpy_api().PyArray_Type_; }

bool has_flags(const py::array& array, int flags) {
    return (py::detail::array_proxy(array.ptr())->flags & flags) == flags;
}

constexpr const char* kArrayChanged =
    "an array argument was resized, retyped or replaced by Python code run during the call";

// The arrays read in place by the calls running on this thread, checked and
// not yet destroyed: the last one checked, linked to the others through their
// below_. A call made by a signal handler adds its own above its caller's and
// takes them off before the handler returns. (A plain pointer: a thread-local
// of a type with a destructor costs a guard on every use.)
thread_local const ArrayArgument* arrays_in_use = nullptr;

// The ndarray that owns `array`'s memory: the array itself, or the one its
// chain of views ends at. Null when an object of another kind holds that
// memory (a bytes object, a memoryview, an mmap, another library's array):
// whether that object still keeps it no ndarray field shows (a memoryview's
// release() lets its bytearray be resized under the views of it).
PyObject* memory_owner(PyObject* array) {
    PyObject* current = array;
    while ((py::detail::array_proxy(current)->flags & py::detail::npy_api::NPY_ARRAY_OWNDATA_) == 0) {
        PyObject* base = py::detail::array_proxy(current)->base;
        if (base == nullptr || !numpy_api().PyArray_Check_(base)) {
            return nullptr;
        }
        current = base;
    }
    return current;
}

py::ssize_t byte_count(PyObject* array) { return py::reinterpret_borrow<py::array>(array).nbytes(); }

// False, with the error cleared, when the check itself fails.
bool is_instance(PyObject* object, PyObject* type) {
    const int result = PyObject_IsInstance(object, type);
    if (result < 0) {
        PyErr_Clear();
        return false;
    }
    return result == 1;
}

// NumPy's types the number rule refuses, looked up on first use: only arrays
// of a subclass and numbers other than floats and ints are checked against
// them.
struct RefusedTypes {
    py::object masked_array;
    py::object complex_scalar;
};

const RefusedTypes& refused_types() {
    PYBIND11_CONSTINIT static py::gil_safe_call_once_and_store<RefusedTypes> storage;
    return storage
        .call_once_and_store_result([] {
            return RefusedTypes{py::module_::import("numpy.ma").attr("MaskedArray"),
                                py::module_::import("numpy").attr("complexfloating")};
        })
        .get_stored();
}

// Booleans, signed and unsigned integers and floats of any width.
bool is_real_kind(char kind) { return kind == 'b' || kind == 'i' || kind == 'u' || kind == 'f'; }

// Python's complex (NumPy's complex128 derives from it) and NumPy's other
// complex scalars. Their __float__ drops the imaginary part with a warning.
bool is_complex_number(PyObject* object) {
    return PyComplex_Check(object) || is_instance(object, refused_types().complex_scalar.ptr());
}

// NumPy's reading of any object as an array, with the element type it finds
// (a list holding None comes back as an object array, one holding text as a
// text array); null, with the error cleared, where NumPy finds no array
// (a ragged list).
py::array as_any_array(py::handle source) {
    PyObject* converted = numpy_api().PyArray_FromAny_(source.ptr(), nullptr, 0, 0, 0, nullptr);
    if (converted == nullptr) {
        PyErr_Clear();
    }
    return py::reinterpret_steal<py::array>(converted);
}

// What pybind11's sequence conversions read an argument as: the sequence
// itself (a list as the tuple of its items, see owned_items), or in convert
// mode the tuple of another iterable they take (a generator, a set); a
// memoryview as the array it shows, since Python does not index a
// multi-dimensional one. Null for what they refuse, and for masked arrays.
py::object items_of(py::handle source, bool convert) {
    if (is_masked_array(source) || !py::detail::object_is_convertible_to_std_vector(source)) {
        return py::object();
    }
    if (PyMemoryView_Check(source.ptr())) {
        return as_any_array(source);
    }
    if (py::isinstance<py::sequence>(source)) {
        return owned_items(source);
    }
    return convert ? py::tuple(py::reinterpret_borrow<py::iterable>(source)) : py::object();
}

// `array` converted to `target` in a new C-contiguous, aligned array; null,
// with the error cleared, where NumPy cannot cast.
py::array private_copy(const py::array& array, PyObject* target) {
    const auto& api = numpy_api();
    Py_INCREF(target);  // PyArray_FromAny steals it
    PyObject* copy = api.PyArray_FromAny_(array.ptr(), target, 0, 0,
                                          py::detail::npy_api::NPY_ARRAY_C_CONTIGUOUS_ |
                                              py::detail::npy_api::NPY_ARRAY_ALIGNED_ |
                                              py::detail::npy_api::NPY_ARRAY_FORCECAST_ |
                                              py::detail::npy_api::NPY_ARRAY_ENSUREARRAY_ | kEnsureCopy,
                                          nullptr);
    if (copy == nullptr) {
        PyErr_Clear();
    }
    return py::reinterpret_steal<py::array>(copy);
}

// Signed integer targets; the library's integer arrays are int32 and int64.
bool is_integer_target(const py::dtype& target) { return target.kind() == 'i'; }

// Whether `value` lies in the range of the signed integer type of `bytes`
// bytes once truncated toward zero, as a cast to it truncates; false for NaN.
// The bounds, ±2^(8·bytes − 1), are exact in every floating-point type.
template <class Real>
bool truncates_into(Real value, py::ssize_t bytes) {
    const long double limit = std::ldexp(1.0L, static_cast<int>(8 * bytes - 1));
    const long double whole = std::trunc(static_cast<long double>(value));
    return whole >= -limit && whole < limit;
}

// The elements of an object array checked one by one, as a list's elements
// are: read as real numbers into a new float64 array for a float64 target;
// for other targets checked only, NumPy casting them after (complex targets
// take complex numbers too; for integer targets that cast refuses NaN, the
// infinities and values out of range). Null for an element that is refused.
py::array values_of_objects(const py::array& array, const py::dtype& target) {
    // A private copy holding its own references: an element's __float__ may
    // change the caller's array while the elements are read.
    const py::array objects = private_copy(array, py::dtype(kObjectType).ptr());
    if (!objects) {
        return objects;
    }
    PyObject* const* items = static_cast<PyObject* const*>(objects.data());
    const auto count = static_cast<std::size_t>(objects.size());
    if (numpy_api().PyArray_EquivTypes_(target.ptr(), py::dtype::of<double>().ptr())) {
        py::array_t<double> values(std::vector<py::ssize_t>(objects.shape(), objects.shape() + objects.ndim()));
        double* out = values.mutable_data();
        for (std::size_t i = 0; i < count; ++i) {
            if (!read_real(items[i], out[i])) {
                return no_array();
            }
        }
        return values;
    }
    const bool complex_target = target.kind() == 'c';
    for (std::size_t i = 0; i < count; ++i) {
        double value = 0.0;
        if (!read_real(items[i], value) && !(complex_target && is_complex_number(items[i]))) {
            return no_array();
        }
    }
    return objects;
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

// Whether NumPy's cast of `array` (of a real kind) to the integer `target`
// keeps every value, up to the truncation of fractions toward zero: no NaN,
// no infinity, nothing beyond the target's range (which the cast would wrap
// or make up).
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

// A float or an int read as pybind11's conversion to double reads it (an int
// through int.__float__, which is PyLong_AsDouble); false for other types and
// for ints beyond the double range, which that conversion refuses as well.
bool read_number(PyObject* item, double& out) {
    if (PyFloat_CheckExact(item)) {
        out = PyFloat_AS_DOUBLE(item);
        return true;
    }
    if (PyLong_CheckExact(item)) {
        out = PyLong_AsDouble(item);
        if (out == -1.0 && PyErr_Occurred() != nullptr) {
            PyErr_Clear();
            return false;
        }
        return true;
    }
    return false;
}

// Exact list and tuple types only: a subclass may redefine iteration, which
// the generic conversion would honour.
bool is_plain_sequence(PyObject* object) { return PyList_CheckExact(object) || PyTuple_CheckExact(object); }

// Inlined into the point-list loop: the registration units build at -O1, which
// would call it once per point, a tenth of the time of a long list's reading.
[[gnu::always_inline]] inline bool read_point(PyObject* item, Vec3& point) {
    if (!is_plain_sequence(item) || Py_SIZE(item) != 3) {
        return false;
    }
    PyObject** coordinates = PySequence_Fast_ITEMS(item);
    return read_number(coordinates[0], point[0]) && read_number(coordinates[1], point[1]) &&
           read_number(coordinates[2], point[2]);
}

// Rows of three adjacent, aligned doubles are laid out as Vec3 (no padding).
static_assert(sizeof(Vec3) == 3 * sizeof(double));

void copy_rows(const py::array& array, Polyline& points) {
    const auto rows = static_cast<std::size_t>(array.shape(0));
    const auto* base = static_cast<const char*>(array.data());
    const py::ssize_t row_stride = array.strides(0), column_stride = array.strides(1);
    if (row_stride == static_cast<py::ssize_t>(sizeof(Vec3)) && column_stride == sizeof(double)) {
        if (reinterpret_cast<std::uintptr_t>(base) % alignof(Vec3) == 0) {
            // One pass: resizing first would write every row twice.
            const auto* first = reinterpret_cast<const Vec3*>(base);
            points.assign(first, first + rows);
        } else if (rows != 0) {
            points.resize(rows);
            std::memcpy(points.data(), base, rows * sizeof(Vec3));
        } else {
            points.clear();
        }
        return;
    }
    points.resize(rows);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const char* row = base + static_cast<py::ssize_t>(i) * row_stride;
        for (std::size_t c = 0; c < 3; ++c) {
            // memcpy: a strided view need not be aligned for double.
            std::memcpy(&points[i][c], row + static_cast<py::ssize_t>(c) * column_stride, sizeof(double));
        }
    }
}

}  // namespace

py::object owned_items(py::handle source) {
    if (PyList_CheckExact(source.ptr())) {
        PyObject* items = PyList_AsTuple(source.ptr());
        if (items == nullptr) {
            throw py::error_already_set();
        }
        return py::reinterpret_steal<py::object>(items);
    }
    return py::reinterpret_borrow<py::object>(source);
}

bool is_masked_array(py::handle object) {
    PyObject* candidate = object.ptr();
    return numpy_api().PyArray_Check_(candidate) && !is_exact_ndarray(candidate) &&
           is_instance(candidate, refused_types().masked_array.ptr());
}

bool read_real(py::handle item, double& out, bool convert) {
    PyObject* object = item.ptr();
    if (PyFloat_Check(object)) {
        out = PyFloat_AS_DOUBLE(object);
        return true;
    }
    if (!PyLong_Check(object)) {
        if (numpy_api().PyArray_Check_(object)) {
            // A zero-dimensional array (or the masked constant) read as its
            // value: of a real element type only, as an array argument is.
            if (is_masked_array(item) || !is_real_kind(py::reinterpret_borrow<py::array>(item).dtype().kind())) {
                return false;
            }
        } else if (is_complex_number(object)) {
            return false;
        }
    }
    py::detail::make_caster<double> number;
    if (!number.load(item, convert)) {
        return false;
    }
    out = static_cast<double>(number);
    return true;
}

ArrayArgument ArrayArgument::take(py::handle source, const py::dtype& target) {
    const auto& api = numpy_api();
    ArrayArgument argument;
    if (is_masked_array(source)) {
        return argument;
    }
    const bool given_array = api.PyArray_Check_(source.ptr());
    py::array array = given_array ? py::reinterpret_borrow<py::array>(source) : as_any_array(source);
    if (!array) {
        return argument;
    }
    const char kind = array.dtype().kind();
    // Made here from a list or a tuple, or from object elements: nothing else
    // can reach it. (What an __array__ method returns, it may still reach.)
    bool private_array = !given_array && is_plain_sequence(source.ptr());
    if (kind == 'O') {
        array = values_of_objects(array, target);
        if (!array) {
            return argument;
        }
        private_array = true;
    } else if (!is_real_kind(kind) && !(kind == 'c' && target.kind() == 'c')) {
        return argument;
    } else if (is_integer_target(target) && !holds_every_value(array, target)) {
        return argument;
    }
    const bool fits = api.PyArray_EquivTypes_(py::detail::array_proxy(array.ptr())->descr, target.ptr()) &&
                      has_flags(array, py::detail::npy_api::NPY_ARRAY_C_CONTIGUOUS_ |
                                           py::detail::npy_api::NPY_ARRAY_ALIGNED_);
    if (fits && private_array) {
        argument.array_ = std::move(array);
        return argument;
    }
    PyObject* owner = fits && is_exact_ndarray(array.ptr()) && array.ndim() <= kMaxInPlaceDims
                          ? memory_owner(array.ptr())
                          : nullptr;
    if (owner != nullptr) {
        // The caller's array or one its __array__ returned (which that method
        // may still reach, through a weak reference for one).
        const auto* proxy = py::detail::array_proxy(array.ptr());
        argument.in_place_ = true;
        argument.data_ = proxy->data;
        argument.descr_ = py::reinterpret_borrow<py::object>(proxy->descr);
        argument.ndim_ = proxy->nd;
        std::copy_n(proxy->dimensions, proxy->nd, argument.shape_.begin());
        if (owner != array.ptr()) {
            argument.owner_ = py::reinterpret_borrow<py::object>(owner);
            argument.owner_data_ = py::detail::array_proxy(owner)->data;
            argument.owner_bytes_ = byte_count(owner);
        }
        argument.array_ = std::move(array);
        return argument;
    }
    // Misaligned, strided, byte-swapped, of another element type, a view of
    // memory no ndarray owns, or an array of many dimensions: copied.
    argument.array_ = private_copy(array, target.ptr());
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
    return proxy->data == data_ && proxy->descr == descr_.ptr() && proxy->nd == ndim_ &&
           std::equal(shape_.begin(), shape_.begin() + ndim_, proxy->dimensions) &&
           has_flags(array_, py::detail::npy_api::NPY_ARRAY_C_CONTIGUOUS_ | py::detail::npy_api::NPY_ARRAY_ALIGNED_) &&
           (!owner_ ||
            (py::detail::array_proxy(owner_.ptr())->data == owner_data_ && byte_count(owner_.ptr()) == owner_bytes_));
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

bool read_polyline_directly(py::handle source, Polyline& points) {
    PyObject* object = source.ptr();
    if (is_plain_sequence(object)) {
        PyObject** items = PySequence_Fast_ITEMS(object);
        points.resize(static_cast<std::size_t>(Py_SIZE(object)));
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (!read_point(items[i], points[i])) {
                return false;
            }
        }
        return true;
    }
    // Exactly numpy.ndarray: a subclass such as numpy.matrix indexes rows
    // differently, which the generic conversion would see.
    if (!is_exact_ndarray(object) || !py::array_t<double>::check_(source)) {
        return false;
    }
    const auto array = py::reinterpret_borrow<py::array>(source);
    if (array.ndim() != 2 || array.shape(1) != 3) {
        return false;
    }
    copy_rows(array, points);
    return true;
}

std::optional<bool> read_polyline_array(py::handle source, Polyline& points) {
    PyObject* object = source.ptr();
    const bool view = PyMemoryView_Check(object);
    if (!view && !is_exact_ndarray(object)) {
        return std::nullopt;
    }
    // A memoryview is read as the array it shows: its rows cannot be read
    // as sequences (Python does not index a multi-dimensional memoryview).
    const py::array array = view ? as_any_array(source) : py::reinterpret_borrow<py::array>(source);
    if (!array || array.ndim() != 2 || array.shape(1) != 3) {
        return view ? std::optional<bool>(false) : std::nullopt;
    }
    const ArrayArgument argument = ArrayArgument::take(array, py::dtype::of<double>());
    if (!argument) {
        return false;
    }
    copy_rows(argument.checked(), points);
    return true;
}

bool read_point_directly(py::handle source, Vec3& point) { return read_point(source.ptr(), point); }

bool read_values_directly(py::handle source, std::vector<double>& values) {
    PyObject* object = source.ptr();
    if (!is_plain_sequence(object)) {
        return false;
    }
    PyObject** items = PySequence_Fast_ITEMS(object);
    values.resize(static_cast<std::size_t>(Py_SIZE(object)));
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!read_number(items[i], values[i])) {
            return false;
        }
    }
    return true;
}

Polyline to_vec3_list(const DoubleArray& points, const std::string& message) {
    if (points.ndim() != 2 || points.shape(1) != 3) {
        throw std::invalid_argument(message);
    }
    Polyline out(static_cast<std::size_t>(points.shape(0)));
    // C-contiguous float64 rows have exactly the layout of std::array<double, 3>.
    if (!out.empty()) {
        std::memcpy(out.data(), points.data(), out.size() * sizeof(Vec3));
    }
    return out;
}

Polyline to_vec3_list(const py::handle& points, const std::string& message) {
    const ArrayArgument argument = ArrayArgument::take(points, py::dtype::of<double>());
    if (!argument) {
        throw py::type_error(message + " of real numbers");
    }
    return to_vec3_list(py::reinterpret_borrow<DoubleArray>(argument.checked()), message);
}

PolylineSet to_polyline_set(const py::list& curves, const std::string& message) {
    // The curves the list holds now (see owned_items).
    const py::tuple snapshot(curves);
    PolylineSet out;
    out.reserve(snapshot.size());
    for (const py::handle curve : snapshot) {
        out.push_back(to_vec3_list(curve, message));
    }
    return out;
}

DoubleArray to_numpy(const Polyline& points) {
    DoubleArray out({static_cast<py::ssize_t>(points.size()), py::ssize_t{3}});
    if (!points.empty()) {
        std::memcpy(out.mutable_data(), points.data(), points.size() * sizeof(Vec3));
    }
    return out;
}

DoubleArray to_numpy(const std::vector<double>& values) {
    DoubleArray out(static_cast<py::ssize_t>(values.size()));
    if (!values.empty()) {
        std::memcpy(out.mutable_data(), values.data(), values.size() * sizeof(double));
    }
    return out;
}

ComplexArray to_numpy(const std::vector<std::complex<double>>& values) {
    ComplexArray out(static_cast<py::ssize_t>(values.size()));
    if (!values.empty()) {
        std::memcpy(out.mutable_data(), values.data(), values.size() * sizeof(std::complex<double>));
    }
    return out;
}

DoubleArray matrix_to_numpy(const std::vector<double>& values, std::size_t n) {
    DoubleArray out({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(n)});
    if (n != 0) {
        std::memcpy(out.mutable_data(), values.data(), n * n * sizeof(double));
    }
    return out;
}

std::size_t require_square(const py::array& array, const std::string& message) {
    if (array.ndim() != 2 || array.shape(0) != array.shape(1)) {
        throw std::runtime_error(message);
    }
    return static_cast<std::size_t>(array.shape(0));
}

void require_1d(const py::array& array, const std::string& label) {
    if (array.ndim() != 1) {
        throw std::runtime_error(label + ": expected a 1D array");
    }
}

std::vector<double> to_double_list(const DoubleArray& values, const std::string& message) {
    if (values.ndim() != 1) {
        throw std::invalid_argument(message);
    }
    return std::vector<double>(values.data(), values.data() + values.shape(0));
}

InterruptPoll python_interrupt_poll() {
    return [] {
        // A signal handler is Python code like any other: the blocking-call
        // runner of a file-reading call that polls here is not its own. A
        // binding it calls may have let go of the interpreter lock before
        // its file I/O, and releasing the lock a second time aborts.
        const BlockingRunnerScope handlers_run_without(nullptr);
        if (PyErr_CheckSignals() != 0) {
            throw py::error_already_set();
        }
        // A handler that ran may have freed what the call reads in place.
        check_arrays_in_use();
    };
}

}  // namespace zuv

namespace pybind11::detail {

bool type_caster<zuv::Vec3>::load_sequence(handle source, bool convert) {
    const object items = zuv::items_of(source, convert);
    if (!items) {
        return false;
    }
    const auto coordinates = reinterpret_borrow<sequence>(items);
    if (coordinates.size() != 3) {
        return false;
    }
    std::size_t count = 0;
    // The accessor owns the item while it is read: a NumPy array makes its
    // items as they are read, and a bare handle would outlive them.
    for (const auto& item : coordinates) {
        if (count == 3 || !zuv::read_real(item, value[count], convert)) {
            return false;
        }
        ++count;
    }
    return count == 3;
}

bool type_caster<zuv::PolylineArg>::load(handle source, bool convert) {
    if (zuv::is_exact_ndarray(source.ptr()) && array_t<double>::check_(source)) {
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
    PyObject* raw = source.ptr();
    if (zuv::is_exact_ndarray(raw) || PyMemoryView_Check(raw)) {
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
    for (const auto& item : sequence_items) {  // the accessor owns the item, as above
        double number = 0.0;
        if (!zuv::read_real(item, number, convert)) {
            return false;
        }
        value.push_back(number);
    }
    return true;
}

}  // namespace pybind11::detail
