// Search for knot data files on disk: `.fseries` files of Fourier-series knots
// and ideal-knot database texts, probed in a fixed order of candidate paths.
#pragma once

#include <string>

namespace zuv {

// Path of "knot.<knot_id>.fseries" as first found (exactly as probed, relative
// or absolute), or "" when no candidate opens. `base_dir` counts only when
// non-empty; ZUV_KNOT_DATA_DIR and ZUV_RESOURCE_DIR count whenever set, even
// empty. The environment and the disk are consulted afresh on every call.
std::string find_knot_file_path(const std::string& knot_id, const std::string& base_dir);

// Path of the ideal-database text `file_name` (a bare name such as "ideal.txt"),
// trying "<dir>/ideal/<file_name>" before "<dir>/<file_name>" in each search
// directory; "" when none opens.
std::string find_ideal_file_path(const std::string& file_name, const std::string& base_dir);

}  // namespace zuv
