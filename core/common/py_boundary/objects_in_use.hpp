// Objects in use by a call that has not returned. Python code runs in the
// middle of a call: a signal handler when a long loop polls for Ctrl-C, the
// caller's __float__ or __index__ while a later argument is converted, a
// finaliser or a gc callback whenever Python allocates. Code that changes the
// object the call works on (a system's evolve or initialize_*, a record's
// field assigned) would leave the call reading memory freed or resized under
// it. So the bound objects among a call's arguments (its `self` among them)
// are in use from before its arguments are converted until it has returned,
// whether by a result, an exception or KeyboardInterrupt; and a call that
// changes an object in use, or an object one in use lies in or holds, is
// refused with a RuntimeError
//   "VortexKnotSystem.initialize_trefoil_knot(): the object is in use by
//    VortexKnotSystem.evolve(), a call that has not returned"
// before it converts an argument. Calls that only read stay allowed.
//
// What changes an object: the setter of any property of a bound class, a
// constructor (of the instance it initialises), and every method registered
// with `changes_object`:
//     .def("evolve", ..., zuv::changes_object)
// The wrappers of named_refusals.hpp, around every overload of the module,
// make the refusal and keep the calls in use. Every call passes through them,
// so what a call costs is decided once, when the module is executed
// (may_hold_objects): an overload that can take no bound object (numbers,
// text, arrays, enumerations) does nothing here at all; any other links its
// call into the list below on entry and out on return, a few stores with
// nothing to allocate or look up. Which of its arguments are bound objects is
// read from the call only when a change is tried while it runs.
#ifndef ZUV_COMMON_PY_BOUNDARY_OBJECTS_IN_USE_HPP
#define ZUV_COMMON_PY_BOUNDARY_OBJECTS_IN_USE_HPP

#include <string>

#include <pybind11/pybind11.h>

namespace zuv {

// The registration attribute of a method that changes its object.
struct ChangesObject {};
inline constexpr ChangesObject changes_object{};

namespace boundary {

// An overload whose calls may hold bound objects, as registered.
struct HoldingOverload {
    // "VortexKnotSystem.evolve()", "TighteningOptions.max_steps": how the
    // refusals name a call of it.
    std::string name;
    // A constructor (__init__, __setstate__) of pybind11's kind: the object
    // it works on is the instance it initialises (function_call::init_self),
    // and its first argument stands for that instance, no object yet.
    bool constructor = false;
};

// Whether a call of `record` may hold a bound object of `module`'s: a method,
// property accessor or constructor (its `self`), or a function with a
// parameter that can take one (a bound class that is no enumeration, any
// Python object, *args). Read from pybind11's signature text; any type it
// does not know counts as one that can.
bool may_hold_objects(const pybind11::detail::function_record& record, pybind11::handle module);

// The overload `record` was registered with changes_object.
bool registered_as_changing(const pybind11::detail::function_record* record);
void register_as_changing(const pybind11::detail::function_record* record);

// A call of a holding overload, in use for the scope's lifetime (from before
// its arguments are converted until its result is made). The calls of every
// thread are in one list, the latest first: a call that lets go of the
// interpreter lock (a file read) keeps its objects in use for the other
// threads' calls too. Made and destroyed with the interpreter lock held; the
// call and the overload outlive the scope.
class CallInUse {
public:
    [[gnu::always_inline]] CallInUse(const pybind11::detail::function_call& call, const HoldingOverload& overload)
        : call_(call), overload_(overload), below_(latest()) {
        latest() = this;
    }
    CallInUse(const CallInUse&) = delete;
    CallInUse& operator=(const CallInUse&) = delete;
    [[gnu::always_inline]] ~CallInUse() {
        // The latest unless another thread's call began while this one had
        // let go of the interpreter lock, and has not returned.
        if (latest() == this) {
            latest() = below_;
        } else {
            leave_among_others();
        }
    }

    // The latest call in use, of any thread; null when none is.
    [[gnu::always_inline]] static CallInUse*& latest() {
        static constinit CallInUse* calls = nullptr;
        return calls;
    }

    const pybind11::detail::function_call& call() const { return call_; }
    const HoldingOverload& overload() const { return overload_; }
    const CallInUse* below() const { return below_; }

private:
    void leave_among_others() noexcept;

    const pybind11::detail::function_call& call_;
    const HoldingOverload& overload_;
    CallInUse* below_;
};

void refuse_change_while_in_use(const pybind11::detail::function_call& call, const HoldingOverload& overload);

// Throws std::runtime_error, naming the call ("TighteningOptions.max_steps"
// for a setter, "VortexKnotSystem.evolve()" for a method), when the object a
// call of the changing `overload` changes (its `self`, or the instance a
// constructor initialises) is in use by a call that has not returned, lies in
// an object in use (a record field read through its owner) or holds one.
// Nothing but a test while no call is in use.
[[gnu::always_inline]] inline void refuse_change_in_use(const pybind11::detail::function_call& call,
                                                        const HoldingOverload& overload) {
    if (CallInUse::latest() != nullptr) {
        refuse_change_while_in_use(call, overload);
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
