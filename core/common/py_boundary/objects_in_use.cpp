#include "core/common/py_boundary/objects_in_use.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

namespace py = pybind11;

namespace zuv::boundary {

namespace {

std::unordered_set<const py::detail::function_record*>& changing_overloads() {
    static auto& records = *new std::unordered_set<const py::detail::function_record*>;
    return records;
}

// An instance of a bound class, or of a Python subclass of one (whose
// metaclass may be the caller's, derived from pybind11's). Asked only when a
// change is tried, never on a call's way in.
bool is_bound_instance(PyObject* object) {
    return object != nullptr &&
           PyType_IsSubtype(Py_TYPE(Py_TYPE(object)), py::detail::get_internals().default_metaclass) != 0;
}

// Objects a record field read through its owner keeps alive (pybind11's
// reference_internal: the field lies in them) go deeper than this only
// through a cycle.
constexpr int kDeepestOwner = 64;

// Whether `inner` lies in `outer`: a field of it read by reference, or a
// field of such a field.
bool lies_in(PyObject* inner, PyObject* outer, int depth = 0) {
    if (depth == kDeepestOwner || !is_bound_instance(inner) ||
        !reinterpret_cast<py::detail::instance*>(inner)->has_patients) {
        return false;
    }
    const auto& patients = py::detail::get_internals().patients;
    const auto found = patients.find(inner);
    if (found == patients.end()) {
        return false;
    }
    return std::any_of(found->second.begin(), found->second.end(),
                       [&](PyObject* owner) { return owner == outer || lies_in(owner, outer, depth + 1); });
}

// Whether the change of `changed` touches `held`, an object a call holds.
bool touches(PyObject* changed, PyObject* held) {
    return is_bound_instance(held) && (held == changed || lies_in(changed, held) || lies_in(held, changed));
}

// ---- which overloads may hold a bound object, from pybind11's signature text ----------------------------------

// Parameter types of numbers, text and arrays (pybind11's, the module's
// casters'), none of which holds a bound object. An array of Python objects
// could contain one, but no caster reads a bound object out of an array.
constexpr std::array kHoldsNone = {
    std::string_view("float"),
    std::string_view("int"),
    std::string_view("bool"),
    std::string_view("str"),
    std::string_view("bytes"),
    std::string_view("complex"),
    std::string_view("None"),
    std::string_view("typing.SupportsFloat"),
    std::string_view("typing.SupportsInt"),
    std::string_view("typing.SupportsIndex"),
    std::string_view("typing.SupportsComplex"),
    std::string_view("typing.Annotated"),
    std::string_view("numpy.typing.ArrayLike"),
    std::string_view("numpy.ndarray"),
    std::string_view("numpy.float32"),
    std::string_view("numpy.float64"),
    std::string_view("numpy.int32"),
    std::string_view("numpy.int64"),
    std::string_view("numpy.complex128"),
};

bool is_identifier_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

// An enumeration of the module (its values hold no state a call changes):
// `name` is "tolvane._native.SectorGate" for the module "tolvane._native".
bool names_enumeration(std::string_view name, py::handle module, std::string_view module_name) {
    if (name.size() <= module_name.size() + 1 || !name.starts_with(module_name) || name[module_name.size()] != '.') {
        return false;
    }
    py::handle found = module;
    std::string_view path = name.substr(module_name.size() + 1);
    py::object step;
    while (!path.empty()) {
        const std::size_t dot = std::min(path.find('.'), path.size());
        step = py::getattr(found, py::str(std::string(path.substr(0, dot))), py::none());
        found = step;
        path = path.substr(std::min(dot + 1, path.size()));
    }
    return PyType_Check(found.ptr()) != 0 && py::hasattr(found, "__members__");
}

// Whether a parameter of type `type` (pybind11's text: "typing.SupportsFloat
// | typing.SupportsIndex", "collections.abc.Sequence[tolvane._native.KinkRecord]")
// can take a bound object: any name not known to hold none can.
bool type_may_hold_objects(std::string_view type, py::handle module, std::string_view module_name) {
    for (std::size_t at = 0; at < type.size();) {
        const char c = type[at];
        if (c == ' ' || c == '|' || c == ',' || c == '[' || c == ']') {
            ++at;
        } else if (c == '"' || c == '\'') {
            // A size in typing.Annotated ("FixedSize(3)"); nothing else is quoted.
            const std::size_t end = type.find(c, at + 1);
            if (end == std::string_view::npos || !type.substr(at + 1, end - at - 1).starts_with("FixedSize(")) {
                return true;
            }
            at = end + 1;
        } else if (is_identifier_character(c)) {
            std::size_t end = at;
            while (end < type.size() && is_identifier_character(type[end])) {
                ++end;
            }
            const std::string_view name = type.substr(at, end - at);
            // A sequence of what follows in brackets; without them, py::sequence: of anything.
            const bool known = std::find(kHoldsNone.begin(), kHoldsNone.end(), name) != kHoldsNone.end() ||
                               (name == "collections.abc.Sequence" && end < type.size() && type[end] == '[') ||
                               names_enumeration(name, module, module_name);
            if (!known) {
                return true;
            }
            at = end;
        } else {
            return true;  // "::", "<": a C++ type pybind11 knew no Python name for
        }
    }
    return false;
}

// pybind11's signature text of an overload of a function (not a method), read
// as pybind11 writes it (generate_function_signature):
//   "(points: <type>, skip_neighbors: <type> = 2, *, tol: <type> = 0.001) -> <type>"
// Each parameter's type is handed to `each_type`; false when the text is not
// of that form.
template <class EachType>
bool read_parameter_types(const py::detail::function_record& record, EachType each_type) {
    std::string_view text = record.signature != nullptr ? record.signature : "";
    const auto skip = [&text](std::string_view expected) {
        if (!text.starts_with(expected)) {
            return false;
        }
        text.remove_prefix(expected.size());
        return true;
    };
    if (!skip("(")) {
        return false;
    }
    for (std::size_t index = 0; index < record.nargs; ++index) {
        if ((index > 0 && !skip(", ")) || (index == record.nargs_pos && !skip("*, "))) {
            return false;
        }
        const bool named = index < record.args.size() && record.args[index].name != nullptr;
        if (!skip((named ? std::string(record.args[index].name) : "arg" + std::to_string(index)) + ": ")) {
            return false;
        }
        // The type: up to a comma, a parenthesis or an equals sign outside
        // brackets and quotes (a default follows " = ").
        std::size_t end = 0;
        int depth = 0;
        char quote = 0;
        for (; end < text.size(); ++end) {
            const char c = text[end];
            if (quote != 0) {
                quote = c == quote ? 0 : quote;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++depth;
            } else if (c == ']') {
                --depth;
            } else if (depth == 0 && (c == ',' || c == ')' || c == '=')) {
                break;
            }
        }
        std::string_view type = text.substr(0, end);
        while (type.ends_with(' ')) {
            type.remove_suffix(1);
        }
        text.remove_prefix(type.size());
        each_type(type);
        if (index < record.args.size() && record.args[index].descr != nullptr &&
            !skip(" = " + py::detail::replace_newlines_and_squash(record.args[index].descr))) {
            return false;
        }
        if (record.nargs_pos_only > 0 && index + 1 == record.nargs_pos_only && !skip(", /")) {
            return false;
        }
    }
    return skip(") -> ");
}

}  // namespace

bool may_hold_objects(const py::detail::function_record& record, py::handle module) {
    const py::handle scope = record.scope;
    // The values of an enumeration hold no state to change, and its methods
    // take its values; but its __init__ and __setstate__ initialise an
    // instance, which one of them run again from the conversion of their
    // argument would initialise twice (pybind11 then aborts when it is freed).
    if (scope && PyType_Check(scope.ptr()) != 0 && py::hasattr(scope, "__members__") && !record.is_constructor) {
        return false;
    }
    if (record.is_method || record.has_args || record.has_kwargs) {
        return true;
    }
    const std::string module_name = py::str(module.attr("__name__"));
    bool holds = false;
    const bool read = read_parameter_types(record, [&](std::string_view type) {
        holds = holds || type_may_hold_objects(type, module, module_name);
    });
    return holds || !read;
}

bool registered_as_changing(const py::detail::function_record* record) {
    return changing_overloads().count(record) != 0;
}

void register_as_changing(const py::detail::function_record* record) { changing_overloads().insert(record); }

void CallInUse::leave_among_others() noexcept {
    for (CallInUse** link = &latest(); *link != nullptr; link = &(*link)->below_) {
        if (*link == this) {
            *link = below_;
            return;
        }
    }
}

void refuse_change_while_in_use(const py::detail::function_call& change, const HoldingOverload& changing) {
    PyObject* changed = (changing.constructor ? change.init_self : change.args[0]).ptr();
    for (const CallInUse* in_use = CallInUse::latest(); in_use != nullptr; in_use = in_use->below()) {
        const py::detail::function_call& call = in_use->call();
        const HoldingOverload& overload = in_use->overload();
        // A constructor's first argument stands for the instance it initialises.
        bool held = overload.constructor && call.init_self.ptr() == changed;
        for (std::size_t i = overload.constructor ? 1 : 0; !held && i < call.args.size(); ++i) {
            held = touches(changed, call.args[i].ptr());
        }
        if (held) {
            throw std::runtime_error(changing.name + ": the object is in use by " + overload.name +
                                     ", a call that has not returned");
        }
    }
}

}  // namespace zuv::boundary
