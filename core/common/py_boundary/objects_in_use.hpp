// Objects in use by a call that has not returned. Python code runs in the
// middle of a call: a signal handler when a long loop polls for Ctrl-C, the
// caller's __float__ or __index__ while a later argument is converted, a
// finaliser or a gc callback whenever Python allocates. Code that changes the
// object the call works on (a system's evolve or initialize_*, a record's
// field assigned) would leave the call reading memory freed or resized under
// it. So each call marks the bound objects among its arguments (its `self`
// among them) as in use, from before its arguments are converted until it
// has returned, whether by a result, an exception or KeyboardInterrupt; and
// a call that changes an object in use, or an object one in use lies in or
// holds, is refused with a RuntimeError
//   "VortexKnotSystem.initialize_trefoil_knot(): the object is in use by
//    VortexKnotSystem.evolve(), a call that has not returned"
// before it converts an argument. Calls that only read stay allowed.
//
// What changes an object: the setter of any property of a bound class, and
// every method registered with `changes_object`:
//     .def("evolve", ..., zuv::changes_object)
// The wrappers of named_refusals.hpp, around every overload of the module,
// set and clear the marks and make the refusal. Every call passes through
// them, so the marking is inline here (forced: the module's units build at
// -O1): a compare per argument, and a push and a pop per bound object.
#ifndef ZUV_COMMON_PY_BOUNDARY_OBJECTS_IN_USE_HPP
#define ZUV_COMMON_PY_BOUNDARY_OBJECTS_IN_USE_HPP

#include <cstddef>
#include <string>

#include <pybind11/pybind11.h>

namespace zuv {

// The registration attribute of a method that changes its object.
struct ChangesObject {};
inline constexpr ChangesObject changes_object{};

namespace boundary {

class ObjectsInUse;

// An object marked by a call, and the call.
struct InUse {
    PyObject* object;
    const std::string* call_name;
    const ObjectsInUse* marked_by;
};

// The objects in use by the calls of every thread, in the order they were
// marked: a call that lets go of the interpreter lock (a file read) leaves its
// objects marked for the other threads' calls too. Read and written with the
// lock held. Constant-initialised and never freed, as pybind11 keeps its own
// internals: a finaliser run at exit may still call.
struct InUseStack {
    // pybind11's metaclass, the type of the type of every instance of a bound
    // class (and of a Python subclass of one); set when the module is
    // executed, before any call.
    PyTypeObject* metaclass = nullptr;
    InUse* items = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;

    // Room for `count` more marks; throws std::bad_alloc.
    void reserve_more(std::size_t count);
};

[[gnu::always_inline]] inline InUseStack& objects_in_use() {
    static constinit InUseStack stack;
    return stack;
}

// Records pybind11's metaclass. Called when the module is executed, before
// any call.
void find_bound_instances();

// Whether the overload `record` was registered with changes_object.
bool registered_as_changing(const pybind11::detail::function_record* record);
void register_as_changing(const pybind11::detail::function_record* record);

// Marks the bound objects among a call's arguments [first, last) as in use
// for the scope's lifetime; `call_name` ("VortexKnotSystem.evolve()") names
// the call in the refusals it causes and must outlive the scope. Run with the
// interpreter lock held, as its destructor is. The arguments are the call's
// (for a constructor without the instance it initialises, no object yet).
class ObjectsInUse {
public:
    [[gnu::always_inline]] ObjectsInUse(const pybind11::handle* first, const pybind11::handle* last,
                                        const std::string& call_name) {
        InUseStack& stack = objects_in_use();
        const auto count = static_cast<std::size_t>(last - first);
        if (stack.capacity - stack.size < count) {
            stack.reserve_more(count);  // before any mark: nothing to take back if it throws
        }
        for (; first != last; ++first) {
            PyObject* argument = first->ptr();
            if (argument != nullptr && Py_TYPE(Py_TYPE(argument)) == stack.metaclass) {
                stack.items[stack.size++] = InUse{argument, &call_name, this};
                ++marked_;
            }
        }
    }
    ObjectsInUse(const ObjectsInUse&) = delete;
    ObjectsInUse& operator=(const ObjectsInUse&) = delete;
    [[gnu::always_inline]] ~ObjectsInUse() {
        if (marked_ == 0) {
            return;
        }
        // The scope's marks, pushed together, are the last ones unless another
        // thread's call began while this one had let go of the interpreter
        // lock, and has not returned.
        InUseStack& stack = objects_in_use();
        if (stack.size >= marked_ && stack.items[stack.size - marked_].marked_by == this &&
            stack.items[stack.size - 1].marked_by == this) {
            stack.size -= marked_;
        } else {
            release_among_others();
        }
    }

private:
    void release_among_others() noexcept;

    std::size_t marked_ = 0;
};

void refuse_change_while_in_use(pybind11::handle object, const std::string& call_name);

// Throws std::runtime_error, naming `call_name` ("TighteningOptions.max_steps"
// for a setter, "VortexKnotSystem.evolve()" for a method), when `object` is in
// use by a call that has not returned, lies in an object in use (a record
// field read through its owner) or holds one.
[[gnu::always_inline]] inline void refuse_change_in_use(pybind11::handle object, const std::string& call_name) {
    if (objects_in_use().size != 0) {
        refuse_change_while_in_use(object, call_name);
    }
}

}  // namespace boundary

}  // namespace zuv

namespace pybind11::detail {

template <>
struct process_attribute<zuv::ChangesObject> : process_attribute_default<zuv::ChangesObject> {
    static void init(const zuv::ChangesObject& /* tag */, function_record* record) {
        zuv::boundary::register_as_changing(record);
    }
};

}  // namespace pybind11::detail

#endif  // ZUV_COMMON_PY_BOUNDARY_OBJECTS_IN_USE_HPP
