// An array argument as the library reads it: C-contiguous, aligned elements of
// one type in native byte order, read in place only while its memory is held.
#ifndef ZUV_COMMON_PY_BOUNDARY_ARRAY_ARGUMENT_HPP
#define ZUV_COMMON_PY_BOUNDARY_ARRAY_ARGUMENT_HPP

#include <array>
#include <utility>

#include <pybind11/numpy.h>

namespace zuv {

struct Refusal;

// Either an array read in place (the caller's own, or one an __array__ method
// returned: an aligned C-contiguous ndarray of that type whose memory an
// ndarray owns, itself or the array it views), or a private array made from
// what was passed (copied, cast, or read value by value from a list or an
// object array), which nothing else can reach.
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
    // once truncated, see number_rule.hpp), numbers of any kind for complex
    // targets; anything else gives an empty argument (false), with no Python
    // error set, and `why` (when given) says what was refused. An array
    // reaching outside the memory its owner holds throws std::runtime_error,
    // and an error the caller's code raised is thrown as it was.
    static ArrayArgument take(pybind11::handle source, const pybind11::dtype& target, Refusal* why = nullptr);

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

}  // namespace zuv

#endif  // ZUV_COMMON_PY_BOUNDARY_ARRAY_ARGUMENT_HPP
