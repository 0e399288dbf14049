/*
 * Exposes the delay-mode selector to Python, routing the Newton solve through a wrapper that lets
 * Python interrupt it.
 */
#include <cstdint>

#include "core/common/py_boundary.hpp"
#include "core/gates/delay_mode_selector.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

void bind_delay_mode_selector(py::module_& m) {
    using zuv::DelayModeResult;
    using zuv::DelayModeSelector;

    // A default constructor and def_readwrite fields let Python build and change a result; a fresh
    // one holds omega 0.0, converged false and iterations 0.
    py::class_<DelayModeResult>(m, "DelayModeResult")
        .def(py::init<>())
        .def_readwrite("omega", &DelayModeResult::omega)
        .def_readwrite("residual", &DelayModeResult::residual)
        .def_readwrite("tau", &DelayModeResult::tau)
        .def_readwrite("converged", &DelayModeResult::converged)
        .def_readwrite("iterations", &DelayModeResult::iterations);

    // The delay functions throw std::invalid_argument on bad input, which pybind11 raises in
    // Python as ValueError.
    py::class_<DelayModeSelector>(m, "DelayModeSelector")
        .def_static("circulation_delay", &DelayModeSelector::circulation_delay, py::arg("length"),
                    py::arg("v_swirl"))
        .def_static("core_turnover_delay", &DelayModeSelector::core_turnover_delay, py::arg("r_c"),
                    py::arg("v_swirl"))
        .def_static("discrete_mode_frequency", &DelayModeSelector::discrete_mode_frequency, py::arg("n"),
                    py::arg("tau"))
        .def_static("phase_lock_residual", &DelayModeSelector::phase_lock_residual, py::arg("Omega"),
                    py::arg("omega0"), py::arg("kappa"), py::arg("tau"))
        .def_static("phase_lock_stability_slope", &DelayModeSelector::phase_lock_stability_slope, py::arg("Omega"),
                    py::arg("kappa"), py::arg("tau"))
        .def_static(
            "solve_phase_locked_frequency",
            [](double omega0, double kappa, double tau, double initial_guess, std::int32_t max_iter, double tol) {
                // The lambda hides the poll parameter and supplies python_interrupt_poll(), so a
                // long solve can be stopped from Python. The selector spends one step per Newton
                // iteration against a budget of 100000 steps per poll, so only a max_iter far
                // above the default 64 gets that far. An initial_guess of 0.0 means the solve
                // starts at omega0.
                return DelayModeSelector::solve_phase_locked_frequency(omega0, kappa, tau, initial_guess, max_iter,
                                                                       tol, zuv::python_interrupt_poll());
            },
            py::arg("omega0"), py::arg("kappa"), py::arg("tau"), py::arg("initial_guess") = 0.0,
            py::arg("max_iter") = 64, py::arg("tol") = 1e-12);
}
