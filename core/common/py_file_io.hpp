// File paths and file I/O at the Python boundary, shared by every
// registration unit whose calls name a file.
//
// Paths cross the boundary as os.fsencode and os.fsdecode carry them: a file
// name that is not UTF-8 arrives from Python as a str with surrogate escapes
// (os.listdir gives such names) or as bytes, and goes back, in a result or an
// error message, the same way, so such a name never turns into a
// UnicodeDecodeError.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include <pybind11/pybind11.h>

#include "core/common/blocking_call.hpp"

namespace zuv {

// A path argument: a str encoded as os.fsencode encodes it; bytes, a str
// the file system encoding cannot encode, and whatever else a std::string
// parameter accepts, taken as that parameter takes them. Its signature
// text is that of std::string.
struct PathArg {
    std::string native;

    operator const std::string&() const noexcept { return native; }
};

// Native text (a path, or a message holding one) decoded as os.fsdecode
// decodes it; the same str as a UTF-8 decoding whenever that succeeds.
pybind11::str fs_decode(const std::string& native);

// The blocking-call runner of the binding layer: releases the interpreter
// lock for the call. Only for a thread that holds the lock.
void run_releasing_interpreter_lock(void (*body)(void*), void* context);

// Rethrows the exception being handled, unless its message is not UTF-8:
// then raises the Python exception the binding layer would have raised for
// it, with the message decoded as fs_decode does.
[[noreturn]] void rethrow_with_fs_decoded_message(const std::exception& error);

// Runs `call` (the native part of a binding that names files) so that its
// blocking file system calls let other Python threads run, and errors naming
// a path reach Python as the documented exception. `call` must hold no
// reference into data a Python object owns (records, lists, the object
// itself) across its file I/O: another thread may change that data meanwhile.
// Take such arguments by value.
template <class Call>
decltype(auto) call_with_file_io(Call&& call) {
    const BlockingRunnerScope runner(&run_releasing_interpreter_lock);
    try {
        return std::forward<Call>(call)();
    } catch (const pybind11::error_already_set&) {
        throw;
    } catch (const pybind11::builtin_exception&) {
        throw;
    } catch (const std::exception& error) {
        rethrow_with_fs_decoded_message(error);
    }
}

// A read-write string field holding a path, exposed through fs_decode and PathArg.
template <class Record, class... Options>
void def_path_field(pybind11::class_<Record, Options...>& cls, const char* name, std::string Record::*member) {
    cls.def_property(
        name, [member](const Record& record) { return fs_decode(record.*member); },
        [member](Record& record, PathArg path) { record.*member = std::move(path.native); });
}

}  // namespace zuv

namespace pybind11::detail {

template <>
struct type_caster<zuv::PathArg> {
    PYBIND11_TYPE_CASTER(zuv::PathArg, make_caster<std::string>::name);

    bool load(handle source, bool convert) {
        if (PyUnicode_Check(source.ptr())) {
            const auto encoded = reinterpret_steal<object>(PyUnicode_EncodeFSDefault(source.ptr()));
            if (encoded) {
                value.native.assign(PyBytes_AS_STRING(encoded.ptr()),
                                    static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.ptr())));
                return true;
            }
            // A name the locale's encoding cannot hold (any non-ASCII one
            // under an ASCII locale) was always taken as UTF-8; it still is.
            PyErr_Clear();
        }
        make_caster<std::string> plain;
        if (!plain.load(source, convert)) {
            return false;
        }
        value.native = cast_op<std::string&&>(std::move(plain));
        return true;
    }

    static handle cast(const zuv::PathArg& path, return_value_policy, handle) {
        return zuv::fs_decode(path.native).release();
    }
};

}  // namespace pybind11::detail
