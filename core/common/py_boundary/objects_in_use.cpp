#include "core/common/py_boundary/objects_in_use.hpp"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <unordered_set>

namespace py = pybind11;

namespace zuv::boundary {

namespace {

std::unordered_set<const py::detail::function_record*>& changing_overloads() {
    static auto& records = *new std::unordered_set<const py::detail::function_record*>;
    return records;
}

bool is_bound_instance(PyObject* object) {
    return object != nullptr && Py_TYPE(Py_TYPE(object)) == objects_in_use().metaclass;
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

}  // namespace

void InUseStack::reserve_more(std::size_t count) {
    std::size_t larger = capacity == 0 ? 64 : 2 * capacity;
    while (larger - size < count) {
        larger *= 2;
    }
    auto* moved = static_cast<InUse*>(std::realloc(items, larger * sizeof(InUse)));
    if (moved == nullptr) {
        throw std::bad_alloc();
    }
    items = moved;
    capacity = larger;
}

void find_bound_instances() { objects_in_use().metaclass = py::detail::get_internals().default_metaclass; }

bool registered_as_changing(const py::detail::function_record* record) {
    return changing_overloads().count(record) != 0;
}

void register_as_changing(const py::detail::function_record* record) { changing_overloads().insert(record); }

void ObjectsInUse::release_among_others() noexcept {
    InUseStack& stack = objects_in_use();
    InUse* kept = std::remove_if(stack.items, stack.items + stack.size,
                                 [this](const InUse& in_use) { return in_use.marked_by == this; });
    stack.size = static_cast<std::size_t>(kept - stack.items);
}

void refuse_change_while_in_use(py::handle object, const std::string& call_name) {
    PyObject* changed = object.ptr();
    const InUseStack& stack = objects_in_use();
    for (std::size_t i = 0; i < stack.size; ++i) {
        const InUse& in_use = stack.items[i];
        if (in_use.object == changed || lies_in(changed, in_use.object) || lies_in(in_use.object, changed)) {
            throw std::runtime_error(call_name + ": the object is in use by " + *in_use.call_name +
                                     ", a call that has not returned");
        }
    }
}

}  // namespace zuv::boundary
