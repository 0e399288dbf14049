// Owner and reach of array memory: which bytes an array's layout reads, and
// whether what keeps that memory holds them now.
//
// NumPy lets Python code replace or shrink an array's buffer under the views
// of it (ndarray.resize(refcheck=False), __setstate__, a dtype change), and a
// buffer's exporter may free what a memoryview of it shows. The library reads
// array memory only while its owner holds it.
#ifndef ZUV_COMMON_PY_BOUNDARY_HELD_MEMORY_HPP
#define ZUV_COMMON_PY_BOUNDARY_HELD_MEMORY_HPP

#include <cstdint>

#include <pybind11/numpy.h>

namespace zuv::boundary {

// The guard's error for an array read in place whose memory was taken from
// it after its conversion (ArrayArgument::checked, the interrupt poll).
inline constexpr const char* kArrayChanged =
    "an array argument was resized, retyped or replaced by Python code run during the call";

// The error for an array whose layout reaches outside the memory its owner
// holds when it is converted: a view made past its owner's end (as_strided,
// an array interface over too small a buffer), or one whose owner was
// resized, retyped or replaced before the view was converted.
inline constexpr const char* kArrayOutside =
    "an array argument is a view that reaches outside the memory its owner holds";

// A range of bytes [first, last); empty when first == last.
struct ByteRange {
    std::uintptr_t first = 0, last = 0;
    bool empty() const { return first == last; }
    bool within(const ByteRange& outer) const { return empty() || (outer.first <= first && last <= outer.last); }
};

// The bytes an ndarray that owns its data holds now.
ByteRange owned_range(PyObject* owner);

// The ndarray that owns `array`'s memory: the array itself, or the one its
// chain of views ends at. Null when an object of another kind keeps that
// memory (a bytes object, a memoryview, an mmap, another library's array):
// such memory is copied when it is taken, not read in place.
PyObject* memory_owner(PyObject* array);

// The memory an array reads, held for as long as this lives: what a buffer's
// exporter exports is kept exported (PyBuffer_Release may run Python code,
// which must not come between the check and the read).
class [[nodiscard]] HeldMemory {
public:
    HeldMemory() = default;
    HeldMemory(HeldMemory&& other) noexcept : exported_(other.exported_) {
        if (exported_) {
            buffer_ = other.buffer_;
            other.exported_ = false;
        }
    }
    HeldMemory(const HeldMemory&) = delete;
    HeldMemory& operator=(const HeldMemory&) = delete;
    HeldMemory& operator=(HeldMemory&&) = delete;
    ~HeldMemory() {
        if (exported_) {
            PyBuffer_Release(&buffer_);
        }
    }

    // Keeps `buffer`, acquired by PyObject_GetBuffer, until this is destroyed.
    void keep(const Py_buffer& buffer) {
        buffer_ = buffer;
        exported_ = true;
    }

private:
    // Set only when exported_ (left unset otherwise: every array argument
    // makes one of these, and its memory is nearly always an ndarray's).
    Py_buffer buffer_;
    bool exported_ = false;
};

// Throws kArrayOutside unless every byte `array` reads lies in memory that
// what keeps it holds now (see held_memory.cpp); read it while the result
// lives, with no Python code run in between.
HeldMemory require_held(PyObject* array);

}  // namespace zuv::boundary

#endif  // ZUV_COMMON_PY_BOUNDARY_HELD_MEMORY_HPP
