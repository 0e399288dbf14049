// Conversions between Python's numbers and NumPy arrays and the library's
// point and array types, shared by every registration unit. Callers pass their
// own message, so each Python function keeps its documented error text.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
// The STL casters come only with the number casters below, so that every
// unit that converts a point, a Polyline or a list of floats uses the same ones.
#include <pybind11/stl.h>

#include "core/common/interrupt.hpp"
#include "core/common/vec3.hpp"

namespace zuv {

// Array parameters in C-contiguous, aligned, native-order elements of one
// type. As parameters they are read by the casters below: real numbers come
// in as any array-like (lists, tuples, integer and single-precision arrays);
// anything else is refused (see ArrayArgument).
using DoubleArray = pybind11::array_t<double, pybind11::array::c_style | pybind11::array::forcecast>;
using Int32Array = pybind11::array_t<std::int32_t, pybind11::array::c_style | pybind11::array::forcecast>;
using Int64Array = pybind11::array_t<std::int64_t, pybind11::array::c_style | pybind11::array::forcecast>;
using ComplexArray =
    pybind11::array_t<std::complex<double>, pybind11::array::c_style | pybind11::array::forcecast>;

// ---- Numbers from Python -------------------------------------------------------
//
// One rule for every array, point and point-list argument (and every list of
// floats): real numbers come in (floats, ints and bools, NumPy's real scalars
// and arrays of them, any object that float() reads as a number), anything
// else is a TypeError. That refuses complex values, whose imaginary part a
// cast would drop; masked arrays, whose masked entries have no value; None
// and text, which NumPy would read as NaN or parse; dates and times. The same
// numbers as a list or as an array are accepted or refused alike and read to
// the same values. An integer array parameter takes only values its type
// holds once truncated toward zero as NumPy's cast truncates them: NaN, the
// infinities and values out of its range are refused, where a cast would
// wrap them or make them up. Parameters of one number (`double`) keep
// pybind11's reading, float(x).

// `item` read as a pybind11 float parameter reads it (same values, same
// `convert` rules), except that complex numbers, masked values and arrays of
// anything but real numbers are refused. False, with no Python error set, for
// what is refused.
bool read_real(pybind11::handle item, double& out, bool convert = true);

// True for a NumPy masked array, the masked constant included.
bool is_masked_array(pybind11::handle object);

// A list as the tuple of its items, which holds them while they are
// converted one by one: a conversion may run Python code (a __float__) that
// changes the list, and a list read as it is then would lose items or, read
// through pybind11's list iterator (a pointer into the list's item storage),
// read freed memory. Anything else as it is.
pybind11::object owned_items(pybind11::handle source);

// An array argument as the library reads it: C-contiguous, aligned elements of
// one type in native byte order. Either an array read in place (the caller's
// own, or one an __array__ method returned: an aligned C-contiguous ndarray of
// that type whose memory an ndarray owns, itself or the array it views), or a
// private array made from what was passed (copied, cast, or read value by
// value from a list or an object array), which nothing else can reach.
//
// Python code can run between the conversion of one argument and the call
// (the conversion of a later argument may call __float__, __array__ or a
// finaliser) and while the call runs (a signal handler, run when a long loop
// polls for Ctrl-C), and it can replace a NumPy array's buffer, shape or type
// in place (ndarray.__setstate__, ndarray.resize, assigning .dtype), under the
// array's views too: a pointer taken before then may point into freed memory.
// So an array read in place is only looked at through checked(), once every
// argument has been converted, and from then until it is destroyed the
// interrupt poll (python_interrupt_poll) checks it again each time Python code
// has run. Only the memory is guarded: values written into the array by such
// code are read as they are then.
class ArrayArgument {
public:
    ArrayArgument() = default;
    // Every call converts its arrays through these: the common case, an
    // argument on no list, stays inline.
    ArrayArgument(ArrayArgument&& other) noexcept { *this = std::move(other); }
    ArrayArgument& operator=(ArrayArgument&& other) noexcept {
        if (in_use_ || other.in_use_) {
            move_listed(other);
        } else {
            move_fields(other);
        }
        return *this;
    }
    ArrayArgument(const ArrayArgument&) = delete;
    ArrayArgument& operator=(const ArrayArgument&) = delete;
    ~ArrayArgument() {
        if (in_use_) {
            leave_arrays_in_use();
        }
    }

    // `source` as an array of `target`'s type. Real numbers are accepted for
    // real and integer targets (for integer targets only those the type holds
    // once truncated, see above), numbers of any kind for complex targets;
    // anything else gives an empty argument (false), with no Python error set.
    static ArrayArgument take(pybind11::handle source, const pybind11::dtype& target);

    explicit operator bool() const { return static_cast<bool>(array_); }

    // The array to read. Throws std::runtime_error when it is read in place
    // and Python code run since take() has moved, resized or retyped it or
    // freed its memory: the values it was passed with are gone, and any others
    // would answer another call. Take pointers only after the last Python code
    // the call runs before using them (the interrupt poll excepted, which
    // checks the array again).
    const pybind11::array& checked() const { return in_place_ ? checked_in_place() : array_; }

private:
    friend void check_arrays_in_use();

    // Dimensions of an array read in place recorded for checked(); arrays of
    // more dimensions are copied.
    static constexpr int kMaxInPlaceDims = 4;

    bool unchanged() const;
    const pybind11::array& checked_in_place() const;
    void move_fields(ArrayArgument& other) noexcept {
        array_ = std::move(other.array_);
        in_place_ = other.in_place_;
        data_ = other.data_;
        descr_ = std::move(other.descr_);
        ndim_ = other.ndim_;
        shape_ = other.shape_;
        owner_ = std::move(other.owner_);
        owner_data_ = other.owner_data_;
        owner_bytes_ = other.owner_bytes_;
    }
    // The move of an argument on the list, or onto one.
    void move_listed(ArrayArgument& other) noexcept;
    // The pointer to `argument` on this thread's list of arrays in use.
    static const ArrayArgument** link_to(const ArrayArgument* argument);
    void leave_arrays_in_use() const;

    // Null when refused (pybind11's default array is an empty one).
    pybind11::array array_ = pybind11::reinterpret_steal<pybind11::array>(pybind11::handle());
    bool in_place_ = false;
    // On this thread's list of arrays in use, which the interrupt poll checks,
    // above `below_`.
    mutable bool in_use_ = false;
    mutable const ArrayArgument* below_ = nullptr;
    const void* data_ = nullptr;
    pybind11::object descr_;
    int ndim_ = 0;
    std::array<pybind11::ssize_t, kMaxInPlaceDims> shape_{};
    // For a view, the ndarray that owns the memory, with its buffer and size
    // when taken: freeing or shrinking that buffer leaves the view's own
    // fields as they were. Null for an array that owns its memory.
    pybind11::object owner_;
    const void* owner_data_ = nullptr;
    pybind11::ssize_t owner_bytes_ = 0;
};

// Throws std::runtime_error when an array read in place by a call running on
// this thread (ArrayArgument::checked, not yet destroyed) was changed as
// checked() refuses. Run by the interrupt poll after Python code ran.
void check_arrays_in_use();

// (N, 3) float64 array to points; anything else throws std::invalid_argument
// with `message`. N = 0 rows is a valid, empty polyline.
Polyline to_vec3_list(const DoubleArray& points, const std::string& message);

// Any array-like of real numbers (as a DoubleArray parameter takes) to points
// as above, converted where it is called; anything else throws
// pybind11::type_error with `message` + " of real numbers".
Polyline to_vec3_list(const pybind11::handle& points, const std::string& message);

// One polyline per list element, in list order, each read as above; the
// elements are those the list holds when it is called (see owned_items).
PolylineSet to_polyline_set(const pybind11::list& curves, const std::string& message);

// Points to a new (N, 3) float64 array that owns its data.
DoubleArray to_numpy(const Polyline& points);

// Values to a new one-dimensional float64 array that owns its data.
DoubleArray to_numpy(const std::vector<double>& values);

// Values to a new one-dimensional complex128 array that owns its data.
ComplexArray to_numpy(const std::vector<std::complex<double>>& values);

// Row-major values (entry (i, j) at i·n + j) to a new (n, n) float64 array.
DoubleArray matrix_to_numpy(const std::vector<double>& values, std::size_t n);

// The order n of a two-dimensional (n, n) array, n = 0 included; throws
// std::runtime_error(message) for any other shape.
std::size_t require_square(const pybind11::array& array, const std::string& message);

// Throws std::runtime_error(label + ": expected a 1D array") unless `array`
// is one-dimensional.
void require_1d(const pybind11::array& array, const std::string& label);

// One-dimensional float64 array to its values, in order (N = 0 is valid);
// any other number of dimensions throws std::invalid_argument with `message`.
std::vector<double> to_double_list(const DoubleArray& values, const std::string& message);

// A poll for long core loops: raises the pending Python exception
// (KeyboardInterrupt on Ctrl-C) through pybind11::error_already_set when a
// signal handler has run, and std::runtime_error when the handler changed an
// array the call reads in place (check_arrays_in_use). Call with the
// interpreter lock held, on the thread that converted the call's arguments.
InterruptPoll python_interrupt_poll();

// `object` converted where it is called as a parameter of type T would be;
// what that conversion refuses throws pybind11::type_error(message) (where
// pybind11's own cast would throw its RuntimeError "Unable to cast").
template <typename T>
T cast_argument(pybind11::handle object, const std::string& message) {
    pybind11::detail::make_caster<T> caster;
    if (!caster.load(object, true)) {
        throw pybind11::type_error(message);
    }
    return pybind11::detail::cast_op<T>(std::move(caster));
}

// A point-list parameter (a sequence of sequences of three numbers) that
// accepts exactly what a `Polyline` parameter accepts, with the same values,
// the same TypeError for anything else and the same signature text, but reads
// the common forms without a Python call per coordinate: a C-contiguous,
// aligned float64 NumPy array of shape (N, 3) is used in place, other arrays
// and lists or tuples of three-element lists or tuples of floats and ints are
// copied. For a long filament those Python calls cost far more than the
// kernel that uses the points.
class PolylineArg {
public:
    // The points, valid until the call returns. An array used in place is
    // checked (ArrayArgument::checked) when the argument is handed to the
    // function, after every argument has been converted; the function must
    // run no Python code while it reads them but the interrupt poll's.
    std::span<const Vec3> points() const { return rows_; }

private:
    friend struct pybind11::detail::type_caster<PolylineArg>;

    // A float64 (N, 3) array, or the copy of any other form.
    ArrayArgument array_;
    Polyline copied_;
    std::span<const Vec3> rows_;
};

// The fast reading behind the point-list casters: true with `points` filled
// for a list or tuple of three-element lists or tuples of floats and ints, or
// for a float64 NumPy array of shape (N, 3) in any layout; false (points
// unspecified) for any other object.
bool read_polyline_directly(pybind11::handle source, Polyline& points);

// The reading of a NumPy array or memoryview of shape (N, 3) and any element
// type as the point-list casters read it: true with `points` filled, false
// (refused) for elements other than real numbers. nullopt for other objects
// and other shapes, which the casters read as sequences.
std::optional<bool> read_polyline_array(pybind11::handle source, Polyline& points);

// The fast reading of a vector of three numbers: true with `point` filled for
// a list or tuple of three floats and ints, false for any other object.
bool read_point_directly(pybind11::handle source, Vec3& point);

// The fast reading of a list of numbers: true with `values` filled for a list
// or tuple of floats and ints, false (values unspecified) for anything else.
bool read_values_directly(pybind11::handle source, std::vector<double>& values);

}  // namespace zuv

namespace pybind11::detail {

// Every array, point, point-list and value-list parameter of the module reads
// its argument by the rule above (zuv::read_real): the casters below replace
// pybind11's for those types, and keep their signature text and their
// conversion back to Python.

// A point (Vec3, std::array<double, 3>): a sequence of three real numbers.
template <>
struct type_caster<zuv::Vec3> {
    using base = array_caster<zuv::Vec3, double, false, 3>;

    bool load(handle source, bool convert) {
        if (zuv::read_point_directly(source, value)) {
            return true;
        }
        return load_sequence(source, convert);
    }

    template <typename T>
    static handle cast(T&& source, return_value_policy policy, handle parent) {
        return base::cast(std::forward<T>(source), policy, parent);
    }

    PYBIND11_TYPE_CASTER(zuv::Vec3, base::name);

private:
    bool load_sequence(handle source, bool convert);
};

// Every Polyline (std::vector<Vec3>) parameter, PolylineSet elements
// included: the direct reading first, arrays of other element types by their
// element type, and pybind11's sequence conversion (with the point caster
// above) for everything else.
template <>
struct type_caster<zuv::Polyline> : list_caster<zuv::Polyline, zuv::Vec3> {
    bool load(handle source, bool convert) {
        if (zuv::read_polyline_directly(source, value)) {
            return true;
        }
        if (const std::optional<bool> array = zuv::read_polyline_array(source, value)) {
            return *array;
        }
        return !zuv::is_masked_array(source) && list_caster::load(zuv::owned_items(source), convert);
    }
};

// Every PolylineSet (std::vector<Polyline>) parameter: pybind11's sequence
// conversion of the curves the list holds when the call is made.
template <>
struct type_caster<zuv::PolylineSet> : list_caster<zuv::PolylineSet, zuv::Polyline> {
    bool load(handle source, bool convert) { return list_caster::load(zuv::owned_items(source), convert); }
};

template <>
struct type_caster<zuv::PolylineArg> {
    bool load(handle source, bool convert);

    // Called for each argument once every argument is converted.
    operator zuv::PolylineArg&() {
        if (value.array_) {
            const array& rows = value.array_.checked();
            value.rows_ = {static_cast<const zuv::Vec3*>(rows.data()), static_cast<std::size_t>(rows.shape(0))};
        }
        return value;
    }
    template <typename T>
    using cast_op_type = zuv::PolylineArg&;

    static constexpr auto name = make_caster<zuv::Polyline>::name;

private:
    zuv::PolylineArg value;
};

// Every list-of-floats (std::vector<double>) parameter: the direct reading
// first, pybind11's sequence conversion with the number rule for the rest.
template <>
struct type_caster<std::vector<double>> : list_caster<std::vector<double>, double> {
    bool load(handle source, bool convert) {
        if (zuv::read_values_directly(source, value)) {
            return true;
        }
        return load_sequence(source, convert);
    }

private:
    bool load_sequence(handle source, bool convert);
};

// The library's array parameters (DoubleArray, Int32Array, Int64Array,
// ComplexArray) through zuv::ArrayArgument. The array is handed to the
// function checked, once every argument has been converted.
template <typename T>
struct pyobject_caster<array_t<T, array::c_style | array::forcecast>> {
    using type = array_t<T, array::c_style | array::forcecast>;

    bool load(handle source, bool convert) {
        if (!convert && !type::check_(source)) {
            return false;
        }
        argument = zuv::ArrayArgument::take(source, dtype::of<T>());
        return static_cast<bool>(argument);
    }

    static handle cast(const handle& source, return_value_policy /* policy */, handle /* parent */) {
        return source.inc_ref();
    }

    operator type&() {
        value = reinterpret_borrow<type>(argument.checked());
        return value;
    }
    operator type&&() && {
        value = reinterpret_borrow<type>(argument.checked());
        return std::move(value);
    }
    template <typename T_>
    using cast_op_type = movable_cast_op_type<T_>;

    static constexpr auto name = handle_type_name<type>::name;

private:
    zuv::ArrayArgument argument;
    type value = reinterpret_steal<type>(handle());
};

// An optional array parameter (None or an array as above), checked in the
// same way when it is handed to the function.
template <typename T>
struct type_caster<std::optional<array_t<T, array::c_style | array::forcecast>>> {
    using array_type = array_t<T, array::c_style | array::forcecast>;
    using type = std::optional<array_type>;

    bool load(handle source, bool convert) {
        present = !source.is_none();
        return !present || inner.load(source, convert);
    }

    template <typename Optional>
    static handle cast(Optional&& source, return_value_policy policy, handle parent) {
        return source ? make_caster<array_type>::cast(*source, policy, parent) : none().release();
    }

    operator type&() {
        if (present) {
            value = cast_op<array_type&>(inner);
        }
        return value;
    }
    template <typename T_>
    using cast_op_type = type&;

    static constexpr auto name = make_caster<array_type>::name | make_caster<none>::name;

private:
    make_caster<array_type> inner;
    bool present = false;
    type value;
};

}  // namespace pybind11::detail

namespace zuv {

// A record field holding bound records in a container (a std::vector, a
// std::optional), registered so that Python reads it as a new copy and
// writes it by assignment. def_readwrite would hand out elements that point
// into the container: once the field is assigned, such an element reads
// freed storage (a write through it corrupts the heap) or silently stands for
// another element. A copy keeps the values it was read with.
template <typename Record, typename... Options, typename Field>
void def_readwrite_copy(pybind11::class_<Record, Options...>& cls, const char* name, Field Record::*field) {
    cls.def_property(
        name, [field](const Record& record) { return record.*field; },
        [field](Record& record, Field value) { record.*field = std::move(value); });
}

// The same for a field Python may only read.
template <typename Record, typename... Options, typename Field>
void def_readonly_copy(pybind11::class_<Record, Options...>& cls, const char* name, Field Record::*field) {
    cls.def_property_readonly(name, [field](const Record& record) { return record.*field; });
}

}  // namespace zuv
