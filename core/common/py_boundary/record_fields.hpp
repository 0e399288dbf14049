// Record fields holding bound records in a container, registered as copies.
#ifndef ZUV_COMMON_PY_BOUNDARY_RECORD_FIELDS_HPP
#define ZUV_COMMON_PY_BOUNDARY_RECORD_FIELDS_HPP

#include <utility>

#include <pybind11/pybind11.h>

namespace zuv {

// A record field holding bound records in a container (a std::vector, a
// std::optional), registered so that Python reads it as a new copy and
// writes it by assignment. def_readwrite would hand out elements that point
// into the container: once the field is assigned, such an element reads
// freed storage (a write through it corrupts the heap) or silently stands for
// another element. A copy keeps the values it was read with.
template <typename Record, typename... Options, typename Field>
void def_readwrite_copy(pybind11::class_<Record, Options...>& cls, const char* name, Field Record::*field) {
    cls.def_property(
        name, [field](const Record& record) { return record.*field; },
        [field](Record& record, Field value) { record.*field = std::move(value); });
}

// The same for a field Python may only read.
template <typename Record, typename... Options, typename Field>
void def_readonly_copy(pybind11::class_<Record, Options...>& cls, const char* name, Field Record::*field) {
    cls.def_property_readonly(name, [field](const Record& record) { return record.*field; });
}

}  // namespace zuv

#endif  // ZUV_COMMON_PY_BOUNDARY_RECORD_FIELDS_HPP
