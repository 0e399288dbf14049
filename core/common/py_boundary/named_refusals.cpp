#include "core/common/py_boundary/named_refusals.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/common/py_boundary/numpy_access.hpp"
#include "core/common/py_boundary/objects_in_use.hpp"
#include "core/common/py_boundary/scalar_casters.hpp"
#include "core/common/py_boundary/refusals.hpp"

namespace py = pybind11;

namespace zuv {

// pybind11 gives every bound function two entry points: the PyMethodDef of its
// function object, whose dispatcher tries the overloads in turn, and each
// overload's function_record::impl, which converts the arguments (giving up
// with PYBIND11_TRY_NEXT_OVERLOAD at the first refusal) and makes the call.
// Both are wrapped, once, after the last registration. The dispatcher wrapper
// makes a record of the call where the casters note a refused argument;
// the impl wrapper, when its overload refuses, turns the note into the error
// for that overload; and once pybind11 has given up, the dispatcher wrapper
// replaces pybind11's TypeError when the overloads refused one argument, and
// otherwise shortens the arguments it lists.
// Each wrapper calls the original and changes nothing else, so the same
// overloads are tried in the same order on the same arguments, with the same
// results. They cost a call about 8 ns (measured against a call of 90 ns).
//
// Why not a call-policy attribute (process_attribute precall / postcall)? It
// sees one overload at a time, so it cannot tell whether a later one will
// take the call, and it would have to be added to every registration that
// takes numbers in a container, property setters included: one left out would
// go back to printing the whole argument.

namespace {

// The argument that ended an overload's conversion.
struct RefusedArgument {
    PyObject* source = nullptr;  // the argument, compared by identity only
    std::string element;         // "[2]" when a curve of a list was refused
    std::string expected;        // "an (N, 3) array or a list of [x, y, z] points"
    std::string found;           // "shape (400, 2)", "None in row 17"
    // A parameter of one number refused it: said only for a function of one
    // overload (what one number is not shows no overload the caller meant).
    bool single_number = false;
};

using Dispatcher = PyObject* (*)(PyObject*, PyObject* const*, std::size_t, PyObject*);
using ConvertAndCall = py::handle (*)(py::detail::function_call&);

// One overload as the wrappers know it.
struct NamedOverload {
    py::detail::function_record* record = nullptr;
    ConvertAndCall original = nullptr;
    // How the message names it: "resolved_tube_analyze", "ResolvedTubeGeometry.analyze",
    // or for a property's accessor "TighteningResult.points".
    std::string name;
    bool property = false;
    // The function's only overload: its refusal is the call's.
    bool sole = false;
    // Its calls may hold bound objects (objects_in_use.hpp); null when they
    // cannot. Apart from the table, so that a call in use keeps it while the
    // table grows (the module executed again).
    std::unique_ptr<boundary::HoldingOverload> holding;
    // The wrapper that stands in for `original` (one per kind of call, InUse).
    ConvertAndCall wrapper = nullptr;
};

// The overloads the wrappers stand in for, found by their record on every
// call: an open-addressing table, read-only once built.
class NamedOverloads {
public:
    Dispatcher dispatcher = nullptr;

    void add(NamedOverload overload) { overloads_.push_back(std::move(overload)); }

    void build_index() {
        std::size_t size = 16;
        while (size < 2 * overloads_.size()) {
            size *= 2;
        }
        slots_.assign(size, 0);
        for (std::size_t i = 0; i < overloads_.size(); ++i) {
            std::size_t slot = first_slot(overloads_[i].record);
            // A record at the address of one added before (whose module was
            // freed) takes its slot: the latest entry is the live one.
            while (slots_[slot] != 0 && overloads_[slots_[slot] - 1].record != overloads_[i].record) {
                slot = (slot + 1) & (slots_.size() - 1);
            }
            slots_[slot] = static_cast<std::uint32_t>(i + 1);
        }
    }

    std::span<const NamedOverload> overloads() const { return overloads_; }

    // Every record given to the impl wrapper is in the table.
    const NamedOverload& find(const py::detail::function_record* record) const {
        for (std::size_t slot = first_slot(record);; slot = (slot + 1) & (slots_.size() - 1)) {
            const NamedOverload& overload = overloads_[slots_[slot] - 1];
            if (overload.record == record) {
                return overload;
            }
        }
    }

private:
    std::size_t first_slot(const py::detail::function_record* record) const {
        // Fibonacci hashing of the address, whose low bits are alignment.
        const auto key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(record) >> 4);
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 32) & (slots_.size() - 1);
    }

    std::vector<NamedOverload> overloads_;
    std::vector<std::uint32_t> slots_;  // index + 1 into overloads_, 0 when free
};

// Built once when the module is executed and kept for the life of the
// process (never destroyed, as pybind11 keeps its own internals): a call made
// by a finaliser at exit still finds its overload.
[[gnu::always_inline]] inline NamedOverloads& named_overloads() {
    static NamedOverloads& overloads = *new NamedOverloads;
    return overloads;
}

// What the casters and the overloads of one call noted when they refused.
struct Refusals {
    // The argument that ended the conversion of the overload tried now.
    std::optional<RefusedArgument> refused;
    // The error for the argument the overloads refused.
    std::optional<std::string> message;
    // Overloads refused different arguments (or one under two names).
    bool mixed = false;
};

// How the overloads of one call through the dispatcher came out. Small: it is
// made for every call, and its refusals only when there are some.
struct DispatchRecord {
    // An overload took the arguments: what it returned or raised is the call's.
    bool taken = false;
    std::unique_ptr<Refusals> refusals;
};

// The record of the call this thread dispatches now, where the casters note
// their refusals: a plain pointer (no destructor, no guard on each use), set
// and restored around every dispatch, so that a call made by Python code run
// during a conversion keeps its own. The overloads read it only when they
// refuse or raise: an overload that returns touches no thread-local.
thread_local DispatchRecord* current_dispatch = nullptr;

// Reaching a thread-local of a shared library costs a call (__tls_get_addr),
// which the compiler repeats after every call it makes rather than keep the
// address in a register; the empty asm hides where the address came from, so
// one lookup serves the whole dispatch.
DispatchRecord** this_threads_dispatch() {
    DispatchRecord** current = &current_dispatch;
    asm("" : "+r"(current));
    return current;
}

class DispatchInPlace {
public:
    explicit DispatchInPlace(DispatchRecord* dispatch)
        : current_(this_threads_dispatch()), outer_(std::exchange(*current_, dispatch)) {}
    DispatchInPlace(const DispatchInPlace&) = delete;
    DispatchInPlace& operator=(const DispatchInPlace&) = delete;
    ~DispatchInPlace() { *current_ = outer_; }

private:
    DispatchRecord** current_;
    DispatchRecord* outer_;
};

}  // namespace

std::string found_where(const Refusal& refusal, Rows rows) {
    const std::vector<std::size_t>& where = refusal.where;
    if (where.empty()) {
        return refusal.what;
    }
    if (rows == Rows::Points) {
        return refusal.what + " in row " + std::to_string(where.front());
    }
    if (where.size() == 1) {
        return refusal.what + " at index " + std::to_string(where.front());
    }
    // Nesting as deep as the caller likes: a long path is cut after its
    // first indices and says how many there are.
    constexpr std::size_t kLongestPath = 40;
    std::string path;
    for (std::size_t i = 0; i < where.size(); ++i) {
        std::string next = "[" + std::to_string(where[i]) + "]";
        if (path.size() + next.size() > kLongestPath) {
            return refusal.what + " at " + path + "... (" + std::to_string(where.size()) + " indices deep)";
        }
        path += next;
    }
    return refusal.what + " at " + path;
}

ArgumentRefused::ArgumentRefused(const std::string& argument, const std::string& expected, const Refusal& refusal,
                                 Rows rows)
    : pybind11::type_error(
          within_refusal_length(argument + ": expected " + expected + ", got " + found_where(refusal, rows))) {}

namespace {

// The name pybind11's signature gives the argument at `index`.
std::string signature_argument_name(const py::detail::function_record& record, std::size_t index) {
    if (index < record.args.size() && record.args[index].name != nullptr) {
        return record.args[index].name;
    }
    if (record.is_method) {
        return index == 0 ? "self" : "arg" + std::to_string(index - 1);
    }
    return "arg" + std::to_string(index);
}

// The error for `refused`, empty when its source is none of the call's
// arguments (noted by a cast inside another conversion).
std::string refusal_message(const NamedOverload& overload, const py::detail::function_call& call,
                            const RefusedArgument& refused) {
    // The first argument that is the object refused: were an earlier one the
    // same object and a point list too, it would have been refused first.
    for (std::size_t i = 0; i < call.args.size(); ++i) {
        if (call.args[i].ptr() == refused.source) {
            const std::string where =
                overload.property ? overload.name
                                  : overload.name + "(): " + signature_argument_name(call.func, i) + refused.element;
            return within_refusal_length(where + ": expected " + refused.expected + ", got " + refused.found);
        }
    }
    return {};
}

// A point list of real numbers in another shape shows which overload the
// caller meant, so overloads that refused something else (a list where one
// takes text) do not count; two that refused different point lists leave
// pybind11's error, which lists every signature.
//
// The casters note only when they convert (pybind11's second pass over an
// overload set, or its only pass over a single overload), so a note is the
// overload's last word.
void record_refusal(Refusals& refusals, const NamedOverload& overload, const py::detail::function_call& call,
                    const RefusedArgument& refused) {
    std::string message = refusal_message(overload, call, refused);
    if (message.empty() || (refused.single_number && !overload.sole) ||
        (refusals.message && message != *refusals.message)) {
        refusals.mixed = true;
    } else {
        refusals.message = std::move(message);
    }
}

// What an overload's calls do about the objects in use (objects_in_use.hpp),
// decided when the module is executed: each kind has its own wrapper, so that
// a call that can hold no bound object does nothing for the rule.
enum class InUse {
    Nothing,  // it can take no bound object: numbers, text, arrays
    Holds,    // its bound objects are in use while it runs
    Changes,  // and it changes one: refused while that one is in use
};

template <InUse kInUse>
py::handle convert_and_call_noting_refusals(py::detail::function_call& call) {
    const NamedOverload& overload = named_overloads().find(&call.func);
    py::handle result;
    try {
        if constexpr (kInUse == InUse::Nothing) {
            result = overload.original(call);
        } else {
            const boundary::HoldingOverload& holding = *overload.holding;
            if constexpr (kInUse == InUse::Changes) {
                boundary::refuse_change_in_use(call, holding);
            }
            // From before the first conversion (which may run the caller's
            // code) until the result is made.
            const boundary::CallInUse in_use(call, holding);
            result = overload.original(call);
        }
    } catch (const py::reference_cast_error&) {
        throw;  // a refusal too, for pybind11 (a null reference), and noted by no caster
    } catch (const ArgumentRefused& refused) {
        if (DispatchRecord* dispatch = current_dispatch) {
            dispatch->taken = true;
        }
        // Named as the casters' refusals are: the function, then the argument.
        throw py::type_error(
            within_refusal_length((overload.property ? overload.name + ": " : overload.name + "(): ") + refused.what()));
    } catch (...) {
        if (DispatchRecord* dispatch = current_dispatch) {
            dispatch->taken = true;
        }
        throw;
    }
    if (result.ptr() != PYBIND11_TRY_NEXT_OVERLOAD && result.ptr() != nullptr) {
        return result;
    }
    if (DispatchRecord* dispatch = current_dispatch) {
        if (result.ptr() != PYBIND11_TRY_NEXT_OVERLOAD) {
            dispatch->taken = true;  // a result pybind11 could not convert
        } else if (Refusals* refusals = dispatch->refusals.get()) {
            if (std::optional<RefusedArgument> refused = std::exchange(refusals->refused, std::nullopt)) {
                record_refusal(*refusals, overload, call, *refused);
                // No other overload will be tried: raised here, before pybind11
                // writes its own error, the repr of every argument (20 ms for a
                // list of 20 000 points, running the caller's __repr__s).
                if (overload.sole && refusals->message && !refusals->mixed) {
                    throw py::type_error(*refusals->message);
                }
            }
        }
    }
    return result;
}

// An argument as pybind11's error shows it, cut short: its repr up to a
// line's length, a long container by its kind and size.
std::string argument_text(PyObject* argument) {
    constexpr Py_ssize_t kShownWhole = 16;
    constexpr std::size_t kLongestShown = 120;
    // Sizes as the containers hold them, not by len(): a subclass's __len__
    // is the caller's code, and an error it raised would be left set under
    // the repr below.
    Py_ssize_t items = 0;
    if (PyList_Check(argument) || PyTuple_Check(argument)) {
        items = Py_SIZE(argument);
    } else if (PyDict_Check(argument)) {
        items = PyDict_GET_SIZE(argument);
    } else if (PyAnySet_Check(argument)) {
        items = PySet_GET_SIZE(argument);
    } else if (boundary::numpy_api().PyArray_Check_(argument)) {
        items = py::reinterpret_borrow<py::array>(argument).size();
    }
    if (items > kShownWhole) {
        return "<" + describe_found(argument) + ">";
    }
    PyObject* text = PyObject_Repr(argument);
    const char* utf8 = text != nullptr ? PyUnicode_AsUTF8(text) : nullptr;
    std::string shown = utf8 != nullptr ? utf8 : "<repr raised Error>";
    PyErr_Clear();
    Py_XDECREF(text);
    return cut_text(std::move(shown), kLongestShown);
}

// pybind11's TypeError for a call no overload took lists the signatures, then
// "Invoked with: " and the repr of every argument, whole: a megabyte for a
// list of 20 000 points. The list is made again, each argument cut short.
void shorten_arguments_shown(PyObject* self, PyObject* const* args, std::size_t nargsf, PyObject* kwnames) {
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    const py::object kept_type = py::reinterpret_steal<py::object>(type);
    const py::object kept_value = py::reinterpret_steal<py::object>(value);
    const py::object kept_traceback = py::reinterpret_steal<py::object>(traceback);
    PyObject* message = value != nullptr ? PyObject_Str(value) : nullptr;
    const char* utf8 = message != nullptr ? PyUnicode_AsUTF8(message) : nullptr;
    const std::string text = utf8 != nullptr ? utf8 : "";
    Py_XDECREF(message);
    PyErr_Clear();
    const std::string::size_type invoked = text.find("\nInvoked with: ");
    if (invoked == std::string::npos) {
        PyErr_Restore(kept_type.inc_ref().ptr(), kept_value.inc_ref().ptr(), kept_traceback.inc_ref().ptr());
        return;
    }
    const py::detail::function_record* record = py::detail::function_record_ptr_from_PyObject(self);
    const auto positional = static_cast<std::size_t>(PyVectorcall_NARGS(nargsf));
    std::string shown = text.substr(0, invoked) + "\nInvoked with: ";
    bool first = true;
    for (std::size_t i = record != nullptr && record->is_constructor ? 1 : 0; i < positional; ++i) {
        shown += (first ? "" : ", ") + argument_text(args[i]);
        first = false;
    }
    const Py_ssize_t keywords = kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t i = 0; i < keywords; ++i) {
        shown += i == 0 ? (first ? "kwargs: " : "; kwargs: ") : ", ";
        shown += py::str(PyTuple_GET_ITEM(kwnames, i)).cast<std::string>() + "=" +
                 argument_text(args[positional + static_cast<std::size_t>(i)]);
    }
    PyErr_SetString(PyExc_TypeError, shown.c_str());
}

PyObject* dispatch_naming_refusals(PyObject* self, PyObject* const* args, std::size_t nargsf, PyObject* kwnames) {
    DispatchRecord dispatch;
    PyObject* result = nullptr;
    {
        const DispatchInPlace in_place(&dispatch);
        result = named_overloads().dispatcher(self, args, nargsf, kwnames);
    }
    // pybind11's own error for a call no overload took: replaced, or its
    // arguments cut short.
    if (result != nullptr || dispatch.taken || PyErr_ExceptionMatches(PyExc_TypeError) == 0) {
        return result;
    }
    const Refusals* refusals = dispatch.refusals.get();
    if (refusals != nullptr && refusals->message && !refusals->mixed) {
        PyErr_SetString(PyExc_TypeError, refusals->message->c_str());
    } else {
        shorten_arguments_shown(self, args, nargsf, kwnames);
    }
    return result;
}

// The module's bound functions: in the module's namespace and in the
// namespaces of the classes it defines, behind methods, static methods and
// properties.
class FunctionWalk {
public:
    explicit FunctionWalk(py::module_& module)
        : module_(module), module_name_(py::str(module.attr("__name__")).cast<std::string>()) {}

    // `names`: a dictionary; `owner`: the prefix of its functions' names.
    void visit_namespace(py::handle names, const std::string& owner) {
        for (const auto& [key, value] : py::reinterpret_borrow<py::dict>(names)) {
            visit(value, owner, py::str(key).cast<std::string>());
        }
    }

    // The definitions whose dispatcher calls the overloads found.
    std::vector<PyMethodDef*> definitions;

private:
    static py::handle behind_method(py::handle object) {
        return PyInstanceMethod_Check(object.ptr()) != 0 ? py::handle(PyInstanceMethod_GET_FUNCTION(object.ptr()))
                                                        : object;
    }

    void visit(py::handle object, const std::string& owner, const std::string& key) {
        PyObject* raw = object.ptr();
        if (PyType_Check(raw) != 0) {
            visit_class(object);
        } else if (PyObject_TypeCheck(raw, &PyStaticMethod_Type) != 0) {
            visit_function(object.attr("__func__"), owner, false);
        } else if (PyObject_TypeCheck(raw, &PyProperty_Type) != 0) {
            for (const char* accessor : {"fget", "fset", "fdel"}) {
                visit_function(behind_method(object.attr(accessor)), owner + key, true,
                               std::string_view(accessor) != "fget");
            }
        } else {
            visit_function(behind_method(object), owner, false);
        }
    }

    void visit_class(py::handle type) {
        if (!classes_.insert(type.ptr()).second || !defined_here(type)) {
            return;
        }
        // The class's own dictionary (its __dict__ is a read-only proxy of it).
        visit_namespace(reinterpret_cast<PyTypeObject*>(type.ptr())->tp_dict,
                        py::str(type.attr("__qualname__")).cast<std::string>() + ".");
    }

    // `name`: the owner's prefix ("ResolvedTubeGeometry."), or for a property's
    // accessor its whole name; `changes`: a property's setter or deleter.
    void visit_function(py::handle object, const std::string& name, bool property, bool changes = false) {
        PyObject* raw = object.ptr();
        // A property's accessor made from a lambda (def_property) has no
        // __module__: pybind11 sets it from a scope given only later. Its
        // class, defined here, stands for it.
        if (PyCFunction_Check(raw) == 0 || (!property && !defined_here(object))) {
            return;
        }
        py::detail::function_record* record = py::detail::function_record_ptr_from_PyObject(PyCFunction_GET_SELF(raw));
        // Met before (under another name), or wrapped already.
        if (record == nullptr || !records_.insert(record).second || is_wrapper(record->impl)) {
            return;
        }
        PyMethodDef* definition = reinterpret_cast<PyCFunctionObject*>(raw)->m_ml;
        const auto dispatcher = reinterpret_cast<Dispatcher>(reinterpret_cast<void (*)()>(definition->ml_meth));
        NamedOverloads& overloads = named_overloads();
        if (overloads.dispatcher == nullptr) {
            overloads.dispatcher = dispatcher;
        }
        if (dispatcher != overloads.dispatcher) {
            return;
        }
        for (py::detail::function_record* overload = record; overload != nullptr; overload = overload->next) {
            NamedOverload named{overload, overload->impl, property ? name : name + overload->name, property,
                                record->next == nullptr && !record->is_operator};
            named.wrapper = convert_and_call_noting_refusals<InUse::Nothing>;
            if (boundary::may_hold_objects(*overload, module_)) {
                const bool changing = (changes || overload->is_constructor ||
                                       boundary::registered_as_changing(overload)) && overload->is_method;
                named.holding = std::make_unique<boundary::HoldingOverload>(
                    boundary::HoldingOverload{property ? named.name : named.name + "()",
                                              static_cast<bool>(overload->is_new_style_constructor)});
                named.wrapper = changing ? convert_and_call_noting_refusals<InUse::Changes>
                                         : convert_and_call_noting_refusals<InUse::Holds>;
            }
            overloads.add(std::move(named));
        }
        definitions.push_back(definition);
    }

    bool defined_here(py::handle object) const {
        const py::object module = py::getattr(object, "__module__", py::none());
        return py::isinstance<py::str>(module) && module.cast<std::string>() == module_name_;
    }

    static bool is_wrapper(ConvertAndCall impl) {
        return impl == convert_and_call_noting_refusals<InUse::Nothing> ||
               impl == convert_and_call_noting_refusals<InUse::Holds> ||
               impl == convert_and_call_noting_refusals<InUse::Changes>;
    }

    py::handle module_;
    std::string module_name_;
    std::unordered_set<PyObject*> classes_;
    std::unordered_set<const py::detail::function_record*> records_;
};

}  // namespace

void note_refusal(py::handle source, const std::string& expected, const Refusal& refusal, Rows rows,
                  const std::string& element) {
    DispatchRecord* dispatch = current_dispatch;
    if (dispatch == nullptr || refusal.what.empty()) {
        return;  // converted outside a call's dispatch, or no container at all
    }
    if (!dispatch->refusals) {
        dispatch->refusals = std::make_unique<Refusals>();
    }
    dispatch->refusals->refused = RefusedArgument{source.ptr(), element, expected, found_where(refusal, rows)};
}

namespace boundary {

void note_number_refused(py::handle source, const std::string& expected) {
    note_refusal(source, expected, Refusal{describe_found(source), {}});
    if (DispatchRecord* dispatch = current_dispatch; dispatch != nullptr && dispatch->refusals &&
                                                     dispatch->refusals->refused &&
                                                     dispatch->refusals->refused->source == source.ptr()) {
        dispatch->refusals->refused->single_number = true;
    }
}

}  // namespace boundary

void name_refused_point_lists(py::module_& module) {
    NamedOverloads& overloads = named_overloads();
    FunctionWalk walk(module);
    walk.visit_namespace(module.attr("__dict__"), "");
    overloads.build_index();
    // Replaced only once every overload is in the table.
    for (const NamedOverload& overload : overloads.overloads()) {
        overload.record->impl = overload.wrapper;
    }
    for (PyMethodDef* definition : walk.definitions) {
        definition->ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(dispatch_naming_refusals));
    }
}

}  // namespace zuv
