// The Fourier-series knot files compiled into the module.
#pragma once

#include <map>
#include <string>

namespace zuv {

// knot_id -> whole text of resources/knot_fseries/knot.<knot_id>.fseries, byte
// for byte. Every call builds a new map; callers that look knots up repeatedly
// keep their own copy.
std::map<std::string, std::string> get_embedded_knot_files();

}  // namespace zuv
