/*
 * Helpers for file code at the Python boundary. They decode native byte strings with Python's
 * filesystem encoding and run a body with the interpreter lock released. They also turn a C++
 * exception whose message is not valid UTF-8 into a Python error of the matching type, with the
 * message decoded by that encoding.
 */
#include "core/common/py_file_io.hpp"

#include <cstring>
#include <new>
#include <stdexcept>

namespace py = pybind11;

namespace zuv {
namespace {

// The exception types of pybind11's own translation of standard exceptions.
PyObject* python_type_of(const std::exception& error) {
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return PyExc_MemoryError;
    if (dynamic_cast<const std::domain_error*>(&error) != nullptr ||
        dynamic_cast<const std::invalid_argument*>(&error) != nullptr ||
        dynamic_cast<const std::length_error*>(&error) != nullptr ||
        dynamic_cast<const std::range_error*>(&error) != nullptr) {
        return PyExc_ValueError;
    }
    if (dynamic_cast<const std::out_of_range*>(&error) != nullptr) return PyExc_IndexError;
    if (dynamic_cast<const std::overflow_error*>(&error) != nullptr) return PyExc_OverflowError;
    // Any exception type not listed above, including other std::logic_error and std::runtime_error
    // types, becomes a RuntimeError.
    return PyExc_RuntimeError;
}

}  // namespace

py::str fs_decode(const std::string& native) {
    // The size is passed, so embedded null bytes are decoded rather than ending the text.
    PyObject* text = PyUnicode_DecodeFSDefaultAndSize(native.data(), static_cast<Py_ssize_t>(native.size()));
    if (text == nullptr) {
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::str>(text);
}

void run_releasing_interpreter_lock(void (*body)(void*), void* context) {
    // Nothing inside may release the lock a second time.
    const BlockingRunnerScope direct(nullptr);
    // `direct` is declared first, so it is destroyed only after the lock has been taken back.
    const py::gil_scoped_release release;
    body(context);
}

void rethrow_with_fs_decoded_message(const std::exception& error) {
    const char* message = error.what();
    const auto length = static_cast<Py_ssize_t>(std::strlen(message));
    // When the message is valid UTF-8, the exception being handled is rethrown unchanged. The bare
    // throw means this function must be called from inside a catch handler.
    if (PyObject* utf8 = PyUnicode_DecodeUTF8(message, length, "strict")) {
        Py_DECREF(utf8);
        throw;
    }
    // Drops the UnicodeDecodeError left by the failed UTF-8 check.
    PyErr_Clear();
    const py::str decoded = fs_decode(std::string(message, static_cast<std::size_t>(length)));
    // For example, a std::invalid_argument becomes a ValueError carrying the decoded message.
    PyErr_SetObject(python_type_of(error), decoded.ptr());
    throw py::error_already_set();
}

}  // namespace zuv
