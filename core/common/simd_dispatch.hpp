// Runtime choice of the instruction-set level of the hot kernels.
//
// A kernel family is compiled once per level into a table of function
// pointers: the baseline table in the family's own unit, the wider ones in
// units named `<topic>_avx2.cpp` and `<topic>_avx512.cpp`, which the build
// compiles for those targets (zuv_add_area_units) and nothing else ever calls
// directly. The library runs one level per process, the widest the processor
// supports unless TOLVANE_SIMD asks for a lower one. Every level performs the
// same IEEE operations in the same order for every result, so the level
// changes the speed and never a bit of a result.
#pragma once

#include <vector>

namespace zuv::simd {

enum class Level : int {
    sse2 = 0,    // two lanes: SSE2 on x86-64, the portable path elsewhere
    avx2 = 1,    // four lanes, AVX2 with FMA
    avx512 = 2,  // eight lanes, AVX-512F with AVX2 and FMA
};

// "sse2", "avx2" or "avx512": the names TOLVANE_SIMD takes.
const char* level_name(Level level);

// The widest level this processor and its operating system support and this
// build compiled units for; sse2 off x86-64.
Level supported_level();

// `supported` lowered to the level `requested` names (a value of
// TOLVANE_SIMD), never raised. Null or empty leaves `supported`; any other
// text gives sse2, the level every processor runs, so a misspelt request
// still restricts rather than widens.
Level choose_level(Level supported, const char* requested);

// The level the kernels run at: choose_level(supported_level(), TOLVANE_SIMD),
// read on the first call and fixed for the process, unless a ScopedLevel of
// the calling thread says otherwise.
Level active_level();

// sse2 up to supported_level(), lowest first.
std::vector<Level> supported_levels();

// Runs the calling thread's kernels at `level` (lowered to supported_level())
// while it lives, then restores the previous choice: how the native tests
// drive every level through the public functions in one process. Like the
// level itself it changes no result.
class ScopedLevel {
public:
    explicit ScopedLevel(Level level);
    ~ScopedLevel();
    ScopedLevel(const ScopedLevel&) = delete;
    ScopedLevel& operator=(const ScopedLevel&) = delete;

private:
    int previous_;
};

// The table of `level` among a family's three.
template <class Table>
const Table& for_level(Level level, const Table& sse2, const Table& avx2, const Table& avx512) {
    switch (level) {
        case Level::avx512:
            return avx512;
        case Level::avx2:
            return avx2;
        case Level::sse2:
            break;
    }
    return sse2;
}

}  // namespace zuv::simd
