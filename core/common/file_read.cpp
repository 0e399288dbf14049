#include "core/common/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "core/common/blocking_call.hpp"

namespace zuv {
namespace {

// Large enough that the lock is handed back and forth rarely, small enough
// that a poll between chunks comes every few milliseconds.
constexpr std::size_t kChunkBytes = std::size_t{16} << 20;
// What is read beyond a regular file's size (it may have grown) or from a
// node of unknown size, a pipe's buffer at a time.
constexpr std::size_t kSpillBytes = std::size_t{1} << 16;

struct ChunkRead {
    std::size_t bytes = 0;
    bool at_end = false;
    bool failed = false;
};

// Fills `buffer` until it is full, the file ends or a read fails; a signal
// that interrupts a read before anything moved is retried, as the standard
// streams do.
ChunkRead read_chunk(int fd, char* buffer, std::size_t size) {
    ChunkRead chunk;
    blocking_call([&] {
        while (chunk.bytes < size) {
            const ssize_t got = ::read(fd, buffer + chunk.bytes, size - chunk.bytes);
            if (got < 0) {
                if (errno == EINTR) continue;
                chunk.failed = true;
                return;
            }
            if (got == 0) {
                chunk.at_end = true;
                return;
            }
            chunk.bytes += static_cast<std::size_t>(got);
        }
    });
    return chunk;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::string FileText::complete_lines() && {
    if (!complete) {
        const std::size_t last_feed = text.rfind('\n');
        text.resize(last_feed == std::string::npos ? 0 : last_feed + 1);
    }
    return std::move(text);
}

FileText read_file_text(const std::string& path, const InterruptPoll& poll) {
    FileText file;
    if (path.find('\0') != std::string::npos) return file;
    int fd = -1;
    std::size_t size_hint = 0;
    blocking_call([&] {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
            size_hint = static_cast<std::size_t>(info.st_size);
        }
    });
    const Descriptor descriptor(fd);
    if (fd < 0) return file;
    file.opened = true;
    // The whole size at once: a file larger than memory fails here, before
    // any reading, and the text is never copied while it grows.
    file.text.reserve(size_hint);
    char spill[kSpillBytes];
    while (true) {
        const std::size_t have = file.text.size();
        ChunkRead chunk;
        if (have < size_hint) {
            const std::size_t wanted = std::min(size_hint - have, kChunkBytes);
            file.text.resize(have + wanted);  // within the reserved capacity
            chunk = read_chunk(fd, file.text.data() + have, wanted);
            file.text.resize(have + chunk.bytes);
        } else {
            chunk = read_chunk(fd, spill, sizeof spill);
            file.text.append(spill, chunk.bytes);
        }
        if (chunk.failed) return file;
        if (chunk.at_end) break;
        if (poll) poll();
    }
    file.complete = true;
    return file;
}

}  // namespace zuv
