#include "core/common/py_boundary.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <unordered_set>
#include <utility>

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

py::ssize_t byte_count(PyObject* array) { return py::reinterpret_borrow<py::array>(array).nbytes(); }

bool owns_data(PyObject* array) {
    return (py::detail::array_proxy(array)->flags & py::detail::npy_api::NPY_ARRAY_OWNDATA_) != 0;
}

// The ndarray that owns `array`'s memory: the array itself, or the one its
// chain of views ends at. Null when an object of another kind keeps that
// memory (a bytes object, a memoryview, an mmap, another library's array):
// such memory is copied when it is taken, not read in place.
PyObject* memory_owner(PyObject* array) {
    PyObject* current = array;
    while (!owns_data(current)) {
        PyObject* base = py::detail::array_proxy(current)->base;
        if (base == nullptr || !numpy_api().PyArray_Check_(base)) {
            return nullptr;
        }
        current = base;
    }
    return current;
}

// A range of bytes [first, last); empty when first == last.
struct ByteRange {
    std::uintptr_t first = 0, last = 0;
    bool empty() const { return first == last; }
    bool within(const ByteRange& outer) const { return empty() || (outer.first <= first && last <= outer.last); }
};

// The bytes an element layout reaches from `data`: its lowest and highest
// element, whatever the signs of the strides. Nullopt when the layout's reach
// overflows (a view made up with as_strided), which nothing can hold.
std::optional<ByteRange> reach_of(const void* data, int ndim, const py::ssize_t* shape, const py::ssize_t* strides,
                                  py::ssize_t itemsize) {
    __int128 low = 0, high = 0;
    for (int axis = 0; axis < ndim; ++axis) {
        if (shape[axis] == 0) {
            return ByteRange{};
        }
        const __int128 span = static_cast<__int128>(shape[axis] - 1) * strides[axis];
        (span < 0 ? low : high) += span;
    }
    const auto start = static_cast<__int128>(reinterpret_cast<std::uintptr_t>(data));
    const __int128 first = start + low, last = start + high + itemsize;
    if (first < 0 || last > static_cast<__int128>(UINTPTR_MAX)) {
        return std::nullopt;
    }
    return ByteRange{static_cast<std::uintptr_t>(first), static_cast<std::uintptr_t>(last)};
}

std::optional<ByteRange> reach_of_array(PyObject* array) {
    const auto* proxy = py::detail::array_proxy(array);
    return reach_of(proxy->data, proxy->nd, proxy->dimensions, proxy->strides,
                    py::reinterpret_borrow<py::array>(array).itemsize());
}

// The bytes an ndarray that owns its data holds now.
ByteRange owned_range(PyObject* owner) {
    const auto first = reinterpret_cast<std::uintptr_t>(py::detail::array_proxy(owner)->data);
    return ByteRange{first, first + static_cast<std::uintptr_t>(byte_count(owner))};
}

std::optional<ByteRange> reach_of_buffer(const Py_buffer& buffer) {
    if (buffer.suboffsets != nullptr) {
        return std::nullopt;
    }
    if (buffer.shape == nullptr || buffer.strides == nullptr) {
        const auto first = reinterpret_cast<std::uintptr_t>(buffer.buf);
        return ByteRange{first, first + static_cast<std::uintptr_t>(buffer.len)};
    }
    return reach_of(buffer.buf, buffer.ndim, buffer.shape, buffer.strides, buffer.itemsize);
}

// An ndarray kept by a plain object NumPy took an array interface from, as
// its stride tricks (as_strided, sliding_window_view) keep the array they
// view: the object's own `base` attribute, read from its instance dictionary
// without running Python code.
PyObject* interface_base(PyObject* object) {
    PyObject* dictionary = PyObject_GenericGetDict(object, nullptr);
    if (dictionary == nullptr) {
        PyErr_Clear();
        return nullptr;
    }
    // Borrowed: the object's dictionary keeps it, and no Python code runs
    // before the walk is done.
    PyObject* base = PyDict_GetItemString(dictionary, "base");
    Py_DECREF(dictionary);
    return base != nullptr && numpy_api().PyArray_Check_(base) ? base : nullptr;
}

// Whether the memory `reach` lies in is held, now, by what keeps it: walked
// from `keeper` (the ndarray read, or what keeps its memory) along the chain
// of views, memoryviews and array interfaces to the object that owns it:
// - an ndarray that owns its data holds [data, data + nbytes): NumPy lets
//   ndarray.resize(refcheck=False), __setstate__ and a dtype change replace
//   or shrink that buffer under the views (and memoryviews) of it;
// - a memoryview that is not released shows what its exporter exported,
//   and the exporter still holds it when what it exports now contains it:
//   bytes, bytearray, mmap and array.array keep still while exported, a
//   ctypes array does not (ctypes.resize moves its memory all the same);
// - any other object that exports a buffer holds what it exports now (an
//   mmap closed, a bytearray resized since NumPy took its buffer do not);
// - memory lent by address (an array interface or a capsule of C code, an
//   array without owner) is its lender's promise, as for NumPy itself.
bool reach_held(const ByteRange& reach, PyObject* keeper) {
    const auto& api = numpy_api();
    for (int steps = 0; steps < 1024; ++steps) {
        if (api.PyArray_Check_(keeper)) {
            if (owns_data(keeper)) {
                return reach.within(owned_range(keeper));
            }
            PyObject* base = py::detail::array_proxy(keeper)->base;
            if (base == nullptr) {
                return true;
            }
            keeper = base;
        } else if (PyMemoryView_Check(keeper)) {
            // A released memoryview holds nothing (its fields say nothing).
            if ((reinterpret_cast<PyMemoryViewObject*>(keeper)->flags & _Py_MEMORYVIEW_RELEASED) != 0) {
                return false;
            }
            const Py_buffer* shown = PyMemoryView_GET_BUFFER(keeper);
            if (shown->obj == nullptr) {
                return true;
            }
            if (!api.PyArray_Check_(shown->obj)) {
                const std::optional<ByteRange> exported = reach_of_buffer(*shown);
                if (!exported || !reach.within(*exported)) {
                    return false;
                }
            }
            keeper = shown->obj;
        } else if (PyObject_CheckBuffer(keeper)) {
            Py_buffer buffer;
            if (PyObject_GetBuffer(keeper, &buffer, PyBUF_FULL_RO) != 0) {
                PyErr_Clear();
                return false;
            }
            const std::optional<ByteRange> exported = reach_of_buffer(buffer);
            PyBuffer_Release(&buffer);
            return exported && reach.within(*exported);
        } else if (PyObject* base = interface_base(keeper)) {
            keeper = base;
        } else {
            return true;
        }
    }
    return false;  // a chain of views this long is made up
}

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

// Booleans, signed and unsigned integers and floats of any width.
bool is_real_kind(char kind) { return kind == 'b' || kind == 'i' || kind == 'u' || kind == 'f'; }

// Python's complex (NumPy's complex128 derives from it) and NumPy's other
// complex scalars. Their __float__ drops the imaginary part with a warning.
bool is_complex_number(PyObject* object) {
    return PyComplex_Check(object) || is_instance(object, refused_types().complex_scalar.ptr());
}

// NumPy's dates and durations, which are no numbers whatever float() makes of them.
bool is_date_or_time(PyObject* object) {
    const RefusedTypes& types = refused_types();
    return PyObject_TypeCheck(object, reinterpret_cast<PyTypeObject*>(types.date_scalar.ptr())) != 0 ||
           PyObject_TypeCheck(object, reinterpret_cast<PyTypeObject*>(types.time_scalar.ptr())) != 0;
}

// A failed conversion is a refusal (the Python error cleared), except that
// memory that could not be had is a MemoryError: the argument was fine.
void pass_on_memory_error() {
    if (PyErr_ExceptionMatches(PyExc_MemoryError) != 0) {
        throw py::error_already_set();
    }
    PyErr_Clear();
}

// NumPy's reading of an array-like object (a memoryview, a buffer, an
// __array__ method, an array interface) as the array it shows, with the
// element type it finds; null, with the error cleared, where NumPy finds no
// array. Used for objects that are no sequences: NumPy reads the items of a
// sequence after it has run their Python code (a __len__, an __array__), too
// late for them to be checked (see read_nested).
py::array as_any_array(py::handle source) {
    PyObject* converted = numpy_api().PyArray_FromAny_(source.ptr(), nullptr, 0, 0, 0, nullptr);
    if (converted == nullptr) {
        pass_on_memory_error();
    }
    return py::reinterpret_steal<py::array>(converted);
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
        pass_on_memory_error();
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
// are: read into a new float64 array for a float64 target, into a new int64
// array for an integer target (each in the target's range, read_integer);
// for a complex target checked only (real or complex numbers), NumPy casting
// them after. Null for an element that is refused.
py::array values_of_objects(const py::array& array, const py::dtype& target) {
    // A private copy holding its own references: an element's __float__ may
    // change the caller's array while the elements are read.
    const py::array objects = private_copy(array, py::dtype(kObjectType).ptr());
    if (!objects) {
        return objects;
    }
    PyObject* const* items = static_cast<PyObject* const*>(objects.data());
    const auto count = static_cast<std::size_t>(objects.size());
    const std::vector<py::ssize_t> shape(objects.shape(), objects.shape() + objects.ndim());
    if (numpy_api().PyArray_EquivTypes_(target.ptr(), py::dtype::of<double>().ptr())) {
        py::array_t<double> values(shape);
        double* out = values.mutable_data();
        for (std::size_t i = 0; i < count; ++i) {
            if (!read_real(items[i], out[i])) {
                return no_array();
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
                return no_array();
            }
        }
        return values;
    }
    for (std::size_t i = 0; i < count; ++i) {
        double value = 0.0;
        if (!read_real(items[i], value) && !is_complex_number(items[i])) {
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

namespace {

// Throws the guard's error unless `array`'s memory is held (reach_held).
void require_held(PyObject* array) {
    const std::optional<ByteRange> reach = reach_of_array(array);
    if (!reach || !reach_held(*reach, array)) {
        throw std::runtime_error(kArrayChanged);
    }
}

}  // namespace

bool read_real(py::handle item, double& out, bool convert) {
    PyObject* object = item.ptr();
    if (PyFloat_Check(object)) {
        out = PyFloat_AS_DOUBLE(object);
        return true;
    }
    if (!PyLong_Check(object)) {
        if (numpy_api().PyArray_Check_(object)) {
            // A zero-dimensional array (or the masked constant) read as its
            // value: of a real element type only, as an array argument is,
            // and only while its memory is held (float() reads it).
            if (is_masked_array(item) || !is_real_kind(py::reinterpret_borrow<py::array>(item).dtype().kind())) {
                return false;
            }
            require_held(object);
        } else if (is_complex_number(object) || is_date_or_time(object)) {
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

bool read_integer(py::handle item, py::ssize_t bytes, std::int64_t& out) {
    PyObject* object = item.ptr();
    const bool array = numpy_api().PyArray_Check_(object);
    if (array) {
        if (is_masked_array(item)) {
            return false;
        }
        require_held(object);
    }
    // Integers (ints, bools, NumPy's integer scalars and zero-dimensional
    // arrays) by their exact value; floats have no __index__.
    if (!PyFloat_Check(object) && PyIndex_Check(object) && !is_complex_number(object)) {
        PyObject* index = PyNumber_Index(object);
        if (index != nullptr) {
            int overflow = 0;
            const long long value = PyLong_AsLongLongAndOverflow(index, &overflow);
            Py_DECREF(index);
            if (value == -1 && PyErr_Occurred() != nullptr) {
                PyErr_Clear();
                return false;
            }
            const long long limit = bytes >= 8 ? 0 : (1LL << (8 * bytes - 1));
            if (overflow != 0 || (limit != 0 && (value < -limit || value >= limit))) {
                return false;
            }
            out = value;
            return true;
        }
        PyErr_Clear();
    }
    double real = 0.0;
    if (!read_real(item, real) || !truncates_into(real, bytes)) {
        return false;
    }
    out = static_cast<std::int64_t>(std::trunc(real));
    return true;
}

namespace {

// Objects NumPy reads as arrays without reading them as sequences: buffers
// (but text, which NumPy reads as a text scalar), memoryviews, and objects
// with an __array__ method or an array interface.
bool is_array_like(PyObject* object) {
    // Python's own numbers and containers have none of the three attributes,
    // and looking one up that is missing costs an exception (about a
    // microsecond for the three): NumPy skips them too.
    if (PyList_CheckExact(object) || PyTuple_CheckExact(object) || PyFloat_CheckExact(object) ||
        PyLong_CheckExact(object) || PyBool_Check(object) || PyDict_CheckExact(object) || object == Py_None ||
        PyUnicode_Check(object) || PyBytes_Check(object)) {
        return false;
    }
    if (PyMemoryView_Check(object) || PyObject_CheckBuffer(object)) {
        return true;
    }
    auto* type = reinterpret_cast<PyObject*>(Py_TYPE(object));
    return PyObject_HasAttrString(type, "__array__") != 0 || PyObject_HasAttrString(type, "__array_interface__") != 0 ||
           PyObject_HasAttrString(type, "__array_struct__") != 0;
}

// NumPy's deepest nesting (NPY_MAXDIMS).
constexpr std::size_t kMaxDims = 64;

// The values of a nested sequence, in the element type of one target kind
// (double for real targets, std::int64_t for integer ones, complex for
// complex ones), laid out as NumPy lays out the array of the same numbers.
template <class Value>
class NestedReader {
public:
    explicit NestedReader(const py::dtype& target) : target_(target), bytes_(target.itemsize()) {}

    // Whether a read failed on rows of different lengths (or too deep).
    bool ragged() const { return ragged_; }

    // False, with no Python error set, for what the number rule refuses and
    // for rows of different lengths.
    bool read(py::handle node, std::size_t depth) {
        PyObject* object = node.ptr();
        const auto& api = numpy_api();
        if (depth > kMaxDims) {
            return false;
        }
        if (api.PyArray_Check_(object)) {
            return read_array(node, depth);
        }
        if (PyFloat_CheckExact(object) || PyLong_CheckExact(object) || PyBool_Check(object)) {
            return read_leaf(node, depth);
        }
        if (PyList_CheckExact(object) || PyTuple_CheckExact(object)) {
            return read_items(owned_items(node), depth);
        }
        if constexpr (std::is_same_v<Value, double>) {
            // A NumPy scalar exports a buffer, but read as a zero-dimensional
            // array it costs several times a float's read (list(array) hands
            // over nothing else); float() gives the double NumPy's cast gives,
            // and refuses what the array route refuses. Integer targets keep
            // the array route: float() would round a long double first.
            if (is_numpy_scalar(object) && !PyUnicode_Check(object) && !PyBytes_Check(object)) {
                return read_leaf(node, depth);
            }
        }
        if (is_array_like(object)) {
            const py::array shown = as_any_array(node);
            return shown && read_array(shown, depth);
        }
        if (PySequence_Check(object) != 0 && !PyUnicode_Check(object) && !PyBytes_Check(object) &&
            !PyDict_Check(object) && !is_numpy_scalar(object)) {
            // As NumPy reads any other sequence: the items it gives now.
            PyObject* items = PySequence_Tuple(object);
            if (items == nullptr) {
                pass_on_memory_error();
                return read_leaf(node, depth);
            }
            return read_items(py::reinterpret_steal<py::object>(items), depth);
        }
        return read_leaf(node, depth);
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
    static bool is_numpy_scalar(PyObject* object) {
        return PyObject_TypeCheck(object, reinterpret_cast<PyTypeObject*>(refused_types().any_scalar.ptr())) != 0;
    }

    bool read_items(const py::object& items, std::size_t depth) {
        const auto count = static_cast<py::ssize_t>(PyTuple_GET_SIZE(items.ptr()));
        if (!enter(depth, count)) {
            return false;
        }
        for (py::ssize_t i = 0; i < count; ++i) {
            if (!read(PyTuple_GET_ITEM(items.ptr(), i), depth + 1)) {
                return false;
            }
        }
        return true;
    }

    // An array (or what NumPy read an array-like as) at `depth`: its shape
    // continues the nesting, its values are read by the array route.
    bool read_array(py::handle node, std::size_t depth) {
        const ArrayArgument argument = ArrayArgument::take(node, target_);
        if (!argument) {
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
                return false;
            }
        } else if constexpr (std::is_same_v<Value, std::int64_t>) {
            if (!read_integer(node, bytes_, value)) {
                return false;
            }
        } else {
            if (is_complex_number(node.ptr())) {
                const Py_complex number = PyComplex_AsCComplex(node.ptr());
                if (number.real == -1.0 && PyErr_Occurred() != nullptr) {
                    pass_on_memory_error();
                    return false;
                }
                value = Value(number.real, number.imag);
            } else {
                double real = 0.0;
                if (!read_real(node, real)) {
                    return false;
                }
                value = Value(real, 0.0);
            }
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
            ragged_ = true;
            return false;
        }
        if (depth == shape_.size()) {
            shape_.push_back(count);
        }
        return true;
    }

    // Numbers at `depth`: all numbers lie at one depth, below every axis.
    bool settle(std::size_t depth) {
        if (leaf_depth_ ? depth != *leaf_depth_ : depth != shape_.size()) {
            ragged_ = true;
            return false;
        }
        leaf_depth_ = depth;
        return true;
    }

    py::dtype target_;
    py::ssize_t bytes_;
    std::vector<py::ssize_t> shape_;
    std::optional<std::size_t> leaf_depth_;
    std::vector<Value> values_;
    bool ragged_ = false;
};

template <class Value>
py::array read_with(py::handle source, const py::dtype& target, bool* ragged) {
    NestedReader<Value> reader(target);
    if (reader.read(source, 0)) {
        return reader.result();
    }
    if (ragged != nullptr) {
        *ragged = reader.ragged();
    }
    return no_array();
}

// A sequence (or a number) read value by value into a new array of `target`'s
// element type, laid out as NumPy lays out the same numbers; null for what
// the number rule refuses and for ragged rows.
py::array read_nested(py::handle source, const py::dtype& target, bool* ragged = nullptr) {
    switch (target.kind()) {
    case 'i':
        return read_with<std::int64_t>(source, target, ragged);
    case 'c':
        return read_with<std::complex<double>>(source, target, ragged);
    default:
        return read_with<double>(source, target, ragged);
    }
}

}  // namespace

ArrayArgument ArrayArgument::take(py::handle source, const py::dtype& target) {
    const auto& api = numpy_api();
    ArrayArgument argument;
    if (is_masked_array(source)) {
        return argument;
    }
    // Null until found (pybind11's default array would be a new empty one).
    py::array array = no_array();
    if (api.PyArray_Check_(source.ptr())) {
        array = py::reinterpret_borrow<py::array>(source);
    } else if (is_array_like(source.ptr())) {
        array = as_any_array(source);
        if (!array || is_masked_array(array)) {
            return argument;
        }
    } else {
        // Made here, value by value: nothing else can reach it.
        argument.array_ = read_nested(source, target);
        return argument;
    }
    // Nothing is read from an array (its values, its objects) before this.
    require_held(array.ptr());
    const char kind = array.dtype().kind();
    if (kind == 'O') {
        // Read into a private array (then cast, for other than float64).
        const py::array values = values_of_objects(array, target);
        if (values) {
            argument.array_ = api.PyArray_EquivTypes_(py::detail::array_proxy(values.ptr())->descr, target.ptr())
                                  ? values
                                  : private_copy(values, target.ptr());
        }
        return argument;
    }
    if (!is_real_kind(kind) && !(kind == 'c' && target.kind() == 'c')) {
        return argument;
    }
    if (is_integer_target(target) && !holds_every_value(array, target)) {
        return argument;
    }
    const bool fits = api.PyArray_EquivTypes_(py::detail::array_proxy(array.ptr())->descr, target.ptr()) &&
                      has_flags(array, py::detail::npy_api::NPY_ARRAY_C_CONTIGUOUS_ |
                                           py::detail::npy_api::NPY_ARRAY_ALIGNED_);
    PyObject* owner = fits && is_exact_ndarray(array.ptr()) && array.ndim() <= kMaxInPlaceDims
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
    // Exactly numpy.ndarray: a subclass (a masked array, a matrix) is
    // read_polyline_array's to take or refuse.
    if (!is_exact_ndarray(object) || !py::array_t<double>::check_(source)) {
        return false;
    }
    const auto array = py::reinterpret_borrow<py::array>(source);
    if (array.ndim() != 2 || array.shape(1) != 3) {
        return false;
    }
    require_held(source.ptr());
    copy_rows(array, points);
    return true;
}

std::optional<bool> read_polyline_array(py::handle source, Polyline& points) {
    PyObject* object = source.ptr();
    if (!reads_as_array(source) || is_masked_array(source)) {
        return std::nullopt;
    }
    // Any other array-like is read as the array it shows, as an array
    // parameter reads it: its rows may not read as points (Python does not
    // index a multi-dimensional memoryview, a row of numpy.matrix is a
    // matrix, an object with __array__ need be no sequence at all).
    const bool exact = is_exact_ndarray(object);
    const py::array array = exact ? py::reinterpret_borrow<py::array>(source) : as_any_array(source);
    if (!array || array.ndim() != 2 || array.shape(1) != 3) {
        return PyMemoryView_Check(object) ? std::optional<bool>(false) : std::nullopt;
    }
    const ArrayArgument argument = ArrayArgument::take(array, py::dtype::of<double>());
    if (!argument) {
        return false;
    }
    copy_rows(argument.checked(), points);
    return true;
}

bool read_point_directly(py::handle source, Vec3& point) { return read_point(source.ptr(), point); }

bool reads_as_array(py::handle source) {
    return numpy_api().PyArray_Check_(source.ptr()) || is_array_like(source.ptr());
}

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

namespace {

template <class Element>
ArrayReading read_vector_array_of(py::handle source, std::span<Element> values) {
    if (!reads_as_array(source)) {
        return ArrayReading::NotAnArray;
    }
    const ArrayArgument argument = ArrayArgument::take(source, py::dtype::of<Element>());
    if (!argument) {
        return ArrayReading::Refused;
    }
    const py::array& array = argument.checked();
    if (array.ndim() != 1 || static_cast<std::size_t>(array.shape(0)) != values.size()) {
        return ArrayReading::Refused;
    }
    std::copy_n(static_cast<const Element*>(array.data()), values.size(), values.begin());
    return ArrayReading::Read;
}

}  // namespace

ArrayReading read_vector_array(py::handle source, std::span<double> values) {
    return read_vector_array_of(source, values);
}

ArrayReading read_vector_array(py::handle source, std::span<std::int32_t> values) {
    return read_vector_array_of(source, values);
}

std::optional<std::string> shape_of_numbers(py::handle source) {
    py::array numbers = no_array();
    bool ragged = false;
    if (reads_as_array(source)) {
        const ArrayArgument argument = ArrayArgument::take(source, py::dtype::of<double>());
        if (argument) {
            numbers = argument.checked();
        }
    } else {
        numbers = read_nested(source, py::dtype::of<double>(), &ragged);
    }
    if (ragged) {
        return "rows of different lengths";
    }
    // Numbers laid out as points were refused for what they are, not for
    // their shape.
    if (!numbers || (numbers.ndim() == 2 && numbers.shape(1) == 3)) {
        return std::nullopt;
    }
    return "shape " + shape_text(numbers);
}

std::string shape_text(const py::array& array) {
    std::string shape = "(";
    for (py::ssize_t axis = 0; axis < array.ndim(); ++axis) {
        shape += (axis == 0 ? "" : ", ") + std::to_string(array.shape(axis));
    }
    return shape + (array.ndim() == 1 ? ",)" : ")");
}

bool read_points(py::handle source, bool convert, Polyline& points) {
    if (read_polyline_directly(source, points)) {
        return true;
    }
    if (const std::optional<bool> array = read_polyline_array(source, points)) {
        return *array;
    }
    // pybind11's sequence conversion, each point by the point caster.
    const py::object items = items_of(source, convert);
    if (!items) {
        return false;
    }
    const auto rows = py::reinterpret_borrow<py::sequence>(items);
    points.clear();
    points.reserve(rows.size());
    py::detail::make_caster<Vec3> point;
    for (const auto& row : rows) {  // the accessor owns the row while it is read
        if (!point.load(row, convert)) {
            return false;
        }
        points.push_back(py::detail::cast_op<const Vec3&>(point));
    }
    return true;
}

PointArgument PointArgument::read(py::handle source) {
    PointArgument argument;
    try {
        if (!read_points(source, true, argument.points_)) {
            argument.received_ = shape_of_numbers(source);
            argument.refused_ = !argument.received_;
        }
    } catch (...) {
        argument.error_ = std::current_exception();
    }
    return argument;
}

const Polyline& PointArgument::points(const std::string& label, const std::string& shape_message) const {
    if (error_) {
        std::rethrow_exception(error_);
    }
    if (refused_) {
        throw py::type_error(label + ": expected an (N, 3) array or a list of [x, y, z] points of real numbers");
    }
    if (received_) {
        throw std::invalid_argument(shape_message.empty() ? points_shape_message(label, *received_)
                                                          : shape_message + ", got " + *received_);
    }
    return points_;
}

std::string points_shape_message(const std::string& label, const std::string& received) {
    return label + ": expected points of shape (N, 3), got " + received;
}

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

namespace {

bool holds_points(const DoubleArray& points) { return points.ndim() == 2 && points.shape(1) == 3; }

}  // namespace

Polyline to_vec3_list(const DoubleArray& points, const std::string& message, const std::string& argument) {
    if (!holds_points(points)) {
        throw std::invalid_argument(message + ": " + argument + " has shape " + shape_text(points));
    }
    return to_vec3_list(points, message);
}

Polyline to_vec3_list(const DoubleArray& points, const std::string& message) {
    if (!holds_points(points)) {
        throw std::invalid_argument(message);
    }
    Polyline out(static_cast<std::size_t>(points.shape(0)));
    // C-contiguous float64 rows have exactly the layout of std::array<double, 3>.
    if (!out.empty()) {
        std::memcpy(out.data(), points.data(), out.size() * sizeof(Vec3));
    }
    return out;
}

Polyline to_vec3_list(const py::handle& points, const std::string& message, const std::string& argument) {
    const ArrayArgument taken = ArrayArgument::take(points, py::dtype::of<double>());
    if (!taken) {
        throw py::type_error(message + " of real numbers");
    }
    return to_vec3_list(py::reinterpret_borrow<DoubleArray>(taken.checked()), message, argument);
}

PolylineSet to_polyline_set(const py::list& curves, const std::string& message, const std::string& argument) {
    // The curves the list holds now.
    const py::tuple snapshot = owned_items(curves);
    PolylineSet out;
    out.reserve(snapshot.size());
    for (const py::handle curve : snapshot) {
        out.push_back(to_vec3_list(curve, message, argument + "[" + std::to_string(out.size()) + "]"));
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


// ---- Point lists of another shape, named -------------------------------------------
//
// pybind11 gives every bound function two entry points: the PyMethodDef of its
// function object, whose dispatcher tries the overloads in turn, and each
// overload's function_record::impl, which converts the arguments (giving up
// with PYBIND11_TRY_NEXT_OVERLOAD at the first refusal) and makes the call.
// Both are wrapped, once, after the last registration. The dispatcher wrapper
// makes a record of the call where the casters note a refused point list;
// the impl wrapper, when its overload refuses, turns the note into the error
// for that overload; and once pybind11 has given up, the dispatcher wrapper
// replaces pybind11's TypeError when the overloads refused one point list.
// Each wrapper calls the original and changes nothing else, so the same
// overloads are tried in the same order on the same arguments, with the same
// results. They cost a call about 8 ns (measured against a call of 90 ns).
//
// Why not a call-policy attribute (process_attribute precall / postcall)? It
// sees one overload at a time, so it cannot tell whether a later one will
// take the call, and it would have to be added to every registration that
// takes a curve, property setters included: one left out would go back to
// printing the whole argument.

namespace {

// The point list that ended an overload's conversion.
struct RefusedPoints {
    PyObject* source = nullptr;  // the argument, compared by identity only
    std::string element;         // "[2]" when a curve of a list was refused
    std::string received;        // "shape (400, 2)"
};

using Dispatcher = PyObject* (*)(PyObject*, PyObject* const*, std::size_t, PyObject*);
using ConvertAndCall = py::handle (*)(py::detail::function_call&);

// One overload as the wrappers know it.
struct NamedOverload {
    py::detail::function_record* record = nullptr;
    ConvertAndCall original = nullptr;
    // How the message names it: "resolved_tube_analyze", "ResolvedTubeGeometry.analyze",
    // or for a property's accessor "TighteningResult.points".
    std::string name;
    bool property = false;
};

// The overloads the wrappers stand in for, found by their record on every
// call: an open-addressing table, read-only once built.
class NamedOverloads {
public:
    Dispatcher dispatcher = nullptr;

    void add(NamedOverload overload) { overloads_.push_back(std::move(overload)); }

    void build_index() {
        std::size_t size = 16;
        while (size < 2 * overloads_.size()) {
            size *= 2;
        }
        slots_.assign(size, 0);
        for (std::size_t i = 0; i < overloads_.size(); ++i) {
            std::size_t slot = first_slot(overloads_[i].record);
            // A record at the address of one added before (whose module was
            // freed) takes its slot: the latest entry is the live one.
            while (slots_[slot] != 0 && overloads_[slots_[slot] - 1].record != overloads_[i].record) {
                slot = (slot + 1) & (slots_.size() - 1);
            }
            slots_[slot] = static_cast<std::uint32_t>(i + 1);
        }
    }

    std::span<const NamedOverload> overloads() const { return overloads_; }

    // Every record given to the impl wrapper is in the table.
    const NamedOverload& find(const py::detail::function_record* record) const {
        for (std::size_t slot = first_slot(record);; slot = (slot + 1) & (slots_.size() - 1)) {
            const NamedOverload& overload = overloads_[slots_[slot] - 1];
            if (overload.record == record) {
                return overload;
            }
        }
    }

private:
    std::size_t first_slot(const py::detail::function_record* record) const {
        // Fibonacci hashing of the address, whose low bits are alignment.
        const auto key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(record) >> 4);
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 32) & (slots_.size() - 1);
    }

    std::vector<NamedOverload> overloads_;
    std::vector<std::uint32_t> slots_;  // index + 1 into overloads_, 0 when free
};

// Built once when the module is executed and kept for the life of the
// process (never destroyed, as pybind11 keeps its own internals): a call made
// by a finaliser at exit still finds its overload.
[[gnu::always_inline]] inline NamedOverloads& named_overloads() {
    static NamedOverloads& overloads = *new NamedOverloads;
    return overloads;
}

// What the casters and the overloads of one call noted when they refused.
struct Refusals {
    // The point list that ended the conversion of the overload tried now.
    std::optional<RefusedPoints> refused;
    // The error for the point list the overloads refused.
    std::optional<std::string> message;
    // Overloads refused different point lists (or one under two names).
    bool mixed = false;
};

// How the overloads of one call through the dispatcher came out. Small: it is
// made for every call, and its refusals only when there are some.
struct DispatchRecord {
    // An overload took the arguments: what it returned or raised is the call's.
    bool taken = false;
    std::unique_ptr<Refusals> refusals;
};

// The record of the call this thread dispatches now, where the casters note
// their refusals: a plain pointer (no destructor, no guard on each use), set
// and restored around every dispatch, so that a call made by Python code run
// during a conversion keeps its own. The overloads read it only when they
// refuse or raise: an overload that returns touches no thread-local.
thread_local DispatchRecord* current_dispatch = nullptr;

// Reaching a thread-local of a shared library costs a call (__tls_get_addr),
// which the compiler repeats after every call it makes rather than keep the
// address in a register; the empty asm hides where the address came from, so
// one lookup serves the whole dispatch.
DispatchRecord** this_threads_dispatch() {
    DispatchRecord** current = &current_dispatch;
    asm("" : "+r"(current));
    return current;
}

class DispatchInPlace {
public:
    explicit DispatchInPlace(DispatchRecord* dispatch)
        : current_(this_threads_dispatch()), outer_(std::exchange(*current_, dispatch)) {}
    DispatchInPlace(const DispatchInPlace&) = delete;
    DispatchInPlace& operator=(const DispatchInPlace&) = delete;
    ~DispatchInPlace() { *current_ = outer_; }

private:
    DispatchRecord** current_;
    DispatchRecord* outer_;
};

// The name pybind11's signature gives the argument at `index`.
std::string signature_argument_name(const py::detail::function_record& record, std::size_t index) {
    if (index < record.args.size() && record.args[index].name != nullptr) {
        return record.args[index].name;
    }
    if (record.is_method) {
        return index == 0 ? "self" : "arg" + std::to_string(index - 1);
    }
    return "arg" + std::to_string(index);
}

// The error for `refused`, empty when its source is none of the call's
// arguments (noted by a cast inside another conversion).
std::string refusal_message(const NamedOverload& overload, const py::detail::function_call& call,
                            const RefusedPoints& refused) {
    // The first argument that is the object refused: were an earlier one the
    // same object and a point list too, it would have been refused first.
    for (std::size_t i = 0; i < call.args.size(); ++i) {
        if (call.args[i].ptr() == refused.source) {
            const std::string where =
                overload.property ? overload.name
                                  : overload.name + "(): " + signature_argument_name(call.func, i) + refused.element;
            return where + ": expected an (N, 3) array or a list of [x, y, z] points, got " + refused.received;
        }
    }
    return {};
}

// A point list of real numbers in another shape shows which overload the
// caller meant, so overloads that refused something else (a list where one
// takes text) do not count; two that refused different point lists leave
// pybind11's error, which lists every signature.
//
// The casters note only when they convert (pybind11's second pass over an
// overload set, or its only pass over a single overload), so a note is the
// overload's last word.
void record_refusal(Refusals& refusals, const NamedOverload& overload, const py::detail::function_call& call,
                    const RefusedPoints& refused) {
    std::string message = refusal_message(overload, call, refused);
    if (message.empty() || (refusals.message && message != *refusals.message)) {
        refusals.mixed = true;
    } else {
        refusals.message = std::move(message);
    }
}

py::handle convert_and_call_noting_refusals(py::detail::function_call& call) {
    const NamedOverload& overload = named_overloads().find(&call.func);
    py::handle result;
    try {
        result = overload.original(call);
    } catch (const py::reference_cast_error&) {
        throw;  // a refusal too, for pybind11 (a null reference), and noted by no caster
    } catch (...) {
        if (DispatchRecord* dispatch = current_dispatch) {
            dispatch->taken = true;
        }
        throw;
    }
    if (result.ptr() != PYBIND11_TRY_NEXT_OVERLOAD && result.ptr() != nullptr) {
        return result;
    }
    if (DispatchRecord* dispatch = current_dispatch) {
        if (result.ptr() != PYBIND11_TRY_NEXT_OVERLOAD) {
            dispatch->taken = true;  // a result pybind11 could not convert
        } else if (Refusals* refusals = dispatch->refusals.get()) {
            if (std::optional<RefusedPoints> refused = std::exchange(refusals->refused, std::nullopt)) {
                record_refusal(*refusals, overload, call, *refused);
            }
        }
    }
    return result;
}

PyObject* dispatch_naming_refusals(PyObject* self, PyObject* const* args, std::size_t nargsf, PyObject* kwnames) {
    DispatchRecord dispatch;
    PyObject* result = nullptr;
    {
        const DispatchInPlace in_place(&dispatch);
        result = named_overloads().dispatcher(self, args, nargsf, kwnames);
    }
    // pybind11's own error for a call no overload took: replaced.
    const Refusals* refusals = dispatch.refusals.get();
    if (result == nullptr && refusals != nullptr && refusals->message && !refusals->mixed && !dispatch.taken &&
        PyErr_ExceptionMatches(PyExc_TypeError) != 0) {
        PyErr_SetString(PyExc_TypeError, refusals->message->c_str());
    }
    return result;
}

// The module's bound functions: in the module's namespace and in the
// namespaces of the classes it defines, behind methods, static methods and
// properties.
class FunctionWalk {
public:
    explicit FunctionWalk(py::module_& module)
        : module_name_(py::str(module.attr("__name__")).cast<std::string>()) {}

    // `names`: a dictionary; `owner`: the prefix of its functions' names.
    void visit_namespace(py::handle names, const std::string& owner) {
        for (const auto& [key, value] : py::reinterpret_borrow<py::dict>(names)) {
            visit(value, owner, py::str(key).cast<std::string>());
        }
    }

    // The definitions whose dispatcher calls the overloads found.
    std::vector<PyMethodDef*> definitions;

private:
    static py::handle behind_method(py::handle object) {
        return PyInstanceMethod_Check(object.ptr()) != 0 ? py::handle(PyInstanceMethod_GET_FUNCTION(object.ptr()))
                                                        : object;
    }

    void visit(py::handle object, const std::string& owner, const std::string& key) {
        PyObject* raw = object.ptr();
        if (PyType_Check(raw) != 0) {
            visit_class(object);
        } else if (PyObject_TypeCheck(raw, &PyStaticMethod_Type) != 0) {
            visit_function(object.attr("__func__"), owner, false);
        } else if (PyObject_TypeCheck(raw, &PyProperty_Type) != 0) {
            for (const char* accessor : {"fget", "fset", "fdel"}) {
                visit_function(behind_method(object.attr(accessor)), owner + key, true);
            }
        } else {
            visit_function(behind_method(object), owner, false);
        }
    }

    void visit_class(py::handle type) {
        if (!classes_.insert(type.ptr()).second || !defined_here(type)) {
            return;
        }
        // The class's own dictionary (its __dict__ is a read-only proxy of it).
        visit_namespace(reinterpret_cast<PyTypeObject*>(type.ptr())->tp_dict,
                        py::str(type.attr("__qualname__")).cast<std::string>() + ".");
    }

    // `name`: the owner's prefix ("ResolvedTubeGeometry."), or for a property's
    // accessor its whole name.
    void visit_function(py::handle object, const std::string& name, bool property) {
        PyObject* raw = object.ptr();
        if (PyCFunction_Check(raw) == 0 || !defined_here(object)) {
            return;
        }
        py::detail::function_record* record = py::detail::function_record_ptr_from_PyObject(PyCFunction_GET_SELF(raw));
        // Met before (under another name), or wrapped already.
        if (record == nullptr || !records_.insert(record).second || record->impl == convert_and_call_noting_refusals) {
            return;
        }
        PyMethodDef* definition = reinterpret_cast<PyCFunctionObject*>(raw)->m_ml;
        const auto dispatcher = reinterpret_cast<Dispatcher>(reinterpret_cast<void (*)()>(definition->ml_meth));
        NamedOverloads& overloads = named_overloads();
        if (overloads.dispatcher == nullptr) {
            overloads.dispatcher = dispatcher;
        }
        if (dispatcher != overloads.dispatcher) {
            return;
        }
        for (py::detail::function_record* overload = record; overload != nullptr; overload = overload->next) {
            overloads.add({overload, overload->impl, property ? name : name + overload->name, property});
        }
        definitions.push_back(definition);
    }

    bool defined_here(py::handle object) const {
        const py::object module = py::getattr(object, "__module__", py::none());
        return py::isinstance<py::str>(module) && module.cast<std::string>() == module_name_;
    }

    std::string module_name_;
    std::unordered_set<PyObject*> classes_;
    std::unordered_set<const py::detail::function_record*> records_;
};

}  // namespace

void note_refused_points(py::handle source) {
    DispatchRecord* dispatch = current_dispatch;
    if (dispatch == nullptr) {
        return;  // converted outside a call's dispatch: nobody reports it
    }
    if (std::optional<std::string> received = shape_of_numbers(source)) {
        if (!dispatch->refusals) {
            dispatch->refusals = std::make_unique<Refusals>();
        }
        dispatch->refusals->refused = RefusedPoints{source.ptr(), std::string(), std::move(*received)};
    }
}

void note_refused_curve(py::handle curves, py::handle curve, std::size_t index) {
    DispatchRecord* dispatch = current_dispatch;
    Refusals* refusals = dispatch != nullptr ? dispatch->refusals.get() : nullptr;
    if (refusals != nullptr && refusals->refused && refusals->refused->source == curve.ptr()) {
        refusals->refused->source = curves.ptr();
        refusals->refused->element = "[" + std::to_string(index) + "]" + refusals->refused->element;
    }
}

void name_refused_point_lists(py::module_& module) {
    NamedOverloads& overloads = named_overloads();
    FunctionWalk walk(module);
    walk.visit_namespace(module.attr("__dict__"), "");
    overloads.build_index();
    // Replaced only once every overload is in the table.
    for (const NamedOverload& overload : overloads.overloads()) {
        overload.record->impl = convert_and_call_noting_refusals;
    }
    for (PyMethodDef* definition : walk.definitions) {
        definition->ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(dispatch_naming_refusals));
    }
}

}  // namespace zuv

namespace pybind11::detail {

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
