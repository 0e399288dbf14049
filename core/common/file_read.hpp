// Reading a whole file for the library's text readers.
//
// The file is opened and read with plain system calls made through
// `blocking_call` (a FIFO or a slow disk may keep them waiting), a chunk at a
// time. Running out of memory while the text grows leaves as std::bad_alloc:
// a reader must never take an allocation failure for the end of the file and
// return a shorter result. A read error ends the text where it happened; what
// a partial text means is the caller's decision. A path holding a NUL byte
// opens nothing, as for the writers of atomic_file.hpp: the system would read
// the path only up to that byte and open another file.
#pragma once

#include <ios>
#include <string>

#include "core/common/interrupt.hpp"

namespace zuv {

struct FileText {
    bool opened = false;    // false: the file could not be opened, nothing was read
    bool complete = false;  // true: read to its end; false: a read error cut it short
    std::string text;       // the bytes read, in order

    // The text a line reader (std::getline) sees: all of it when complete,
    // else up to its last line feed, since a line cut by a read error is
    // never handed out.
    std::string complete_lines() &&;
};

// Opens `path` for reading and reads it whole. `poll`, when set, is called
// between chunks (outside the blocking calls) and may throw to stop.
FileText read_file_text(const std::string& path, const InterruptPoll& poll = {});

// Lets allocation failures out of a string stream's extractions: std::getline
// and the number extractors catch them and only set badbit, which reads like
// the end of the text. A string stream sets badbit for nothing else.
inline void let_allocation_failures_through(std::ios& stream) { stream.exceptions(std::ios::badbit); }

}  // namespace zuv
