#include "core/knot_data/ideal_block_lookup.hpp"

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "core/common/blocking_call.hpp"
#include "core/knot_data/embedded_ideal_files.hpp"
#include "core/knot_data/embedded_knots.hpp"
#include "core/knot_data/knot_data_lookup.hpp"

namespace zuv {
namespace {

using FileMap = std::map<std::string, std::string>;

// The database files that serve blocks, in search order. "ideal_favorites.txt"
// is deliberately absent: it repeats blocks of the others under other ids.
std::vector<std::string> ideal_ab_search_filenames() {
    return {"ideal.txt",      "ideal_short.txt",    "ideal_11a.txt",     "ideal_11n.txt",
            "idealLinks.txt", "idealLinks_10a.txt", "idealLinks_10n.txt"};
}

// Whole file, byte for byte; "" when it cannot be opened (or is empty): a miss
// here only means "try the next source".
std::string read_file_or_empty(const std::string& path) {
    std::string text;
    blocking_call([&] {
        std::ifstream in(path, std::ios::binary);
        if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    });
    return text;
}

std::string embed_basename(const std::string& key) {
    const std::size_t slash = key.find_last_of("/\\");
    return slash == std::string::npos ? key : key.substr(slash + 1);
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Only the database texts serve blocks: knot XML files and coordinate files are
// kept in the store as texts but must never answer a block lookup.
bool is_allowed_ideal_ab_source_key(const std::string& key) {
    std::string lowered = key;
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lowered.find("knotplot") != std::string::npos) return false;
    const std::string base = embed_basename(lowered);
    if (base.find("_ideal.txt") != std::string::npos) return false;
    if (base == "ideal.txt") return true;
    return base.rfind("ideal", 0) == 0 && ends_with(base, ".txt");
}

// First element <tag ... Id="id" ...>...</tag> of `text`, verbatim. The
// character after the tag name is not examined, and once an opening tag carries
// the id, a missing closing tag ends the search in this text.
std::string extract_dovrel_block_xml(const std::string& text, const std::string& id, const std::string& tag) {
    if (tag.empty()) return {};
    const std::string open = "<" + tag;
    const std::string close = "</" + tag + ">";
    const std::string attribute = "Id=\"" + id + "\"";
    std::size_t pos = 0;
    while (true) {
        const std::size_t start = text.find(open, pos);
        if (start == std::string::npos) return {};
        const std::size_t tag_end = text.find('>', start);
        if (tag_end == std::string::npos) return {};
        const std::string_view opening(text.data() + start, tag_end - start + 1);
        if (opening.find(attribute) == std::string_view::npos) {
            pos = tag_end + 1;
            continue;
        }
        const std::size_t end = text.find(close, tag_end);
        if (end == std::string::npos) return {};
        return text.substr(start, end + close.size() - start);
    }
}

std::string cut_first(const std::string& text, const std::string& id, const std::vector<std::string>& tags) {
    for (const std::string& tag : tags) {
        std::string block = extract_dovrel_block_xml(text, id, tag);
        if (!block.empty()) return block;
    }
    return {};
}

// Every allowed compiled-in file whose basename is `file_name`, in key order;
// all tags are tried on one file before the next.
std::string search_compiled_in(const FileMap& files, const std::string& file_name, const std::string& id,
                               const std::vector<std::string>& tags) {
    for (const auto& [key, text] : files) {
        if (!is_allowed_ideal_ab_source_key(key) || embed_basename(key) != file_name) continue;
        std::string block = cut_first(text, id, tags);
        if (!block.empty()) return block;
    }
    return {};
}

// "ideal.txt" first, then the other search names in list order.
std::string search_all_compiled_in(const FileMap& files, const std::string& id, const std::vector<std::string>& tags) {
    if (std::string block = search_compiled_in(files, "ideal.txt", id, tags); !block.empty()) return block;
    for (const std::string& name : ideal_ab_search_filenames()) {
        if (name == "ideal.txt") continue;
        if (std::string block = search_compiled_in(files, name, id, tags); !block.empty()) return block;
    }
    return {};
}

std::string search_disk(const std::string& id, const std::vector<std::string>& tags) {
    for (const std::string& name : ideal_ab_search_filenames()) {
        const std::string path = find_ideal_file_path(name, "");
        if (path.empty()) continue;
        std::string block = cut_first(read_file_or_empty(path), id, tags);
        if (!block.empty()) return block;
    }
    return {};
}

// Unlike the directory variables of the file search, these count only when
// set to a non-empty path.
std::string search_env_file(const char* variable, const std::string& id, const std::vector<std::string>& tags) {
    const char* path = std::getenv(variable);
    if (path == nullptr || *path == '\0') return {};
    return cut_first(read_file_or_empty(path), id, tags);
}

constexpr std::array<std::string_view, 4> kIdealDatabasePaths = {
    "ideal_database.txt",
    "Front-End/knot_fseries/ideal_database.txt",
    "../Front-End/knot_fseries/ideal_database.txt",
    "../../Front-End/knot_fseries/ideal_database.txt",
};

}  // namespace

std::string find_ideal_ab_block_by_id(const std::string& ab_id) {
    if (ab_id.empty()) return {};
    const std::vector<std::string> tags = {"AB"};

    // Built on the first call that needs it and kept for the process: later
    // lookups search memory only.
    static const FileMap ideal_files = get_embedded_ideal_files();
    if (std::string block = search_all_compiled_in(ideal_files, ab_id, tags); !block.empty()) return block;
    if (std::string block = search_disk(ab_id, tags); !block.empty()) return block;

    static const FileMap knot_files = get_embedded_knot_files();
    for (const auto& [key, text] : knot_files) {
        if (key.find("ideal_database.txt") == std::string::npos) continue;
        if (std::string block = cut_first(text, ab_id, tags); !block.empty()) return block;
    }
    if (std::string block = search_env_file("ZUV_IDEAL_DATABASE", ab_id, tags); !block.empty()) return block;
    for (const std::string_view path : kIdealDatabasePaths) {
        if (std::string block = cut_first(read_file_or_empty(std::string(path)), ab_id, tags); !block.empty()) {
            return block;
        }
    }
    return search_env_file("ZUV_IDEAL_TXT", ab_id, tags);
}

std::string find_ideal_block_by_id(const std::string& block_id, const std::string& tag) {
    if (block_id.empty()) return {};
    const std::vector<std::string> tags =
        tag.empty() ? std::vector<std::string>{"AB", "HT", "TL"} : std::vector<std::string>{tag};

    static const FileMap ideal_files = get_embedded_ideal_files();
    if (std::string block = search_all_compiled_in(ideal_files, block_id, tags); !block.empty()) return block;
    if (std::string block = search_disk(block_id, tags); !block.empty()) return block;
    return search_env_file("ZUV_IDEAL_TXT", block_id, tags);
}

std::string load_embedded_ideal_text(const std::string& name) {
    static const FileMap ideal_files = get_embedded_ideal_files();
    if (const auto it = ideal_files.find(name); it != ideal_files.end()) return it->second;
    for (const auto& [key, text] : ideal_files) {
        if (embed_basename(key) == name) return text;
    }
    throw std::runtime_error("Embedded ideal text not found: " + name);
}

}  // namespace zuv
