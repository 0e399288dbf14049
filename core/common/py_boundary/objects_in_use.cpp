#include "core/common/py_boundary/objects_in_use.hpp"

#include <stdexcept>
#include <unordered_set>
#include <vector>

namespace py = pybind11;

namespace zuv::boundary {

namespace {

// An object marked by a call, and the call.
struct InUse {
    PyObject* object;
    const std::string* call_name;
    const ObjectsInUse* marked_by;
};

// The objects in use by the calls of every thread: a call that lets go of the
// interpreter lock (a file read) leaves its objects marked for the other
// threads' calls too. Read and written with the lock held. Never destroyed,
// as pybind11 keeps its own internals: a finaliser run at exit may still call.
std::vector<InUse>& objects_in_use() {
    static std::vector<InUse>& in_use = *new std::vector<InUse>;
    return in_use;
}

std::unordered_set<const py::detail::function_record*>& changing_overloads() {
    static auto& records = *new std::unordered_set<const py::detail::function_record*>;
    return records;
}

// Instances of bound classes (and of Python subclasses of them) have
// pybind11's metaclass for the type of their type.
bool is_bound_instance(PyObject* object) {
    static PyTypeObject* const metaclass = py::detail::get_internals().default_metaclass;
    return object != nullptr && Py_TYPE(Py_TYPE(object)) == metaclass;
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
    for (PyObject* owner : found->second) {
        if (owner == outer || lies_in(owner, outer, depth + 1)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool registered_as_changing(const py::detail::function_record* record) {
    return changing_overloads().count(record) != 0;
}

void register_as_changing(const py::detail::function_record* record) { changing_overloads().insert(record); }

ObjectsInUse::ObjectsInUse(std::span<const py::handle> arguments, const std::string& call_name) {
    try {
        for (const py::handle argument : arguments) {
            if (is_bound_instance(argument.ptr())) {
                objects_in_use().push_back({argument.ptr(), &call_name, this});
                ++marked_;
            }
        }
    } catch (...) {
        release();
        throw;
    }
}

ObjectsInUse::~ObjectsInUse() { release(); }

void ObjectsInUse::release() noexcept {
    std::vector<InUse>& in_use = objects_in_use();
    // A scope's marks are the last ones unless another thread's call began
    // while this one had let go of the interpreter lock and has not returned.
    for (std::size_t i = in_use.size(); marked_ > 0 && i > 0; --i) {
        if (in_use[i - 1].marked_by == this) {
            in_use.erase(in_use.begin() + static_cast<std::ptrdiff_t>(i - 1));
            --marked_;
        }
    }
}

void refuse_change_in_use(py::handle object, const std::string& call_name) {
    PyObject* changed = object.ptr();
    for (const InUse& in_use : objects_in_use()) {
        if (in_use.object == changed || lies_in(changed, in_use.object) || lies_in(in_use.object, changed)) {
            throw std::runtime_error(call_name + ": the object is in use by " + *in_use.call_name +
                                     ", a call that has not returned");
        }
    }
}

}  // namespace zuv::boundary
