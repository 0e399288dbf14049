// Double vectors of two, four and eight lanes for kernels that evaluate
// several independent outputs at once.
//
// Every lane runs exactly the operations of the scalar formula (IEEE addition,
// multiplication, division and square root are correctly rounded lane by lane,
// and the build contracts nothing into FMA), so a lane's result is the bits the
// plain loop gives for that output. The vector types are the compiler's generic
// vectors: in a unit built for a target that has them they map to its
// registers (SSE2, AVX2, AVX-512), elsewhere the compiler lowers them to
// narrower or scalar code, so the same source builds everywhere.
//
// Kernels are compiled once per instruction-set level (simd_dispatch.hpp).
// The linker keeps one copy of each inline function however many units emit
// it, so an inline function emitted by a unit built for AVX-512 could stand in
// for the baseline copy and crash a processor without those instructions.
// Every inline function of the kernels therefore lives in an inline namespace
// named after the unit's target (ZUV_SIMD_TARGET): callers write
// `simd::sqrt` as before, while each target's copies carry their own names.
// Types stay outside it, so records pass between units of different targets.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#if defined(__AVX512F__)
#define ZUV_SIMD_TARGET avx512
#elif defined(__AVX2__)
#define ZUV_SIMD_TARGET avx2
#elif defined(__SSE2__)
#define ZUV_SIMD_TARGET sse2
#else
#define ZUV_SIMD_TARGET portable
#endif

namespace zuv::simd {

typedef double f64x2 __attribute__((vector_size(16)));
typedef double f64x4 __attribute__((vector_size(32)));
typedef double f64x8 __attribute__((vector_size(64)));
// Lane masks of comparisons on f64x2: all bits set where true.
typedef std::int64_t i64x2 __attribute__((vector_size(16)));

// Lanes of f64x2, the baseline width.
inline constexpr std::size_t kLanes = 2;

// Lanes of a vector type; 1 for a plain double, so kernel templates take
// scalars too.
template <class V>
inline constexpr std::size_t lanes_of = sizeof(V) / sizeof(double);

// The type of `a < b` on V: a vector of 64-bit integers, all bits set where
// true (bool for a plain double).
template <class V>
using mask_of = decltype(V{} < V{});

// GCC notes that a function returning a four- or eight-lane vector passes it
// differently with and without AVX. These functions are inline and named
// after the unit's target, so no call ever crosses between units built for
// different targets and the note does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

inline namespace ZUV_SIMD_TARGET {

inline f64x2 broadcast(double v) { return f64x2{v, v}; }

template <class V, std::size_t... Lane>
inline V splat_lanes(double v, std::index_sequence<Lane...>) {
    return V{((void)Lane, v)...};
}

// `v` in every lane of V. Written as one initialiser, which compiles to a
// single broadcast; filled lane by lane, GCC builds an eight-lane vector with
// eight masked moves.
template <class V>
inline V splat(double v) {
    return splat_lanes<V>(v, std::make_index_sequence<lanes_of<V>>());
}

template <>
inline double splat<double>(double v) {
    return v;
}

// The lanes_of<V> doubles from `first`, at any alignment.
template <class V>
inline V load_lanes(const double* first) {
    V v;
    std::memcpy(&v, first, sizeof v);
    return v;
}

template <>
inline double load_lanes<double>(const double* first) {
    return *first;
}

// The lanes of v into the lanes_of<V> doubles from `first`.
template <class V>
inline void store_lanes(double* first, V v) {
    std::memcpy(first, &v, sizeof v);
}

// The first `count` lanes of v (at most lanes_of<V>) into the doubles from `first`.
template <class V>
inline void store_lanes(double* first, V v, std::size_t count) {
    std::memcpy(first, &v, count * sizeof(double));
}

// Every lane with its sign bit cleared: a bit operation in both forms, so NaN
// payloads and signed zeros pass alike.
template <class V>
inline V lane_abs(V x) {
    if constexpr (std::is_same_v<V, double>) {
        return std::fabs(x);
    } else {
        using Bits = mask_of<V>;
        return reinterpret_cast<V>(reinterpret_cast<Bits>(x) & ~reinterpret_cast<Bits>(splat<V>(-0.0)));
    }
}

inline double sqrt(double x) { return std::sqrt(x); }

inline f64x2 sqrt(f64x2 x) {
#if defined(__SSE2__)
    return reinterpret_cast<f64x2>(_mm_sqrt_pd(reinterpret_cast<__m128d>(x)));
#else
    return f64x2{std::sqrt(x[0]), std::sqrt(x[1])};
#endif
}

inline f64x4 sqrt(f64x4 x) {
#if defined(__AVX__)
    return reinterpret_cast<f64x4>(_mm256_sqrt_pd(reinterpret_cast<__m256d>(x)));
#else
    for (std::size_t lane = 0; lane < 4; ++lane) {
        x[lane] = std::sqrt(x[lane]);
    }
    return x;
#endif
}

inline f64x8 sqrt(f64x8 x) {
#if defined(__AVX512F__)
    // The masked form with every lane selected: GCC 12 flags the undefined
    // source register of the plain intrinsic as maybe uninitialised.
    return reinterpret_cast<f64x8>(_mm512_maskz_sqrt_pd(0xFF, reinterpret_cast<__m512d>(x)));
#else
    for (std::size_t lane = 0; lane < 8; ++lane) {
        x[lane] = std::sqrt(x[lane]);
    }
    return x;
#endif
}

// Lane l of the result is flat[3l + Component], for L = lanes_of<V> points
// stored as (x, y, z) triples: a, b, c hold flat[0, L), [L, 2L), [2L, 3L).
template <class V, std::size_t Component, std::size_t... Lane>
inline V triple_component(V a, V b, V c, std::index_sequence<Lane...>) {
    constexpr std::size_t L = sizeof...(Lane);
    const V ab = __builtin_shufflevector(a, b, (3 * Lane + Component < 2 * L ? 3 * Lane + Component : 0)...);
    return __builtin_shufflevector(ab, c, (3 * Lane + Component < 2 * L ? Lane : 3 * Lane + Component - L)...);
}

// The x, y and z of lanes_of<V> consecutive points (flat (x, y, z) triples)
// in three vector loads and a few shuffles instead of one load per lane.
template <class V>
inline void load_triples(const double* flat, V& x, V& y, V& z) {
    constexpr std::size_t L = lanes_of<V>;
    V a, b, c;
    std::memcpy(&a, flat, sizeof(V));
    std::memcpy(&b, flat + L, sizeof(V));
    std::memcpy(&c, flat + 2 * L, sizeof(V));
    x = triple_component<V, 0>(a, b, c, std::make_index_sequence<L>());
    y = triple_component<V, 1>(a, b, c, std::make_index_sequence<L>());
    z = triple_component<V, 2>(a, b, c, std::make_index_sequence<L>());
}

// Whether any / every lane of a comparison result is set.
inline bool any_lane(bool mask) { return mask; }
inline bool all_lanes(bool mask) { return mask; }

template <class M>
inline bool any_lane(M mask) {
#if defined(__AVX512F__)
    if constexpr (sizeof(M) == 64) {
        const __m512i bits = reinterpret_cast<__m512i>(mask);
        return _mm512_test_epi64_mask(bits, bits) != 0;
    }
#endif
#if defined(__AVX__)
    if constexpr (sizeof(M) == 32) {
        return _mm256_movemask_pd(reinterpret_cast<__m256d>(mask)) != 0;
    }
#endif
#if defined(__SSE2__)
    if constexpr (sizeof(M) == 16) {
        return _mm_movemask_pd(reinterpret_cast<__m128d>(mask)) != 0;
    }
#endif
    bool any = false;
    for (std::size_t lane = 0; lane < sizeof(M) / sizeof(mask[0]); ++lane) {
        any = any || mask[lane] != 0;
    }
    return any;
}

template <class M>
inline bool all_lanes(M mask) {
    return !any_lane(~mask);
}

// p + e == a·b exactly, for products whose error term neither overflows nor
// underflows (the callers' ranges guarantee it). Both forms are exact, so they
// give the same p and e: the fused multiply-subtract where the unit's target
// has one, Dekker's splitting (no FMA needed) elsewhere. This is the only
// place a fused operation is allowed; the build contracts nothing else.
template <class T>
inline void two_product(T a, T b, T& p, T& e) {
    p = a * b;
#if defined(__FMA__)
    if constexpr (sizeof(T) == 8) {
        e = __builtin_fma(a, b, -p);
        return;
    }
    if constexpr (sizeof(T) == 16) {
        e = reinterpret_cast<T>(
            _mm_fmsub_pd(reinterpret_cast<__m128d>(a), reinterpret_cast<__m128d>(b), reinterpret_cast<__m128d>(p)));
        return;
    }
    if constexpr (sizeof(T) == 32) {
        e = reinterpret_cast<T>(_mm256_fmsub_pd(reinterpret_cast<__m256d>(a), reinterpret_cast<__m256d>(b),
                                                reinterpret_cast<__m256d>(p)));
        return;
    }
#endif
#if defined(__AVX512F__)
    if constexpr (sizeof(T) == 64) {
        e = reinterpret_cast<T>(_mm512_fmsub_pd(reinterpret_cast<__m512d>(a), reinterpret_cast<__m512d>(b),
                                                reinterpret_cast<__m512d>(p)));
        return;
    }
#endif
    constexpr double kSplitter = 134217729.0;  // 2^27 + 1
    const T ca = kSplitter * a;
    const T a_hi = ca - (ca - a);
    const T a_lo = a - a_hi;
    const T cb = kSplitter * b;
    const T b_hi = cb - (cb - b);
    const T b_lo = b - b_hi;
    e = (((a_hi * b_hi - p) + a_hi * b_lo) + a_lo * b_hi) + a_lo * b_lo;
}

}  // namespace ZUV_SIMD_TARGET

#pragma GCC diagnostic pop

}  // namespace zuv::simd
