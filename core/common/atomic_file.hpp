// Writing a file so that a failed write never destroys the file it replaces:
// the text goes to a temporary file beside the target, every write, the
// flush and the close are checked, and only then is it renamed onto the
// target. On any failure the temporary file is removed and the target is left
// as it was.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace zuv {

class AtomicFile {
public:
    // What the rename replaces.
    enum class Target {
        // The path itself: a symbolic link there is replaced by the new file,
        // which gets the permission bits a newly created file gets.
        replace_path,
        // The existing file the path names, symbolic links followed, so a link
        // stays a link; the new file keeps the old one's permission bits and,
        // where the process may set them, its owner and group (as a rewrite in
        // place would). The file must exist.
        rewrite_existing,
    };

    // Creates the temporary file in the target's folder. Throws
    // std::runtime_error(open_error + path) when that is impossible (a missing
    // folder, no permission, a target that is a directory, and for
    // `rewrite_existing` a target that is missing or not a regular file).
    AtomicFile(std::string path, std::string open_error, std::string write_error,
               Target target = Target::replace_path);
    // Removes the temporary file unless `commit` succeeded.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Throws std::runtime_error(write_error + path) when the bytes cannot be
    // written (a full disk, a file size limit).
    void write(std::string_view bytes);
    // Flushes, closes and renames onto the target (replacing a file there);
    // throws like `write`.
    void commit();

private:
    [[noreturn]] void fail();

    std::string path_;         // as given, for the messages
    std::string target_path_;  // what the rename replaces
    std::string temp_path_;
    std::string write_error_;
    std::FILE* file_ = nullptr;
    bool committed_ = false;
    bool keep_attributes_ = false;
    mode_t mode_ = 0;
    uid_t owner_ = 0;
    gid_t group_ = 0;
};

}  // namespace zuv
