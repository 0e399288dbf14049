// Conversions between Python's numbers and NumPy arrays and the library's
// point and array types, shared by every registration unit. Callers pass their
// own message, so each Python function keeps its documented error text.
#pragma once

#include <array>
#include <complex>
#include <exception>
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

// `item` as an integer of `bytes` bytes (4 or 8) by the rule of the integer
// arrays: integers (ints, bools, NumPy's integer scalars) by their value, other
// real numbers truncated toward zero; NaN, the infinities and values out of
// the type's range are refused (false, no Python error set).
bool read_integer(pybind11::handle item, pybind11::ssize_t bytes, std::int64_t& out);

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
        bytes_ = other.bytes_;
        owner_ = std::move(other.owner_);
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
    // The bytes read, [data_, data_ + bytes_), must lie in the buffer their
    // owner holds whenever they are read: for a view, the ndarray that owns
    // the memory (freeing or shrinking its buffer leaves the view's own
    // fields as they were); null for an array that owns its memory.
    pybind11::ssize_t bytes_ = 0;
    pybind11::object owner_;
};

// Throws std::runtime_error when an array read in place by a call running on
// this thread (ArrayArgument::checked, not yet destroyed) was changed as
// checked() refuses. Run by the interrupt poll after Python code ran.
void check_arrays_in_use();

// (N, 3) float64 array to points; anything else throws std::invalid_argument
// with `message`. N = 0 rows is a valid, empty polyline.
Polyline to_vec3_list(const DoubleArray& points, const std::string& message);

// The same, saying what is wrong: another shape throws std::invalid_argument
// with `message`, ": ", `argument`, " has shape " and the shape received
// ("Expected (N,3) array: curve_a has shape (400, 2)").
Polyline to_vec3_list(const DoubleArray& points, const std::string& message, const std::string& argument);

// Any array-like of real numbers (as a DoubleArray parameter takes) to points
// as above, converted where it is called; anything else throws
// pybind11::type_error with `message` + " of real numbers".
Polyline to_vec3_list(const pybind11::handle& points, const std::string& message, const std::string& argument);

// One polyline per list element, in list order, each read as above and named
// `argument` + "[index]"; the elements are those the list holds when it is
// called (see owned_items).
PolylineSet to_polyline_set(const pybind11::list& curves, const std::string& message, const std::string& argument);

// The shape of `array` as NumPy writes it: "(400, 2)", "(5,)".
std::string shape_text(const pybind11::array& array);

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

// The reading of an array-like (reads_as_array) of shape (N, 3) and any
// element type as the point-list casters read it: true with `points` filled,
// false (refused) for elements other than real numbers and for a memoryview
// of another shape. nullopt for other objects and other shapes, which the
// casters read as sequences.
std::optional<bool> read_polyline_array(pybind11::handle source, Polyline& points);

// The fast reading of a vector of three numbers: true with `point` filled for
// a list or tuple of three floats and ints, false for any other object.
bool read_point_directly(pybind11::handle source, Vec3& point);

// The fast reading of a list of numbers: true with `values` filled for a list
// or tuple of floats and ints, false (values unspecified) for anything else.
bool read_values_directly(pybind11::handle source, std::vector<double>& values);

// Whether NumPy reads `source` as an array rather than as a sequence: an
// ndarray, a memoryview or another buffer, an object with an __array__ method
// or an array interface. Such arguments are read by the array route
// (ArrayArgument), whatever their parameter.
bool reads_as_array(pybind11::handle source);

// What the sequence parameters read an argument as, item by item: a list as
// the tuple of its items (see owned_items), a memoryview as the array it shows
// (Python does not index a multi-dimensional one), in `convert` mode another
// iterable as the tuple of its items (a generator, a set), any other sequence
// as it is. Null for what they refuse, and for masked arrays.
pybind11::object items_of(pybind11::handle source, bool convert);

// The shape of the real numbers `source` holds, as NumPy would lay them out
// ("shape (4, 2)"), "rows of different lengths" for ragged rows; nullopt when
// it holds something other than real numbers, or numbers in the shape of
// points, (N, 3). For the errors of point lists refused.
std::optional<std::string> shape_of_numbers(pybind11::handle source);

// `source` read as a point-list parameter reads it (true, `points` filled), or
// false for anything else (no error raised for a wrong shape).
bool read_points(pybind11::handle source, bool convert, Polyline& points);

// ---- Point lists of another shape ------------------------------------------------
//
// A caster cannot raise its own error for an argument it refuses: pybind11
// would not try the next overload. Nor does it know which function and which
// parameter it converts. So the point-list casters note what they refused, and
// when no overload of the function takes the call, its TypeError names the
// function, the argument and the shape received:
//   "resolved_tube_analyze(): points: expected an (N, 3) array or a list of
//    [x, y, z] points, got shape (400, 2)"
// instead of pybind11's own, which prints every argument in full (thousands
// of characters for a long curve).

// Notes, while a call's arguments are converted, that a point-list parameter
// refused `source`: when it holds real numbers of another shape, that shape.
void note_refused_points(pybind11::handle source);

// Notes that the curve at `index` of the list `curves` was refused, as a
// refusal of `curves` (when the curve's own refusal was noted).
void note_refused_curve(pybind11::handle curves, pybind11::handle curve, std::size_t index);

// Makes every function of `module` (module functions, methods, static
// methods, constructors and property accessors, with every overload) report
// the point lists it refuses as above. Call once, after the last registration.
void name_refused_point_lists(pybind11::module_& module);

// A point-list argument declared as any object, read when the call's
// arguments are converted (so that Python code run by a later argument
// cannot change it unseen), its errors raised when the function asks for the
// points, in the order the function asks for its arguments.
class PointArgument {
public:
    static PointArgument read(pybind11::handle source);

    // The points. Numbers of another shape throw std::invalid_argument with
    // `shape_message` + ", got " and the shape, or when that is empty with
    // points_shape_message(label, the shape); anything but real numbers
    // throws pybind11::type_error naming `label`; an error met while reading
    // them (a Python error, the guard's) is thrown as it was.
    const Polyline& points(const std::string& label, const std::string& shape_message = "") const;

private:
    Polyline points_;
    std::optional<std::string> received_;
    bool refused_ = false;
    std::exception_ptr error_;
};

// The error for points of another shape, the argument named by `label`
// ("compute_curvature(points)"): `label` + ": expected points of shape
// (N, 3), got " + `received` ("shape (8, 2)").
std::string points_shape_message(const std::string& label, const std::string& received);

// How an argument read by the array route came out.
enum class ArrayReading { NotAnArray, Refused, Read };

// `source`, when it reads as an array (reads_as_array), taken by the array
// route as a one-dimensional array of exactly `values.size()` numbers into
// `values` (Read), or refused by the number rule or for another shape.
ArrayReading read_vector_array(pybind11::handle source, std::span<double> values);
ArrayReading read_vector_array(pybind11::handle source, std::span<std::int32_t> values);

// One element of a fixed-size vector by the number rule: a real number, or an
// integer of the element's type (read_integer).
inline bool read_element(pybind11::handle item, double& out, bool convert) { return read_real(item, out, convert); }
inline bool read_element(pybind11::handle item, std::int32_t& out, bool /* convert */) {
    std::int64_t value = 0;
    if (!read_integer(item, sizeof(std::int32_t), value)) {
        return false;
    }
    out = static_cast<std::int32_t>(value);
    return true;
}

// A fixed-size vector (a point, a 4-, 6- or 9-vector, an integer triple or
// quadruple) by the number rule: an array-like of exactly N numbers by the
// array route, any other sequence of N items item by item.
template <class Element, std::size_t N>
bool read_fixed_vector(pybind11::handle source, bool convert, std::array<Element, N>& out) {
    switch (read_vector_array(source, std::span<Element>(out))) {
    case ArrayReading::Read:
        return true;
    case ArrayReading::Refused:
        return false;
    case ArrayReading::NotAnArray:
        break;
    }
    const pybind11::object items = items_of(source, convert);
    if (!items) {
        return false;
    }
    const auto sequence = pybind11::reinterpret_borrow<pybind11::sequence>(items);
    if (sequence.size() != N) {
        return false;
    }
    std::size_t count = 0;
    // The accessor owns the item while it is read: a bare handle could
    // outlive an item made as it is read.
    for (const auto& item : sequence) {
        if (count == N || !read_element(item, out[count], convert)) {
            return false;
        }
        ++count;
    }
    return count == N;
}

}  // namespace zuv

namespace pybind11::detail {

// Every array, point, point-list and value-list parameter of the module reads
// its argument by the rule above (zuv::read_real): the casters below replace
// pybind11's for those types, and keep their signature text and their
// conversion back to Python.

// A fixed-size real vector (std::array<double, N>; a point, Vec3, for N = 3):
// a sequence of N real numbers.
template <std::size_t N>
struct type_caster<std::array<double, N>> {
    using base = array_caster<std::array<double, N>, double, false, N>;
    using vector_type = std::array<double, N>;

    bool load(handle source, bool convert) {
        if constexpr (N == 3) {
            if (zuv::read_point_directly(source, value)) {
                return true;
            }
        }
        return zuv::read_fixed_vector(source, convert, value);
    }

    template <typename T>
    static handle cast(T&& source, return_value_policy policy, handle parent) {
        return base::cast(std::forward<T>(source), policy, parent);
    }

    PYBIND11_TYPE_CASTER(vector_type, base::name);
};

// A fixed-size integer vector (std::array<std::int32_t, N>: a grid shape, a
// PD row): a sequence of N integers by the rule of the integer arrays.
template <std::size_t N>
struct type_caster<std::array<std::int32_t, N>> {
    using base = array_caster<std::array<std::int32_t, N>, std::int32_t, false, N>;
    using vector_type = std::array<std::int32_t, N>;

    bool load(handle source, bool convert) { return zuv::read_fixed_vector(source, convert, value); }

    template <typename T>
    static handle cast(T&& source, return_value_policy policy, handle parent) {
        return base::cast(std::forward<T>(source), policy, parent);
    }

    PYBIND11_TYPE_CASTER(vector_type, base::name);
};

// Every Polyline (std::vector<Vec3>) parameter, PolylineSet elements
// included: the direct reading first, arrays of other element types by their
// element type, and pybind11's sequence conversion (with the point caster
// above) for everything else.
//
// What it cannot read it refuses, so that pybind11 tries the next overload;
// real numbers of another shape it notes as well, for the call's TypeError
// (zuv::name_refused_point_lists).
template <>
struct type_caster<zuv::Polyline> : list_caster<zuv::Polyline, zuv::Vec3> {
    bool load(handle source, bool convert) {
        if (zuv::read_points(source, convert, value)) {
            return true;
        }
        if (convert) {
            zuv::note_refused_points(source);
        }
        return false;
    }
};

template <>
struct type_caster<zuv::PointArgument> {
    PYBIND11_TYPE_CASTER(zuv::PointArgument, const_name("object"));

    bool load(handle source, bool /* convert */) {
        value = zuv::PointArgument::read(source);
        return true;
    }
};

// Every PolylineSet (std::vector<Polyline>) parameter: pybind11's sequence
// conversion of the curves the list holds when the call is made, each by the
// Polyline caster; a curve refused for its shape is noted as this argument's.
template <>
struct type_caster<zuv::PolylineSet> : list_caster<zuv::PolylineSet, zuv::Polyline> {
    bool load(handle source, bool convert) {
        const object items = zuv::items_of(source, convert);
        if (!items) {
            return false;
        }
        const auto curves = reinterpret_borrow<sequence>(items);
        value.clear();
        value.reserve(curves.size());
        std::size_t index = 0;
        for (const auto& curve : curves) {  // the accessor owns the curve while it is read
            make_caster<zuv::Polyline> points;
            if (!points.load(curve, convert)) {
                if (convert) {
                    zuv::note_refused_curve(source, curve, index);
                }
                return false;
            }
            value.push_back(cast_op<zuv::Polyline&&>(std::move(points)));
            ++index;
        }
        return true;
    }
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

// The other nested parameters (rows of values: a scalar grid, Fourier rows,
// PD rows, a 3 x 3 tensor): pybind11's sequence conversion of their rows as
// items_of reads them, each row by the casters above.
template <>
struct type_caster<std::vector<std::vector<double>>>
    : list_caster<std::vector<std::vector<double>>, std::vector<double>> {
    bool load(handle source, bool convert) {
        const object items = zuv::items_of(source, convert);
        return items && list_caster::load(items, convert);
    }
};

template <class Element, std::size_t M>
struct type_caster<std::vector<std::array<Element, M>>>
    : list_caster<std::vector<std::array<Element, M>>, std::array<Element, M>> {
    bool load(handle source, bool convert) {
        const object items = zuv::items_of(source, convert);
        return items && list_caster<std::vector<std::array<Element, M>>, std::array<Element, M>>::load(items, convert);
    }
};

template <class Element, std::size_t M, std::size_t N>
struct type_caster<std::array<std::array<Element, M>, N>>
    : array_caster<std::array<std::array<Element, M>, N>, std::array<Element, M>, false, N> {
    bool load(handle source, bool convert) {
        const object items = zuv::items_of(source, convert);
        return items &&
               array_caster<std::array<std::array<Element, M>, N>, std::array<Element, M>, false, N>::load(items,
                                                                                                         convert);
    }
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
