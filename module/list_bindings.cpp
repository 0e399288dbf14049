#include "module/list_bindings.hpp"

#include <string>
#include <utility>

namespace py = pybind11;

namespace zuv {
namespace {

constexpr const char* kListBindingsDoc = R"(
        Return a dictionary of exported names in this module.

        Args:
          pattern (str|None): optional case-insensitive substring filter.
          include_private (bool): include names beginning with '_' if True.

        Returns:
          dict with keys: 'functions', 'classes', 'attributes', and 'counts'.
        Also sets module __all__ = functions + classes (public names).
        )";

// Byte-wise ASCII lowering: bytes of multi-byte UTF-8 characters are left as
// they are, so the filter never depends on the locale.
std::string ascii_lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

bool passes_filter(const std::string& name, const std::string& filter) {
    return filter.empty() || ascii_lower(name).find(filter) != std::string::npos;
}

py::dict list_module_bindings(const py::module_& m, const py::object& pattern,
                              bool include_private) {
    // The module's own __dir__ (not the sorting builtin) fixes the order. Read
    // as a tuple, which no str() of an entry below can shorten under the loop.
    const py::tuple entries(m.attr("__dir__")());

    const std::string filter =
        pattern.is_none() ? std::string() : ascii_lower(py::str(pattern).cast<std::string>());

    py::list functions;
    py::list classes;
    py::list attributes;
    for (const py::handle entry : entries) {
        const py::str name_obj = py::str(entry);
        const auto name = name_obj.cast<std::string>();
        if (!include_private && !name.empty() && name.front() == '_') {
            continue;
        }
        if (name == "list_bindings" || !passes_filter(name, filter)) {
            continue;
        }
        const py::object value = m.attr(name_obj);
        // Types first: a class is callable but must never land under functions.
        if (py::isinstance<py::type>(value)) {
            classes.append(name_obj);
        } else if (PyCallable_Check(value.ptr()) != 0) {
            functions.append(name_obj);
        } else {
            attributes.append(name_obj);
        }
    }

    py::list exported;
    for (const py::handle name : functions) {
        exported.append(name);
    }
    for (const py::handle name : classes) {
        exported.append(name);
    }
    m.attr("__all__") = exported;

    py::dict counts;
    counts["functions"] = py::len(functions);
    counts["classes"] = py::len(classes);
    counts["attributes"] = py::len(attributes);

    py::dict result;
    result["functions"] = std::move(functions);
    result["classes"] = std::move(classes);
    result["attributes"] = std::move(attributes);
    result["counts"] = std::move(counts);
    return result;
}

}  // namespace

void define_list_bindings(py::module_& m) {
    // No sibling: a fresh function object replaces whatever the name held
    // instead of joining an overload set.
    py::cpp_function list_bindings(
        [m](const py::object& pattern, bool include_private) {
            return list_module_bindings(m, pattern, include_private);
        },
        py::name("list_bindings"), py::scope(m), py::arg("pattern") = py::none(),
        py::arg("include_private") = false, kListBindingsDoc);
    m.add_object("list_bindings", list_bindings, /*overwrite=*/true);
}

}  // namespace zuv
