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
// set and clear the marks and make the refusal.
#ifndef ZUV_COMMON_PY_BOUNDARY_OBJECTS_IN_USE_HPP
#define ZUV_COMMON_PY_BOUNDARY_OBJECTS_IN_USE_HPP

#include <span>
#include <string>

#include <pybind11/pybind11.h>

namespace zuv {

// The registration attribute of a method that changes its object.
struct ChangesObject {};
inline constexpr ChangesObject changes_object{};

namespace boundary {

// Whether the overload `record` was registered with changes_object.
bool registered_as_changing(const pybind11::detail::function_record* record);
void register_as_changing(const pybind11::detail::function_record* record);

// Marks the bound objects among a call's arguments as in use for the scope's
// lifetime; `call_name` ("VortexKnotSystem.evolve()") names the call in the
// refusals it causes and must outlive the scope. Run with the interpreter
// lock held, as its destructor is. `arguments` are the call's (for a
// constructor without the instance it initialises, which is no object yet).
class ObjectsInUse {
public:
    ObjectsInUse(std::span<const pybind11::handle> arguments, const std::string& call_name);
    ObjectsInUse(const ObjectsInUse&) = delete;
    ObjectsInUse& operator=(const ObjectsInUse&) = delete;
    ~ObjectsInUse();

private:
    void release() noexcept;

    std::size_t marked_ = 0;
};

// Throws std::runtime_error, naming `call_name` ("TighteningOptions.max_steps"
// for a setter, "VortexKnotSystem.evolve()" for a method), when `object` is in
// use by a call that has not returned, lies in an object in use (a record
// field read through its owner) or holds one.
void refuse_change_in_use(pybind11::handle object, const std::string& call_name);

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
