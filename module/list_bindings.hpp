#pragma once

#include <pybind11/pybind11.h>

namespace zuv {

// Adds `list_bindings(pattern=None, include_private=False)` to `m`, replacing
// any attribute of that name. The function keeps a reference to `m` and always
// lists that module.
void define_list_bindings(pybind11::module_& m);

}  // namespace zuv
