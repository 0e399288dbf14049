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

// The guard's error for array memory that is no longer held.
inline constexpr const char* kArrayChanged =
    "an array argument was resized, retyped or replaced by Python code run during the call";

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

// Throws the guard's error unless every byte `array` reads lies in memory
// that what keeps it holds now (see held_memory.cpp).
void require_held(PyObject* array);

}  // namespace zuv::boundary

#endif  // ZUV_COMMON_PY_BOUNDARY_HELD_MEMORY_HPP
