// Replacing a file's contents so that readers see either the old file or the
// whole new one, and a failed write never destroys what was there. Shared by
// every writer of the library that produces a file from a finished text.
#pragma once

#include <string>
#include <string_view>

namespace zuv {

struct FileWriteResult {
    bool ok = false;
    // Empty on success; else the step that failed and the system's reason,
    // for callers that raise instead of returning a flag.
    std::string error;
};

// Writes `contents` to `path`.
//
// A regular file (or a new one) is replaced atomically: the text goes to a
// temporary file created exclusively in the target's directory, which is
// flushed, synced and closed, each step checked, then renamed over the
// target. On any failure the temporary file is removed and the target is
// untouched. A replaced file keeps its permission bits (and, where the
// process may set them, its owner and group); a new one gets 0666 less the
// umask, as opening it directly would.
//
// A symbolic link at `path` is followed: its final target is replaced and the
// link stays, as writing through the link would have done. An existing node
// that is not a regular file (FIFO, character device) is opened and written in
// place, since renaming would replace the node itself; errors there, at
// closing included, still fail. A directory, an empty path and a path holding
// a NUL byte fail without touching anything.
//
// Blocks as the node blocks (a FIFO waits for a reader); touches no Python
// state, so callers may release the interpreter lock around it.
FileWriteResult atomic_write_file(const std::string& path, std::string_view contents);

}  // namespace zuv
