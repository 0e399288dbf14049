// Parameters of one number (double, float and the integer types): pybind11's
// reading, step for step and value for value, but for the errors it clears.
// pybind11 takes any error raised while a number is read for a refusal and
// clears it, a KeyboardInterrupt in the caller's __float__ or __index__ among
// them; here only a TypeError or an OverflowError refuses the argument (so the
// next overload is tried), and any other error goes to the caller as raised
// (python_errors.hpp). bool keeps pybind11's caster: pybind11 defines
// type_caster<bool> in full, and a class cannot be specialised twice.
//
// A complex parameter follows the same rule (pybind11's reading of
// pybind11/complex.h otherwise), so a KeyboardInterrupt raised in __complex__
// reaches the caller as one raised in __float__ does.
//
// These are explicit specialisations of pybind11's type_caster, so every
// translation unit that converts such a number must see them before its
// first use of pybind11's own: the precompiled header includes this header
// right after <pybind11/pybind11.h> (which converts none of these types) and
// before <pybind11/numpy.h> (which converts an int), in every unit of the
// module. A unit that used pybind11's caster instead would make the
// module's copies of the converting functions differ from unit to unit.
#ifndef ZUV_COMMON_PY_BOUNDARY_SCALAR_CASTERS_HPP
#define ZUV_COMMON_PY_BOUNDARY_SCALAR_CASTERS_HPP

#include <complex>
#include <limits>
#include <string>
#include <type_traits>

#include <pybind11/pybind11.h>

#include "core/common/py_boundary/python_errors.hpp"

namespace zuv::boundary {

// Notes, for the call's error (named_refusals.hpp), that a parameter of one
// number refused `source`, expecting `expected` ("a real number", "an integer
// from 0 to 4294967295"). Counted only for a function of one overload: what
// one number is not says little about which overload the caller meant.
void note_number_refused(pybind11::handle source, const std::string& expected);

// pybind11's arithmetic caster (pybind11/cast.h), with each PyErr_Clear() of
// an error a step raised replaced by refuse_or_rethrow().
template <typename T>
class NumberCaster {
    using Long = std::conditional_t<sizeof(T) <= sizeof(long), long, long long>;
    using Whole = std::conditional_t<std::is_signed_v<T>, Long, std::make_unsigned_t<Long>>;
    // What the value is read as before it is narrowed to T.
    using Read = std::conditional_t<std::is_floating_point_v<T>, double, Whole>;

public:
    bool load(pybind11::handle source, bool convert) {
        if (read(source, convert)) {
            return true;
        }
        if (convert) {
            note_number_refused(source, expected());
        }
        return false;
    }

    static pybind11::handle cast(T source, pybind11::return_value_policy /* policy */, pybind11::handle /* parent */) {
        if constexpr (std::is_floating_point_v<T>) {
            return PyFloat_FromDouble(static_cast<double>(source));
        } else if constexpr (std::is_signed_v<T> && sizeof(T) <= sizeof(long)) {
            return PyLong_FromLong(static_cast<long>(source));
        } else if constexpr (std::is_signed_v<T>) {
            return PyLong_FromLongLong(static_cast<long long>(source));
        } else if constexpr (sizeof(T) <= sizeof(unsigned long)) {
            return PyLong_FromUnsignedLong(static_cast<unsigned long>(source));
        } else {
            return PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(source));
        }
    }

    // pybind11's signature text for these types.
    PYBIND11_TYPE_CASTER(T, pybind11::detail::io_name<std::is_integral<T>::value>(
                                "typing.SupportsInt | typing.SupportsIndex", "int",
                                "typing.SupportsFloat | typing.SupportsIndex", "float"));

private:
    static std::string expected() {
        if constexpr (std::is_floating_point_v<T>) {
            return "a real number";
        } else {
            return "an integer from " + std::to_string(std::numeric_limits<T>::min()) + " to " +
                   std::to_string(std::numeric_limits<T>::max());
        }
    }

    bool read(pybind11::handle source, bool convert) {
        PyObject* object = source.ptr();
        if (object == nullptr) {
            return false;
        }
        Read got;
        if constexpr (std::is_floating_point_v<T>) {
            if (!convert && !PyFloat_Check(object) && !PyLong_Check(object)) {
                return false;
            }
            got = PyFloat_AsDouble(object);
        } else {
            // A float is never truncated into an integer, even in `convert` mode.
            if (PyFloat_Check(object) || !(convert || PyLong_Check(object) || PyIndex_Check(object))) {
                return false;
            }
            if constexpr (std::is_unsigned_v<Read>) {
                got = pybind11::detail::as_unsigned<Read>(object);
            } else if constexpr (sizeof(T) <= sizeof(long)) {
                got = PyLong_AsLong(object);
            } else {
                got = PyLong_AsLongLong(object);
            }
        }
        const bool failed = PyErr_Occurred() != nullptr;
        const bool narrowed =
            std::is_integral_v<T> && sizeof(Read) != sizeof(T) && got != static_cast<Read>(static_cast<T>(got));
        if (failed || narrowed) {
            if (!failed) {
                return false;  // out of T's range: no error is set
            }
            refuse_or_rethrow();
            if (convert && PyNumber_Check(object) != 0) {
                // What float() or int() reads that the step above does not.
                const auto number = pybind11::reinterpret_steal<pybind11::object>(
                    std::is_floating_point_v<T> ? PyNumber_Float(object) : PyNumber_Long(object));
                if (!number) {
                    refuse_or_rethrow();
                    return false;
                }
                return read(number, false);
            }
            return false;
        }
        value = static_cast<T>(got);
        return true;
    }
};

// PyComplex_AsCComplex(object) into `out`; false with the error cleared
// when it refuses (refuse_or_rethrow).
inline bool read_complex_number(PyObject* object, std::complex<double>& out) {
    const Py_complex read = PyComplex_AsCComplex(object);
    if (read.real == -1.0 && PyErr_Occurred() != nullptr) {
        refuse_or_rethrow();
        return false;
    }
    out = std::complex<double>(read.real, read.imag);
    return true;
}

// pybind11's complex caster (pybind11/complex.h), with its PyErr_Clear() of
// an error PyComplex_AsCComplex raised replaced by refuse_or_rethrow().
class ComplexCaster {
public:
    bool load(pybind11::handle source, bool convert) {
        PyObject* object = source.ptr();
        if (object == nullptr ||
            (!convert && !(PyComplex_Check(object) || PyFloat_Check(object) || PyLong_Check(object)))) {
            return false;
        }
        return read_complex_number(object, value);
    }

    static pybind11::handle cast(const std::complex<double>& source, pybind11::return_value_policy /* policy */,
                                 pybind11::handle /* parent */) {
        return PyComplex_FromDoubles(source.real(), source.imag());
    }

    PYBIND11_TYPE_CASTER(std::complex<double>,
                         pybind11::detail::io_name("complex | typing.SupportsComplex | typing.SupportsFloat | "
                                                   "typing.SupportsIndex",
                                                   "complex"));
};

}  // namespace zuv::boundary

namespace pybind11::detail {

template <>
class type_caster<std::complex<double>> : public zuv::boundary::ComplexCaster {};

template <>
class type_caster<double> : public zuv::boundary::NumberCaster<double> {};
template <>
class type_caster<float> : public zuv::boundary::NumberCaster<float> {};
template <>
class type_caster<short> : public zuv::boundary::NumberCaster<short> {};
template <>
class type_caster<unsigned short> : public zuv::boundary::NumberCaster<unsigned short> {};
template <>
class type_caster<int> : public zuv::boundary::NumberCaster<int> {};
template <>
class type_caster<unsigned int> : public zuv::boundary::NumberCaster<unsigned int> {};
template <>
class type_caster<long> : public zuv::boundary::NumberCaster<long> {};
template <>
class type_caster<unsigned long> : public zuv::boundary::NumberCaster<unsigned long> {};
template <>
class type_caster<long long> : public zuv::boundary::NumberCaster<long long> {};
template <>
class type_caster<unsigned long long> : public zuv::boundary::NumberCaster<unsigned long long> {};

}  // namespace pybind11::detail

#endif  // ZUV_COMMON_PY_BOUNDARY_SCALAR_CASTERS_HPP
