// Writing a file so that a failed write never destroys the file it replaces:
// the text goes to a temporary file beside the target, every write, the
// flush and the close are checked, and only then is it renamed onto the
// target. On any failure the temporary file is removed and the target is left
// as it was.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace zuv {

class AtomicFile {
public:
    // Creates the temporary file in the target's folder. Throws
    // std::runtime_error(open_error + path) when that is impossible (a missing
    // folder, no permission, a target that is a directory).
    AtomicFile(std::string path, std::string open_error, std::string write_error);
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

    std::string path_;
    std::string temp_path_;
    std::string write_error_;
    std::FILE* file_ = nullptr;
    bool committed_ = false;
};

}  // namespace zuv
