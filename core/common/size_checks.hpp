// Checks of paired sequences shared by the formula units.
#pragma once

#include <stdexcept>
#include <string>

namespace zuv {

// An operation that takes its count from `first` and reads `second` at the
// same indices refuses a shorter `second` before reading anything, with
// "<second_name> must have at least as many entries as <first_name>."
// Further entries of `second` are ignored by such operations.
template <class First, class Second>
void require_partner_length(const First& first, const Second& second, const char* first_name,
                            const char* second_name) {
    if (second.size() < first.size()) {
        throw std::invalid_argument(std::string(second_name) + " must have at least as many entries as " +
                                    first_name + ".");
    }
}

}  // namespace zuv
