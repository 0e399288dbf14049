// Two-lane double vectors for kernels that evaluate several independent
// outputs at once.
//
// Every lane runs exactly the operations of the scalar formula (IEEE addition,
// multiplication, division and square root are correctly rounded lane by lane,
// and the build contracts nothing into FMA), so a lane's result is the bits the
// plain loop gives for that output. The vector types are the compiler's generic
// vectors: on x86-64 they map to SSE2 registers, elsewhere the compiler lowers
// them to scalar code, so the same source builds everywhere.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zuv::simd {

typedef double f64x2 __attribute__((vector_size(16)));
// Lane masks of comparisons on f64x2: all bits set where true.
typedef std::int64_t i64x2 __attribute__((vector_size(16)));

inline constexpr std::size_t kLanes = 2;

inline f64x2 broadcast(double v) { return f64x2{v, v}; }

inline f64x2 sqrt(f64x2 x) {
#if defined(__SSE2__)
    return reinterpret_cast<f64x2>(_mm_sqrt_pd(reinterpret_cast<__m128d>(x)));
#else
    return f64x2{std::sqrt(x[0]), std::sqrt(x[1])};
#endif
}

}  // namespace zuv::simd
