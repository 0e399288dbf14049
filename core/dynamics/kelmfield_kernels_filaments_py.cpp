// Filament systems from Python: the filament and options dictionaries, the
// velocity solver, the RK4 step and the CFL estimate.
#include <string>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "core/common/py_boundary.hpp"
#include "core/dynamics/filament_integrator.hpp"
#include "core/dynamics/filament_velocity.hpp"
#include "core/dynamics/kelmfield_kernels_py.hpp"

namespace py = pybind11;

namespace zuv::kelmfield {

namespace {

// A filament's or the options' dictionary as it is when its reading begins,
// as dict(mapping) gives it: reading one value runs Python code (a
// __float__) that may change the caller's dictionary, and the values read
// after it must be those it held when the call was made.
py::dict items_now(py::handle mapping) {
    PyObject* copy = PyDict_CheckExact(mapping.ptr()) ? PyDict_Copy(mapping.ptr())
                                                       : PyObject_CallOneArg(reinterpret_cast<PyObject*>(&PyDict_Type),
                                                                             mapping.ptr());
    if (copy == nullptr) {
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::dict>(copy);
}

// Reads `key` into `member` when present; a value of the wrong type raises the
// binding library's cast error (RuntimeError).
template <class T>
void read_optional(const py::dict& entry, const char* key, T& member) {
    if (entry.contains(key)) {
        member = entry[key].cast<T>();
    }
}

// Text stored as given (str as UTF-8, or raw bytes) back to a str. Bytes that
// are not UTF-8 fail as a conversion of that value, like any other cast here.
py::str utf8_text(const std::string& text, const char* key) {
    PyObject* decoded = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
    if (decoded == nullptr) {
        PyErr_Clear();
        throw py::cast_error(std::string("Unable to convert the filament's \"") + key +
                             "\" to a Python str: it is not valid UTF-8");
    }
    return py::reinterpret_steal<py::str>(decoded);
}

py::dict velocity_dict(const VelocityFieldResult& result) {
    py::list velocity;
    for (const std::vector<Vec3>& filament : result.velocity) {
        velocity.append(to_numpy(filament));
    }
    py::dict out;
    out["velocity"] = velocity;
    out["maximum_speed"] = result.maximum_speed;
    return out;
}

// "source" is written too (after "ghost"), so a returned list passed back in
// keeps its non-source filaments non-source.
py::dict step_dict(const filament::IntegratorStepResult& result) {
    py::list filaments;
    for (const FilamentComponent& f : result.state.filaments) {
        py::dict entry;
        entry["id"] = utf8_text(f.id, "id");
        entry["carrier"] = utf8_text(f.carrier, "carrier");
        entry["points"] = to_numpy(f.points);
        entry["circulation"] = f.circulation;
        entry["ghost"] = f.ghost;
        entry["source"] = f.source;
        filaments.append(entry);
    }
    py::dict out;
    out["filaments"] = filaments;
    out["maximum_stage_speed"] = result.maximum_stage_speed;
    return out;
}

bool is_mapping(py::handle element) {
    PYBIND11_CONSTINIT static py::gil_safe_call_once_and_store<py::object> storage;
    const py::object& mapping =
        storage.call_once_and_store_result([] { return py::module_::import("collections.abc").attr("Mapping"); })
            .get_stored();
    return py::isinstance(element, mapping);
}

// Whether `element` is a filament's points passed without their dictionary: a
// NumPy array, or a sequence whose first item is a point (three values; a
// key-value pair has two). Neither reads as a dictionary, and dict(...)'s own
// message for them says nothing about what to pass.
bool is_bare_points(py::handle element) {
    if (py::isinstance<py::array>(element)) {
        return true;
    }
    // A mapping that is not a dict (any collections.abc.Mapping) is read as
    // one: dict(...) takes it, and it may index its keys by 0.
    if (is_mapping(element)) {
        return false;
    }
    const auto is_sequence = [](py::handle value) {
        return py::isinstance<py::sequence>(value) && !py::isinstance<py::str>(value) &&
               !py::isinstance<py::bytes>(value);
    };
    if (!is_sequence(element) || py::len(element) == 0) {
        return false;
    }
    const py::object first = element[py::int_(0)];
    return is_sequence(first) && py::len(first) == 3;
}

}  // namespace

FilamentSystemState parse_filaments(const py::list& filaments) {
    // The filaments the list holds now: reading one runs Python code (a
    // __float__) that may change the list.
    const py::tuple snapshot = owned_items(filaments);
    FilamentSystemState state;
    state.filaments.reserve(snapshot.size());
    for (const py::handle element : snapshot) {
        // A dict is read as it is now (items_now); bare points are refused with
        // what to pass; anything else goes through dict(...), whose error
        // reaches the caller.
        if (!py::isinstance<py::dict>(element) && is_bare_points(element)) {
            throw py::type_error(
                "filaments: each filament is a dict such as {\"points\": points}, points an (N, 3) array "
                "(optional keys \"circulation\", \"id\", \"carrier\", \"ghost\", \"source\"), not a bare "
                "array of points");
        }
        const py::dict entry = items_now(element);
        FilamentComponent component;
        read_optional(entry, "id", component.id);
        read_optional(entry, "carrier", component.carrier);
        const py::object points = entry["points"];  // KeyError when absent
        const std::string place = "filaments[" + std::to_string(state.filaments.size()) + "]";
        component.points = as_points(py::handle(points), place + "[\"points\"]");
        read_optional(entry, "circulation", component.circulation);
        read_optional(entry, "ghost", component.ghost);
        read_optional(entry, "source", component.source);
        state.filaments.push_back(std::move(component));
    }
    return state;
}

VelocityOptions parse_velocity_options(const py::dict& given) {
    const py::dict options = items_now(given);
    VelocityOptions out;
    read_optional(options, "lia_only", out.lia_only);
    read_optional(options, "a_sim", out.a_sim);
    read_optional(options, "core_delta", out.core_delta);
    read_optional(options, "lia_constant", out.lia_constant);
    read_optional(options, "core_radius", out.core_radius);
    return out;
}

void def_compute_filament_velocity(py::module_& m, const py::dict& default_options) {
    m.def(
        "compute_filament_velocity",
        [](const py::list& filaments, const py::dict& options) {
            const FilamentSystemState state = parse_filaments(filaments);
            const VelocityOptions settings = parse_velocity_options(options);
            return velocity_dict(filament::FilamentVelocitySolver::evaluate(state, settings, python_interrupt_poll()));
        },
        py::arg("filaments"), py::arg("options") = default_options);
}

void def_compute_regularized_mutual_velocity(py::module_& m, const py::dict& default_options) {
    m.def(
        "compute_regularized_mutual_velocity",
        [](const py::list& filaments, const py::dict& options) {
            // Options first: their errors are reported before the filaments'.
            VelocityOptions settings = parse_velocity_options(options);
            settings.lia_only = false;
            const FilamentSystemState state = parse_filaments(filaments);
            return velocity_dict(filament::FilamentVelocitySolver::evaluate(state, settings, python_interrupt_poll()));
        },
        py::arg("filaments"), py::arg("options") = default_options);
}

void def_rk4_step(py::module_& m, const py::dict& default_options) {
    m.def(
        "rk4_step",
        [](const py::list& filaments, double dt, const py::dict& options) {
            const FilamentSystemState state = parse_filaments(filaments);
            const VelocityOptions settings = parse_velocity_options(options);
            return step_dict(filament::FilamentIntegrator::rk4_step(state, dt, settings, python_interrupt_poll()));
        },
        py::arg("filaments"), py::arg("dt"), py::arg("options") = default_options);
}

void def_estimate_cfl_dt(py::module_& m, const py::dict& default_options) {
    m.def(
        "estimate_cfl_dt",
        [](const py::list& filaments, const py::dict& options, double cfl) {
            const FilamentSystemState state = parse_filaments(filaments);
            const VelocityOptions settings = parse_velocity_options(options);
            return filament::FilamentIntegrator::estimate_cfl_dt(state, settings, cfl, python_interrupt_poll());
        },
        py::arg("filaments"), py::arg("options") = default_options, py::arg("cfl") = 0.5);
}

}  // namespace zuv::kelmfield
