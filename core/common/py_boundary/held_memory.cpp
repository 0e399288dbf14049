#include "core/common/py_boundary/held_memory.hpp"

#include <optional>
#include <stdexcept>

#include "core/common/py_boundary/numpy_access.hpp"

namespace py = pybind11;

namespace zuv::boundary {

namespace {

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
// without running Python code. Not by a lookup: a dictionary compares the
// keys of the hash it looks for with their __eq__, Python code that could
// free what the walk has found (swapping the dictionary, which held the
// array's last reference). Its entries are scanned for the exact text key.
PyObject* interface_base(PyObject* object) {
    PyObject* dictionary = PyObject_GenericGetDict(object, nullptr);
    if (dictionary == nullptr) {
        PyErr_Clear();
        return nullptr;
    }
    PyObject* base = nullptr;
    Py_ssize_t position = 0;
    PyObject *key = nullptr, *value = nullptr;
    while (PyDict_Next(dictionary, &position, &key, &value) != 0) {
        if (PyUnicode_CheckExact(key) && PyUnicode_CompareWithASCIIString(key, "base") == 0) {
            base = value;
            break;
        }
    }
    // Borrowed: the object's dictionary keeps it (GenericGetDict hands out
    // the object's own), and no Python code runs before the walk is done.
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
bool reach_held(const ByteRange& reach, PyObject* keeper, HeldMemory& held) {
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
            // Kept exported until the memory is read: an exporter in Python
            // (__buffer__, __release_buffer__) runs its code at either end.
            Py_buffer buffer;
            if (PyObject_GetBuffer(keeper, &buffer, PyBUF_FULL_RO) != 0) {
                // An exporter that exports nothing now (a closed mmap) holds
                // nothing; a KeyboardInterrupt or a MemoryError is the call's.
                if (PyErr_ExceptionMatches(PyExc_Exception) == 0 || PyErr_ExceptionMatches(PyExc_MemoryError) != 0) {
                    throw py::error_already_set();
                }
                PyErr_Clear();
                return false;
            }
            held.keep(buffer);
            const std::optional<ByteRange> exported = reach_of_buffer(buffer);
            return exported && reach.within(*exported);
        } else if (PyObject* base = interface_base(keeper)) {
            keeper = base;
        } else {
            return true;
        }
    }
    return false;  // a chain of views this long is made up
}

}  // namespace

ByteRange owned_range(PyObject* owner) {
    const auto first = reinterpret_cast<std::uintptr_t>(py::detail::array_proxy(owner)->data);
    return ByteRange{first, first + static_cast<std::uintptr_t>(byte_count(owner))};
}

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

HeldMemory require_held(PyObject* array) {
    HeldMemory held;
    const std::optional<ByteRange> reach = reach_of_array(array);
    if (!reach || !reach_held(*reach, array, held)) {
        throw std::runtime_error(kArrayOutside);
    }
    return held;
}

}  // namespace zuv::boundary
