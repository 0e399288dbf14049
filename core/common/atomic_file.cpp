#include "core/common/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "core/common/blocking_call.hpp"

namespace zuv {
namespace {

// The kernel's own bound on chained symbolic links; one more hop is ELOOP.
constexpr int kMaxSymlinkHops = 40;
// Room under the usual 255-byte name limit for the dot, the suffix and ".tmp".
constexpr std::size_t kMaxTempBaseBytes = 200;
constexpr int kMaxTempAttempts = 100;

FileWriteResult failure(const std::string& step, int error_number) {
    return {false, step + ": " + std::generic_category().message(error_number)};
}

FileWriteResult failure(const std::string& step) {
    return {false, step};
}

struct ResolvedPath {
    std::string path;
    FileWriteResult error;  // `ok` true when `path` holds the resolution
};

// Follows symbolic links in the last component only: links in the directory
// part are followed by the kernel in every later call, while the last one must
// be known so the rename replaces the link's target and not the link.
ResolvedPath resolve_final_links(std::string path) {
    for (int hop = 0; hop <= kMaxSymlinkHops; ++hop) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            if (errno == ENOENT) {
                return {path, {true, {}}};
            }
            return {{}, failure("lstat " + path, errno)};
        }
        if (!S_ISLNK(info.st_mode)) {
            return {path, {true, {}}};
        }
        // st_size is 0 for some virtual file systems: grow until the link fits.
        std::vector<char> buffer(info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 256);
        ssize_t length = 0;
        while ((length = ::readlink(path.c_str(), buffer.data(), buffer.size())) >= 0 &&
               static_cast<std::size_t>(length) == buffer.size()) {
            buffer.resize(buffer.size() * 2);
        }
        if (length < 0) {
            return {{}, failure("readlink " + path, errno)};
        }
        std::string target(buffer.data(), static_cast<std::size_t>(length));
        const auto slash = path.rfind('/');
        if ((!target.empty() && target.front() == '/') || slash == std::string::npos) {
            path = std::move(target);
        } else {
            path = path.substr(0, slash + 1) + target;
        }
    }
    return {{}, failure("resolve " + path, ELOOP)};
}

std::uint64_t random_suffix() {
    // Collisions only cost a retry (the temporary file is created exclusively),
    // so a forked child repeating its parent's sequence is harmless.
    thread_local std::mt19937_64 engine = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), static_cast<unsigned>(::getpid())};
        return std::mt19937_64(seed);
    }();
    return engine();
}

std::string hex_digits(std::uint64_t value, int count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(static_cast<std::size_t>(count), '0');
    for (int i = count - 1; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
        value >>= 4;
    }
    return text;
}

// `interruptible`: a signal that arrives while nothing has moved ends the
// write, so Ctrl-C reaches a caller blocked on a FIFO without a reader.
// Regular files are not interrupted on local file systems; there a stray
// EINTR is retried.
FileWriteResult write_all(int fd, std::string_view bytes, const std::string& name, bool interruptible) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR && !interruptible) {
                continue;
            }
            return failure("write " + name, errno);
        }
        if (written == 0) {
            return failure("write " + name + ": no progress");
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {true, {}};
}

struct TempFile {
    int fd = -1;
    std::string path;
};

TempFile create_temp_beside(const std::string& directory, const std::string& base, mode_t mode,
                            FileWriteResult& error) {
    const std::string prefix = directory + "." + base.substr(0, kMaxTempBaseBytes) + ".";
    for (int attempt = 0; attempt < kMaxTempAttempts; ++attempt) {
        std::string candidate = prefix + hex_digits(random_suffix(), 12) + ".tmp";
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            return {fd, std::move(candidate)};
        }
        if (errno != EEXIST) {
            error = failure("create temporary file in " + (directory.empty() ? std::string(".") : directory), errno);
            return {};
        }
    }
    error = failure("create temporary file: no free name", EEXIST);
    return {};
}

// Durability of the new name; the replacement is already visible, so a
// failure here cannot be undone and is not reported.
void sync_directory(const std::string& directory) {
    const int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

FileReplacement::FileReplacement(const std::string& path) {
    // Opening a FIFO waits for its reader, and every step may wait on a slow disk.
    blocking_call([&] { open_target(path); });
}

void FileReplacement::open_target(const std::string& path) {
    if (path.empty()) {
        fail(failure("empty path"));
        return;
    }
    // The system reads a path up to its first NUL: the file would get another name.
    if (path.find('\0') != std::string::npos) {
        fail(failure("path holds a NUL byte"));
        return;
    }
    ResolvedPath resolved = resolve_final_links(path);
    if (!resolved.error.ok) {
        fail(std::move(resolved.error));
        return;
    }
    target_ = std::move(resolved.path);
    const auto slash = target_.rfind('/');
    directory_ = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);

    struct stat existing {};
    const bool exists = ::stat(target_.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT) {
        fail(failure("stat " + target_, errno));
        return;
    }
    if (base.empty() || (exists && S_ISDIR(existing.st_mode))) {
        fail(failure("open " + target_, EISDIR));
        return;
    }
    if (exists && !S_ISREG(existing.st_mode)) {
        fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd_ < 0) {
            fail(failure("open " + target_, errno));
        }
        return;
    }
    // A file the caller may not write stays protected, as a direct open would
    // have refused it; the rename alone needs only the directory's permission.
    if (exists && ::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
        fail(failure("open " + target_, errno));
        return;
    }
    // A new file: 0666 so the umask applies exactly as for a file opened
    // directly. A replacement: owner-only until it gets the old file's bits,
    // since a descriptor opened on it in between would read the new text of a
    // file others may not read.
    TempFile temp = create_temp_beside(directory_, base, exists ? 0600 : 0666, result_);
    if (temp.fd < 0) {
        return;
    }
    fd_ = temp.fd;
    temp_path_ = std::move(temp.path);
    if (exists) {
        // Owner first: changing it clears set-user-id bits that fchmod restores.
        if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) {
            (void)::fchown(fd_, existing.st_uid, existing.st_gid);
        }
        if (::fchmod(fd_, existing.st_mode & 07777) != 0) {
            fail(failure("fchmod " + temp_path_, errno));
        }
    }
}

FileReplacement::~FileReplacement() {
    abandon();
}

void FileReplacement::abandon() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!committed_ && !temp_path_.empty()) {
        ::unlink(temp_path_.c_str());
        temp_path_.clear();
    }
}

void FileReplacement::fail(FileWriteResult failure) {
    abandon();
    result_ = std::move(failure);
}

void FileReplacement::write(std::string_view bytes) {
    if (!result_.ok) {
        return;
    }
    if (committed_) {
        fail(failure("write " + target_ + ": already committed"));
        return;
    }
    const bool in_place = temp_path_.empty();
    FileWriteResult written;
    blocking_call(
        [&] { written = write_all(fd_, bytes, in_place ? target_ : temp_path_, /*interruptible=*/in_place); });
    if (!written.ok) {
        fail(std::move(written));
    }
}

void FileReplacement::commit(const InterruptPoll& before_rename) {
    if (!result_.ok || committed_) {
        return;
    }
    if (temp_path_.empty()) {
        blocking_call([&] { close_in_place(); });
        return;
    }
    blocking_call([&] { sync_and_close_temporary(); });
    if (!result_.ok) {
        return;
    }
    // Last chance to stop: a poll that throws leaves the target as it was,
    // and the destructor removes the temporary file.
    if (before_rename) {
        before_rename();
    }
    blocking_call([&] { rename_into_place(); });
}

void FileReplacement::close_in_place() {
    // Linux releases the descriptor even when close reports an error, so
    // it is never retried; the error still fails the write.
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) {
        fail(failure("close " + target_, errno));
        return;
    }
    committed_ = true;
}

void FileReplacement::sync_and_close_temporary() {
    if (::fsync(fd_) != 0) {
        fail(failure("fsync " + temp_path_, errno));
        return;
    }
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) {
        fail(failure("close " + temp_path_, errno));
    }
}

void FileReplacement::rename_into_place() {
    if (::rename(temp_path_.c_str(), target_.c_str()) != 0) {
        fail(failure("rename " + temp_path_ + " to " + target_, errno));
        return;
    }
    committed_ = true;
    temp_path_.clear();
    sync_directory(directory_);
}

AtomicFile::AtomicFile(std::string path, std::string open_error, std::string write_error)
    : path_(std::move(path)), write_error_(std::move(write_error)), replacement_(path_) {
    if (!replacement_.ok()) {
        throw std::runtime_error(open_error + path_);
    }
}

void AtomicFile::throw_if_failed() const {
    if (!replacement_.ok()) {
        throw std::runtime_error(write_error_ + path_);
    }
}

void AtomicFile::write(std::string_view bytes) {
    replacement_.write(bytes);
    throw_if_failed();
}

void AtomicFile::commit(const InterruptPoll& before_rename) {
    replacement_.commit(before_rename);
    throw_if_failed();
}

FileWriteResult atomic_write_file(const std::string& path, std::string_view contents) {
    FileReplacement replacement(path);
    replacement.write(contents);
    replacement.commit();
    return replacement.result();
}

}  // namespace zuv
