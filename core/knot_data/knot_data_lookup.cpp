#include "core/knot_data/knot_data_lookup.hpp"

#include <array>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "core/common/blocking_call.hpp"

namespace zuv {
namespace {

// A candidate counts when a read stream opens on it; nothing is read and no
// stat is made, so a readable directory or special file is taken as found.
bool opens_for_reading(const std::string& path) {
    bool opens = false;
    // Opening a FIFO waits for a writer.
    blocking_call([&] { opens = std::ifstream(path).good(); });
    return opens;
}

// Unset is the only way to skip a variable: a set-but-empty value still yields
// candidates (rooted at "/"), which is the documented search order.
std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// Fixed `.fseries` directories, in probing order. The order is deliberately not
// grouped by kind; callers rely on exactly this precedence.
constexpr std::array<std::string_view, 16> kKnotDirectories = {
    "src/knot_fseries",
    "src/Knots_FourierSeries",
    "../src/knot_fseries",
    "../src/Knots_FourierSeries",
    "../../src/knot_fseries",
    "../../src/Knots_FourierSeries",
    "knot_fseries",
    "../knot_fseries",
    "share/tolvane/knot_fseries",
    "../../share/tolvane/knot_fseries",
    "share/halcrest/knot_fseries",
    "/usr/local/share/tolvane/knot_fseries",
    "/usr/share/tolvane/knot_fseries",
    "../../share/halcrest/knot_fseries",
    "/usr/local/share/halcrest/knot_fseries",
    "/usr/share/halcrest/knot_fseries",
};

constexpr std::array<std::string_view, 4> kResourceDirectories = {
    "resources",
    "../resources",
    "share/tolvane/resources",
    "share/halcrest/resources",
};

std::optional<std::string> first_that_opens(std::initializer_list<std::string> paths) {
    for (const std::string& path : paths) {
        if (opens_for_reading(path)) return path;
    }
    return std::nullopt;
}

// The "/ideal/" sub-directory of a resource directory wins over the directory.
std::optional<std::string> probe_ideal_dir(const std::string& dir, const std::string& file_name) {
    return first_that_opens({dir + "/ideal/" + file_name, dir + "/" + file_name});
}

}  // namespace

std::string find_knot_file_path(const std::string& knot_id, const std::string& base_dir) {
    // Paths are joined as plain text: no slash is added or removed and nothing
    // is normalised, so callers see exactly the path that was probed.
    const std::string file_name = "knot." + knot_id + ".fseries";

    if (!base_dir.empty()) {
        if (auto path = first_that_opens({base_dir + "/" + file_name, base_dir + "/knot_fseries/" + file_name})) {
            return *path;
        }
    }
    if (const auto knot_dir = env_value("ZUV_KNOT_DATA_DIR")) {
        if (auto path = first_that_opens({*knot_dir + "/" + file_name})) return *path;
    }
    if (const auto resource_dir = env_value("ZUV_RESOURCE_DIR")) {
        if (auto path = first_that_opens({*resource_dir + "/resources/knot_fseries/" + file_name,
                                          *resource_dir + "/knot_fseries/" + file_name})) {
            return *path;
        }
    }
    for (const std::string_view dir : kKnotDirectories) {
        if (auto path = first_that_opens({std::string(dir) + "/" + file_name})) return *path;
    }
    return {};
}

std::string find_ideal_file_path(const std::string& file_name, const std::string& base_dir) {
    if (!base_dir.empty()) {
        for (const std::string& dir : {base_dir, base_dir + "/resources"}) {
            if (auto path = probe_ideal_dir(dir, file_name)) return *path;
        }
    }
    if (const auto resource_dir = env_value("ZUV_RESOURCE_DIR")) {
        for (const std::string& dir : {*resource_dir, *resource_dir + "/resources"}) {
            if (auto path = probe_ideal_dir(dir, file_name)) return *path;
        }
    }
    if (const auto knot_dir = env_value("ZUV_KNOT_DATA_DIR")) {
        // The parent of the knot data directory, written as "<dir>/.." so an
        // empty value resolves to the root.
        if (auto path = probe_ideal_dir(*knot_dir + "/..", file_name)) return *path;
    }
    for (const std::string_view dir : kResourceDirectories) {
        if (auto path = probe_ideal_dir(std::string(dir), file_name)) return *path;
    }
    return {};
}

}  // namespace zuv
