// What a parameter refused in an argument, in words: what it found, and where
// in the argument. The casters note it for the call's error (named_refusals).
#ifndef ZUV_COMMON_PY_BOUNDARY_REFUSALS_HPP
#define ZUV_COMMON_PY_BOUNDARY_REFUSALS_HPP

#include <cstddef>
#include <string>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

namespace zuv {

struct Refusal {
    // What was found: "None", "'x'", "(1+2j)", "a list of 2 items", "an
    // array of complex128 of shape (4, 3)", "shape (400, 2)", "rows of
    // different lengths". Empty when the argument was no container at all
    // (None for a point list, text for a list of floats): pybind11's own
    // error, which lists the signatures, says more about that.
    std::string what;
    // The indices that lead to it, outermost first; empty for the argument
    // as a whole.
    std::vector<std::size_t> where;
    // Real numbers all, in another shape (`what` says which, "shape (4, 2)"
    // or "rows of different lengths"), rather than something else than them.
    bool shape = false;

    // `what` found in item `index` of what this refusal was found in.
    Refusal& in_item(std::size_t index) {
        where.insert(where.begin(), index);
        return *this;
    }
};

// How `object` is named where numbers were expected: its repr for None,
// numbers and NumPy's scalars, text cut to a few dozen characters, and for a
// container or any other object its kind ("a list of 5 items", "an array of
// complex128 of shape (3,)", "a masked array of shape (4, 3)", "a dict").
// Short whatever `object` holds; runs no Python code of the caller's (a
// subclass of a NumPy scalar is named by its type, not by its repr).
std::string describe_found(pybind11::handle object);

// The longest refusal: its text names what was found last, cut as needed.
inline constexpr std::size_t kLongestRefusal = 256;

// `text` within `longest` bytes: cut with "..." between two characters (the
// text stays valid UTF-8).
std::string cut_text(std::string text, std::size_t longest);

// `message` within kLongestRefusal characters: cut at the end, where what the
// input chose is named, with "..." (a safety net behind the cuts of
// describe_found, shapes and index paths).
std::string within_refusal_length(std::string message);

// "shape (400, 2)", "shape ()": numbers laid out in another shape.
std::string shape_found(const std::vector<pybind11::ssize_t>& shape);
std::string shape_found(const pybind11::array& array);

}  // namespace zuv

#endif  // ZUV_COMMON_PY_BOUNDARY_REFUSALS_HPP
