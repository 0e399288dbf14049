#include "core/common/atomic_file.hpp"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace zuv {
namespace {

// A name no other writer picks: a random tag drawn once per process and a
// counter, retried should a file of that name exist.
std::string temporary_name(const std::filesystem::path& target) {
    static const unsigned long long process_tag = std::random_device{}();
    static std::atomic<unsigned long long> counter{0};
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    return (folder / ("." + target.filename().string() + ".tmp-" + std::to_string(process_tag) + "-" +
                      std::to_string(counter++)))
        .string();
}

}  // namespace

AtomicFile::AtomicFile(std::string path, std::string open_error, std::string write_error)
    : path_(std::move(path)), write_error_(std::move(write_error)) {
    std::error_code ignored;
    const std::filesystem::path target(path_);
    if (!target.has_filename() || std::filesystem::is_directory(target, ignored)) {
        throw std::runtime_error(open_error + path_);
    }
    for (int attempt = 0; attempt < 100 && file_ == nullptr; ++attempt) {
        temp_path_ = temporary_name(target);
        errno = 0;
        // "x": created here, never an existing file opened.
        file_ = std::fopen(temp_path_.c_str(), "wbx");
        if (file_ == nullptr && errno != EEXIST) {
            break;
        }
    }
    if (file_ == nullptr) {
        throw std::runtime_error(open_error + path_);
    }
}

AtomicFile::~AtomicFile() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
    if (!committed_) {
        std::remove(temp_path_.c_str());
    }
}

void AtomicFile::fail() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    std::remove(temp_path_.c_str());
    throw std::runtime_error(write_error_ + path_);
}

void AtomicFile::write(std::string_view bytes) {
    if (file_ == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        fail();
    }
}

void AtomicFile::commit() {
    if (file_ == nullptr || std::fflush(file_) != 0 || std::ferror(file_) != 0) {
        fail();
    }
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0 || std::rename(temp_path_.c_str(), path_.c_str()) != 0) {
        fail();
    }
    committed_ = true;
}

}  // namespace zuv
