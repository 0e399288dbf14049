#include "core/common/py_boundary/refusals.hpp"

#include <utility>

#include <pybind11/numpy.h>

#include "core/common/py_boundary/number_rule.hpp"
#include "core/common/py_boundary/numpy_access.hpp"
#include "core/common/py_boundary/numpy_results.hpp"

namespace py = pybind11;

namespace zuv {

namespace {

// Longest repr quoted whole; longer ones are cut.
constexpr std::size_t kLongestQuoted = 40;

std::string cut(std::string text) { return cut_text(std::move(text), kLongestQuoted); }

// The type's own name, without its module ("Fraction", "dict"): a name the
// caller chose, cut as a repr is.
std::string type_name(PyObject* object) {
    const std::string full = Py_TYPE(object)->tp_name;
    const std::size_t dot = full.rfind('.');
    return cut(dot == std::string::npos ? full : full.substr(dot + 1));
}

// An array's element type as NumPy names it ("float64", "<U3"); a record
// type (named fields, whose description lists them all) as "records".
std::string element_type(const py::array& array) {
    const py::dtype type = array.dtype();
    if (type.has_fields()) {
        return "records";
    }
    return cut(std::string(py::str(type)));
}

std::string with_article(const std::string& noun) {
    const bool vowel = !noun.empty() && std::string("aeiouAEIOU").find(noun.front()) != std::string::npos;
    return (vowel ? "an " : "a ") + noun;
}

std::string repr_of(PyObject* object) {
    PyObject* text = PyObject_Repr(object);
    if (text == nullptr) {
        PyErr_Clear();  // a broken repr (or an int past str's digit limit) says nothing about the refusal
        return with_article(type_name(object));
    }
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text, &size);
    std::string out = utf8 != nullptr ? std::string(utf8, static_cast<std::size_t>(size)) : std::string("?");
    if (utf8 == nullptr) {
        PyErr_Clear();
    }
    Py_DECREF(text);
    return out;
}

}  // namespace

std::string cut_text(std::string text, std::size_t longest) {
    if (text.size() > longest) {
        std::size_t end = longest - 3;
        // Not inside a character of several bytes (UTF-8 continuation bytes
        // are 10xxxxxx): Python decodes the message as UTF-8.
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            --end;
        }
        text.resize(end);
        text += "...";
    }
    return text;
}

std::string within_refusal_length(std::string message) { return cut_text(std::move(message), kLongestRefusal); }

std::string shape_found(const std::vector<py::ssize_t>& shape) { return "shape " + shape_text(shape); }

std::string shape_found(const py::array& array) { return "shape " + shape_text(array); }

std::string describe_found(py::handle object) {
    PyObject* raw = object.ptr();
    if (raw == Py_None || PyFloat_CheckExact(raw) || PyBool_Check(raw) || PyComplex_CheckExact(raw)) {
        return repr_of(raw);
    }
    if (PyLong_CheckExact(raw)) {
        const std::string digits = repr_of(raw);
        return digits.size() <= kLongestQuoted ? digits
                                                : "an int of " + std::to_string(digits.size()) + " digits";
    }
    if (PyUnicode_CheckExact(raw)) {
        // Cut before the repr is made: the text may be long.
        PyObject* head = PyUnicode_Substring(raw, 0, static_cast<Py_ssize_t>(kLongestQuoted));
        if (head == nullptr) {
            PyErr_Clear();
            return "a str";
        }
        std::string text = repr_of(head);
        Py_DECREF(head);
        return PyUnicode_GET_LENGTH(raw) > static_cast<Py_ssize_t>(kLongestQuoted) ? cut(text + "...") : cut(text);
    }
    if (PyBytes_CheckExact(raw)) {
        return "a bytes object of " + std::to_string(PyBytes_GET_SIZE(raw)) + " bytes";
    }
    if (is_masked_array(object)) {
        const auto array = py::reinterpret_borrow<py::array>(object);
        return array.ndim() == 0 ? "numpy.ma.masked" : "a masked array of shape " + shape_text(array);
    }
    if (boundary::numpy_api().PyArray_Check_(raw)) {
        const auto array = py::reinterpret_borrow<py::array>(object);
        return "an array of " + element_type(array) + " of shape " + shape_text(array);
    }
    // NumPy's own scalar types by their repr, C code ("np.complex128(2+0j)");
    // a subclass of the caller's (a type made at run time) by its name: its
    // repr may be the caller's code.
    if (boundary::is_numpy_scalar(raw) && (Py_TYPE(raw)->tp_flags & Py_TPFLAGS_HEAPTYPE) == 0) {
        return cut(repr_of(raw));
    }
    if (PyList_Check(raw) || PyTuple_Check(raw)) {
        const Py_ssize_t count = PyList_Check(raw) ? PyList_GET_SIZE(raw) : PyTuple_GET_SIZE(raw);
        return with_article(type_name(raw)) + " of " + std::to_string(count) + (count == 1 ? " item" : " items");
    }
    return with_article(type_name(raw));
}

}  // namespace zuv
