#include "core/common/atomic_file.hpp"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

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

AtomicFile::AtomicFile(std::string path, std::string open_error, std::string write_error, Target target)
    : path_(std::move(path)), target_path_(path_), write_error_(std::move(write_error)) {
    if (target == Target::rewrite_existing) {
        // The file at the end of any chain of links; its folder takes the
        // temporary file, so the rename never crosses file systems.
        std::error_code error;
        const std::filesystem::path resolved = std::filesystem::canonical(path_, error);
        struct stat status {};
        if (error || ::stat(resolved.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            throw std::runtime_error(open_error + path_);
        }
        target_path_ = resolved.string();
        keep_attributes_ = true;
        mode_ = status.st_mode & 07777;
        owner_ = status.st_uid;
        group_ = status.st_gid;
    }
    std::error_code ignored;
    const std::filesystem::path destination(target_path_);
    if (!destination.has_filename() || std::filesystem::is_directory(destination, ignored)) {
        throw std::runtime_error(open_error + path_);
    }
    for (int attempt = 0; attempt < 100 && file_ == nullptr; ++attempt) {
        temp_path_ = temporary_name(destination);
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
    // The new text is never readable by more users than the old one was; the
    // set-id and sticky bits wait for `commit`, since writes may clear them.
    if (keep_attributes_ && ::fchmod(::fileno(file_), mode_ & 0777) != 0) {
        std::fclose(file_);
        file_ = nullptr;
        std::remove(temp_path_.c_str());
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
    if (keep_attributes_) {
        // Owner first: a change of owner clears set-id bits, which the mode
        // then restores. A process that may not give the file away keeps it
        // as its own, as the kernel decides for any file it creates.
        const int descriptor = ::fileno(file_);
        static_cast<void>(::fchown(descriptor, owner_, group_));
        if (::fchmod(descriptor, mode_) != 0) {
            fail();
        }
    }
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0 || std::rename(temp_path_.c_str(), target_path_.c_str()) != 0) {
        fail();
    }
    committed_ = true;
}

}  // namespace zuv
