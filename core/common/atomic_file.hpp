// Writing a file so that readers see either the old file or the whole new
// one, and a failed write never destroys the file it replaces. Shared by every
// writer of the library: streamed (AtomicFile, FileReplacement) or from a
// finished text (atomic_write_file).
//
// A regular file (or a new one) is replaced atomically: the bytes go to a
// temporary file created exclusively in the target's directory; every write,
// the sync and the close are checked, and only then is it renamed over the
// target. On any failure, or when the writer is dropped without committing,
// the temporary file is removed and the target is untouched. A replaced file
// keeps its permission bits (and, where the process may set them, its owner
// and group); a new one gets 0666 less the umask, as opening it directly
// would. An existing file the process may not write is refused, as opening it
// would have been.
//
// A symbolic link at the path is followed: its final target is replaced and
// the link stays, as writing through the link would have done. An existing
// node that is not a regular file (FIFO, character device) is opened and
// written in place, since renaming would replace the node itself; errors
// there, at closing included, still fail. A directory, an empty path and a
// path holding a NUL byte fail without touching anything.
//
// Blocks as the node blocks (a FIFO waits for a reader); touches no Python
// state, so callers may release the interpreter lock around it. Every system
// call is made through `blocking_call` (blocking_call.hpp).
#pragma once

#include <string>
#include <string_view>

#include "core/common/interrupt.hpp"

namespace zuv {

struct FileWriteResult {
    bool ok = false;
    // Empty on success; else the step that failed and the system's reason.
    std::string error;
};

// The streamed replacement that reports instead of throwing: each step is a
// no-op once one has failed, and `result` says which one did.
class FileReplacement {
public:
    // Opens the temporary file (or the node written in place).
    explicit FileReplacement(const std::string& path);
    // Removes the temporary file unless `commit` succeeded.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    bool ok() const noexcept { return result_.ok; }
    const FileWriteResult& result() const noexcept { return result_; }

    // Writes all of `bytes` unbuffered: callers hand over blocks, not bytes.
    void write(std::string_view bytes);
    // Syncs, closes and renames onto the target; closes a node written in
    // place. `before_rename`, when set, is called between the close and the
    // rename; if it throws, the target stays as it was.
    void commit(const InterruptPoll& before_rename = {});

private:
    void open_target(const std::string& path);
    void close_in_place();
    void sync_and_close_temporary();
    void rename_into_place();
    void fail(FileWriteResult failure);
    void abandon() noexcept;

    std::string target_;     // the path with symbolic links of its last component followed
    std::string directory_;  // the target's folder with its trailing slash; empty for the working folder
    std::string temp_path_;  // empty when the node is written in place
    int fd_ = -1;
    bool committed_ = false;
    FileWriteResult result_{true, {}};
};

// The same, throwing std::runtime_error with the caller's texts followed by
// the path: `open_error` when no file can be opened (a missing folder, a
// target that is a directory), `write_error` when a write or the commit fails
// (a full disk, a file size limit).
class AtomicFile {
public:
    AtomicFile(std::string path, std::string open_error, std::string write_error);
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void write(std::string_view bytes);
    void commit(const InterruptPoll& before_rename = {});

private:
    void throw_if_failed() const;

    std::string path_;
    std::string write_error_;
    FileReplacement replacement_;
};

// Writes `contents` to `path` in one piece.
FileWriteResult atomic_write_file(const std::string& path, std::string_view contents);

}  // namespace zuv
