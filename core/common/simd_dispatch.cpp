#include "core/common/simd_dispatch.hpp"

#include <cstdlib>
#include <string_view>

namespace zuv::simd {

namespace {

// -1: no override on this thread; otherwise a Level.
thread_local int thread_level = -1;

Level lower(Level a, Level b) { return static_cast<int>(a) < static_cast<int>(b) ? a : b; }

}  // namespace

const char* level_name(Level level) {
    switch (level) {
        case Level::avx512:
            return "avx512";
        case Level::avx2:
            return "avx2";
        case Level::sse2:
            break;
    }
    return "sse2";
}

namespace {

Level detect_supported_level() {
    // TOLVANE_SIMD_WIDE_UNITS: the build compiled the *_avx2 / *_avx512 units
    // for their targets (an x86-64 compiler that takes -mavx2 and -mavx512f).
#if defined(TOLVANE_SIMD_WIDE_UNITS) && (defined(__x86_64__) || defined(__i386__))
    // The checks include the operating system's support (saved register
    // state), not only the processor's.
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (avx2 && __builtin_cpu_supports("avx512f")) {
        return Level::avx512;
    }
    if (avx2) {
        return Level::avx2;
    }
#endif
    return Level::sse2;
}

}  // namespace

Level supported_level() {
    static const Level level = detect_supported_level();
    return level;
}

Level choose_level(Level supported, const char* requested) {
    if (requested == nullptr || *requested == '\0') {
        return supported;
    }
    const std::string_view name(requested);
    for (const Level level : {Level::avx512, Level::avx2, Level::sse2}) {
        if (name == level_name(level)) {
            return lower(level, supported);
        }
    }
    return Level::sse2;
}

Level active_level() {
    static const Level process_level = choose_level(supported_level(), std::getenv("TOLVANE_SIMD"));
    return thread_level < 0 ? process_level : static_cast<Level>(thread_level);
}

std::vector<Level> supported_levels() {
    std::vector<Level> levels;
    for (const Level level : {Level::sse2, Level::avx2, Level::avx512}) {
        if (static_cast<int>(level) <= static_cast<int>(supported_level())) {
            levels.push_back(level);
        }
    }
    return levels;
}

ScopedLevel::ScopedLevel(Level level) : previous_(thread_level) {
    thread_level = static_cast<int>(lower(level, supported_level()));
}

ScopedLevel::~ScopedLevel() { thread_level = previous_; }

}  // namespace zuv::simd
